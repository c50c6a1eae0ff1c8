// The program's JSON export records the machine it ran on: a process of its
// own (torvane-quick, whose calibration does not wait), since the facts are
// the system's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fakes.h"
#include "support/run_program.h"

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

TEST(MachineRecord, TheJsonExportSaysWhereAndWhenTheSweepRan) {
  testing::ScopedTempDir dir;
  testing::writeFile("in.bin", std::string(8192, 'x'));
  testing::writeFile("m.cfg", "in.bin\r\n8\r\n1\r\n8\r\nFileSize\r\n8\r\n100\r\n0\r\n"
                              "cat TORVANE.TST >TORVANE.OUT\r\n");
  testing::ProgramOptions options;
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  const std::time_t before = std::time(nullptr);
  const testing::ProgramRun run = testing::runProgram(
      testing::programPath("torvane-quick"), {"--export-json", "m.json", "m.cfg"}, options);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

  const nlohmann::json machine = nlohmann::json::parse(testing::readFile("m.json"))["machine"];
  EXPECT_EQ(machine["kernel"], outputOf("uname -srm"));
  EXPECT_EQ(machine["host_name"], outputOf("hostname"));
  EXPECT_EQ(machine["online_processors"], sysconf(_SC_NPROCESSORS_ONLN));
  ASSERT_EQ(machine["load_averages"].size(), 3u);
  // The sweep starts after the program does.
  char earliest[32];
  std::strftime(earliest, sizeof earliest, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&before));
  const std::string started = machine["started_utc"];
  EXPECT_EQ(started.size(), 20u) << started;
  EXPECT_GE(started, std::string(earliest));
}

}  // namespace
}  // namespace torvane
