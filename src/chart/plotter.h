// The curves: each point extends its command's three curves (time, size,
// memory) by one straight segment each, in the command's colour, from the
// end of the last segment drawn, its pen. A point stands for one or more
// runs of a command line at one block size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chart/scale.h"
#include "config/settings.h"
#include "core/run_result.h"
#include "raster/frame_buffer.h"

namespace torvane {

struct Point {
  int64_t x = 0;
  int64_t y = 0;
};

// The ends of the last segments drawn of one command's curves: time and size
// in chart-area coordinates, memory in screen coordinates.
struct Pens {
  Point time, size, memory;
};

// What one point of a command's curves is drawn from, unrounded.
struct PlotPoint {
  int64_t blockBytes = 0;
  int64_t command = 0;             // index in the command table, from 0
  long double timePixels = 0;      // the time's height above the chart's bottom row
  int64_t outputBytes = 0;         // the length of TORVANE.OUT
  long double peakMemoryBytes = 0;
};

class Plotter {
 public:
  // Every command's pens at their start points: time at (0, chartHeight),
  // size and memory at (0, 0). counterRate (ticks a second) turns a time
  // report's count into seconds.
  Plotter(FrameBuffer& screen, const ChartGeometry& geometry, const CommandTable& table,
          long double counterRate);

  // A run's time in pixels: pxPerSecond x the run's plotted seconds
  // (plottedSeconds: for a report of n ticks n / counterRate, whatever the
  // measured time).
  long double timePixels(const RunResult& run) const;

  // The point of a command's runs at one block size (at least one): the
  // median of their time pixels and of their peak memory, in extended
  // precision, and the last run's output length. Failed runs count alike.
  // A single run's point is the run's own figures.
  PlotPoint point(std::span<const RunResult> runs) const;

  // Draws the point's segments in the order time, size, memory, and moves
  // the pens to the new points. The memory point is the remaining count
  // memBaseline - peak / 4 in whole 4-byte units (the fraction cut), drawn
  // only with a strip and a baseline. Leaves the chart area as the viewport.
  void plot(const PlotPoint& point);
  // The point of one run.
  void plot(const RunResult& run);

  const Pens& pens(int64_t command) const { return pens_.at(static_cast<size_t>(command)); }

 private:
  FrameBuffer& screen_;
  ChartGeometry geometry_;
  long double counterRate_;
  std::vector<int64_t> colours_;
  std::vector<Pens> pens_;
};

}  // namespace torvane
