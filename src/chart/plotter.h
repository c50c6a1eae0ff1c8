// The curves: each run's results extend its command's three curves (time,
// size, memory) by one straight segment each, in the command's colour, from
// the end of the last segment drawn, its pen.
#pragma once

#include <cstdint>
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

class Plotter {
 public:
  // Every command's pens at their start points: time at (0, chartHeight),
  // size and memory at (0, 0). counterRate (ticks a second) turns a time
  // report's count into seconds.
  Plotter(FrameBuffer& screen, const ChartGeometry& geometry, const CommandTable& table,
          long double counterRate);

  // Draws the run's segments in the order time, size, memory, and moves the
  // pens to the new points. The time is pxPerSecond x seconds, or for a
  // report of n ticks pxPerSecond x n / counterRate; the memory point is the
  // remaining count memBaseline - peak / 4 (4-byte units), drawn only with a
  // strip and a baseline. Leaves the chart area as the viewport.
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
