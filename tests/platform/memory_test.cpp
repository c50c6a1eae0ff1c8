#include "platform/memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/shell.h"

namespace torvane {
namespace {

int64_t meminfoBytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  int64_t kib;
  std::string unit;
  while (in >> name >> kib) {
    std::getline(in, unit);
    if (name == key + ":") return kib * 1024;
  }
  return -1;
}

TEST(AvailableMemory, IsSomeOfTheMachinesMemory) {
  int64_t total = meminfoBytes("MemTotal");
  ASSERT_GT(total, 0);
  int64_t available = availableMemoryBytes();
  EXPECT_GT(available, 0);
  EXPECT_LE(available, total);
}

TEST(SystemMemoryProbe, RemainingIsTheBaselineLessThePeakOfTheStepsBetweenTwoRuns) {
  SystemShell shell;
  SystemMemoryProbe probe(shell);
  probe.run();
  probe.run();
  const int64_t baseline = probe.availableCount();
  EXPECT_GT(baseline, 0);
  EXPECT_EQ(probe.remainingCount(), baseline);

  StepOutcome big = shell.run(
      "python3 -c \"b = bytearray(100 * 1024 * 1024); b[::4096] = b'x' * len(b[::4096])\"", true);
  shell.run("true", true);  // a smaller step after it does not lower the peak
  ASSERT_EQ(big.exitStatus, 0) << "python3 is needed";
  probe.run();
  EXPECT_EQ(probe.remainingCount(), baseline - big.maxRssBytes / 4);
  EXPECT_GE(baseline - probe.remainingCount(), 100LL * 1024 * 1024 / 4);

  // The probe's run started a new measurement; the baseline stays.
  StepOutcome next = shell.run("true", true);
  probe.run();
  EXPECT_EQ(probe.remainingCount(), baseline - next.maxRssBytes / 4);
  probe.run();
  EXPECT_EQ(probe.remainingCount(), baseline);
}

}  // namespace
}  // namespace torvane
