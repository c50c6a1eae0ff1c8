// Commands that never end, and commands that leave something running behind
// them: Ctrl-C however it comes must stop the step, save the chart and clean
// up; a background child that keeps the terminal or the program's output open
// must not keep the program waiting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_harness.h"
#include "support/fakes.h"

namespace torvane::testing {
namespace {

pid_t pidIn(const std::string& path) {
  if (!waitForFile(path)) return -1;
  // The file exists before the number is in it.
  for (int i = 0; i < 500; ++i) {
    const int pid = std::atoi(readFile(path).c_str());
    if (pid > 0) return pid;
    usleep(10000);
  }
  return -1;
}

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(torvanePath().c_str(), X_OK) != 0) GTEST_SKIP() << torvanePath() << " is not built";
    ASSERT_EQ(mkdir("run", 0755), 0);
    writeFile("run/in.bin", std::string(64 * 1024, 'x'));
  }
  void TearDown() override {
    // Whatever a failed case left running.
    for (pid_t group : leftRunning)
      if (group > 0) kill(-group, SIGKILL);
  }
  ScopedTempDir scratch;
  std::vector<pid_t> leftRunning;
};

TEST_F(Interrupt, CtrlCStopsACommandThatNeverEndsHoweverItComes) {
  struct Case {
    const char* how;
    void (*deliver)(const TerminalControl&);
  } cases[] = {
      {"SIGINT to the program", [](const TerminalControl& t) { kill(t.pid, SIGINT); }},
      {"SIGINT to the program's process group", [](const TerminalControl& t) { kill(-t.pid, SIGINT); }},
      {"Ctrl-C typed on the terminal", [](const TerminalControl& t) { t.type("\x03"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    unlink("run/step.pid");
    writeConfig("run/t.cfg", configLines({}, {"echo $$ >step.pid && sleep 1000"}));
    const DirectoryRecord before = recordDirectory("run");
    pid_t step = -1;
    TerminalRunOptions options;
    options.during = [&](const TerminalControl& t) {
      step = pidIn("run/step.pid");
      leftRunning.push_back(step);
      c.deliver(t);
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_NE(run.out.find("Look at graph1.bmp. There must be something..."), std::string::npos)
        << run.out;
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    ASSERT_GT(step, 0);
    EXPECT_TRUE(groupGone(step)) << "the step still runs";
    // The chart is saved, the work files are gone.
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"graph1.bmp", "step.pid"}), "");
    unlink("run/graph1.bmp");
  }
}

// A step that ignores Ctrl-C: the first one cannot stop it, the second ends
// the program at once, and the step must not outlive it, with a terminal (whose
// hang-up would end it) or without one.
TEST_F(Interrupt, SecondCtrlCEndsTheProgramAndTheStepThatIgnoredTheFirst) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "without a terminal");
    unlink("run/step.pid");
    writeConfig("run/t.cfg",
                configLines({}, {"trap '' INT && echo $$ >step.pid && sleep 1000"}));
    const DirectoryRecord before = recordDirectory("run");
    pid_t step = -1;
    TerminalRunOptions options;
    options.terminal = terminal;
    options.during = [&](const TerminalControl& t) {
      step = pidIn("run/step.pid");
      leftRunning.push_back(step);
      kill(t.pid, SIGINT);
      usleep(200000);
      kill(t.pid, SIGINT);
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 130) << run.out << run.err;
    if (terminal) {
      EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    }
    ASSERT_GT(step, 0);
    EXPECT_TRUE(groupGone(step)) << "the step outlived the program";
    // Ended at once: the work files of the sweep stay, as after a fatal error.
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"),
                                {"step.pid", "$$TEMP$$.$$$", "TORVANE.LST", "TORVANE.TST"}),
              "");
    for (const char* name : {"$$TEMP$$.$$$", "TORVANE.LST", "TORVANE.TST"})
      unlink((std::string("run/") + name).c_str());
  }
}

// The program waits for the shell, not for everything the shell started: a
// child left in the background keeps the terminal, or the program's own
// output, and the program still ends, with its terminal given back.
TEST_F(Interrupt, BackgroundChildHoldingTheTerminalOrTheOutputDoesNotHoldTheProgram) {
  struct Case {
    const char* holds;
    const char* step;
  } cases[] = {
      {"the terminal", "sleep 1000 </dev/tty >/dev/tty 2>&1 & echo $! >bg.pid"},
      {"the program's standard output and error",
       "sleep 1000 >>/proc/$PPID/fd/1 2>>/proc/$PPID/fd/2 & echo $! >bg.pid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holds);
    unlink("run/bg.pid");
    Head oneBlock;
    oneBlock.maxSize = "16";
    writeConfig("run/t.cfg", configLines(oneBlock, {c.step}));
    const DirectoryRecord before = recordDirectory("run");
    const TerminalRun run = runOnTerminal("run", "t.cfg");
    const pid_t child = std::atoi(fileExists("run/bg.pid") ? readFile("run/bg.pid").c_str() : "0");
    ASSERT_GT(child, 0) << run.status << " " << run.timedOut << run.out << run.err;
    leftRunning.push_back(getpgid(child));
    ASSERT_FALSE(run.timedOut) << "the program waited for its step's background child";
    EXPECT_FALSE(processGone(child)) << "the child ended before the program";
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Look at graph1.bmp."), std::string::npos) << run.out;
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"graph1.bmp", "bg.pid"}), "");
    kill(child, SIGKILL);
    unlink("run/graph1.bmp");
  }
}

}  // namespace
}  // namespace torvane::testing
