/*
 * Switches between the text console and the frame buffer and owns the live window: graphicsMode()
 * opens one if none is open, textMode() puts a kept chart back on it, and closeWindow() ends it.
 */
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
  if (window_ && keptChart_) {
    screen_.setAll(*keptChart_);
    screen_.changed();
  }
  keptChart_.reset();
  graphicsOn_ = false;
  screen_.resetViewport();
  text_.clear();
}

void Display::keepChart() {
  if (window_) keptChart_ = screen_.pixels();
}

void Display::setWindowTitle(const std::string& title) {
  if (window_) window_->setTitle(title);
}

void Display::closeWindow() {
  if (!window_) return;
  Window* window = window_;
  // Cleared before the close, so that windowOpen() is already false and a nested call returns at
  // once.
  window_ = nullptr;
  window->close();
  delete window;
}

}  // namespace torvane
