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
  closeWindow();
  graphicsOn_ = false;
  screen_.resetViewport();
  text_.clear();
}

void Display::closeWindow() {
  if (!window_) return;
  Window* window = window_;
  window_ = nullptr;
  window->close();
  delete window;
}

}  // namespace torvane
