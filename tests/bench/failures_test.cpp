/*
 * Checks how failures and early ends of a sweep are chosen and put into words. Step outcomes are
 * narrowed to the first real failure, which is then worded. The printing tests fill in a
 * SweepResult by hand instead of running a sweep, and compare the exact text, so a change of
 * wording has to be made here too. Indexes and offsets count from zero in the data but from one in
 * the messages.
 */
#include "bench/failures.h"

#include <csignal>
#include <span>

#include "bench_fixture.h"
#include "core/run_figures.h"

namespace torvane::testing {
namespace {

// A step's outcome is carried as the run's StepFailure, which is worded once
// (stepFailureReason) for the failure list and the exports.
TEST(FailureReason, NamesStatusSignalAndMissingProgram) {
  // Takes one outcome through both stages, selection and wording. "none" stands for an outcome
  // that is not counted as a failure.
  const auto reason = [](const StepOutcome& outcome) {
    const std::optional<StepFailure> failure = firstStepFailure(std::span(&outcome, 1));
    return failure ? stepFailureReason(*failure) : std::string("none");
  };
  StepOutcome status;
  status.exitStatus = 1;
  EXPECT_EQ(reason(status), "exit status 1");
  StepOutcome killed;
  killed.signal = SIGKILL;
  // rfind with position 0 tests for a prefix, which leaves the text after the number open.
  EXPECT_EQ(reason(killed).rfind("killed by signal 9", 0), 0u);
  StepOutcome missing;
  missing.exitStatus = 127;
  missing.notFound = true;
  EXPECT_EQ(reason(missing), "program not found (exit status 127)");
  StepOutcome stopped;
  stopped.signal = SIGSTOP;
  stopped.stopped = true;
  // The number of SIGSTOP differs between platforms, so it is not written out as 9 is above.
  EXPECT_EQ(reason(stopped).rfind("stopped by signal " + std::to_string(SIGSTOP), 0), 0u);
  EXPECT_FALSE(isFailure(StepOutcome{}));
  EXPECT_TRUE(isFailure(status) && isFailure(killed) && isFailure(missing));
  // Still carries the kill signal, so only the interrupted flag can make the difference.
  StepOutcome cut = killed;
  cut.interrupted = true;  // Ctrl-C stopped it: the user did, it did not fail
  EXPECT_EQ(reason(cut), "none");
}

// Step 0 succeeds, step 1 was interrupted and is passed over, so step 2 is reported and not the
// later step 3. The index refers to the full list, with skipped steps counted.
TEST(FirstStepFailure, TheFirstFailingStepNotOneCtrlCStopped) {
  StepOutcome outcomes[4];
  outcomes[1].signal = SIGINT;
  outcomes[1].interrupted = true;
  outcomes[2].exitStatus = 3;
  outcomes[3].exitStatus = 4;
  const std::optional<StepFailure> failure = firstStepFailure(outcomes);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, 2);
  EXPECT_EQ(failure->exitStatus, 3);
  // Only the success and the interrupted step are left, so there is no failure.
  EXPECT_FALSE(firstStepFailure(std::span(outcomes, 2)));
}

TEST(PrintFailures, OneLinePerFailingCommandThenHowTheChartShowsThem) {
  CommandTable table;
  table.commandCount = 3;
  // One entry more than there are commands, as the fixture's setCommands does.
  table.entries.resize(4);
  table.entries[0].label = "gzip -9";
  table.entries[2].label = "xz -9";
  SweepResult result;
  result.firstFailure.resize(3);
  result.failedRuns = {0, 0, 4};
  StepFailure failure;
  failure.exitStatus = 1;
  // The last member, the round trip difference, is empty, so the step and its exit status are
  // worded.
  result.firstFailure[2] = RunFailure{"xz -9 <TORVANE.TST >TORVANE.OUT", 65536, failure, {}};

  CaptureConsole console;
  printFailures(console, table, result);
  // One failing command gives two lines: its own, and the closing one on how the chart shows
  // failures.
  ASSERT_EQ(console.lines().size(), 2u);
  EXPECT_EQ(console.lines()[0],
            "Command 3 \"xz -9\" failed: step \"xz -9 <TORVANE.TST >TORVANE.OUT\" at block size "
            "64K: exit status 1 (4 runs had a failing step)");

  // A round trip that failed names no step.
  result.firstFailure[0] = RunFailure{{}, 262144, {}, RoundTripDifference{65535, 65535, 262144}};
  // With a single failed run no count is added to the line; the 3 set further down brings "(3 runs
  // failed)".
  result.failedRuns[0] = 1;
  CaptureConsole both;
  printFailures(both, table, result);
  ASSERT_EQ(both.lines().size(), 3u);
  // The offset 65535 is printed as byte 65536, and index 0 as command 1. No step is quoted, since
  // the step's text is empty.
  EXPECT_EQ(both.lines()[0],
            "Command 1 \"gzip -9\" failed at block size 256K: decompressed output differs from "
            "TORVANE.TST at byte 65536 (length 65535 against 262144)");
  result.failedRuns[0] = 3;
  CaptureConsole counted;
  printFailures(counted, table, result);
  EXPECT_EQ(counted.lines()[0],
            "Command 1 \"gzip -9\" failed at block size 256K: decompressed output differs from "
            "TORVANE.TST at byte 65536 (length 65535 against 262144) (3 runs failed)");
  result.firstFailure[0].reset();

  CaptureConsole quiet;
  // With both failures reset nothing is printed, not even the closing line. The run counts are
  // still 3 and 4, so it is the recorded failure that decides.
  result.firstFailure[2].reset();
  printFailures(quiet, table, result);
  EXPECT_EQ(quiet.text, "");
}

TEST(SweepEndLine, SaysWhatEndedTheSweepWhereAndHowFarItGot) {
  // A count of -1 stands for a range without end, and no count for no range at all. No last block
  // means the sweep ended before its first.
  struct Case {
    SweepEnd ended;
    int signal;
    std::optional<int64_t> count, last;
    int64_t measured;
    std::string line;
  } cases[] = {
      {SweepEnd::key, 0, 50, 1280 * 1024, 20,
       "The sweep was ended by a key at block size 1280K: 20 of 50 block sizes were measured."},
      {SweepEnd::window, 0, 50, 64 * 1024, 1,
       "The sweep was ended by closing the window at block size 64K: 1 of 50 block sizes was "
       "measured."},
      {SweepEnd::interrupt, SIGINT, 50, 1344 * 1024, 20,
       "The sweep was ended by Ctrl-C at block size 1344K: 20 of 50 block sizes were measured."},
      {SweepEnd::signal, SIGTERM, 50, 1344 * 1024, 20,
       "The sweep was ended by SIGTERM at block size 1344K: 20 of 50 block sizes were measured."},
      {SweepEnd::signal, SIGHUP, 3, 8 * 1024, 2,
       "The sweep was ended by SIGHUP at block size 8K: 2 of 3 block sizes were measured."},
      {SweepEnd::error, 0, 50, 1280 * 1024, 19,
       "The sweep was ended by a fatal error at block size 1280K: 19 of 50 block sizes were "
       "measured."},
      {SweepEnd::key, 0, 50, std::nullopt, 0,
       "The sweep was ended by a key before its first block size: 0 of 50 block sizes were "
       "measured."},
      // A step of 0: the range has no end.
      {SweepEnd::key, 0, -1, 64 * 1024, 20,
       "The sweep was ended by a key at block size 64K, after 20 block sizes."},
      {SweepEnd::range, 0, 50, 3200 * 1024, 50, ""},
      // No range at all (an empty test input): told when it was found.
      {SweepEnd::range, 0, std::nullopt, std::nullopt, 0, ""},
  };
  // The last block size need not have been measured: with 64K steps 1344K is the 21st, so an
  // interrupt there leaves 20 done. A key at 1280K comes after the 20th was complete. A range that
  // ran to its end gives an empty line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SweepResult result;
    result.ended = c.ended;
    result.endSignal = c.signal;
    result.blockCount = c.count;
    result.lastBlockBytes = c.last;
    result.measuredBlocks = c.measured;
    EXPECT_EQ(sweepEndLine(result), c.line);
  }
}

// A count of 0 means a range was given but holds no block size, unlike the missing count above,
// which stays silent.
TEST(SweepEndLine, ARangeWithNoBlockSizeSaysWhy) {
  SweepResult result;
  // With a positive step the start is too high: 2048K is 2097152 bytes, against an end of 40000.
  result.blockCount = 0;
  result.firstBlockBytes = 2048 * 1024;
  result.stepBytes = 64 * 1024;
  result.rangeEnd = 40000;
  EXPECT_EQ(sweepEndLine(result),
            "No block size was measured: the first block size, 2048K (startKB), is past the end "
            "of the range, 40000 bytes (maxSize).");
  // With a negative step the sizes shrink, so a start of 16384 bytes, already under 40000, has
  // nowhere to go. The sign of the step picks the wording.
  result.firstBlockBytes = 16 * 1024;
  result.stepBytes = -4 * 1024;
  EXPECT_EQ(sweepEndLine(result),
            "No block size was measured: the first block size, 16K (startKB), is below the end of "
            "the range, 40000 bytes (maxSize), and the step (stepKB) is negative.");
}

}  // namespace
}  // namespace torvane::testing
