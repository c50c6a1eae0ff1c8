#include "bench/collect.h"

#include "bench/sweep.h"
#include "chart/scale.h"
#include "config/settings.h"
#include "core/error.h"
#include "platform/work_files.h"
#include "raster/frame_buffer.h"

namespace torvane {

int64_t timeReportCount(const std::string& bytes) {
  if (bytes.size() < 8) {
    fail(kIllegalFunctionCall, std::string(kTimeReportName) + " holds " +
                                   std::to_string(bytes.size()) +
                                   " bytes; a time report is an 8-byte count (torvane-tick writes one)");
  }
  uint64_t count = 0;
  for (int i = 7; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<int64_t>(count);
}

void discardTimeReport() { removeWorkFile(kTimeReportName); }

namespace {

// The command's own count takes the place of the whole measured interval.
// Returns false when the command left no report.
bool readTimeReport(int64_t& count) {
  const std::optional<std::string> bytes = readWorkFile(kTimeReportName, 8);
  if (!bytes) return false;
  // Deleted before the count is checked, so that a short report cannot stop
  // every later run of the program too.
  removeWorkFile(kTimeReportName);
  count = timeReportCount(*bytes);
  return true;
}

int64_t outputSize() { return workFileLength(kOutputFileName); }

void drawSegment(FrameBuffer& screen, Point& pen, int64_t x, int64_t y, int colour) {
  screen.line(static_cast<long double>(pen.x), static_cast<long double>(pen.y),
              static_cast<long double>(x), static_cast<long double>(y), colour);
  pen = {x, y};
}

}  // namespace

void collectAndPlot(int64_t j, int64_t blockX, long double seconds, int64_t memAfter,
                    CommandTable& table, const ChartGeometry& geometry, long double counterRate,
                    FrameBuffer& screen) {
  Command& command = table.entries.at(static_cast<size_t>(j));
  const int colour = static_cast<int>(command.colour);

  long double timePixels = static_cast<long double>(geometry.pxPerSecond) * seconds;
  int64_t reported = 0;
  if (readTimeReport(reported)) {
    timePixels = static_cast<long double>(geometry.pxPerSecond) * static_cast<long double>(reported) /
                 counterRate;
  }

  const int64_t outSize = outputSize();

  drawSegment(screen, command.timePen, blockX, geometry.yForTimePixels(timePixels), colour);
  drawSegment(screen, command.sizePen, blockX, geometry.yForSize(outSize), colour);

  // Without a baseline the memory scale has no meaning; the strip stays empty.
  if (geometry.memStripHeight > 0 && geometry.memBaseline > 0) {
    screen.resetViewport();
    drawSegment(screen, command.memPen, blockX, geometry.yForMemory(memAfter), colour);
    screen.setViewport(0, geometry.memStripHeight, kScreenWidth - 1, kScreenHeight - 1);
  }
}

}  // namespace torvane
