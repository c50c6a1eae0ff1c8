#include "platform/display.h"

namespace torvane {

// --- Display modes -------------------------------------------------------------

Display::~Display() { closeWindow(); }

void Display::graphicsMode() {
  screen_.clear();
  graphics_.clear();
  graphicsOn_ = true;
  if (opener_ && !window_) window_ = opener_(screen_, openerContext_);
}

void Display::textMode() {
  if (window_ && !keptChart_.empty()) {
    for (int64_t y = 0; y < kScreenHeight; ++y)
      for (int64_t x = 0; x < kScreenWidth; ++x) screen_.set(x, y, keptChart_[static_cast<size_t>(y * kScreenWidth + x)]);
    screen_.changed();
  }
  keptChart_.clear();
  graphicsOn_ = false;
  screen_.resetViewport();
  text_.clear();
}

void Display::keepChart() {
  if (window_) keptChart_.assign(screen_.pixels().begin(), screen_.pixels().end());
}

void Display::setWindowTitle(const std::string& title) {
  if (window_) window_->setTitle(title);
}

void Display::closeWindow() {
  if (!window_) return;
  Window* window = window_;
  window_ = nullptr;
  window->close();
  delete window;
}

}  // namespace torvane
