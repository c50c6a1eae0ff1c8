// The chart frame: everything on the graphics screen that does not depend on
// a measurement (chart area, memory strip, grids, file boundaries, legend,
// labels, titles), and the pens the sweep draws from.
#pragma once

#include <cstdint>

#include "chart/scale.h"
#include "config/settings.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "testinput/file_set.h"

namespace torvane {

// The text row of the "File: " header: nearest((memStripHeight + 15) / 16 + 4).
int64_t firstLabelRowFor(int64_t memStripHeight);

// Switches the display to graphics and draws the frame, in the order the
// later drawing covers the earlier: grids, file boundaries, legend (setting
// every command's pens to their start points), titles, header labels,
// file-name labels, the memory strip (taking the baseline from the probe)
// when memStripHeight > 0, and the compressed title. Returns the geometry
// with the block-size range of the sweep, leaving the chart area as the
// viewport and 7 as the text colour. A layout that does not fit stops with
// error 5: a strip that leaves no chart area, or a text position off the
// 80 x 30 grid.
ChartGeometry setUpChart(Display& display, const Settings& settings, CommandTable& table,
                         const FileSet& files, long double counterRate, MemoryProbe& probe);

}  // namespace torvane
