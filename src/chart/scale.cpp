#include "chart/scale.h"

#include "core/number.h"

namespace torvane {

// Each rule is computed in long double in the order it is written, products
// and quotients from left to right, so that the pixel a measurement lands on
// is the one the rule gives, ties going to the even neighbour.

int64_t chartHeightFor(int64_t memStripHeight) { return 480 - memStripHeight - 1; }

int64_t ChartGeometry::xForBytes(int64_t p) const {
  // An empty test input has no block-size scale; the chart draws nothing
  // x-scaled then, and a point at column 0 is the orderly answer.
  if (inputSize == 0) return 0;
  return nearest(639.0L * static_cast<long double>(p) / static_cast<long double>(inputSize));
}

int64_t ChartGeometry::yForTimePixels(long double timePixels) const {
  return nearest(static_cast<long double>(chartHeight) - timePixels);
}

int64_t ChartGeometry::yForSize(int64_t s) const {
  if (inputSize == 0) return 0;
  // The quotient first: the share of the input, then the chart height.
  return nearest(static_cast<long double>(chartHeight) *
                 (static_cast<long double>(s) / static_cast<long double>(inputSize)));
}

int64_t ChartGeometry::yForMemory(FourByteUnits memAfter) const {
  // No memory available at start-up leaves the scale undefined; the sweep
  // plots no memory points then, and row 0 (no use) is the orderly answer.
  if (memBaseline <= 0) return 0;
  const long double used = static_cast<long double>(memBaseline) - static_cast<long double>(memAfter);
  return nearest(static_cast<long double>(memStripHeight) * used / static_cast<long double>(memBaseline));
}

}  // namespace torvane
