// The chart frame: everything on the graphics screen that does not depend on
// a measurement (chart area, memory strip, grids, file boundaries, legend,
// labels, titles). frameGeometry lays it out from values alone; one drawing
// function per element puts it on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/scale.h"
#include "config/settings.h"
#include "raster/frame_buffer.h"
#include "raster/graphics_console.h"
#include "testinput/file_set.h"

namespace torvane {

// The text row of the "File: " header: nearest((memStripHeight + 15) / 16 + 4).
int64_t firstLabelRowFor(int64_t memStripHeight);

// The last block size of the sweep, in bytes: inputSize when maxSize is
// exactly "FileSize", else nearest(1024 x maxSize's number).
int64_t rangeEndFor(const std::string& maxSize, int64_t inputSize);

// A file-name label: the name as printed, and where its copy is placed
// under the file's stretch of the x axis (top-left corner, screen pixels).
struct FileLabel {
  std::string name;  // in lower case
  int64_t x = 0;
  int64_t y = 0;
};

struct FrameGeometry {
  ChartGeometry chart;              // the scales and the sweep's block-size range
  std::vector<float> gridXs;        // vertical grid lines, in the chart area and the strip
  int64_t timeGridStep = 0;         // rows between the time grid lines; 0: no time grid
  std::vector<int64_t> boundaryXs;  // where each test file ends; none without an x scale
  std::vector<FileLabel> labels;    // one per test file; none without an x scale
  int64_t memGridPixels = 0;        // rows between the memory grid lines; 0: none
};

// The frame's layout, from the settings, the test files, the number of
// command lines, the test input's length and the available-memory count
// (4-byte units; 0 without a strip). A layout that does not fit stops with
// error 5: a strip that leaves no chart area (negative, or 479 rows and
// more), more command lines than the legend has rows, or a startKB or
// stepKB whose bytes do not fit 64 bits.
FrameGeometry frameGeometry(const Settings& settings, const FileSet& files, int64_t commandCount,
                            int64_t inputSize, int64_t memBaseline);

// The chart area as the viewport: from (0, memStripHeight) to (639, 479).
void setChartArea(FrameBuffer& screen, const ChartGeometry& chart);

// The elements, in the order drawChartFrame draws them (later ones cover
// earlier ones). Text goes through the console, whose cursor each leaves
// where the next one expects it.
// Vertical grid, then the time grid up from the bottom row; chart area.
void drawGrids(FrameBuffer& screen, const FrameGeometry& frame);
// Where each file ends, over the grid; chart area.
void drawBoundaries(FrameBuffer& screen, const FrameGeometry& frame);
// A swatch in the command's colour and its label, from row firstLabelRow + 6;
// the cursor is left on the row after the last label.
void drawLegend(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame,
                const CommandTable& table);
// One empty row below the cursor's row, then the downward arrow and
// " Time(FileSize)".
void drawTimeTitle(GraphicsConsole& console);
// "File: ", "Grid:" and "Freq:" on rows firstLabelRow to firstLabelRow + 2.
void drawHeader(GraphicsConsole& console, const FrameGeometry& frame, const Settings& settings,
                const FileSet& files, long double counterRate);
// Each name printed on row firstLabelRow + 4, copied from there and placed
// by exclusive-or, so that it shows over the grid without blanking it.
void drawFileLabels(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame);
// Grid, separator and title of the memory strip, when there is one; full
// screen.
void drawMemoryStrip(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame);
// The upward arrow and " Compressed(FileSize)" at row firstLabelRow + 4.
void drawCompressedTitle(GraphicsConsole& console, const FrameGeometry& frame);

// Draws the whole frame on a cleared graphics screen and leaves the chart
// area as the viewport and 7 as the text colour.
void drawChartFrame(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame,
                    const Settings& settings, const CommandTable& table, const FileSet& files,
                    long double counterRate);

// The chart set up on a cleared graphics screen, as the run sequence does
// it: the layout from the input's length and the baseline (frameGeometry),
// then the drawing (drawChartFrame). Returns the layout.
FrameGeometry setUpChartFrame(FrameBuffer& screen, GraphicsConsole& console,
                              const Settings& settings, const CommandTable& table,
                              const FileSet& files, int64_t inputSize, int64_t memBaseline,
                              long double counterRate);

}  // namespace torvane
