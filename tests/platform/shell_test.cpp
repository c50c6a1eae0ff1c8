#include "platform/shell.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The configuration's check finds such a line before the sweep; this one
// holds for any other way a line gets here.
TEST(SystemShell, ALineLongerThanOneArgumentIsError5AndRunsNothing) {
  ScopedTempDir dir;
  SystemShell shell;
  const std::string line = "touch ran; : " + std::string(kMaxCommandLineBytes, 'x');
  const FatalError e = testing::failureOf([&] { shell.run(line, true); });
  EXPECT_EQ(e.number, kIllegalFunctionCall);
  EXPECT_EQ(e.reason.rfind("the command line is too long to run: 131084 bytes, where one "
                           "argument may hold 131071: \"touch ran; : xxx",
                           0),
            0u)
      << e.reason.substr(0, 200);
  EXPECT_FALSE(fileExists("ran"));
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

// The spawner is kept on one processor; its steps are not.
TEST(SystemShell, AStepMayRunOnEveryProcessorWeMay) {
  ScopedTempDir dir;
  SystemShell shell;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(shell.run("grep Cpus_allowed_list /proc/$$/status > step", true).exitStatus, 0);
    ASSERT_EQ(shell.run("grep Cpus_allowed_list /proc/$PPID/status > ours", true).exitStatus, 0);
    EXPECT_TRUE(shell.lastRunUsedSpawner());
    EXPECT_EQ(readFile("step"), readFile("ours"));
  }
}

TEST(SystemShell, ReportsThePeakResidentSizeOfTheCommand) {
  SystemShell shell;
  // Our own peak is raised first: a step must not be counted at it.
  std::string ballast(64 << 20, 'x');
  ASSERT_EQ(ballast.back(), 'x');
  StepOutcome small = shell.run("true", true);
  ASSERT_TRUE(shell.lastRunUsedSpawner()) << "torvane-spawn is built beside the tests";
  EXPECT_LT(small.maxRssBytes, 16LL * 1024 * 1024);

  StepOutcome o = shell.run(
      "python3 -c \"b = bytearray(200 * 1024 * 1024); b[::4096] = b'x' * len(b[::4096])\"",
      true);
  ASSERT_EQ(o.exitStatus, 0) << "python3 is needed";
  EXPECT_GE(o.maxRssBytes, 190LL * 1024 * 1024);
  EXPECT_LE(o.maxRssBytes, 260LL * 1024 * 1024);

  StepOutcome after = shell.run("true", true);
  EXPECT_LT(after.maxRssBytes, 16LL * 1024 * 1024);
}

// The figure is the one /usr/bin/time gives for the same command, also for
// one far smaller than the test program.
TEST(SystemShell, ThePeakOfASmallCommandIsWhatTimeReports) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time is missing (apt-get install time)";
  // The kernel counts resident pages per processor and folds them in
  // batches of 32, so a reading may miss up to 128 KiB of each kind (file
  // and anonymous) for every processor the program ran on. Both sides are
  // kept on one processor, which bounds that to 256 KiB, and their medians
  // are compared.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct RestoreAffinity {
    cpu_set_t cpus;
    ~RestoreAffinity() { sched_setaffinity(0, sizeof cpus, &cpus); }
  } restore{before};

  ScopedTempDir dir;
  {
    std::ofstream input("input");
    for (int i = 0; i < 20000; ++i) input << "line " << i << " of the input\n";
  }
  std::string ballast(32 << 20, 'x');
  ASSERT_EQ(ballast.back(), 'x');
  const std::string line = "gzip -9 -c input >input.gz";
  SystemShell shell;
  std::vector<int64_t> recorded, timed;
  for (int i = 0; i < 9; ++i) {
    StepOutcome o = shell.run(line, true);
    ASSERT_EQ(o.exitStatus, 0);
    ASSERT_TRUE(shell.lastRunUsedSpawner());
    recorded.push_back(o.maxRssBytes);
    ASSERT_EQ(shell.run("/usr/bin/time -f %M -o timed sh -c '" + line + "'", true).exitStatus, 0);
    timed.push_back(std::atoll(readFile("timed").c_str()) * 1024);
  }
  auto median = [](std::vector<int64_t> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const int64_t ours = median(recorded), theirs = median(timed);
  ASSERT_GT(theirs, 0);
  const int64_t allowed = std::max<int64_t>(theirs / 50, 256 * 1024);
  EXPECT_LE(std::llabs(ours - theirs), allowed)
      << "recorded " << ours << ", /usr/bin/time " << theirs;
}

// The CPU time of a step is the step's and that of the processes it waited
// for (here a subshell's busy loop, under /usr/bin/time), the same through
// the spawner and without it: time prints each figure cut to 10 ms, so its
// sum may be up to 20 ms short, and ours holds the shell's and time's own.
TEST(SystemShell, TheCpuTimeOfAStepCountsWhatItWaitedFor) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "/usr/bin/time is missing (apt-get install time)";
  ScopedTempDir dir;
  const std::string line =
      "/usr/bin/time -f '%U %S' -o t sh -c '(i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done)'";
  for (const bool throughSpawner : {true, false}) {
    SCOPED_TRACE(throughSpawner ? "through the spawner" : "directly");
    SystemShell shell(throughSpawner ? "" : dir.path() + "/no-such-spawner");
    const StepOutcome o = shell.run(line, true);
    ASSERT_EQ(o.exitStatus, 0);
    EXPECT_EQ(shell.lastRunUsedSpawner(), throughSpawner);
    double user = -1, system = -1;
    std::istringstream(readFile("t")) >> user >> system;
    const double reported = user + system;
    const double ours = static_cast<double>(o.userSeconds + o.systemSeconds);
    EXPECT_GT(reported, 0.05) << "the loop did too little to compare";
    EXPECT_GE(ours, reported);
    EXPECT_NEAR(ours, reported + 0.01, std::max(0.05 * reported, 0.01));
  }
}

