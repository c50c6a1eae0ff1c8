#include "platform/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/fakes.h"

namespace torvane {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;

TEST(SystemShell, KeepsHowEachCommandEnded) {
  struct Case {
    const char* line;
    int exitStatus;
    int signal;
    bool notFound;
  } cases[] = {
      {"true", 0, 0, false},
      {"false", 1, 0, false},
      {"exit 3", 3, 0, false},
      {"kill -9 $$", 0, SIGKILL, false},
      {"torvane-no-such-program-here", 127, 0, true},
  };
  SystemShell shell;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StepOutcome o = shell.run(c.line, true);
    EXPECT_EQ(o.exitStatus, c.exitStatus);
    EXPECT_EQ(o.signal, c.signal);
    EXPECT_EQ(o.notFound, c.notFound);
    EXPECT_FALSE(o.interrupted);
  }
  EXPECT_EQ(shell.runCount(), 5);
}

// Points the test's own standard output and error at a file for a while.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  ~CapturedOutput() {
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
  }

 private:
  int savedOut_, savedErr_;
};

TEST(SystemShell, SilencedOutputIsGoneAndOtherOutputGoesWhereOursGoes) {
  ScopedTempDir dir;
  SystemShell shell;
  {
    CapturedOutput capture(dir.path() + "/silenced");
    shell.run("echo hi; echo oops >&2; torvane-no-such-program-here", true);
  }
  EXPECT_EQ(readFile(dir.path() + "/silenced"), "");
  {
    CapturedOutput capture(dir.path() + "/shown");
    shell.run("echo hi; echo oops >&2", false);
  }
  EXPECT_EQ(readFile(dir.path() + "/shown"), "hi\noops\n");
}

TEST(SystemShell, StandardInputIsAtItsEnd) {
  ScopedTempDir dir;
  SystemShell shell;
  shell.run("cat > copied; read x; echo $? > status", true);
  EXPECT_EQ(readFile("copied"), "");
  EXPECT_EQ(readFile("status"), "1\n");
}

TEST(SystemShell, RunsInTheCurrentDirectoryWithTheEnvironment) {
  ScopedTempDir dir;
  setenv("TORVANE_SHELL_TEST", "passed on", 1);
  SystemShell shell;
  shell.run("pwd > where; echo \"$TORVANE_SHELL_TEST\" > env", true);
  unsetenv("TORVANE_SHELL_TEST");
  EXPECT_EQ(readFile("where"), std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(readFile("env"), "passed on\n");
}

TEST(SystemShell, ReportsThePeakResidentSizeOfTheCommand) {
  SystemShell shell;
  StepOutcome o = shell.run(
      "python3 -c \"b = bytearray(200 * 1024 * 1024); b[::4096] = b'x' * len(b[::4096])\"",
      true);
  ASSERT_EQ(o.exitStatus, 0) << "python3 is needed";
  EXPECT_GE(o.maxRssBytes, 190LL * 1024 * 1024);
  EXPECT_LE(o.maxRssBytes, 260LL * 1024 * 1024);

  StepOutcome small = shell.run("true", true);
  EXPECT_LT(small.maxRssBytes, 50LL * 1024 * 1024);
  EXPECT_EQ(shell.peakRssBytes(), o.maxRssBytes);
  shell.resetPeak();
  EXPECT_EQ(shell.peakRssBytes(), 0);
  StepOutcome after = shell.run("true", true);
  EXPECT_EQ(shell.peakRssBytes(), after.maxRssBytes);
}

TEST(SystemShell, ALineLongerThanOneArgumentIsErrorFive) {
  SystemShell shell;
  // The longest line the kernel takes still runs.
  std::string longest = ": " + std::string(kMaxCommandLineBytes - 2, 'x');
  EXPECT_EQ(shell.run(longest, true).exitStatus, 0);
  try {
    shell.run(longest + "x", true);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 5);
    EXPECT_NE(e.reason.find("too long"), std::string::npos) << e.reason;
  }
}

TEST(SystemShell, AStepThatKillsItsProcessGroupDoesNotKillUs) {
  SystemShell shell;
  StepOutcome o = shell.run("kill -TERM 0", true);
  EXPECT_EQ(o.signal, SIGTERM);
}

