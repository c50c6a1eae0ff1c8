/*
 * Checks the available-memory figure against the total in /proc/meminfo, and the probe's count
 * against that figure.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace torvane {
namespace {

// The rest of a line after its number may be a unit or empty, so getline() takes it and the next
// name is read cleanly. Gives -1 when the key is absent.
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

// The probe's count is the available memory in 4-byte units, as of its last
// run.
TEST(SystemMemoryProbe, CountsTheAvailableMemoryInFourByteUnits) {
  SystemMemoryProbe probe;
  EXPECT_EQ(probe.availableCount(), 0);
  probe.run();
  const long double count = static_cast<long double>(probe.availableCount());
  const long double now = static_cast<long double>(availableMemoryBytes()) / 4;
  EXPECT_GT(count, 0);
  // Memory use shifts between the two readings, so 10 percent either way is allowed.
  EXPECT_NEAR(count / now, 1.0L, 0.1L);
}

}  // namespace
}  // namespace torvane