// Without the spawner the steps are started directly, with all the same.
TEST(SystemShell, WithoutTheSpawnerTheStepsStillRun) {
  ScopedTempDir dir;
  SystemShell shell(dir.path() + "/no-such-spawner");
  StepOutcome o = shell.run("echo ran > ran; exit 4", true);
  EXPECT_FALSE(shell.lastRunUsedSpawner());
  EXPECT_EQ(o.exitStatus, 4);
  EXPECT_GT(o.maxRssBytes, 0);
  EXPECT_EQ(readFile("ran"), "ran\n");
  EXPECT_EQ(shell.run("kill -9 $$", true).signal, SIGKILL);
}

// The torvane-spawn that is our child, or 0.
pid_t ourSpawner() {
  pid_t spawner = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    pid_t parent = 0;
    if (stat >> pid >> name >> state >> parent && name == "(torvane-spawn)" && parent == getpid()) {
      spawner = std::atoi(pid.c_str());
    }
  }
  return spawner;
}

// Prepared, the shell has its spawner before the first run, which then costs
// no start of it.
TEST(SystemShell, PreparingStartsTheSpawnerBeforeTheFirstRun) {
  ScopedTempDir dir;
  SystemShell shell;
  ASSERT_EQ(ourSpawner(), 0);
  shell.prepare();
  EXPECT_GT(ourSpawner(), 0);
  EXPECT_EQ(shell.run("exit 3", true).exitStatus, 3);
  EXPECT_TRUE(shell.lastRunUsedSpawner());
}

// A spawner that ends between two steps is not missed: the next step is
// started directly.
TEST(SystemShell, ASpawnerThatEndsIsReplacedByTheDirectPath) {
  ScopedTempDir dir;
  SystemShell shell;
  ASSERT_EQ(shell.run("true", true).exitStatus, 0);
  ASSERT_TRUE(shell.lastRunUsedSpawner());
  const pid_t spawner = ourSpawner();
  ASSERT_GT(spawner, 0);
  ASSERT_EQ(kill(spawner, SIGKILL), 0);
  StepOutcome o = shell.run("exit 6", true);
  EXPECT_EQ(o.exitStatus, 6);
  EXPECT_FALSE(shell.lastRunUsedSpawner());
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

// Standard input from /dev/null for a while: no terminal can continue a
// stopped step, however the tests are run.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~NoTerminal() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  NoTerminal(const NoTerminal&) = delete;
  NoTerminal& operator=(const NoTerminal&) = delete;

 private:
  int saved_;
};

// Gone, or only a zombie, within a few seconds.
bool endsSoon(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    if (!(stat >> number >> name >> state) || state == "Z") return true;
    usleep(10000);
  }
  return false;
}

// A step that stops where nothing could continue it is ended, with what it
// started in its group, as stopped by that signal; the steps after it still
// go through a spawner, so that their peak is their own and not ours.
TEST(SystemShell, AStepThatStopsWithoutATerminalIsEndedAndTheNextStepsGoOn) {
  ScopedTempDir dir;
  NoTerminal noTerminal;
  std::string ballast(64 << 20, 'x');
  ASSERT_EQ(ballast.back(), 'x');
  struct Case {
    const char* line;
    int signal;
  } cases[] = {
      {"kill -STOP $$", SIGSTOP},
      {"kill -TSTP $$", SIGTSTP},
      {"sleep 1000 & echo $! >child.pid; kill -STOP $$", SIGSTOP},
  };
  for (bool throughSpawner : {true, false}) {
    SystemShell shell(throughSpawner ? "" : dir.path() + "/no-such-spawner");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.line) + (throughSpawner ? ", through the spawner" : ", directly"));
      unlink("child.pid");
      StepOutcome o = shell.run(c.line, true);
      EXPECT_TRUE(o.stopped);
      EXPECT_EQ(o.signal, c.signal);
      EXPECT_EQ(shell.lastRunUsedSpawner(), throughSpawner);
      if (fileExists("child.pid")) {
        EXPECT_TRUE(endsSoon(std::atoi(readFile("child.pid").c_str()))) << "the step's child still runs";
      }
      StepOutcome next = shell.run("true", true);
      EXPECT_EQ(next.exitStatus, 0);
      EXPECT_FALSE(next.stopped);
      EXPECT_EQ(shell.lastRunUsedSpawner(), throughSpawner);
      if (throughSpawner) {
        EXPECT_LT(next.maxRssBytes, 16LL * 1024 * 1024);
      }
    }
  }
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
        beginSweep();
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
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(fileExists("cleaned"));
}

// The second Ctrl-C ends the program at once; a step that ignores Ctrl-C
// goes with it instead of running on in the background.
TEST(InterruptHandling, TheSecondCtrlCAlsoEndsAStepThatIgnoresIt) {
  ScopedTempDir dir;
  int status = inChild(
      [] {
        installInterruptHandling();
        beginSweep();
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
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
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
        beginSweep();
        SystemShell shell;
        StepOutcome o = shell.run("kill -INT $$", true);
        if (!o.interrupted || !interruptRequested()) _exit(1);
        // A step started after that is stopped by it at once.
        o = shell.run("exec sleep 30", true);
        if (!o.interrupted || o.signal != SIGINT) _exit(2);
        // A second one ends the program.
        raise(SIGINT);
        _exit(3);
      },
      [](pid_t) {});
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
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
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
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
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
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
