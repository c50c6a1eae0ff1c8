#include "chart/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number.h"

namespace torvane {

namespace {

constexpr int64_t kLastColumn = 639;

// A fraction of a pixel that the skip below stays short of a column's edge,
// well above the error of the long double and single-precision arithmetic.
constexpr long double kEdgeMargin = 1.0L / 1024;

}  // namespace

std::vector<float> verticalGridXs(int64_t firstBlock, int64_t gridStep, int64_t rangeEnd,
                                  int64_t inputSize) {
  std::vector<float> xs;
  if (inputSize <= 0) return xs;
  const long double size = static_cast<long double>(inputSize);
  auto xOf = [&](int64_t p) { return static_cast<float>(639.0L * static_cast<long double>(p) / size); };

  // The range may hold far more block sizes than the screen has columns (a
  // 1 KB grid over gigabytes, or a negative step that heads away from a
  // rangeEnd already passed and would run until p wraps). The x of the lines
  // moves one way only, so the walk stops once a line is off the far side,
  // and skips every block that would land on the column just drawn or on a
  // column not yet on the screen: it visits a few blocks per column at most.
  const bool leftward = gridStep < 0;
  int64_t p = firstBlock;
  while (leftward ? p >= rangeEnd : p <= rangeEnd) {
    const float x = xOf(p);
    const int64_t column = nearest(x);
    if (column >= 0 && column <= kLastColumn && (xs.empty() || nearest(xs.back()) != column))
      xs.push_back(x);
    if (gridStep == 0) break;  // a step that does not advance: the first line only
    if (leftward ? column < 0 : column > kLastColumn) break;

    // The edge of this column (or of the screen, when still short of it) in
    // the direction of travel, and the last block before it.
    const long double edge = leftward ? std::min<int64_t>(column, kLastColumn + 1) - 0.5L
                                      : std::max<int64_t>(column, -1) + 0.5L;
    const long double edgeBytes = (edge + (leftward ? kEdgeMargin : -kEdgeMargin)) * size / 639.0L;
    const long double skip =
        std::floor((edgeBytes - static_cast<long double>(p)) / static_cast<long double>(gridStep));
    int64_t steps = 1;
    if (skip > 1) {
      const long double target = static_cast<long double>(p) + skip * static_cast<long double>(gridStep);
      // The edge lies beyond the 64-bit range: no later block reaches a new column.
      if (target >= 0x1p63L || target < -0x1p63L) break;
      steps = static_cast<int64_t>(skip);
    }
    int64_t advance = 0;
    // A block beyond the 64-bit range is beyond any rangeEnd too.
    if (__builtin_mul_overflow(steps, gridStep, &advance) || __builtin_add_overflow(p, advance, &p)) break;
  }
  return xs;
}

}  // namespace torvane
