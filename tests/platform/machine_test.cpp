// The running system's facts, each against what the system's own tools and
// calls say of it.
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace torvane {
namespace {

std::string outputOf(const char* command) {
  std::string text;
  if (std::FILE* pipe = popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(SystemMachine, TellsWhatTheSystemsToolsTell) {
  const int64_t before = std::time(nullptr);
  const MachineRecord m = SystemMachine().read();
  const int64_t after = std::time(nullptr);

  ASSERT_TRUE(m.startedUtc);
  EXPECT_TRUE(*m.startedUtc == isoUtc(before) || *m.startedUtc == isoUtc(after)) << *m.startedUtc;
  EXPECT_EQ(m.hostName, outputOf("hostname"));
  EXPECT_EQ(m.kernel, outputOf("uname -srm"));
  EXPECT_EQ(m.onlineProcessors, std::stoll(outputOf("getconf _NPROCESSORS_ONLN")));
  ASSERT_TRUE(m.loadAverages);
  for (double load : *m.loadAverages) EXPECT_GE(load, 0);

  const std::string model = outputOf("sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1");
  if (!model.empty()) {
    EXPECT_EQ(m.processorModel, model);
  }

  // The governor is read only where the kernel has one (not in most virtual
  // machines); then it is one of the processors' governors.
  struct stat st {};
  const bool any = ::stat("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", &st) == 0;
  if (!any) {
    EXPECT_FALSE(m.frequencyGovernor);
  } else {
    ASSERT_TRUE(m.frequencyGovernor);
    EXPECT_NE(outputOf("cat /sys/devices/system/cpu/cpu*/cpufreq/scaling_governor")
                  .find(*m.frequencyGovernor),
              std::string::npos);
  }
}

}  // namespace
}  // namespace torvane
