// A chart's geometry as the chart's layout would give it, for the tests of
// the scales, the plotter and the sweep, which need no frame.
#pragma once

#include <cstdint>

#include "chart/scale.h"

namespace torvane::testing {

struct GeometryOf {
  int64_t inputSize = 65536;  // and the range's end
  int64_t memStripHeight = 0;
  int64_t pxPerSecond = 100;
  int64_t memBaseline = 0;  // 4-byte units
};

inline ChartGeometry chartGeometry(const GeometryOf& of) {
  ChartGeometry g;
  g.inputSize = of.inputSize;
  g.rangeEnd = of.inputSize;
  g.memStripHeight = of.memStripHeight;
  g.chartHeight = chartHeightFor(of.memStripHeight);
  g.pxPerSecond = of.pxPerSecond;
  g.memBaseline = of.memBaseline;
  return g;
}

}  // namespace torvane::testing
