#include "platform/step_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/shell.h"
#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane {
namespace {

using testing::readFile;
using testing::ScopedTempDir;

TEST(StepSearchPath, TheProgramsDirectoryComesLastAndNoEmptyEntryIsMade) {
  const char* const kDefault = "/bin:/usr/bin";
  struct Case {
    const char* path;  // nullptr: unset
    const char* directory;
    const char* defaultPath;
    const char* searched;
  } cases[] = {
      {"/usr/local/bin:/usr/bin", "/opt/tv/bin", kDefault, "/usr/local/bin:/usr/bin:/opt/tv/bin"},
      {nullptr, "/opt/tv/bin", kDefault, "/bin:/usr/bin:/opt/tv/bin"},
      {"", "/opt/tv/bin", kDefault, "/bin:/usr/bin:/opt/tv/bin"},
      {nullptr, "/opt/tv/bin", "", "/opt/tv/bin"},
      // The user's own empty entry (the current directory) stays where it is.
      {"/usr/bin:", "/opt/tv/bin", kDefault, "/usr/bin::/opt/tv/bin"},
      // Already on PATH: still last, so it shadows nothing.
      {"/opt/tv/bin:/usr/bin", "/opt/tv/bin", kDefault, "/opt/tv/bin:/usr/bin:/opt/tv/bin"},
      {"/usr/bin", "", kDefault, "/usr/bin"},
      {nullptr, "", kDefault, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? std::string("PATH=") + c.path : "PATH unset");
    EXPECT_EQ(stepSearchPath(c.path, c.directory, c.defaultPath), c.searched);
  }
}

TEST(StepEnvironment, StepsSeeTheProgramsDirectoryAtTheEndOfPath) {
  ScopedTempDir dir;
  const char* path = std::getenv("PATH");
  ASSERT_TRUE(path && *path);
  const std::string directory = programDirectory();
  ASSERT_EQ(directory, std::filesystem::canonical(TORVANE_BINARY_DIR).string());
  // Started by the spawner, and directly.
  for (const std::string spawner : {"", "no-such-spawner"}) {
    SCOPED_TRACE(spawner.empty() ? "spawner" : "direct");
    SystemShell shell(spawner);
    StepOutcome o = shell.run("printf %s \"$PATH\" >path.txt; printf %s \"$HOME\" >home.txt", true);
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(shell.lastRunUsedSpawner(), spawner.empty());
    EXPECT_EQ(readFile("path.txt"), std::string(path) + ":" + directory);
    EXPECT_EQ(readFile("home.txt"), std::getenv("HOME") ? std::getenv("HOME") : "");
  }
}

// examples/tick.cfg as it stands: its steps call torvane-tick by its name
// alone, and PATH does not lead to the build, nor is there one when unset.
// The program is torvane-quick, whose calibration does not wait.
TEST(StepEnvironment, TickExampleFindsTorvaneTickBesideTheProgram) {
  for (const char* program : {"torvane-quick", "torvane-tick"})
    if (access(testing::programPath(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
  for (const bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "PATH unset" : "PATH=/usr/bin:/bin");
    ScopedTempDir dir;
    testing::writeFile("tick.cfg", readFile(std::string(TORVANE_SOURCE_DIR) + "/examples/tick.cfg"));
    testing::ProgramOptions options;
    if (unset)
      options.unset = {"PATH"};
    else
      options.environment = {"PATH=/usr/bin:/bin"};
    const testing::ProgramRun run = testing::runProgram(testing::programPath("torvane-quick"), {"tick.cfg"}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("There must be something..."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace torvane