// ---- Signals: each case in a process of its own, since handlers are global.

// Runs body in a child process and returns its wait status.
template <typename Body>
int inChild(Body body, const std::function<void(pid_t)>& parent) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  parent(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void waitForFile(const std::string& path) {
  for (int i = 0; i < 3000 && !fileExists(path); ++i) usleep(10000);
  ASSERT_TRUE(fileExists(path)) << path;
}

void markCleanup() { close(open("cleaned", O_WRONLY | O_CREAT, 0644)); }

TEST(InterruptHandling, InTheSweepTheFirstCtrlCStopsTheStepAndTheSecondEndsUs) {
  ScopedTempDir dir;
  int status = inChild(
      [] {
        installInterruptHandling();
        setEmergencyCleanup(markCleanup);
        setSweepInterruptMode(true);
        SystemShell shell;
        StepOutcome o = shell.run("touch started; exec sleep 30", true);
        if (!o.interrupted || o.signal != SIGINT || !interruptRequested()) _exit(1);
        close(open("ready", O_WRONLY | O_CREAT, 0644));
        for (;;) pause();
      },
      [](pid_t pid) {
        waitForFile("started");
        kill(pid, SIGINT);
        waitForFile("ready");
        kill(pid, SIGINT);
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(fileExists("cleaned"));
}

// The second Ctrl-C ends the program at once; a step that ignores Ctrl-C
// goes with it instead of running on in the background.
TEST(InterruptHandling, TheSecondCtrlCAlsoEndsAStepThatIgnoresIt) {
  ScopedTempDir dir;
  int status = inChild(
      [] {
        installInterruptHandling();
        setSweepInterruptMode(true);
        SystemShell shell;
        shell.run("trap '' INT; echo $$ >step.pid; exec sleep 30", true);
        _exit(1);
      },
      [](pid_t pid) {
        waitForFile("step.pid");
        usleep(100000);
        kill(pid, SIGINT);
        usleep(100000);
        kill(pid, SIGINT);
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const pid_t step = std::atoi(readFile("step.pid").c_str());
  ASSERT_GT(step, 0);
  // Gone, or a zombie that its new parent has yet to reap.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(step) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    gone = !stat || (close != std::string::npos && line.compare(close, 3, ") Z") == 0);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the step outlived the program";
  if (!gone) kill(-step, SIGKILL);
}

TEST(InterruptHandling, AStepEndedByCtrlCIsAnInterruptInTheSweep) {
  ScopedTempDir dir;
  int status = inChild(
      [] {
        installInterruptHandling();
        setSweepInterruptMode(true);
        SystemShell shell;
        StepOutcome o = shell.run("kill -INT $$", true);
        if (!o.interrupted || !interruptRequested()) _exit(1);
        // A second one ends the program.
        shell.run("kill -INT $$", true);
        _exit(2);
      },
      [](pid_t) {});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

TEST(InterruptHandling, OutsideTheSweepCtrlCEndsUsAtOnce) {
  ScopedTempDir dir;
  int status = inChild(
      [] {
        installInterruptHandling();
        setEmergencyCleanup(markCleanup);
        SystemShell shell;
        shell.run("touch started; exec sleep 30", true);
        _exit(1);
      },
      [](pid_t pid) {
        waitForFile("started");
        kill(pid, SIGINT);
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(fileExists("cleaned"));
}

TEST(InterruptHandling, TerminationEndsUsAndTheRunningStep) {
  ScopedTempDir dir;
  int status = inChild(
      [] {
        installInterruptHandling();
        SystemShell shell;
        shell.run("echo $$ > pid; exec sleep 30", true);
        _exit(1);
      },
      [](pid_t pid) {
        waitForFile("pid");
        usleep(50000);
        kill(pid, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  // The step is gone, or a zombie waiting for its new parent.
  std::string stepPid = readFile("pid");
  stepPid.pop_back();
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    std::ifstream stat("/proc/" + stepPid + "/stat");
    std::string pidField, name, state;
    gone = !(stat >> pidField >> name >> state) || state == "Z";
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the step still runs";
}

}  // namespace
}  // namespace torvane
