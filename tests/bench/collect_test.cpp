/*
 * Feeds a collected run to the plotter and checks the pens, the pixels drawn and the files left on
 * the in-memory disk. The fixture's helper turns a column, a time and a memory figure into the
 * readings and step outcome that collectRun takes, then plots the RunResult it returns. Tests
 * write the time report or output file beforehand, since collectRun picks those up from the disk.
 * Strip and command table must be set before the first collection, because that is when the
 * plotter is built from them.
 */
#include "bench/collect.h"

#include "bench/sweep.h"
#include "bench_fixture.h"
#include "core/error.h"

namespace torvane::testing {
namespace {

// The count goes out lowest byte first: 1500 is 0x05DC, so the bytes are DC 05 and six zeros. A
// length under 8 cuts the count short, a longer one pads it with 'x'.
std::string countBytes(int64_t n, size_t length = 8) {
  std::string bytes;
  // The cast to unsigned makes the shifts take a negative count's two's complement bytes.
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF);
  return bytes.substr(0, length) + std::string(length > 8 ? length - 8 : 0, 'x');
}

// Run j collected and plotted: its block size the first one that lands on
// column blockX, its step's peak the memory that leaves memAfter (4-byte
// units) of the baseline.
class CollectTest : public BenchTest {
 protected:
  CollectTest() { setCommands({{"a"}, {"b"}}); }
  void collect(int64_t j, int64_t blockX, long double seconds, int64_t memAfter = 0) {
    // Built once per test, so a second collect carries on from the same pens.
    if (!plotter) plotter.emplace(display.screen(), geometry, table, clock.counterRate());
    StepOutcome step;
    // A baseline of 1000 with 250 left gives 4 * 750 = 3000 bytes.
    step.maxRssBytes = 4 * (geometry.memBaseline - memAfter);
    // Adding 638 rounds the division up. For column 200, 13107200 / 639 is 20512.05, so 20513
    // bytes, which maps back to 200.009.
    const int64_t blockBytes = (blockX * kInputSize + 638) / 639;
    const long double readings[] = {0, seconds};
    plotter->plot(collectRun(disk, j, blockBytes, readings, std::span<const StepOutcome>(&step, 1)));
  }
};

// At 100 pixels a second, 1.25 s is 125 rows above row 479. A quarter of the input is 119.75 rows
// down from the top.
TEST_F(CollectTest, MeasuredTimeAndOutputSizeExtendTheCurves) {
  disk.write(kOutputFileName, std::string(16384, 'z'));
  collect(0, 200, 1.25L);
  const int64_t timeY = geometry.yForTimePixels(geometry.pxPerSecond * 1.25L);
  const int64_t sizeY = geometry.yForSize(16384);
  EXPECT_EQ(timeY, 479 - 125);
  EXPECT_EQ(sizeY, 120);  // 479 / 4 = 119.75
  EXPECT_EQ(pens(0).time.x, 200);
  EXPECT_EQ(pens(0).time.y, timeY);
  EXPECT_EQ(pens(0).size.y, sizeY);
  EXPECT_EQ(chartPixel(200, timeY), 9);
  EXPECT_EQ(chartPixel(200, sizeY), 9);
  EXPECT_EQ(chartPixel(0, 479), 9);  // the time curve starts at the corner
  EXPECT_EQ(chartPixel(0, 0), 9);    // and the size curve at the top left
}

// The report is 12 bytes long and only its first eight count. The measured 4 s would have given
// row 79.
TEST_F(CollectTest, TimeReportTakesThePlaceOfTheMeasuredTimeAndIsRemoved) {
  // 1,500,000 ticks at a million ticks a second: 1.5 s, 150 pixels above the bottom.
  disk.write(kTimeReportName, countBytes(1'500'000, 12));
  collect(0, 100, 4.0L);
  EXPECT_EQ(pens(0).time.y, 479 - 150);
  EXPECT_EQ(chartPixel(100, 479 - 150), 9);
  EXPECT_FALSE(disk.exists(kTimeReportName));

  // The next command wrote none: its own measured time.
  collect(1, 100, 0.5L);
  EXPECT_EQ(pens(1).time.y, 479 - 50);
}

// Zero is a report like any other: the measured 3 s would have given row 179. Two seconds below
// zero leave the pen at row 679, so it keeps the unclipped position.
TEST_F(CollectTest, ReportOfZeroAndNegativeTicks) {
  disk.write(kTimeReportName, countBytes(0));
  collect(0, 50, 3.0L);
  EXPECT_EQ(pens(0).time.y, 479);
  disk.write(kTimeReportName, countBytes(-2'000'000));
  collect(1, 50, 3.0L);
  EXPECT_EQ(pens(1).time.y, 479 + 200);  // below the chart, clipped
}

TEST_F(CollectTest, ShortTimeReportIsError5) {
  disk.write(kTimeReportName, "abc");
  try {
    collect(0, 10, 1.0L);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 5);
    EXPECT_NE(e.reason.find("TORVANE.TIM"), std::string::npos) << e.reason;
  }
}

