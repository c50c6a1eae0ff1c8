#include "bench/spread.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvane {
namespace {

std::vector<RunResult> runsOf(const std::vector<long double>& seconds) {
  std::vector<RunResult> runs;
  for (long double s : seconds) {
    RunResult run;
    run.seconds = s;
    runs.push_back(run);
  }
  return runs;
}

// Points of one command line, tallied in the order measured: the worst is
// the first of the widest, and points of fewer than three runs are not
// looked at.
TEST(Spread, TheTallyCountsWidePointsAndKeepsTheWorst) {
  SpreadTally tally;
  const long double rate = 1e6L;
  tallySpread(tally, 1024, runsOf({1, 1, 1}), rate);          // steady
  tallySpread(tally, 2048, runsOf({1, 1.5L, 2}), rate);       // a third
  tallySpread(tally, 3072, runsOf({1, 1.1L, 1.2L}), rate);    // under a tenth
  tallySpread(tally, 4096, runsOf({2, 3, 4}), rate);          // a third too: not worse
  tallySpread(tally, 5120, runsOf({1, 5}), rate);             // two runs: not looked at
  RunResult reported = runsOf({1})[0];
  reported.reportedTicks = 0;  // a median of 0: no spread to tell
  tallySpread(tally, 6144, std::vector<RunResult>(3, reported), rate);
  EXPECT_EQ(tally.points, 5);
  EXPECT_EQ(tally.wide, 2);
  EXPECT_EQ(tally.worst, 0.5L / 1.5L);
  EXPECT_EQ(tally.worstBlockBytes, 2048);
}

TEST(Spread, TheLineNamesTheCommandTheCountAndTheWorstPoint) {
  struct Case {
    SpreadTally tally;
    std::string line;
  } cases[] = {
      {{32, 7, 0.37L, 3072 * 1024},
       "Command 2 \"xz -6\": the runs of 7 of 32 block sizes spread more than 10% around their "
       "median (37% at 3072K); the machine may be busy, or more runs may help."},
      // A worst spread that would round to the limit keeps a decimal.
      {{1, 1, 0.1004L, 64 * 1024},
       "Command 2 \"xz -6\": the runs of 1 of 1 block size spread more than 10% around their "
       "median (10.0% at 64K); the machine may be busy, or more runs may help."},
      {{3, 2, 0.104L, 64 * 1024},
       "Command 2 \"xz -6\": the runs of 2 of 3 block sizes spread more than 10% around their "
       "median (10.4% at 64K); the machine may be busy, or more runs may help."},
      {{32, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(spreadLine(1, "xz -6", c.tally), c.line);
}

}  // namespace
}  // namespace torvane
