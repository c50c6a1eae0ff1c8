#include "bench/failures.h"

#include <csignal>

#include "bench_fixture.h"

namespace torvane::testing {
namespace {

TEST(FailureReason, NamesStatusSignalAndMissingProgram) {
  StepOutcome status;
  status.exitStatus = 1;
  EXPECT_EQ(failureReason(status), "exit status 1");
  StepOutcome killed;
  killed.signal = SIGKILL;
  EXPECT_EQ(failureReason(killed).rfind("killed by signal 9", 0), 0u);
  StepOutcome missing;
  missing.exitStatus = 127;
  missing.notFound = true;
  EXPECT_EQ(failureReason(missing), "program not found (exit status 127)");
  EXPECT_FALSE(isFailure(StepOutcome{}));
  EXPECT_TRUE(isFailure(status) && isFailure(killed) && isFailure(missing));
}

TEST(PrintFailures, OneLinePerFailingCommandThenHowTheChartShowsThem) {
  CommandTable table;
  table.commandCount = 3;
  table.entries.resize(4);
  table.entries[0].label = "gzip -9";
  table.entries[2].label = "xz -9";
  SweepResult result;
  result.firstFailure.resize(3);
  result.failedRuns = {0, 0, 4};
  StepOutcome outcome;
  outcome.exitStatus = 1;
  result.firstFailure[2] = RunFailure{"xz -9 <TORVANE.TST >TORVANE.OUT", 65536, outcome};

  CaptureConsole console;
  printFailures(console, table, result);
  ASSERT_EQ(console.lines().size(), 2u);
  EXPECT_EQ(console.lines()[0],
            "Command 3 \"xz -9\" failed: step \"xz -9 <TORVANE.TST >TORVANE.OUT\" at block size "
            "64K: exit status 1 (4 runs had a failing step)");

  CaptureConsole quiet;
  result.firstFailure[2].reset();
  printFailures(quiet, table, result);
  EXPECT_EQ(quiet.text, "");
}

}  // namespace
}  // namespace torvane::testing
