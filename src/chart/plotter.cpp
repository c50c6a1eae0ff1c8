#include "chart/plotter.h"

#include <cmath>

#include "chart/frame.h"
#include "core/run_figures.h"
#include "core/statistics.h"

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

long double Plotter::timePixels(const RunResult& run) const {
  return static_cast<long double>(geometry_.pxPerSecond) * plottedSeconds(run, counterRate_);
}

PlotPoint Plotter::point(std::span<const RunResult> runs) const {
  const RunResult& last = runs.back();
  PlotPoint p{last.blockBytes, last.command, timePixels(last), last.outputBytes,
              static_cast<long double>(last.peakMemoryBytes)};
  if (runs.size() == 1) return p;
  // Runs that mix a report with a measured time each count by their own
  // rule: the median is of the heights the runs would have alone.
  std::vector<long double> times, peaks;
  times.reserve(runs.size());
  peaks.reserve(runs.size());
  for (const RunResult& run : runs) {
    times.push_back(timePixels(run));
    peaks.push_back(static_cast<long double>(run.peakMemoryBytes));
  }
  p.timePixels = *median(times);
  p.peakMemoryBytes = *median(peaks);
  return p;
}

void Plotter::plot(const PlotPoint& point) {
  Pens& pens = pens_.at(static_cast<size_t>(point.command));
  const int colour = static_cast<int>(colours_.at(static_cast<size_t>(point.command)));
  const int64_t x = geometry_.xForBytes(point.blockBytes);

  setChartArea(screen_, geometry_);
  drawSegment(screen_, pens.time, x, geometry_.yForTimePixels(point.timePixels), colour);
  drawSegment(screen_, pens.size, x, geometry_.yForSize(point.outputBytes), colour);

  // Without a baseline the memory scale has no meaning; the strip stays empty.
  if (geometry_.memStripHeight > 0 && geometry_.memBaseline > 0) {
    // The count is in whole units, as the probe gives it.
    const int64_t memAfter =
        geometry_.memBaseline - static_cast<int64_t>(std::floor(point.peakMemoryBytes / 4));
    screen_.resetViewport();
    drawSegment(screen_, pens.memory, x, geometry_.yForMemory(memAfter), colour);
    setChartArea(screen_, geometry_);
  }
}

void Plotter::plot(const RunResult& run) { plot(point(std::span<const RunResult>(&run, 1))); }

}  // namespace torvane
