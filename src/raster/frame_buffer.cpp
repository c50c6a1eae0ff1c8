#include "raster/frame_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/number.h"
#include "core/text.h"

namespace torvane {

namespace {

// Line arithmetic runs in 128 bits: products of two 64-bit spans cannot
// overflow there, so a line with far-off ends is still exact.
using Wide = __int128;

// Coordinates beyond this are pulled in to it: no chart position comes near,
// and it keeps every product of the line arithmetic inside 128 bits.
constexpr long double kFar = 2305843009213693952.0L;  // 2^61

int64_t toPixel(long double v) {
  if (std::isnan(v)) return 0;
  return nearest(std::clamp(v, -kFar, kFar));
}

Wide floorDiv(Wide a, Wide b) {  // b > 0
  Wide q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

Wide ceilDiv(Wide a, Wide b) {  // b > 0
  Wide q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

std::string corners(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return "(" + std::to_string(x1) + ", " + std::to_string(y1) + ")-(" + std::to_string(x2) + ", " +
         std::to_string(y2) + ")";
}

bool onScreen(int64_t x, int64_t y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

int64_t pixelCount(const ScreenArea& a) { return (a.right - a.left + 1) * (a.bottom - a.top + 1); }

// The two rectangles overlap or share an edge.
bool meet(const ScreenArea& a, const ScreenArea& b) {
  return a.left <= b.right + 1 && b.left <= a.right + 1 && a.top <= b.bottom + 1 && b.top <= a.bottom + 1;
}

ScreenArea joined(ScreenArea a, const ScreenArea& b) {
  a.add(b);
  return a;
}

}  // namespace

void ScreenAreas::add(const ScreenArea& area) {
  if (area.empty()) return;
  ScreenArea grown = area;
  // Every rectangle the new one meets joins it, and so on for what the
  // joined one meets in turn, until it meets none: they stay apart.
  for (size_t i = 0; i < count_;) {
    if (meet(areas_[i], grown)) {
      grown.add(areas_[i]);
      areas_[i] = areas_[--count_];
      i = 0;
    } else {
      ++i;
    }
  }
  if (count_ < kMost) {
    areas_[count_++] = grown;
    return;
  }
  size_t best = 0;
  int64_t leastGrowth = INT64_MAX;
  for (size_t i = 0; i < count_; ++i) {
    const int64_t growth = pixelCount(joined(areas_[i], grown)) - pixelCount(areas_[i]);
    if (growth < leastGrowth) leastGrowth = growth, best = i;
  }
  grown.add(areas_[best]);
  areas_[best] = areas_[--count_];
  // The joined rectangle may now meet others.
  add(grown);
}

FrameBuffer::FrameBuffer() = default;

void FrameBuffer::clear() {
  pixels_.fill(0);
  changedArea_.add(kWholeScreen);
  resetViewport();
  changed();
}

void FrameBuffer::setViewport(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Site where) {
  if (!onScreen(x1, y1) || !onScreen(x2, y2) || x1 > x2 || y1 > y2)
    fail(kIllegalFunctionCall, "viewport " + corners(x1, y1, x2, y2) + " does not lie on the 640 x 480 screen",
         where);
  vx1_ = x1, vy1_ = y1, vx2_ = x2, vy2_ = y2;
}

void FrameBuffer::resetViewport() {
  vx1_ = 0, vy1_ = 0, vx2_ = kScreenWidth - 1, vy2_ = kScreenHeight - 1;
}

void FrameBuffer::set(int64_t x, int64_t y, uint8_t c) {
  put(x, y, c);
  changedArea_.add(x, y, x, y);
}

void FrameBuffer::setAll(const Pixels& pixels) {
  pixels_ = pixels;
  changedArea_.add(kWholeScreen);
}

void FrameBuffer::changed() {
  if (observer_) observer_->screenChanged();
  changedArea_ = ScreenArea{};
}

void FrameBuffer::line(long double x1, long double y1, long double x2, long double y2, int colour) {
  const int64_t ax = toPixel(x1) + vx1_, ay = toPixel(y1) + vy1_;
  const int64_t bx = toPixel(x2) + vx1_, by = toPixel(y2) + vy1_;
  // The segment's pixels lie within its ends' rectangle, cut to the viewport.
  const int64_t left = std::max(std::min(ax, bx), vx1_), right = std::min(std::max(ax, bx), vx2_);
  const int64_t top = std::max(std::min(ay, by), vy1_), bottom = std::min(std::max(ay, by), vy2_);
  if (left <= right && top <= bottom) {
    drawSegment(ax, ay, bx, by, static_cast<uint8_t>(colour & 0x0F));
    changedArea_.add(left, top, right, bottom);
  }
  changed();
}

// Along the major axis (the longer span; x when both are equal) the segment
// runs from its lower end, u = 0 .. du; the minor offset at u is
// k(u) = floor((2 u dv + du) / (2 du)), the pixel nearest the ideal line, a
// tie going away from the start. Putting the ends in that fixed order first
// makes a segment and its reverse the same pixels. k(u) never falls, so the
// steps that land inside the viewport form one run, found by solving k(u)
// against the viewport's bounds; only that run is visited.
void FrameBuffer::drawSegment(int64_t ax, int64_t ay, int64_t bx, int64_t by, uint8_t colour) {
  Wide dx = bx > ax ? Wide(bx) - ax : Wide(ax) - bx;
  Wide dy = by > ay ? Wide(by) - ay : Wide(ay) - by;
  const bool xMajor = dx >= dy;
  if (xMajor ? (bx < ax || (bx == ax && by < ay)) : (by < ay || (by == ay && bx < ax))) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const Wide m0 = xMajor ? ax : ay;  // start on the major axis
  const Wide n0 = xMajor ? ay : ax;  // start on the minor axis
  const Wide du = xMajor ? dx : dy;
  const Wide dv = xMajor ? dy : dx;
  const int sign = (xMajor ? by >= ay : bx >= ax) ? 1 : -1;
  const Wide majorLo = xMajor ? vx1_ : vy1_, majorHi = xMajor ? vx2_ : vy2_;
  const Wide minorLo = xMajor ? vy1_ : vx1_, minorHi = xMajor ? vy2_ : vx2_;

  auto plot = [&](Wide m, Wide n) {
    if (n < minorLo || n > minorHi || m < majorLo || m > majorHi) return;  // guards the array only
    if (xMajor)
      put(static_cast<int64_t>(m), static_cast<int64_t>(n), colour);
    else
      put(static_cast<int64_t>(n), static_cast<int64_t>(m), colour);
  };
  if (du == 0) {
    plot(m0, n0);
    return;
  }

  // Offsets k that put the minor coordinate inside the viewport.
  Wide kMin = sign > 0 ? minorLo - n0 : n0 - minorHi;
  Wide kMax = sign > 0 ? minorHi - n0 : n0 - minorLo;
  kMin = std::max<Wide>(kMin, 0);
  kMax = std::min<Wide>(kMax, dv);
  if (kMin > kMax) return;

  Wide uFirst = std::max<Wide>(0, majorLo - m0);
  Wide uLast = std::min<Wide>(du, majorHi - m0);
  if (dv > 0) {
    uFirst = std::max(uFirst, ceilDiv(2 * du * kMin - du, 2 * dv));
    uLast = std::min(uLast, floorDiv(2 * du * (kMax + 1) - du - 1, 2 * dv));
  }
  if (uFirst > uLast) return;

  if (dv == 0 && xMajor) {  // a horizontal run: one row, filled at once
    uint8_t* row = &pixels_[static_cast<size_t>(n0 * kScreenWidth + m0 + uFirst)];
    std::memset(row, colour, static_cast<size_t>(uLast - uFirst + 1));
    return;
  }
  const Wide twoDu = 2 * du, twoDv = 2 * dv;
  Wide numerator = twoDv * uFirst + du;
  Wide k = numerator / twoDu, rest = numerator % twoDu;
  for (Wide u = uFirst; u <= uLast; ++u) {
    plot(m0 + u, n0 + sign * k);
    rest += twoDv;
    if (rest >= twoDu) {  // dv <= du: at most one step per u
      rest -= twoDu;
      ++k;
    }
  }
}

void FrameBuffer::fillRect(long double x1, long double y1, long double x2, long double y2, int colour) {
  int64_t ax = toPixel(x1) + vx1_, ay = toPixel(y1) + vy1_;
  int64_t bx = toPixel(x2) + vx1_, by = toPixel(y2) + vy1_;
  int64_t left = std::max(std::min(ax, bx), vx1_), right = std::min(std::max(ax, bx), vx2_);
  int64_t top = std::max(std::min(ay, by), vy1_), bottom = std::min(std::max(ay, by), vy2_);
  const uint8_t c = static_cast<uint8_t>(colour & 0x0F);
  if (left <= right && top <= bottom) {
    for (int64_t y = top; y <= bottom; ++y)
      std::memset(&pixels_[static_cast<size_t>(y * kScreenWidth + left)], c, static_cast<size_t>(right - left + 1));
    changedArea_.add(left, top, right, bottom);
  }
  changed();
}

Image FrameBuffer::copy(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Site where) const {
  if (!onScreen(x1, y1) || !onScreen(x2, y2))
    fail(kIllegalFunctionCall, "image copy " + corners(x1, y1, x2, y2) + " lies off the 640 x 480 screen", where);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Image image;
  image.width = x2 - x1 + 1;
  image.height = y2 - y1 + 1;
  image.pixels.reserve(static_cast<size_t>(image.width * image.height));
  for (int64_t y = y1; y <= y2; ++y)
    for (int64_t x = x1; x <= x2; ++x) image.pixels.push_back(at(x, y));
  return image;
}

void FrameBuffer::putXor(int64_t x, int64_t y, const Image& image, Site where) {
  const bool fits = x >= 0 && y >= 0 && image.width >= 0 && image.height >= 0 &&
                    image.width <= kScreenWidth - x && image.height <= kScreenHeight - y &&
                    static_cast<int64_t>(image.pixels.size()) == image.width * image.height;
  if (!fits)
    fail(kIllegalFunctionCall,
         "image of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " at (" +
             std::to_string(x) + ", " + std::to_string(y) + ") does not fit on the 640 x 480 screen",
         where);
  for (int64_t row = 0; row < image.height; ++row)
    for (int64_t col = 0; col < image.width; ++col)
      put(x + col, y + row, at(x + col, y + row) ^ image.pixels[static_cast<size_t>(row * image.width + col)]);
  if (image.width > 0 && image.height > 0) changedArea_.add(x, y, x + image.width - 1, y + image.height - 1);
  changed();
}

void FrameBuffer::scrollUp(int64_t top, int64_t bottom, int64_t by) {
  uint8_t* base = pixels_.data();
  const size_t rowBytes = static_cast<size_t>(kScreenWidth);
  std::memmove(base + top * rowBytes, base + (top + by) * rowBytes, static_cast<size_t>(bottom - top + 1 - by) * rowBytes);
  std::memset(base + (bottom + 1 - by) * rowBytes, 0, static_cast<size_t>(by) * rowBytes);
  changedArea_.add(0, top, kScreenWidth - 1, bottom);
}

// --- Graphics-mode console ---------------------------------------------------

}  // namespace torvane
