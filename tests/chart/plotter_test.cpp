#include "chart/plotter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/chart_geometry.h"

namespace torvane {
namespace {

// A 64 KB input; 1000 ticks a second; commands in colours 9 and 12.
struct Chart {
  FrameBuffer screen;
  ChartGeometry geometry;
  CommandTable table;

  explicit Chart(int64_t memStripHeight = 0, int64_t memBaseline = 0)
      : geometry(testing::chartGeometry(
            {.inputSize = 65536, .memStripHeight = memStripHeight, .memBaseline = memBaseline})) {
    table.commandCount = 2;
    table.entries.resize(3);
    table.entries[0].colour = 9;
    table.entries[1].colour = 12;
  }
  Plotter plotter() { return Plotter(screen, geometry, table, 1000.0L); }
  // Colour at a chart-area position.
  int chartPixel(int64_t x, int64_t y) const { return screen.at(x, y + geometry.memStripHeight); }
};

RunResult run(int64_t command, int64_t blockBytes, long double seconds,
              std::optional<int64_t> ticks = std::nullopt, int64_t outputBytes = 0,
              int64_t peakMemoryBytes = 0) {
  RunResult r;
  r.command = command;
  r.blockBytes = blockBytes;
  r.seconds = seconds;
  r.reportedTicks = ticks;
  r.outputBytes = outputBytes;
  r.peakMemoryBytes = peakMemoryBytes;
  return r;
}

TEST(PlotterTest, PensStartAtTheChartsCorners) {
  for (int64_t strip : {0, 100}) {
    Chart chart(strip, 1000);
    const Plotter plotter = chart.plotter();
    for (int64_t c = 0; c < 2; ++c) {
      EXPECT_EQ(plotter.pens(c).time.x, 0);
      EXPECT_EQ(plotter.pens(c).time.y, 479 - strip);
      EXPECT_EQ(plotter.pens(c).size.x, 0);
      EXPECT_EQ(plotter.pens(c).size.y, 0);
      EXPECT_EQ(plotter.pens(c).memory.x, 0);
      EXPECT_EQ(plotter.pens(c).memory.y, 0);
    }
  }
}

TEST(PlotterTest, EachResultGoesToItsPixel) {
  struct Case {
    const char* what;
    RunResult result;
    int64_t x, timeY, sizeY, memoryY;
  } cases[] = {
      {"measured 1.25 s, a quarter of the input out", run(0, 32768, 1.25L, {}, 16384), 320, 354,
       120, 0},
      // A report of n ticks: 100 x n / 1000 pixels, whatever the measured time.
      {"report of 1500 ticks", run(0, 65536, 9.0L, 1500), 639, 329, 0, 0},
      {"report of 0 ticks", run(0, 65536, 9.0L, 0), 639, 479, 0, 0},
      {"negative report: below the chart", run(0, 65536, 9.0L, -2000), 639, 679, 0, 0},
      // 30 bytes are 7 units (7.5 cut), 7 of 10 in 400 rows: 280.
      {"peak in 4-byte units, the fraction cut", run(1, 0, 0.0L, {}, 65536, 30), 0, 479, 479, 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chart chart(0, 0);
    Plotter flat = chart.plotter();
    flat.plot(c.result);
    const Pens& pens = flat.pens(c.result.command);
    EXPECT_EQ(pens.time.x, c.x);
    EXPECT_EQ(pens.time.y, c.timeY);
    EXPECT_EQ(pens.size.x, c.x);
    EXPECT_EQ(pens.size.y, c.sizeY);
    EXPECT_EQ(pens.memory.x, 0) << "no strip, no memory point";

    Chart strip(400, 10);
    Plotter withStrip = strip.plotter();
    withStrip.plot(c.result);
    if (c.memoryY != 0) {
      EXPECT_EQ(withStrip.pens(c.result.command).memory.x, c.x);
      EXPECT_EQ(withStrip.pens(c.result.command).memory.y, c.memoryY);
    }
  }
}

TEST(PlotterTest, SegmentsRunFromThePenInTheCommandsColourAndLeaveTheChartArea) {
  Chart chart(100, 1000);
  Plotter plotter = chart.plotter();
  chart.screen.resetViewport();
  plotter.plot(run(1, 65536, 0.0L, {}, 0, 2000));  // 500 of 1000 used: row 50
  // From the start points: the time curve along the bottom row, the size
  // curve along the top, the memory curve down to row 50 of the screen.
  EXPECT_EQ(chart.chartPixel(320, 379), 12);
  EXPECT_EQ(chart.chartPixel(320, 0), 12);
  EXPECT_EQ(chart.screen.at(320, 25), 12);
  EXPECT_EQ(chart.screen.at(639, 50), 12);
  // A second run of the other command leaves the first one's pens alone.
  plotter.plot(run(0, 32768, 1.0L));
  EXPECT_EQ(plotter.pens(1).time.x, 639);
  EXPECT_EQ(plotter.pens(0).time.x, 320);
  EXPECT_EQ(chart.chartPixel(160, 379 - 50), 9) << "halfway up the first segment";
  // Drawing goes on in the chart area: its row 0 is screen row 100.
  chart.screen.line(5, 0, 5, 0, 3);
  EXPECT_EQ(chart.screen.at(5, 100), 3);
}

// The point of several runs: medians unrounded until the pixel, the last
// run's output. 100 pixels a second, 1000 ticks a second.
TEST(PlotterTest, APointOfRunsIsTheirMedians) {
  struct Case {
    const char* what;
    std::vector<RunResult> runs;
    long double timePixels;
    int64_t outputBytes;
    long double peak;
    int64_t timeY, memoryY;  // memoryY with a strip of 400 rows, 10 units
  } cases[] = {
      {"odd: the middle run's time, the last run's output",
       {run(0, 0, 0.30L, {}, 5, 8), run(0, 0, 0.20L, {}, 6, 24), run(0, 0, 0.10L, {}, 7, 40)},
       20, 7, 24, 459, 240},
      // 10.6 and 13.6 pixels: 12.1, row 466.9 gives 467; the one or the other
      // would give 468 or 465, and rounding them first 11 and 14, row 466.5: 466.
      {"even: the mean of the two middle ones, rounded only at the pixel",
       {run(0, 0, 0.136L, {}, 1, 0), run(0, 0, 0.9L, {}, 2, 0), run(0, 0, 0.106L, {}, 3, 0),
        run(0, 0, 0.0L, {}, 4, 0)},
       12.1L, 4, 0, 467, 0},
      // A report of 1500 ticks is 150 pixels, whatever the run measured.
      {"a report and measured times, each by its own rule",
       {run(0, 0, 9.0L, 1500), run(0, 0, 1.0L), run(0, 0, 2.0L)}, 150, 0, 0, 329, 0},
      // Peaks of 30 and 33 bytes: a median of 31.5, 7 whole units of 10: row 280.
      {"a peak between two byte counts, cut to whole units",
       {run(0, 0, 0, {}, 0, 33), run(0, 0, 0, {}, 0, 30)}, 0, 0, 31.5L, 479, 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chart chart(0, 0);
    Plotter plotter = chart.plotter();
    const PlotPoint p = plotter.point(c.runs);
    EXPECT_NEAR(static_cast<double>(p.timePixels), static_cast<double>(c.timePixels), 1e-12);
    EXPECT_EQ(p.outputBytes, c.outputBytes);
    EXPECT_EQ(p.peakMemoryBytes, c.peak);
    plotter.plot(p);
    EXPECT_EQ(plotter.pens(0).time.y, c.timeY);

    Chart strip(400, 10);
    Plotter withStrip = strip.plotter();
    withStrip.plot(withStrip.point(c.runs));
    if (c.memoryY != 0) {
      EXPECT_EQ(withStrip.pens(0).memory.y, c.memoryY);
    }
  }
}

TEST(PlotterTest, NoMemoryPointWithoutABaseline) {
  Chart chart(100, 0);
  Plotter plotter = chart.plotter();
  plotter.plot(run(0, 32768, 0.0L, {}, 0, 4000));
  EXPECT_EQ(plotter.pens(0).memory.x, 0);
  for (int64_t y = 0; y < 100; ++y) EXPECT_EQ(chart.screen.at(320, y), 0) << y;
}

}  // namespace
}  // namespace torvane