TEST_F(CollectTest, MissingOutputIsCreatedEmptyAndPlottedOnTheTopEdge) {
  collect(0, 300, 0.0L);
  EXPECT_TRUE(disk.exists(kOutputFileName));
  EXPECT_EQ(disk.read(kOutputFileName), "");
  EXPECT_EQ(pens(0).size.y, 0);
  EXPECT_EQ(chartPixel(300, 0), 9);
}

// Both coordinates are ties: 639 / 2 = 319.5 goes to 320.
TEST_F(CollectTest, OutputAsLongAsTheBlockLiesOnTheDiagonal) {
  disk.write(kOutputFileName, std::string(kInputSize / 2, 'z'));
  collect(0, geometry.xForBytes(kInputSize / 2), 0.0L);
  EXPECT_EQ(pens(0).size.x, 320);
  EXPECT_EQ(pens(0).size.y, 240);  // 479 / 2 = 239.5, ties to even
}

TEST_F(CollectTest, MemoryPointsInScreenCoordinatesWithTheChartAreaRestored) {
  setStrip(100, 1000);
  setCommands({{"a"}});
  collect(0, 320, 0.0L, 250);  // 750 of 1000 used: row 75
  EXPECT_EQ(pens(0).memory.x, 320);
  EXPECT_EQ(pens(0).memory.y, 75);
  EXPECT_EQ(display.screen().at(320, 75), 9);
  EXPECT_EQ(display.screen().at(0, 0), 9);
  // Drawing goes on in the chart area: its row 0 is screen row 100.
  display.screen().line(639, 0, 639, 0, 5);
  EXPECT_EQ(display.screen().at(639, 100), 5);
}

// The empty output's size point lies on chart row 0, which is screen row 100, so the strip's rows
// 0 to 99 must stay blank.
TEST_F(CollectTest, NoMemoryPointsWithoutABaseline) {
  setStrip(100, 0);
  setCommands({{"a"}});
  collect(0, 320, 0.0L, 0);
  EXPECT_EQ(pens(0).memory.x, 0);
  for (int64_t y = 0; y < 100; ++y) EXPECT_EQ(display.screen().at(320, y), 0) << y;
}

TEST_F(CollectTest, RunResultHoldsThePeakTheFirstFailureTheReportAndTheOutputLength) {
  disk.write(kTimeReportName, countBytes(1500));
  disk.write(kOutputFileName, std::string(300, 'z'));
  StepOutcome steps[4];
  steps[0].maxRssBytes = 100;
  steps[1].maxRssBytes = 900;
  steps[1].exitStatus = 3;
  steps[2].maxRssBytes = 50;
  steps[2].signal = 9;
  steps[3].maxRssBytes = 400;
  // Four steps take five readings, and the run's time is the last minus the first. The fractions
  // are exact in binary, so 0.25 can be compared for equality.
  const long double readings[] = {1000, 1000.125L, 1000.1875L, 1000.1875L, 1000.25L};
  const RunResult run = collectRun(disk, 1, 32768, readings, steps);
  EXPECT_EQ(run.command, 1);
  EXPECT_EQ(run.blockBytes, 32768);
  EXPECT_EQ(run.seconds, 0.25L);
  // The peak is the largest step's figure, neither the sum nor the last one.
  EXPECT_EQ(run.peakMemoryBytes, 900);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->step, 1);
  EXPECT_EQ(run.failure->exitStatus, 3);
  EXPECT_EQ(run.failure->signal, 0);
  EXPECT_EQ(run.reportedTicks, 1500);
  EXPECT_FALSE(disk.exists(kTimeReportName));
  EXPECT_EQ(run.outputBytes, 300);

  const long double none[] = {0, 0};
  const RunResult clean = collectRun(disk, 0, 0, none, {});
  EXPECT_FALSE(clean.failure);
  EXPECT_FALSE(clean.reportedTicks);
  EXPECT_EQ(clean.peakMemoryBytes, 0);
}

TEST(TimeReportCount, LittleEndianSigned) {
  // The length is passed because a plain C string would end at the first zero byte.
  EXPECT_EQ(timeReportCount(std::string("\x01\x02\0\0\0\0\0\0", 8)), 0x0201);
  EXPECT_EQ(timeReportCount(std::string(8, '\xFF')), -1);
  EXPECT_EQ(timeReportCount(std::string("\0\0\0\0\0\0\0\x80", 8)), INT64_MIN);
}

}  // namespace
}  // namespace torvane::testing
