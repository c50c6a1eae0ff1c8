// Chart geometry and the scale operations that turn measurements into pixels.
#pragma once

#include <cstdint>

namespace torvane {

struct ChartGeometry {
  int64_t inputSize = 0;       // byte length of the test input
  int64_t rangeEnd = 0;        // last block size, bytes
  int64_t chartHeight = 0;     // 480 - memStripHeight - 1
  int64_t firstLabelRow = 0;
  int64_t memStripHeight = 0;
  int64_t pxPerSecond = 0;
  int64_t memBaseline = 0;     // available count at start-up, 4-byte units
  int64_t memGridMB = 4;
  // The bytes the strip's bottom stands for when the user chose them; 0:
  // the available memory (memBaseline) does.
  int64_t memScaleBytes = 0;
  // The block-size range of the sweep, bytes.
  int64_t firstBlock = 0;
  int64_t blockStep = 0;

  int64_t xForBytes(int64_t p) const;
  int64_t yForTime(long double seconds) const;
  // The time rule applied to a time already in pixels.
  int64_t yForTimePixels(long double timePixels) const;
  int64_t yForSize(int64_t s) const;
  int64_t yForMemory(int64_t memAfter) const;
  // The count, in 4-byte units, of the use that reaches the strip's bottom:
  // memScaleBytes / 4 when chosen, else memBaseline.
  long double memScale() const;
};

}  // namespace torvane
