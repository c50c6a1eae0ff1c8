// torvane-tick, run the way a configured step runs it: through the shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shell.h"
#include "platform/time.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;

// The commands below put this path in single quotes, so that a build directory with spaces in its
// name stays one word for the shell.
const std::string kTick = std::string(TORVANE_BINARY_DIR) + "/torvane-tick";

// Reads the report as a little-endian 64-bit number: bytes 10 27 hex followed by six zeros give
// 2710 hex, or 10000. Going through uint8_t keeps a byte of 80 hex or more from being
// sign-extended over the higher bits. A file of the wrong size fails the test but is still read
// within its bounds.
int64_t timeReport() {
  std::string bytes = readFile("TORVANE.TIM");
  EXPECT_EQ(bytes.size(), 8u);
  uint64_t u = 0;
  for (size_t i = 0; i < 8 && i < bytes.size(); ++i) u |= uint64_t(uint8_t(bytes[i])) << (8 * i);
  return static_cast<int64_t>(u);
}

TEST(TorvaneTick, WritesTheProgramsTicksAsEightBytes) {
  ScopedTempDir dir;
  SystemShell shell;
  int64_t before = readCounter();
  StepOutcome o = shell.run("'" + kTick + "' sleep 0.1", true);
  int64_t after = readCounter();
  EXPECT_EQ(o.exitStatus, 0);
  int64_t ticks = timeReport();
  EXPECT_GT(ticks, 0);
  EXPECT_LT(ticks, after - before);  // the program alone, inside the whole step
}

TEST(TorvaneTick, EndsAsTheProgramEnded) {
  struct Case {
    std::string args;
    int exitStatus;
    int signal;
  } cases[] = {
      {"false", 1, 0},
      {"sh -c 'exit 7'", 7, 0},
      {"sh -c 'kill -TERM $$'", 0, SIGTERM},
      // Ignored by torvane-tick while it waits, but the program's own.
      {"sh -c 'kill -QUIT $$'", 0, SIGQUIT},
  };
  SystemShell shell;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A new directory for each case, so a report left by the case before cannot satisfy
    // timeReport.
    ScopedTempDir dir;
    // exec: the shell would otherwise turn a death by signal into 128 + it.
    StepOutcome o = shell.run("exec '" + kTick + "' " + c.args, true);
    EXPECT_EQ(o.exitStatus, c.exitStatus);
    EXPECT_EQ(o.signal, c.signal);
    // Called for its size check alone: the report must be written even when the program fails or
    // dies by a signal.
    timeReport();
  }
}

TEST(TorvaneTick, RunsAScriptWithoutItsFirstLineAndManyArguments) {
  ScopedTempDir dir;
  // No "#!": the program is run by /bin/sh, with every argument.
  testing::writeFile("count", "echo $# >counted\n");
  ASSERT_EQ(chmod("count", 0755), 0);
  std::string arguments;
  // The script writes $#, which counts the arguments without the script's own name, so exactly
  // 20000 must arrive.
  for (int i = 0; i < 20000; ++i) arguments += " a";
  SystemShell shell;
  StepOutcome o = shell.run("'" + kTick + "' ./count" + arguments, true);
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(readFile("counted"), "20000\n");
  timeReport();
}

TEST(TorvaneTick, AMissingProgramOrNoneIsSaidPlainly) {
  ScopedTempDir dir;
  SystemShell shell;
  StepOutcome missing = shell.run("'" + kTick + "' torvane-no-such-program 2> said", true);
  EXPECT_EQ(missing.exitStatus, 127);
  EXPECT_NE(readFile("said").find("cannot run torvane-no-such-program"), std::string::npos)
      << readFile("said");
  // No program ran, so there must be no time to report.
  EXPECT_FALSE(fileExists("TORVANE.TIM"));

  StepOutcome none = shell.run("'" + kTick + "' 2> said", true);
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_EQ(readFile("said").rfind("usage: torvane-tick PROGRAM", 0), 0u) << readFile("said");
}

// The text is compared as a prefix, so the version number and the rest of the help stay free to
// change. The empty text of the last case matches anything; that case is judged by its status and
// its report.
TEST(TorvaneTick, AnswersHelpAndVersionAndTakesDashesBeforeTheProgram) {
  ScopedTempDir dir;
  SystemShell shell;
  struct Case {
    std::string args;
    int exitStatus;
    std::string said;  // the start of standard output, then of standard error
  } cases[] = {
      {"--help", 0, "usage: torvane-tick PROGRAM [ARGS...]\n\nRuns PROGRAM"},
      {"-h", 0, "usage: torvane-tick PROGRAM"},
      {"--version", 0, "torvane-tick "},
      {"-V", 0, "torvane-tick "},
      {"-x true", 2, "torvane-tick: unknown option '-x'"},
      {"--", 2, "usage: torvane-tick PROGRAM"},
      {"-- sh -c 'exit 4'", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    StepOutcome o = shell.run("'" + kTick + "' " + c.args + " >out 2>err", true);
    EXPECT_EQ(o.exitStatus, c.exitStatus);
    const std::string said = readFile(c.exitStatus == 0 ? "out" : "err");
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    // Only the case that really runs a program, the one ending with 4, leaves a report. It is
    // removed afterwards because all the cases share one directory.
    EXPECT_EQ(fileExists("TORVANE.TIM"), c.exitStatus == 4);
    if (fileExists("TORVANE.TIM")) std::remove("TORVANE.TIM");
  }
}

}  // namespace
}  // namespace torvane
