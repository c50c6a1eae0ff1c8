// The round trip in the sweep: a TORVANE.DEC a run leaves is compared with
// the TORVANE.TST it read, and removed; a difference fails the run.
#include "bench/round_trip.h"

#include "bench/sweep.h"
#include "bench_fixture.h"

namespace torvane::testing {
namespace {

class RoundTripTest : public BenchTest {
 protected:
  RoundTripTest() {
    geometry.rangeEnd = 32 * 1024;  // 16K and 32K
    // "copy" gives TORVANE.TST back, "cut" all of it but its last byte,
    // "none" leaves nothing to check; "fail" gives it back but exits 1.
    shell.behaviour = [&](const std::string& line) {
      StepOutcome outcome;
      leftBefore.push_back(disk.exists(kDecompressedName));
      const std::string test = disk.read(kTestFileName);
      if (line == "copy" || line == "fail") disk.write(kDecompressedName, test);
      if (line == "cut") disk.write(kDecompressedName, test.substr(0, test.size() - 1));
      if (line == "fail") outcome.exitStatus = 1;
      return outcome;
    };
    collector.sendTo(&kept);
  }
  std::vector<bool> leftBefore;  // whether a TORVANE.DEC was there as each step began
};

TEST_F(RoundTripTest, EachRunIsCheckedAndItsOutputRemoved) {
  counts = {2, 1};
  setCommands({{"copy"}, {"cut"}, {"none"}});
  disk.write(kDecompressedName, "a user's file, or one left by a run that was killed");
  const SweepResult result = sweep();

  EXPECT_EQ(leftBefore, std::vector<bool>(18, false));
  EXPECT_FALSE(disk.exists(kDecompressedName));
  const std::vector<RunResult> runs = kept.runs();
  ASSERT_EQ(runs.size(), 12u);  // 2 block sizes x 3 command lines x 2 runs
  for (const RunResult& run : runs) {
    SCOPED_TRACE(std::to_string(run.blockBytes) + " " + std::to_string(run.command));
    EXPECT_FALSE(run.failure);
    if (run.command != 1) {
      EXPECT_EQ(run.verified, run.command == 0 ? std::optional<bool>(true) : std::nullopt);
      EXPECT_FALSE(run.difference);
      continue;
    }
    EXPECT_EQ(run.verified, false);
    ASSERT_TRUE(run.difference);
    EXPECT_EQ(run.difference->offset, run.blockBytes - 1);
    EXPECT_EQ(run.difference->length, run.blockBytes - 1);
    EXPECT_EQ(run.difference->expectedLength, run.blockBytes);
  }

  // The failure list names the first, warm-ups counted as failing steps are.
  EXPECT_TRUE(result.hadFailingStep());
  EXPECT_EQ(result.failedRuns, (std::vector<int64_t>{0, 6, 0}));
  ASSERT_TRUE(result.firstFailure[1]);
  EXPECT_EQ(result.firstFailure[1]->blockBytes, 16 * 1024);
  EXPECT_EQ(result.firstFailure[1]->step, "");
  ASSERT_TRUE(result.firstFailure[1]->difference);
  EXPECT_EQ(result.firstFailure[1]->difference->offset, 16 * 1024 - 1);
  EXPECT_FALSE(result.firstFailure[0]);
  EXPECT_FALSE(result.firstFailure[2]);
}

// A run whose step fails and whose round trip fails counts once, and its
// step is the failure named.
TEST_F(RoundTripTest, AFailingStepComesFirstAndTheRunCountsOnce) {
  setCommands({{"cut", "fail"}, {"fail"}});
  const SweepResult result = sweep();
  EXPECT_EQ(result.failedRuns, (std::vector<int64_t>{2, 2}));
  ASSERT_TRUE(result.firstFailure[0]);
  EXPECT_EQ(result.firstFailure[0]->step, "fail");
  EXPECT_FALSE(result.firstFailure[0]->difference);
  // "fail" after "cut" gave the input back: the later output is the one checked.
  for (const RunResult& run : kept.runs()) {
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.verified, true);
  }
}

// A run cut short by Ctrl-C is not collected: its TORVANE.DEC is not
// checked, and is removed with its time report.
TEST_F(RoundTripTest, ARunStoppedByCtrlCLeavesNoneBehind) {
  setCommands({{"copy", "stop"}});
  shell.behaviour = [&](const std::string& line) {
    StepOutcome outcome;
    if (line == "copy") disk.write(kDecompressedName, disk.read(kTestFileName));
    if (line == "stop") {
      outcome.signal = 2;
      outcome.interrupted = true;
    }
    return outcome;
  };
  const SweepResult result = sweep();
  EXPECT_EQ(result.ended, SweepEnd::interrupt);
  EXPECT_TRUE(kept.runs().empty());
  EXPECT_FALSE(disk.exists(kDecompressedName));
}

// A FIFO there before the sweep would hold the first step that writes it; one
// a step leaves is never opened. Both stop the sweep with error 75.
TEST_F(RoundTripTest, AFifoAtTheNameIsError75) {
  setCommands({{"copy"}});
  disk.makeFifo(kDecompressedName);
  EXPECT_EQ(failureOf([&] { sweep(); }).number, kAccessRefused);
  EXPECT_TRUE(shell.calls.empty());

  shell.behaviour = [&](const std::string&) {
    disk.makeFifo(kDecompressedName);
    return StepOutcome{};
  };
  disk.nodes.erase(kDecompressedName);
  const FatalError left = failureOf([&] { sweep(); });
  EXPECT_EQ(left.number, kAccessRefused);
  EXPECT_NE(left.reason.find("cannot open TORVANE.DEC: Is a FIFO (named pipe)"), std::string::npos)
      << left.reason;
  EXPECT_EQ(shell.calls.size(), 1u);
}

TEST(RoundTripFailureReason, CountsBytesFromOneAsCmpDoes) {
  EXPECT_EQ(roundTripFailureReason({65535, 65535, 262144}),
            "decompressed output differs from TORVANE.TST at byte 65536 (length 65535 against "
            "262144)");
  EXPECT_EQ(roundTripFailureReason({0, 10, 10}),
            "decompressed output differs from TORVANE.TST at byte 1 (length 10 against 10)");
}

}  // namespace
}  // namespace torvane::testing
