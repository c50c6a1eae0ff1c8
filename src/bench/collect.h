// Collection and plotting of one run: the time (measured, or the command's
// own TORVANE.TIM report), the length of TORVANE.OUT and the memory figure,
// each extending one of the command's three curves by a segment in its colour.
#pragma once

#include <cstdint>
#include <string>

namespace torvane {

struct CommandTable;
struct ChartGeometry;
class FrameBuffer;

// The count of a time report: its first 8 bytes, signed little-endian.
// Error 5 when it holds fewer.
int64_t timeReportCount(const std::string& bytes);

// Collects run j's results and draws its segments in the order time, size,
// memory; the pens move to the new points. The viewport is the chart area on
// entry and on return. memAfter is only used when the memory strip is on.
void collectAndPlot(int64_t j, int64_t blockX, long double seconds, int64_t memAfter,
                    CommandTable& table, const ChartGeometry& geometry, long double counterRate,
                    FrameBuffer& screen);

// Removes a time report left by a run that is not collected (Ctrl-C).
void discardTimeReport();

}  // namespace torvane
