#include "chart/frame.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart/grid.h"
#include "core/error.h"
#include "core/number.h"
#include "core/text.h"
#include "raster/palette.h"

namespace torvane {

namespace {

constexpr int kGridColour = kDarkGrey;
constexpr int kBoundaryColour = kBrown;
constexpr int kTextColour = kLightGrey;
constexpr int64_t kRightEdge = 639;
constexpr int64_t kLastRow = 479;
constexpr int64_t kTextRows = kScreenHeight / 16;
constexpr int64_t kFirstLabelTop = 464;
constexpr int64_t kLowestLabelTop = 416;

// Lines closer than this would fill the strip rather than mark it.
constexpr int64_t kMinMemGridPixels = 8;

int64_t settingBytes(int64_t kb, const char* setting, Site where = Site::current()) {
  const std::optional<int64_t> bytes = kilobytesToBytes(kb);
  if (!bytes)
    fail(kIllegalFunctionCall,
         std::string(setting) + " " + std::to_string(kb) + " is too large: 1024 x " + setting +
             " bytes do not fit in 64 bits",
         where);
  return *bytes;
}

// A grid step beyond the 64-bit range reaches no second line, which the
// saturated step gives as well.
int64_t gridStepBytes(int64_t gridKB) {
  return kilobytesToBytes(gridKB).value_or(gridKB < 0 ? INT64_MIN : INT64_MAX);
}

int64_t memGridPixelsFor(int64_t memGridMB, int64_t memStripHeight, int64_t memBaseline) {
  return nearest(static_cast<long double>(memGridMB) * memStripHeight * 1024 * 1024 /
                 (4.0L * memBaseline));
}

// The time grid step in pixels; 0 when there is no time grid. A step taller
// than the chart draws only the bottom line, whatever its exact size.
int64_t timeGridPixels(int64_t pxPerSecond, double gridSeconds, int64_t chartHeight) {
  const long double step = static_cast<long double>(pxPerSecond) * gridSeconds;
  if (!(step > 0.5L)) return 0;  // nearest() of 0.5 or less is 0; NaN has no grid either
  if (step > chartHeight + 1) return chartHeight + 1;
  return nearest(step);
}

// The position off the screen is error 5, as the console would report it;
// the reason says what a user can change.
void checkLegendFits(int64_t F, int64_t commandCount) {
  const int64_t firstOff = std::max<int64_t>(0, kTextRows - F - 5);
  if (firstOff >= commandCount) return;
  const int64_t row = F + 6 + firstOff;
  fail(kIllegalFunctionCall,
       "the legend has room for " + std::to_string(firstOff) +
           " command lines and the configuration has " + std::to_string(commandCount) +
           ": the label of command line " + std::to_string(firstOff + 1) +
           " would be on text row " + std::to_string(row) + ", below the " +
           std::to_string(kTextRows) +
           " rows of the screen (fewer command lines, or a lower memory strip, make room)");
}

}  // namespace

int64_t firstLabelRowFor(int64_t memStripHeight) {
  return nearest((static_cast<long double>(memStripHeight) + 15) / 16 + 4);
}

int64_t rangeEndFor(const std::string& maxSize, int64_t inputSize) {
  return maxSize == "FileSize" ? inputSize : nearest(1024.0L * textToNumber(maxSize));
}

FrameGeometry frameGeometry(const Settings& settings, const FileSet& files, int64_t commandCount,
                            int64_t inputSize, int64_t memBaseline) {
  FrameGeometry frame;
  ChartGeometry& g = frame.chart;
  g.memStripHeight = settings.memStripHeight;
  g.pxPerSecond = settings.pxPerSecond;
  g.memGridMB = 4;
  g.firstLabelRow = firstLabelRowFor(g.memStripHeight);
  const int64_t F = g.firstLabelRow;

  // A strip of 479 rows would leave the chart area a single row, which is
  // not an area; a negative one puts its top above the screen. Both are
  // refused before chartHeightFor could overflow.
  if (g.memStripHeight >= kLastRow)
    fail(kIllegalFunctionCall,
         "a memory strip of " + std::to_string(g.memStripHeight) +
             " rows leaves no chart area (at most 478 rows)");
  if (g.memStripHeight < 0)
    fail(kIllegalFunctionCall,
         "a memory strip of " + std::to_string(g.memStripHeight) +
             " rows has no chart area: its viewport (0, " + std::to_string(g.memStripHeight) +
             ")-(639, 479) does not lie on the 640 x 480 screen (0 turns the strip off)");
  g.chartHeight = chartHeightFor(g.memStripHeight);

  g.inputSize = inputSize;
  g.rangeEnd = rangeEndFor(settings.maxSize, g.inputSize);
  const bool hasXScale = g.inputSize != 0;

  g.firstBlock = settingBytes(settings.startKB, "startKB");
  frame.gridXs =
      verticalGridXs(g.firstBlock, gridStepBytes(settings.gridKB), g.rangeEnd, g.inputSize);
  frame.timeGridStep = timeGridPixels(settings.pxPerSecond, settings.gridSeconds, g.chartHeight);

  if (hasXScale) {
    int64_t labelY = kFirstLabelTop;
    for (int64_t k = 0; k < files.fileCount; ++k) {
      const int64_t xA = g.xForBytes(files.fileStarts[static_cast<size_t>(k)]);
      const int64_t xB = g.xForBytes(files.fileStarts[static_cast<size_t>(k + 1)]);
      frame.boundaryXs.push_back(xB);
      // Centred under the file's stretch of the axis, pushed back onto the
      // screen at either edge; successive labels step up four rows and start
      // again at the bottom.
      FileLabel label;
      label.name = lowerCase(files.fileNames[static_cast<size_t>(k)]);
      const int64_t w = 8 * characterCount(label.name);
      const long double centred = xA + static_cast<long double>(xB - xA - w) / 2;
      label.x =
          nearest(std::min(std::max(centred, 0.0L), static_cast<long double>(kRightEdge - w)));
      label.y = labelY;
      frame.labels.push_back(label);
      labelY -= 16;
      if (labelY < kLowestLabelTop) labelY = kFirstLabelTop;
    }
  }

  checkLegendFits(F, commandCount);

  // With no memory available the memory scale is undefined: no lines mark it.
  if (g.memStripHeight > 0) {
    g.memBaseline = memBaseline;
    if (g.memBaseline > 0) {
      frame.memGridPixels = memGridPixelsFor(g.memGridMB, g.memStripHeight, g.memBaseline);
      // With gigabytes available a 4 MB step rounds to 0 pixels and would
      // never advance: the step grows until its lines stand apart, and the
      // title names the step drawn.
      if (frame.memGridPixels == 0)
        while (frame.memGridPixels < kMinMemGridPixels) {
          g.memGridMB *= 2;
          frame.memGridPixels = memGridPixelsFor(g.memGridMB, g.memStripHeight, g.memBaseline);
        }
    }
  }

  // The sweep's range is then representable (blockRange).
  settingBytes(settings.stepKB, "stepKB");
  return frame;
}

void setChartArea(FrameBuffer& screen, const ChartGeometry& chart) {
  screen.setViewport(0, chart.memStripHeight, kRightEdge, kLastRow);
}

void drawGrids(FrameBuffer& screen, const FrameGeometry& frame) {
  const ChartGeometry& g = frame.chart;
  setChartArea(screen, g);
  for (float x : frame.gridXs) screen.line(x, 0, x, g.chartHeight, kGridColour);
  if (frame.timeGridStep > 0)
    for (int64_t y = g.chartHeight; y >= 0; y -= frame.timeGridStep)
      screen.line(0, y, kRightEdge, y, kGridColour);
}

void drawBoundaries(FrameBuffer& screen, const FrameGeometry& frame) {
  setChartArea(screen, frame.chart);
  for (int64_t x : frame.boundaryXs) screen.line(x, 0, x, frame.chart.chartHeight, kBoundaryColour);
}

void drawLegend(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame,
                const CommandTable& table) {
  screen.resetViewport();
  console.setColour(kTextColour);
  for (int64_t c = 0; c < table.commandCount; ++c) {
    const Command& command = table.entries[static_cast<size_t>(c)];
    const int64_t row = frame.chart.firstLabelRow + 6 + c;
    screen.fillRect(0, 16 * (row - 1) + 4, 32, 16 * (row - 1) + 12,
                    static_cast<int>(command.colour & 0x0F));
    console.locate(row, 6);
    console.print(command.label);
    console.lineEnd();
  }
}

void drawTimeTitle(GraphicsConsole& console) {
  console.lineEnd();
  console.locate(console.row(), 1);
  console.print("\x19");
  console.print(" Time(FileSize)");
  console.lineEnd();
}

void drawHeader(GraphicsConsole& console, const FrameGeometry& frame, const Settings& settings,
                const FileSet& files, long double counterRate) {
  // Each number is one item in its printed form.
  const int64_t F = frame.chart.firstLabelRow;
  console.locate(F, 2);
  console.print("File: ");
  console.print(files.testSpecification);
  console.lineEnd();
  console.locate(F + 1, 2);
  console.print("Grid:");
  printNumber(console, static_cast<long double>(settings.gridKB));
  console.print("k x");
  printNumber(console, settings.gridSeconds);
  console.print("s");
  console.lineEnd();
  console.locate(F + 2, 2);
  console.print("Freq:");
  printNumber(console, std::trunc(counterRate / 1e6L));
  console.print("Mhz");
  console.lineEnd();
}

void drawFileLabels(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame) {
  const int64_t F = frame.chart.firstLabelRow;
  const int64_t top = 16 * (F + 3);
  for (const FileLabel& label : frame.labels) {
    console.locate(F + 4, 1);
    console.print(label.name);
    console.lineEnd();
    const int64_t w = 8 * characterCount(label.name);
    screen.putXor(label.x, label.y, screen.copy(0, top, w - 1, top + 15));
  }
}

void drawMemoryStrip(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame) {
  const ChartGeometry& g = frame.chart;
  if (g.memStripHeight <= 0) return;
  screen.resetViewport();
  for (float x : frame.gridXs) screen.line(x, 0, x, g.memStripHeight, kGridColour);
  if (frame.memGridPixels > 0)
    for (int64_t y = 0; y <= g.memStripHeight; y += frame.memGridPixels)
      screen.line(0, y, kRightEdge, y, kGridColour);
  screen.fillRect(0, g.memStripHeight - 3, kRightEdge, g.memStripHeight - 1, kBoundaryColour);
  const std::string availText = bareNumber(std::trunc(4.0L * g.memBaseline / 1024 / 1024));
  const std::string gridText = bareNumber(static_cast<long double>(g.memGridMB));
  // With gigabytes available the title is longer than the 41 columns from
  // column 40 to the edge; it then starts further left so that it stays on
  // the top row instead of wrapping into the chart.
  // The pieces printed below: "\x19" and " Memory usage; AvailRAM=" (25),
  // the number, "M; Grid: " (9), the number, "M" (1).
  const int64_t titleLength = 25 + characterCount(availText) + 9 + characterCount(gridText) + 1;
  console.locate(1, std::max<int64_t>(1, std::min<int64_t>(40, 81 - titleLength)));
  console.print("\x19");
  console.print(" Memory usage; AvailRAM=");
  console.print(availText);
  console.print("M; Grid: ");
  console.print(gridText);
  console.print("M");
  console.lineEnd();
}

void drawCompressedTitle(GraphicsConsole& console, const FrameGeometry& frame) {
  // Over the start of the last file name printed on this row.
  console.locate(frame.chart.firstLabelRow + 4, 1);
  console.print("\x18");
  console.print(" Compressed(FileSize)");
  console.lineEnd();
}

void drawChartFrame(FrameBuffer& screen, GraphicsConsole& console, const FrameGeometry& frame,
                    const Settings& settings, const CommandTable& table, const FileSet& files,
                    long double counterRate) {
  drawGrids(screen, frame);
  drawBoundaries(screen, frame);
  drawLegend(screen, console, frame, table);
  drawTimeTitle(console);
  drawHeader(console, frame, settings, files, counterRate);
  drawFileLabels(screen, console, frame);
  drawMemoryStrip(screen, console, frame);
  drawCompressedTitle(console, frame);
  setChartArea(screen, frame.chart);
}

FrameGeometry setUpChartFrame(FrameBuffer& screen, GraphicsConsole& console,
                              const Settings& settings, const CommandTable& table,
                              const FileSet& files, int64_t inputSize, int64_t memBaseline,
                              long double counterRate) {
  const FrameGeometry frame =
      frameGeometry(settings, files, table.commandCount, inputSize, memBaseline);
  drawChartFrame(screen, console, frame, settings, table, files, counterRate);
  return frame;
}

}  // namespace torvane
