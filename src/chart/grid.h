// The vertical grid: where its lines fall on the screen.
#pragma once

#include <cstdint>
#include <vector>

namespace torvane {

// The x values of the vertical grid lines for p = firstBlock,
// firstBlock + gridStep, ... while p <= rangeEnd (p >= rangeEnd for a
// negative step): x = 639 * p / inputSize in single precision, which the
// frame buffer's line rounds to its column. Only the lines that can be
// seen (columns 0 to 639) are returned, one per column, in the order drawn.
// A step of 0 gives the first line only; an inputSize of 0 gives none.
std::vector<float> verticalGridXs(int64_t firstBlock, int64_t gridStep, int64_t rangeEnd,
                                  int64_t inputSize);

}  // namespace torvane
