/*
 * Checks how often the memory probe runs around start-up and a command, first with a fake that
 * counts its runs and then with a real child process.
 */
#include "probe/probe.h"

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::FakeMemoryProbe;

TEST(Probe, StartUpRunsTwiceAndEachCommandIsBracketedByOneRun) {
  FakeMemoryProbe probe;
  probe.available = 1000;
  probe.remaining = 700;
  EXPECT_EQ(startupMeasurement(probe), 1000);
  EXPECT_EQ(probe.runs, 2);
  probeBeforeRun(probe);
  EXPECT_EQ(probe.runs, 3);
  EXPECT_EQ(probeAfterRun(probe), 700);
  EXPECT_EQ(probe.runs, 4);
}

TEST(Probe, TheMemoryACommandUsedIsItsPeakInFourByteUnits) {
  SystemShell shell;
  SystemMemoryProbe probe(shell);
  const int64_t memBaseline = startupMeasurement(probe);

  probeBeforeRun(probe);
  // Writing one byte in every 4096 makes the pages resident; merely allocating them might not
  // raise the peak.
  StepOutcome step = shell.run(
      "python3 -c \"b = bytearray(64 * 1024 * 1024); b[::4096] = b'x' * len(b[::4096])\"", true);
  ASSERT_EQ(step.exitStatus, 0) << "python3 is needed";
  const int64_t memAfter = probeAfterRun(probe);
  EXPECT_EQ(memBaseline - memAfter, step.maxRssBytes / 4);
  // 64 MiB is 67,108,864 bytes, so at least 16,777,216 units must be missing.
  EXPECT_GE(memBaseline - memAfter, 64LL * 1024 * 1024 / 4);
}

}  // namespace
}  // namespace torvane
