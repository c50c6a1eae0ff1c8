// Chart geometry and the scale operations that turn measurements into pixels.
#pragma once

#include <cstdint>

namespace torvane {

// A memory count in 4-byte units, as the memory strip counts memory.
using FourByteUnits = int64_t;

// The chart area's height below a memory strip of that many rows:
// 480 - memStripHeight - 1.
int64_t chartHeightFor(int64_t memStripHeight);

struct ChartGeometry {
  int64_t inputSize = 0;       // byte length of the test input
  int64_t rangeEnd = 0;        // last block size, bytes
  int64_t chartHeight = 0;     // chartHeightFor(memStripHeight)
  int64_t firstLabelRow = 0;
  int64_t memStripHeight = 0;
  int64_t pxPerSecond = 0;
  FourByteUnits memBaseline = 0;  // available count at start-up
  int64_t memGridMB = 4;
  int64_t firstBlock = 0;      // the sweep's first block size, bytes

  int64_t xForBytes(int64_t p) const;
  // The time rule, nearest(chartHeight - pxPerSecond x seconds), on a time
  // already in pixels: the product keeps its fraction until the subtraction.
  int64_t yForTimePixels(long double timePixels) const;
  int64_t yForSize(int64_t s) const;
  // The strip's row for memAfter, the count left of memBaseline.
  int64_t yForMemory(FourByteUnits memAfter) const;
};

}  // namespace torvane
