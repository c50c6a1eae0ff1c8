#include "bench/sweep.h"

#include <csignal>

#include "bench_fixture.h"
#include "bench/progress.h"
#include "core/error.h"

namespace torvane::testing {
namespace {

struct SequenceCase {
  int64_t startKB;
  int64_t stepKB;
  int64_t rangeEnd;
  std::vector<std::string> expected;  // the blockKB of every block size run
};

class BlockSequenceTest : public BenchTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(BlockSequenceTest, RunsEveryBlockSizeOfTheRangeOnAFileCutToIt) {
  const SequenceCase& c = GetParam();
  settings.startKB = c.startKB;
  settings.stepKB = c.stepKB;
  geometry.rangeEnd = c.rangeEnd;
  setCommands({{"run %KBlkSize%"}});
  std::vector<int64_t> testFileSizes;
  shell.behaviour = [&](const std::string&) {
    const Entry entry = disk.entryAt(kTestFileName);
    testFileSizes.push_back(entry.kind == EntryKind::regular ? entry.length : -1);
    return StepOutcome{};
  };

  sweep();

  std::vector<std::string> expectedLines;
  std::vector<int64_t> expectedSizes;
  for (const std::string& kb : c.expected) {
    expectedLines.push_back("run " + kb);
    expectedSizes.push_back(std::stoll(kb) * 1024);
  }
  EXPECT_EQ(commandLines(), expectedLines);
  EXPECT_EQ(testFileSizes, expectedSizes);
  for (const auto& call : shell.calls) EXPECT_TRUE(call.silenced);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, BlockSequenceTest,
    ::testing::Values(SequenceCase{16, 16, 65536, {"16", "32", "48", "64"}},
                      SequenceCase{64, -16, 16384, {"64", "48", "32", "16"}},
                      // The last block size does not pass rangeEnd.
                      SequenceCase{0, 24, 50000, {"0", "24", "48"}},
                      // Beyond the range on the first test: nothing runs.
                      SequenceCase{65, 1, 65536, {}},
                      SequenceCase{16, -1, 32768, {}},
                      // Block sizes past the input's end are padded.
                      SequenceCase{96, 64, 160 * 1024, {"96", "160"}}));

TEST_F(BenchTest, TestFileHoldsThePrefixAndZerosPastTheInput) {
  settings.startKB = 96;
  geometry.rangeEnd = 96 * 1024;
  setCommands({{"x"}});
  std::string seen;
  shell.behaviour = [&](const std::string&) {
    seen = disk.read(kTestFileName);
    return StepOutcome{};
  };
  sweep();
  const std::string input = disk.read("input.bin");
  ASSERT_EQ(seen.size(), 96u * 1024);
  EXPECT_EQ(seen.substr(0, input.size()), input);
  EXPECT_EQ(seen.substr(input.size()), std::string(32 * 1024, '\0'));
}

TEST_F(BenchTest, StaleTimeReportFromAnEarlierRunIsNotTaken) {
  geometry.rangeEnd = 16 * 1024;
  setCommands({{"x"}});
  // 400,000 ticks: 0.4 s, 40 pixels; the run itself measures 0.5 s, 50 pixels.
  disk.write("TORVANE.TIM", std::string("\x80\x1a\x06\0\0\0\0\0", 8));
  sweep();
  EXPECT_FALSE(disk.exists("TORVANE.TIM"));
  const int64_t x = geometry.xForBytes(16 * 1024);
  EXPECT_EQ(chartPixel(x, geometry.chartHeight - 50), 9);
  EXPECT_NE(chartPixel(x, geometry.chartHeight - 40), 9);
}

TEST_F(BenchTest, PlaceholderIsReplacedEverywhereInAStepBufferApartFromTheTable) {
  settings.startKB = 64;
  setCommands({{"a %KBlkSize% b %KBlkSize%", "%kblksize% %KBlkSize%KBlkSize%"}});
  sweep();
  EXPECT_EQ(commandLines(),
            (std::vector<std::string>{"a 64 b 64", "%kblksize% 64KBlkSize%"}));
  EXPECT_EQ(table.entries[0].steps[0], "a %KBlkSize% b %KBlkSize%");
}

TEST(Placeholder, InsertedTextIsNeverScannedAgain) {
  EXPECT_EQ(expandPlaceholder("%KBlkSize%", "%KBlkSize%"), "%KBlkSize%");
  EXPECT_EQ(expandPlaceholder("%%KBlkSize%%", "7"), "%7%");
  EXPECT_EQ(expandPlaceholder("no placeholder", "7"), "no placeholder");
  EXPECT_EQ(blockKBText(-65536), "-64");
  EXPECT_EQ(blockKBText(0), "0");
}

TEST_F(BenchTest, StepsEndAtTheFirstEmptyOne) {
  settings.startKB = 64;
  setCommands({{"first", "", "third"}, {"second command"}});
  sweep();
  EXPECT_EQ(commandLines(), (std::vector<std::string>{"first", "second command"}));
}

TEST_F(BenchTest, KeyPendingBeforeTheSweepRunsNothing) {
  setCommands({{"x"}});
  keyboard.keys.push_back("q");
  sweep();
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_FALSE(disk.exists(kTestFileName));
  EXPECT_TRUE(keyboard.keys.empty());  // the key is taken
}

TEST_F(BenchTest, KeysArePolledBetweenBlockSizesOnly) {
  setCommands({{"x"}, {"y"}});
  shell.behaviour = [&](const std::string& line) {
    if (line == "x") keyboard.keys.push_back(" ");  // during the first size's runs
    return StepOutcome{};
  };
  sweep();
  // Both commands of the first block size ran, then the key ended the sweep.
  EXPECT_EQ(commandLines(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(keyboard.polls, 2);
}

TEST_F(BenchTest, StepZeroRepeatsTheFirstBlockSizeUntilAKey) {
  settings.stepKB = 0;
  setCommands({{"x %KBlkSize%"}});
  shell.behaviour = [&](const std::string&) {
    if (shell.calls.size() == 3) keyboard.keys.push_back("k");
    return StepOutcome{};
  };
  sweep();
  EXPECT_EQ(commandLines(), (std::vector<std::string>{"x 16", "x 16", "x 16"}));
}

TEST_F(BenchTest, StepZeroWithoutKeyboardMeasuresOnceAndSaysWhy) {
  settings.stepKB = 0;
  keyboard.isPresent = false;
  setCommands({{"x"}});
  ::testing::internal::CaptureStderr();
  sweep();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(shell.calls.size(), 1u);
  EXPECT_NE(err.find("no keyboard"), std::string::npos) << err;
}

TEST_F(BenchTest, EmptyInputRunsNothingAndSaysWhy) {
  disk.write("input.bin", "");
  geometry.inputSize = 0;
  geometry.rangeEnd = 0;
  settings.startKB = 0;
  setCommands({{"x"}});
  ::testing::internal::CaptureStderr();
  SweepResult result = sweep();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_EQ(result.ended, SweepEnd::range);
  EXPECT_NE(err.find("empty"), std::string::npos) << err;
}

// The memory figure is the largest peak that the run's steps reported.
TEST_F(BenchTest, MemoryPointIsThePeakOfTheRunsSteps) {
  settings.startKB = 64;
  setStrip(100, 1000);
  setCommands({{"a", "b", "c"}});
  shell.behaviour = [&](const std::string& line) {
    StepOutcome outcome;
    outcome.maxRssBytes = line == "b" ? 3000 : 1000;  // 750 of the 1000 units: row 75
    return outcome;
  };
  sweep();
  EXPECT_EQ(pens(0).memory.x, 639);
  EXPECT_EQ(pens(0).memory.y, 75);
  EXPECT_EQ(display.screen().at(639, 75), 9);
}

TEST_F(BenchTest, CollectorHandsOnEveryCollectedRunOnlyWhenAsked) {
  setCommands({{"x"}, {"y"}});
  sweep();
  EXPECT_FALSE(collector.sending()) << "off unless asked";
  EXPECT_EQ(collector.runsCollected(), 8);

  collector.sendTo(&kept);
  shell.behaviour = [&](const std::string& line) {
    StepOutcome outcome;
    if (line == "y" && shell.calls.size() == 4) outcome.exitStatus = 2;
    if (line == "x" && shell.calls.size() == 5) outcome.interrupted = true;  // 48K: not collected
    return outcome;
  };
  shell.calls.clear();
  sweep();
  std::vector<std::pair<int64_t, int64_t>> handedOn;
  for (const KeptPoints::Kept& point : kept.points)
    handedOn.emplace_back(point.blockBytes / 1024, point.command);
  EXPECT_EQ(handedOn,
            (std::vector<std::pair<int64_t, int64_t>>{{16, 0}, {16, 1}, {32, 0}, {32, 1}}));
  const std::vector<RunResult> runs = kept.runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_NEAR(static_cast<double>(runs[0].seconds), 0.5, 1e-9);
  ASSERT_TRUE(runs[3].failure);
  EXPECT_EQ(runs[3].failure->exitStatus, 2);
  EXPECT_FALSE(runs[2].failure);
}

// What the status line is told of each run: command and run index.
struct RunRecorder : ProgressObserver {
  void sweepStarted(int64_t, int64_t, int64_t r, int64_t w) override { runs = r, warmup = w; }
  void runStarted(int64_t, int64_t, int64_t command, const std::string&, int64_t run) override {
    seen.emplace_back(command, run);
  }
  void runsUntil(long double seconds) override { minSeconds = seconds; }
  void sweepEnded() override {}
  void message(const std::string&) override {}
  int64_t runs = 0, warmup = 0;
  long double minSeconds = 0;
  std::vector<std::pair<int64_t, int64_t>> seen;
};

TEST_F(BenchTest, WarmupsThenTheRunsInARowPlottedAsTheirMedian) {
  geometry.rangeEnd = 32 * 1024;  // 16K and 32K
  counts = {3, 2};
  setCommands({{"x"}, {"y"}});
  collector.sendTo(&kept);
  RunRecorder recorder;
  // Each run measures 0.5 s and what its step adds: x's measured runs 0.8,
  // 0.6 and 0.5 s (median 0.6, mean 0.63, last 0.5); its first warm-up fails.
  int xRuns = 0;
  shell.behaviour = [&](const std::string& line) {
    StepOutcome outcome;
    if (line != "x") return outcome;
    const int k = xRuns++ % 5;
    const int64_t extraTicks[] = {0, 0, 300'000, 100'000, 0};
    time.ticks += extraTicks[k];
    if (k == 0) outcome.exitStatus = 1;
    return outcome;
  };
  geometry.pxPerSecond = settings.pxPerSecond;
  plotter.emplace(display.screen(), geometry, table, clock.counterRate());
  SweepServices services{keyboard, shell, disk, signals, clock, *plotter, collector, &recorder};
  const SweepResult result = runBenchmark(
      blockRange(settings.startKB, settings.stepKB, geometry.rangeEnd), table, files, geometry,
      services, counts);

  std::vector<std::string> expected;
  for (int b = 0; b < 2; ++b)
    for (const char* line : {"x", "y"}) expected.insert(expected.end(), 5, line);
  EXPECT_EQ(commandLines(), expected);
  EXPECT_EQ(recorder.runs, 3);
  EXPECT_EQ(recorder.warmup, 2);
  ASSERT_EQ(recorder.seen.size(), 20u);
  EXPECT_EQ(recorder.seen[4], (std::pair<int64_t, int64_t>{0, 4}));
  EXPECT_EQ(recorder.seen[5], (std::pair<int64_t, int64_t>{1, 0}));

  // The warm-ups are neither kept nor plotted, but their failures count.
  ASSERT_EQ(kept.points.size(), 4u);  // two block sizes, two command lines
  for (const KeptPoints::Kept& point : kept.points) {
    ASSERT_EQ(point.runs.size(), 3u);
    if (point.command != 0) continue;
    EXPECT_NEAR(static_cast<double>(point.runs[0].seconds), 0.8, 1e-9);
    EXPECT_NEAR(static_cast<double>(point.runs[2].seconds), 0.5, 1e-9);
    EXPECT_FALSE(point.runs[0].failure);
  }
  EXPECT_EQ(kept.points[1].command, 1);
  EXPECT_EQ(kept.points[2].blockBytes, 32 * 1024);
  EXPECT_EQ(pens(0).time.x, geometry.xForBytes(32 * 1024));
  EXPECT_EQ(pens(0).time.y, geometry.yForTimePixels(geometry.pxPerSecond * 0.6L));
  EXPECT_EQ(result.failedRuns[0], 2);
  EXPECT_TRUE(result.hadFailingStep());
  EXPECT_EQ(result.ended, SweepEnd::range);
}

// --min-time: at each block size a command line runs at least --runs times
// and on until its measured intervals add up to the time; a time report,
// which may say 0 or less, never counts. Every run is handed on and plotted
// in the median. The status line is told, and shows each run.
TEST_F(BenchTest, MinTimeRunsUntilTheMeasuredIntervalsAddUpToIt) {
  geometry.rangeEnd = 32 * 1024;  // 16K and 32K
  setCommands({{"x"}, {"torvane-tick y"}});
  counts = {2, 1, 2.0L};
  collector.sendTo(&kept);
  RunRecorder recorder;
  // Every run measures 0.5 s, and the second command line reports 0 ticks.
  shell.behaviour = [&](const std::string& line) {
    if (line != "x") disk.write(kTimeReportName, std::string(8, '\0'));
    return StepOutcome{};
  };
  geometry.pxPerSecond = settings.pxPerSecond;
  plotter.emplace(display.screen(), geometry, table, clock.counterRate());
  SweepServices services{keyboard, shell, disk, signals, clock, *plotter, collector, &recorder};
  runBenchmark(blockRange(settings.startKB, settings.stepKB, geometry.rangeEnd), table, files,
               geometry, services, counts);

  // 2 s of 0.5 s runs: 4 measured, after the warm-up.
  ASSERT_EQ(kept.points.size(), 4u);
  for (const KeptPoints::Kept& point : kept.points) EXPECT_EQ(point.runs.size(), 4u);
  EXPECT_EQ(kept.points[1].runs[0].reportedTicks, 0);
  EXPECT_EQ(shell.calls.size(), 20u);
  EXPECT_EQ(recorder.minSeconds, 2.0L);
  EXPECT_EQ(recorder.seen[4], (std::pair<int64_t, int64_t>{0, 4}));

  // Past --runs only while the time is not reached: runs of 1.5 s stop at
  // --runs, and a run that crosses the time is the last.
  setTicksPerReading(1'500'000);
  counts = {3, 0, 2.0L};
  kept.points.clear();
  sweep();
  for (const KeptPoints::Kept& point : kept.points) EXPECT_EQ(point.runs.size(), 3u);
  counts = {1, 0, 2.0L};
  kept.points.clear();
  sweep();
  for (const KeptPoints::Kept& point : kept.points) EXPECT_EQ(point.runs.size(), 2u);
}

TEST_F(BenchTest, CtrlCAmongAPointsRunsDropsThePointAndKeepsItsFinishedRuns) {
  counts = {3, 1};
  setCommands({{"x"}});
  collector.sendTo(&kept);
  // 16K runs whole (a warm-up and three); at 32K the warm-up and one run
  // finish, the next is stopped.
  shell.behaviour = [&](const std::string&) {
    StepOutcome outcome;
    if (shell.calls.size() == 7) {
      outcome.signal = 2;
      outcome.interrupted = true;
    }
    return outcome;
  };
  const SweepResult result = sweep();
  EXPECT_EQ(result.ended, SweepEnd::interrupt);
  EXPECT_EQ(shell.calls.size(), 7u);
  ASSERT_EQ(kept.points.size(), 2u);
  EXPECT_EQ(kept.points[0].runs.size(), 3u);
  EXPECT_TRUE(kept.points[0].plotted);
  EXPECT_EQ(kept.points[1].blockBytes, 32 * 1024);
  EXPECT_EQ(kept.points[1].runs.size(), 1u);
  EXPECT_FALSE(kept.points[1].plotted) << "handed on as a point the chart did not draw";
  EXPECT_EQ(pens(0).time.x, geometry.xForBytes(16 * 1024)) << "32K is not plotted";
}

TEST_F(BenchTest, TheSweepSaysHowItEnded) {
  setCommands({{"x"}});
  EXPECT_EQ(sweep().ended, SweepEnd::range);
  keyboard.keys = {"q"};
  EXPECT_EQ(sweep().ended, SweepEnd::key);
  keyboard.keys = {""};  // the window closed
  EXPECT_EQ(sweep().ended, SweepEnd::window);
}

// One reading before the first step and one after each: a reading that
// ends a step begins the next, and nothing else is timed.
TEST_F(BenchTest, TimedIntervalHoldsOnlyTheStepsAndTheReadingsBetweenThem) {
  settings.startKB = 64;
  setCommands({{"a", "b", "c"}});
  std::vector<int> readsAtStep;
  shell.behaviour = [&](const std::string&) {
    readsAtStep.push_back(time.counterReads);
    return StepOutcome{};
  };
  const int start = time.counterReads;
  sweep();
  EXPECT_EQ(readsAtStep, (std::vector<int>{start + 1, start + 2, start + 3}));
  EXPECT_EQ(time.counterReads - start, 4);
  EXPECT_EQ(pens(0).time.y, geometry.yForTimePixels(geometry.pxPerSecond * 1.5L));
}

// Steps of uneven length far from the counter's origin: each step's seconds
// are the difference of two readings, the run's the difference of the first
// and the last, and the steps' add up to the run's to the last bit. Each
// step's CPU times are wait4's; the run's are their sums.
TEST_F(BenchTest, TheStepsFiguresAddUpToTheRuns) {
  settings.startKB = 64;
  setCommands({{"a", "b", "c"}});
  setTicksPerReading(7);  // a reading itself takes time
  time.ticks = (int64_t{1} << 52) + 12345;
  const int64_t lengths[] = {1'234'567, 3, 987'654'321};
  const StepOutcome outcomes[] = {{.maxRssBytes = 300, .userSeconds = 0.5L, .systemSeconds = 0.25L},
                                  {.exitStatus = 2, .maxRssBytes = 700, .userSeconds = 0.125L},
                                  {.maxRssBytes = 100, .systemSeconds = 1.0L}};
  int step = 0;
  shell.behaviour = [&](const std::string&) {
    time.ticks += lengths[step];
    return outcomes[step++];
  };
  collector.sendTo(&kept);
  sweep();
  ASSERT_EQ(kept.runs().size(), 1u);
  const RunResult run = kept.runs()[0];
  ASSERT_EQ(run.steps.size(), 3u);
  long double sum = 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(run.steps[k].seconds, (lengths[k] + 7) / clock.counterRate(), 1e-8) << k;
    EXPECT_EQ(run.steps[k].peakMemoryBytes, outcomes[k].maxRssBytes) << k;
    EXPECT_EQ(run.steps[k].userSeconds, outcomes[k].userSeconds) << k;
    EXPECT_EQ(run.steps[k].systemSeconds, outcomes[k].systemSeconds) << k;
    EXPECT_EQ(run.steps[k].failure.has_value(), k == 1) << k;
    sum += run.steps[k].seconds;
  }
  EXPECT_EQ(sum, run.seconds);
  EXPECT_EQ(run.userSeconds, 0.625L);
  EXPECT_EQ(run.systemSeconds, 1.25L);
  EXPECT_EQ(run.peakMemoryBytes, 700);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->step, 1);
}

TEST_F(BenchTest, TheShellIsPreparedOnceBeforeTheFirstRun) {
  setCommands({{"a"}, {"b"}});
  std::vector<int> preparedAtEachRun;
  shell.behaviour = [&](const std::string&) {
    preparedAtEachRun.push_back(shell.prepared);
    return StepOutcome{};
  };
  sweep();
  EXPECT_EQ(preparedAtEachRun, std::vector<int>(8, 1));  // 4 block sizes, 2 command lines
}

TEST_F(BenchTest, CtrlCDropsTheUnfinishedRunAndEndsTheSweep) {
  setCommands({{"x"}, {"y", "after"}, {"z"}});
  shell.behaviour = [&](const std::string& line) {
    StepOutcome outcome;
    if (line == "y" && shell.calls.size() > 2) {
      disk.write(kTimeReportName, std::string(8, '\0'));
      outcome.signal = 2;
      outcome.interrupted = true;
    }
    return outcome;
  };
  SweepResult result = sweep();
  EXPECT_EQ(result.ended, SweepEnd::interrupt);
  // Block 16K ran x, y, z; block 32K ran x, then y was stopped.
  EXPECT_EQ(commandLines(),
            (std::vector<std::string>{"x", "y", "after", "z", "x", "y"}));
  EXPECT_EQ(pens(1).time.x, geometry.xForBytes(16 * 1024));  // 32K not plotted
  EXPECT_EQ(pens(0).time.x, geometry.xForBytes(32 * 1024));
  EXPECT_FALSE(disk.exists(kTimeReportName));
  EXPECT_FALSE(result.firstFailure[1].has_value());  // the user stopped it
}

// The sweep learns of signals through its services: one that ends the sweep
// (SIGTERM) asked while a step runs drops that run and ends the sweep there,
// and leaves the sweep's mode; a stop and continue while a run is timed has
// it run again.
TEST_F(BenchTest, SignalsOfTheServicesEndTheSweepOrRunARunAgain) {
  setCommands({{"x"}, {"y"}});
  shell.behaviour = [&](const std::string& line) {
    EXPECT_TRUE(signals.inSweep);
    if (line == "y" && shell.calls.size() > 2) signals.interrupt = SIGTERM;
    return StepOutcome{};
  };
  SweepResult result = sweep();
  EXPECT_EQ(result.ended, SweepEnd::signal);
  EXPECT_EQ(result.endSignal, SIGTERM);
  EXPECT_EQ(commandLines(), (std::vector<std::string>{"x", "y", "x", "y"}));
  EXPECT_EQ(pens(1).time.x, geometry.xForBytes(16 * 1024));  // 32K's y not plotted
  EXPECT_FALSE(signals.inSweep);

  signals.interrupt = 0;
  shell.calls.clear();
  geometry.rangeEnd = 16 * 1024;
  shell.behaviour = [&](const std::string& line) {
    if (line == "x" && shell.calls.size() == 1) ++signals.continues;  // stopped meanwhile
    return StepOutcome{};
  };
  result = sweep();
  EXPECT_EQ(result.ended, SweepEnd::range);
  EXPECT_EQ(commandLines(), (std::vector<std::string>{"x", "x", "y"}));
}

TEST_F(BenchTest, FirstFailureOfEachCommandIsKept) {
  setCommands({{"ok %KBlkSize%", "bad %KBlkSize%"}, {"fine"}, {"missing"}});
  shell.behaviour = [&](const std::string& line) {
    StepOutcome outcome;
    if (line.rfind("bad", 0) == 0) outcome.exitStatus = line == "bad 16" ? 0 : 3;
    if (line == "missing") {
      outcome.exitStatus = 127;
      outcome.notFound = true;
    }
    return outcome;
  };
  SweepResult result = sweep();
  ASSERT_EQ(result.firstFailure.size(), 3u);
  ASSERT_TRUE(result.firstFailure[0]);
  EXPECT_EQ(result.firstFailure[0]->step, "bad 32");
  EXPECT_EQ(result.firstFailure[0]->blockBytes, 32 * 1024);
  EXPECT_EQ(result.firstFailure[0]->failure.exitStatus, 3);
  EXPECT_EQ(result.failedRuns[0], 3);  // 32K, 48K, 64K
  EXPECT_FALSE(result.firstFailure[1]);
  ASSERT_TRUE(result.firstFailure[2]);
  EXPECT_TRUE(result.firstFailure[2]->failure.notFound);
  // Failing runs are still plotted, as the chart always drew them.
  EXPECT_EQ(pens(0).size.x, geometry.xForBytes(64 * 1024));
}

TEST(BlockRangeCount, CountsTheBlockSizes) {
  EXPECT_EQ(blockRange(16, 16, 65536).count(), 4);
  EXPECT_EQ(blockRange(64, -16, 16384).count(), 4);
  EXPECT_EQ(blockRange(65, 1, 65536).count(), 0);
  EXPECT_EQ(blockRange(1, 0, 65536).count(), -1);
  EXPECT_FALSE(blockRange(INT64_MAX / 512, 1, INT64_MAX).representable);
  const BlockRange top = blockRange(INT64_MAX / 1024, 1, INT64_MAX);
  EXPECT_FALSE(top.next(INT64_MAX - 10).has_value());
}

// A step is measured against the command interpreter's limit as the block
// size of the range with the longest text makes it, whichever end that is.
TEST(StepLength, AStepTooLongAtSomeBlockSizeIsRefusedNamingItsLine) {
  const size_t most = kMaxCommandLineBytes;
  const std::string placeholder = kPlaceholder;
  // With the placeholder replaced by 4 bytes of text, exactly at the limit.
  const std::string atLimitFor4 = std::string(most - 4, 'x') + placeholder;
  struct Case {
    int64_t startKB, stepKB, rangeEnd;
    std::vector<std::string> steps;
    std::string refused;  // "": none; else the block size the message names
  } cases[] = {
      {4, 4, 1024 << 10, {atLimitFor4}, ""},                     // up to "1024"
      {4, 4, 10000 << 10, {atLimitFor4}, "10000"},               // the last is longer
      {8, 1, 9 << 10, {std::string(most - 4, 'x') + placeholder + placeholder}, ""},
      {1000, 1, 1001 << 10, {std::string(most - 4, 'x') + placeholder + placeholder}, "1000"},
      {-1000, 1, -10 << 10, {atLimitFor4}, "-1000"},             // the first is longer
      {10000, 0, 10000 << 10, {atLimitFor4}, "10000"},           // no end: the first
      {4, 4, 0, {atLimitFor4 + "x"}, ""},                        // holds no block size
      {INT64_MAX / 512, 1, INT64_MAX, {atLimitFor4 + "x"}, ""},  // not representable
      {4, 4, 8 << 10, {"true", std::string(most, 'y')}, ""},
      {4, 4, 8 << 10, {"true", std::string(most + 1, 'y')}, "4"},
      {4, 4, 8 << 10, {"true", "", std::string(most + 1, 'y')}, ""},  // never runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.startKB << " " << c.stepKB << " " << c.rangeEnd);
    CommandTable table;
    table.commandCount = 1;
    table.entries.resize(2);
    for (size_t k = 0; k < c.steps.size(); ++k) table.entries[0].steps[k] = c.steps[k];
    table.entries[0].configurationLine = 5;
    const auto check = [&] {
      refuseStepsTooLongToRun(table, blockRange(c.startKB, c.stepKB, c.rangeEnd), "run.cfg");
    };
    if (c.refused.empty()) {
      EXPECT_NO_THROW(check());
      continue;
    }
    const FatalError e = failureOf(check);
    EXPECT_EQ(e.number, kIllegalFunctionCall);
    EXPECT_EQ(e.reason.rfind("line 5 of run.cfg, a command line, has a step of ", 0), 0u)
        << e.reason;
    EXPECT_NE(e.reason.find(" bytes at block size " + c.refused + "K, where the command "
                            "interpreter takes at most 131071: \""),
              std::string::npos)
        << e.reason.substr(0, 200);
  }
}

}  // namespace
}  // namespace torvane::testing
