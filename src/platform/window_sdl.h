// The live window: the frame buffer shown on the desktop while the chart is
// drawn, and the finished chart after it is saved until the final wait ends,
// when the build has SDL2 and a display is reachable. It opens at the largest
// whole scale that fits the desktop's usable area.
//
// The window lives on a thread of its own that sleeps on window events, so
// it repaints, moves and resizes while a child program runs and costs the
// measured commands nothing. After each drawing operation the main thread
// only copies the rectangle it changed (the frame buffer's changed area)
// into the window's snapshot and wakes the thread; the thread paints at
// most 10 times a second, only the rectangles that changed since its last
// paint, at low priority. Keys
// pressed in the window, and closing it, are handed to the keyboard.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display.h"

namespace torvane {

// Opens the window on `screen` and makes it the screen's observer, or
// returns nullptr, saying nothing, when the build has no SDL2, no display
// can be reached (no DISPLAY or WAYLAND_DISPLAY, or the display refuses) or
// the SDL2 library (libSDL2-2.0.so.0, loaded only here) is not installed.
// `keyboardContext` is the TerminalKeyboard that takes the window's keys.
// Returns once the window is on the screen and painted (at most about a
// second), so that showing it does not overlap the first timed commands.
// Fits Display::WindowOpener: the display closes and deletes the window.
// Window::close() joins the thread; it is not for a signal handler (there,
// the end of the process closes the connection to the display).
Window* openLiveWindow(FrameBuffer& screen, void* keyboardContext);

// The largest whole factor by which the 640 x 480 screen fits a window of
// the given size; at least 1 (a smaller window shows the middle).
int64_t windowScale(int64_t width, int64_t height);

// The bytes a key pressed in the window stands for, as a terminal sends
// them: a printable character, a control character with Ctrl, the escape
// sequence of a cursor or function key. `key` is the window system's key
// code, which is the character itself for the keys of the ASCII range.
// Empty for a modifier alone (Shift, Ctrl, Alt, ...), which is no key on
// its own; "\0" for any other key that has no terminal form.
struct WindowKey {
  int32_t key = 0;
  bool shift = false;
  bool ctrl = false;
};
std::string windowKeyBytes(const WindowKey& key);

}  // namespace torvane
