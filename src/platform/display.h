// Display modes: the text console on the terminal, or the graphics screen
// (the frame buffer and its console), with the live window where one opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/console.h"
#include "raster/frame_buffer.h"
#include "raster/graphics_console.h"

namespace torvane {

// The live window, when one is built in and a display is reachable.
class Window {
 public:
  virtual ~Window() = default;
  virtual void close() = 0;
  // The title the window shows from now on.
  virtual void setTitle(const std::string& title) { (void)title; }
};

// The window's title, and the one it has while the final wait lasts.
inline constexpr const char* kWindowTitle = "Torvane";
inline constexpr const char* kFinishedWindowTitle =
    "Torvane: the chart is finished - press a key or close the window to end";

// Display modes. Both clear the screen, reset the viewport and put the cursor
// at row 1, column 1. Switching to graphics opens the live window where one
// can be opened; switching back to text leaves it open, showing the chart
// kept by keepChart(), until closeWindow().
class Display {
 public:
  Display(Console& textConsole) : text_(textConsole), graphics_(screen_) {}
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  void graphicsMode();
  void textMode();
  bool inGraphics() const { return graphicsOn_; }
  Console& console() { return graphicsOn_ ? static_cast<Console&>(graphics_) : text_; }
  FrameBuffer& screen() { return screen_; }
  GraphicsConsole& graphicsConsole() { return graphics_; }

  // Where the live window comes from; none in tests. The opener hands over a
  // window made with new (or nullptr when none can be opened); the display
  // closes and deletes it.
  using WindowOpener = Window* (*)(FrameBuffer& screen, void* context);
  void setWindowOpener(WindowOpener opener, void* context) { opener_ = opener; openerContext_ = context; }
  // Closes the window if one is open (every way out calls it).
  void closeWindow();
  bool windowOpen() const { return window_ != nullptr; }
  // Sets the open window's title; nothing without a window.
  void setWindowTitle(const std::string& title);

  // The chart is finished: while a window is open, the screen as it stands
  // is kept, and switching back to text puts it on the screen again, so
  // that the window shows the chart, not what came over it since (the
  // picture's save paints every row grey).
  void keepChart();

 private:
  Console& text_;
  FrameBuffer screen_;
  GraphicsConsole graphics_;
  bool graphicsOn_ = false;
  WindowOpener opener_ = nullptr;
  void* openerContext_ = nullptr;
  Window* window_ = nullptr;
  std::optional<FrameBuffer::Pixels> keptChart_;
};

}  // namespace torvane
