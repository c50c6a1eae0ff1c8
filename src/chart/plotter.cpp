#include "chart/plotter.h"

#include "chart/frame.h"

namespace torvane {

namespace {

void drawSegment(FrameBuffer& screen, Point& pen, int64_t x, int64_t y, int colour) {
  screen.line(static_cast<long double>(pen.x), static_cast<long double>(pen.y),
              static_cast<long double>(x), static_cast<long double>(y), colour);
  pen = {x, y};
}

}  // namespace

Plotter::Plotter(FrameBuffer& screen, const ChartGeometry& geometry, const CommandTable& table,
                 long double counterRate)
    : screen_(screen), geometry_(geometry), counterRate_(counterRate) {
  for (int64_t c = 0; c < table.commandCount; ++c) {
    colours_.push_back(table.entries.at(static_cast<size_t>(c)).colour);
    pens_.push_back({{0, geometry_.chartHeight}, {0, 0}, {0, 0}});
  }
}

void Plotter::plot(const RunResult& run) {
  Pens& pens = pens_.at(static_cast<size_t>(run.command));
  const int colour = static_cast<int>(colours_.at(static_cast<size_t>(run.command)));
  const int64_t x = geometry_.xForBytes(run.blockBytes);
  const long double pxPerSecond = static_cast<long double>(geometry_.pxPerSecond);
  // The command's own count takes the place of the whole measured interval.
  const long double timePixels =
      run.reportedTicks ? pxPerSecond * static_cast<long double>(*run.reportedTicks) / counterRate_
                        : pxPerSecond * run.seconds;

  setChartArea(screen_, geometry_);
  drawSegment(screen_, pens.time, x, geometry_.yForTimePixels(timePixels), colour);
  drawSegment(screen_, pens.size, x, geometry_.yForSize(run.outputBytes), colour);

  // Without a baseline the memory scale has no meaning; the strip stays empty.
  if (geometry_.memStripHeight > 0 && geometry_.memBaseline > 0) {
    const int64_t memAfter = geometry_.memBaseline - run.peakMemoryBytes / 4;
    screen_.resetViewport();
    drawSegment(screen_, pens.memory, x, geometry_.yForMemory(memAfter), colour);
    setChartArea(screen_, geometry_);
  }
}

}  // namespace torvane
