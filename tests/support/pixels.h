// The pixels of a frame buffer that are not the background.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "raster/frame_buffer.h"

namespace torvane::testing {

using Points = std::set<std::pair<int64_t, int64_t>>;

inline Points litPixels(const FrameBuffer& fb) {
  Points lit;
  for (int64_t y = 0; y < kScreenHeight; ++y)
    for (int64_t x = 0; x < kScreenWidth; ++x)
      if (fb.at(x, y) != 0) lit.emplace(x, y);
  return lit;
}

}  // namespace torvane::testing
