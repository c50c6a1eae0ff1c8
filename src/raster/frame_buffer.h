// The graphics screen: a 640 x 480 frame buffer of colour indices 0-15, the
// viewport, lines, rectangles, image copy and exclusive-or placement. The
// console that writes text on it is raster/graphics_console.h.
//
// Coordinates handed in as reals go to the nearest integer, ties to even.
// Drawing is relative to the viewport's top-left corner and clipped to it;
// the arithmetic is 64-bit, so the visible part of a line far off the screen
// is drawn as the unbounded line would be.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/error.h"

namespace torvane {

constexpr int64_t kScreenWidth = 640;
constexpr int64_t kScreenHeight = 480;

struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> pixels;  // row by row
};

// A rectangle of screen pixels, corners included; empty when left > right.
struct ScreenArea {
  int64_t left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;
  bool empty() const { return left > right || top > bottom; }
  // Grows to take in the rectangle from (x1, y1) to (x2, y2), x1 <= x2, y1 <= y2.
  void add(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    left = x1 < left ? x1 : left, top = y1 < top ? y1 : top;
    right = x2 > right ? x2 : right, bottom = y2 > bottom ? y2 : bottom;
  }
  void add(const ScreenArea& other) {
    if (!other.empty()) add(other.left, other.top, other.right, other.bottom);
  }
};

constexpr ScreenArea kWholeScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// A few rectangles that together hold every pixel added to them: what the
// live window has still to paint. Areas that overlap or touch become one;
// one that lies apart keeps its own rectangle, so that points drawn far
// from each other (one on each of a command's curves) do not make the
// painter draw all the rows between them. Past kMost rectangles the new one
// joins the one it grows least.
class ScreenAreas {
 public:
  static constexpr size_t kMost = 16;
  bool empty() const { return count_ == 0; }
  void add(const ScreenArea& area);
  void clear() { count_ = 0; }
  const ScreenArea* begin() const { return areas_.data(); }
  const ScreenArea* end() const { return areas_.data() + count_; }
  size_t size() const { return count_; }

 private:
  std::array<ScreenArea, kMost> areas_{};
  size_t count_ = 0;
};

// Told after every drawing operation; the live window repaints from it.
// While it is told, the frame buffer's changedArea() holds the pixels that
// may have changed since it was last told.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void screenChanged() = 0;
};

class FrameBuffer {
 public:
  // Every pixel of the screen, row by row.
  using Pixels = std::array<uint8_t, kScreenWidth * kScreenHeight>;

  FrameBuffer();

  // All pixels 0 and the viewport the whole screen.
  void clear();
  // Viewport from (x1, y1) to (x2, y2), screen coordinates, corners included.
  // Error 5 when it does not lie on the screen.
  void setViewport(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Site where = Site::current());
  void resetViewport();

  // Solid one-pixel line, ends included; a segment and its reverse give the
  // same pixels.
  void line(long double x1, long double y1, long double x2, long double y2, int colour);
  void fillRect(long double x1, long double y1, long double x2, long double y2, int colour);
  // Copies a rectangle of screen coordinates; error 5 when off the screen.
  Image copy(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Site where = Site::current()) const;
  // Exclusive-or of the image onto the screen, top-left at screen (x, y);
  // error 5 when it does not fit on the screen.
  void putXor(int64_t x, int64_t y, const Image& image, Site where = Site::current());

  // Screen coordinates, no viewport, no checks.
  uint8_t at(int64_t x, int64_t y) const { return pixels_[y * kScreenWidth + x]; }
  void set(int64_t x, int64_t y, uint8_t c);
  const Pixels& pixels() const { return pixels_; }
  // Every pixel from a copy of pixels(); the changed area is all the screen.
  void setAll(const Pixels& pixels);

  void setObserver(ScreenObserver* observer) { observer_ = observer; }
  // Tells the observer, and starts a new changed area.
  void changed();
  // Every pixel written since the observer was last told lies in it.
  const ScreenArea& changedArea() const { return changedArea_; }

  // Moves screen rows top+by .. bottom up to top, and clears the `by` rows
  // left free above bottom to 0 (the console's scroll). No checks.
  void scrollUp(int64_t top, int64_t bottom, int64_t by);

 private:
  // Writes a pixel the caller has already counted in the changed area.
  void put(int64_t x, int64_t y, uint8_t c) { pixels_[y * kScreenWidth + x] = c & 0x0F; }
  // A line between screen points, clipped to the viewport.
  void drawSegment(int64_t ax, int64_t ay, int64_t bx, int64_t by, uint8_t colour);

  Pixels pixels_{};
  int64_t vx1_ = 0, vy1_ = 0, vx2_ = kScreenWidth - 1, vy2_ = kScreenHeight - 1;
  ScreenObserver* observer_ = nullptr;
  ScreenArea changedArea_;
};

}  // namespace torvane
