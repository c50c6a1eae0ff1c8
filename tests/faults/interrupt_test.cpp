// Every way out is clean. Commands that never end, and commands that leave
// something running behind them: Ctrl-C, SIGTERM and SIGHUP however they
// come, and wherever the run is, must stop the step, save the chart when the
// sweep was running, and clean up; a background child that keeps the terminal
// or the program's output open must not keep the program waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_harness.h"
#include "platform/console.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "support/fakes.h"
#include "support/run_program.h"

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

// A pipe for the program's standard output that holds one page, so that the
// test can make the program wait in a write at a point it chooses.
struct SmallPipe {
  int read = -1, write = -1;
  SmallPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read = fds[0];
    write = fds[1];
    fcntl(write, F_SETPIPE_SZ, 4096);
  }
  ~SmallPipe() {
    closeWrite();
    if (read >= 0) close(read);
  }
  // Fills what room is left: the program's next write waits.
  void fill() {
    int waiting = 0;
    ioctl(read, FIONREAD, &waiting);
    const std::string filler(static_cast<size_t>(4096 - waiting), '.');
    (void)!::write(write, filler.data(), filler.size());
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  // All that comes until the program closes its end, or `seconds` pass.
  std::string drain(double seconds = 30) {
    closeWrite();
    std::string text;
    const double deadline = monotonicSeconds() + seconds;
    while (monotonicSeconds() < deadline) {
      struct pollfd p{read, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
};

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(quickTorvanePath().c_str(), X_OK) != 0)
      GTEST_SKIP() << quickTorvanePath() << " is not built";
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
    EXPECT_EQ(run.status, 1000 + SIGINT) << run.out << run.err;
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
    EXPECT_EQ(run.status, 1000 + SIGINT) << run.out << run.err;
    if (terminal) {
      EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    }
    ASSERT_GT(step, 0);
    EXPECT_TRUE(groupGone(step)) << "the step outlived the program";
    // Ended at once, the work files removed.
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"step.pid"}), "");
  }
}

// SIGTERM and SIGHUP end the sweep as Ctrl-C does, and so does a SIGINT sent
// to the program itself: the step gets the signal, and SIGKILL 2 seconds
// later when it has not ended; the chart is saved, the closing message and
// the failure list are shown, the work files removed, and the program ends
// by that signal.
TEST_F(Interrupt, TerminationHangUpAndCtrlCSentToTheProgramEndTheSweep) {
  struct Case {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("run/step.pid");
    unlink("run/caught");
    // The step takes note of the signal and goes on.
    writeFile("run/step.sh",
              "trap 'echo caught >>caught' INT TERM HUP\n"
              "echo $$ >step.pid\n"
              "while :; do sleep 0.1; done\n");
    writeConfig("run/t.cfg", configLines({}, {"false", "exec sh step.sh"}));
    const DirectoryRecord before = recordDirectory("run");
    pid_t step = -1, group = -1;
    double sent = 0;
    TerminalRunOptions options;
    options.timeoutSeconds = 60;
    options.during = [&](const TerminalControl& t) {
      step = pidIn("run/step.pid");
      group = getpgid(step);
      leftRunning.push_back(group);
      kill(t.pid, c.signal);
      sent = monotonicSeconds();
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    const double took = monotonicSeconds() - sent;
    ASSERT_FALSE(run.timedOut) << "the step was not killed: " << run.out;
    EXPECT_EQ(run.status, 1000 + c.signal) << run.out << run.err;
    EXPECT_NE(run.out.find("Look at graph1.bmp. There must be something..."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"false\" at block size 16K: exit status 1"), std::string::npos)
        << run.out;
    EXPECT_EQ(readFile("run/caught"), "caught\n");
    EXPECT_GE(took, 2.0) << "killed before its 2 seconds";
    EXPECT_LT(took, 15.0);
    ASSERT_GT(group, 0);
    EXPECT_TRUE(groupGone(group)) << "the step outlived the program";
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    EXPECT_TRUE(Picture("run/graph1.bmp").valid);
    const std::set<std::string> added = {"graph1.bmp", "step.pid", "caught"};
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), added), "");
    unlink("run/graph1.bmp");
  }
}

// The terminal is given back with its foreground process group: the script
// that ran the program reads from it next, which it could not do if the
// terminal stayed with the dead step's group. The script catches the signals
// (one it ignored, the program would inherit ignored) and reports the
// program's death by SIGTERM as 143.
TEST_F(Interrupt, ASignalMidStepGivesTheTerminalBackToTheCallingScript) {
  struct Case {
    const char* name;
    const char* step;
    int signals;
  } cases[] = {
      {"SIGTERM ends the sweep", "echo $$ >step.pid && exec sleep 1000", 1},
      {"a second SIGTERM ends the program at once",
       "trap '' TERM && echo $$ >step.pid && exec sleep 1000", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"run/step.pid", "run/status", "run/answer", "run/graph1.bmp"})
      unlink(name);
    writeConfig("run/t.cfg", configLines({}, {c.step}));
    pid_t step = -1;
    TerminalRunOptions options;
    options.timeoutSeconds = 30;
    options.answerFinalWait = false;
    options.viaShell =
        "trap : INT TERM HUP; \"$1\" \"$2\"; echo $? >status; IFS= read -r answer </dev/tty; "
        "echo \"$answer\" >answer";
    options.during = [&](const TerminalControl& t) {
      step = pidIn("run/step.pid");
      leftRunning.push_back(getpgid(step));
      const pid_t program = childOf(t.pid);
      for (int i = 0; i < c.signals; ++i) {
        if (i > 0) usleep(300000);
        kill(program, SIGTERM);
      }
      if (waitForFile("run/status", 20)) t.type("ok\n");
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut) << "the script could not read its terminal";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("run/status"), "143\n");
    EXPECT_EQ(readFile("run/answer"), "ok\n");
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    ASSERT_GT(step, 0);
    EXPECT_TRUE(processGone(step));
  }
}

// From the end of the sweep to the closing message a signal is held: the
// picture is saved and named, the failure list shown, and the program ends
// without the final wait. A second one there ends it at once, the work files
// removed. The program is held in that span by a standard output that takes
// nothing more until the test has sent its signals.
TEST_F(Interrupt, ASignalWhileThePictureIsSavedIsHeldAndASecondEndsAtOnce) {
  struct Case {
    const char* name;
    std::vector<int> signals;
    int status;
    bool closingMessage;
  } cases[] = {
      {"SIGTERM", {SIGTERM}, 1000 + SIGTERM, true},
      {"SIGTERM, then SIGHUP", {SIGTERM, SIGHUP}, 1000 + SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("run/started");
    Head oneBlock;
    oneBlock.maxSize = "16";
    writeConfig("run/t.cfg", configLines(oneBlock, {"touch started && sleep 1", "false"}));
    const DirectoryRecord before = recordDirectory("run");
    SmallPipe out;
    std::string shown;
    TerminalRunOptions options;
    options.timeoutSeconds = 60;
    options.answerFinalWait = false;
    options.standardOutput = out.write;
    options.during = [&](const TerminalControl& t) {
      ASSERT_TRUE(waitForFile("run/started"));
      out.fill();  // the sweep's step sleeps a second meanwhile
      ASSERT_TRUE(waitForFile("run/graph1.bmp"));
      usleep(300000);  // the program waits to print the closing message
      for (int s : c.signals) {
        kill(t.pid, s);
        usleep(100000);
      }
      shown = out.drain();
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut) << shown;
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    EXPECT_EQ(shown.find("Look at graph1.bmp. There must be something...") != std::string::npos,
              c.closingMessage)
        << shown;
    EXPECT_EQ(shown.find("\"false\" at block size 16K: exit status 1") != std::string::npos,
              c.closingMessage)
        << shown;
    EXPECT_TRUE(Picture("run/graph1.bmp").valid);
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"graph1.bmp", "started"}), "");
    unlink("run/graph1.bmp");
  }
}

// Before the sweep a signal ends the program at once, and by that signal,
// the work files that exist removed, but never a TORVANE.INP that is the
// single test file. The program is held before the sweep, with its work files
// made, by a standard output that takes no more than a page: the listing of
// a long command line fills it.
TEST_F(Interrupt, BeforeTheSweepASignalEndsTheProgramAtOnce) {
  struct Case {
    const char* name;
    int signal;
    const char* testSpecification;
  } cases[] = {
      {"Ctrl-C, a mask joined into TORVANE.INP", SIGINT, "*.bin"},
      {"SIGTERM, the user's TORVANE.INP as the single test file", SIGTERM, "TORVANE.INP"},
      {"SIGHUP, a single test file", SIGHUP, "in.bin"},
  };
  writeFile("run/other.bin", std::string(4096, 'y'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool usersInput = c.testSpecification == std::string("TORVANE.INP");
    if (usersInput) writeFile("run/TORVANE.INP", std::string(8192, 'z'));
    Head head;
    head.testSpecification = c.testSpecification;
    writeConfig("run/t.cfg", configLines(head, {": " + std::string(6000, 'x')}));
    const DirectoryRecord before = recordDirectory("run");
    SmallPipe out;
    TerminalRunOptions options;
    options.timeoutSeconds = 60;
    options.answerFinalWait = false;
    options.standardOutput = out.write;
    options.during = [&](const TerminalControl& t) {
      ASSERT_TRUE(waitForFile("run/TORVANE.LST"));
      usleep(300000);  // the listing waits for room
      kill(t.pid, c.signal);
      out.drain();
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1000 + c.signal) << run.err;
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {}), "");
    unlink("run/TORVANE.INP");
  }
}

// In the final wait a Ctrl-C ends the wait, and the program ends with the
// status the sweep earned; SIGTERM and SIGHUP end it at once.
TEST_F(Interrupt, InTheFinalWaitCtrlCEndsTheWaitAndTheOthersEndTheProgram) {
  struct Case {
    const char* name;
    int signal;
    int status;
  } cases[] = {
      {"Ctrl-C", SIGINT, 0}, {"SIGTERM", SIGTERM, 1000 + SIGTERM}, {"SIGHUP", SIGHUP, 1000 + SIGHUP}};
  Head oneBlock;
  oneBlock.maxSize = "16";
  writeConfig("run/t.cfg", configLines(oneBlock, {"cat TORVANE.TST >TORVANE.OUT"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectoryRecord before = recordDirectory("run");
    TerminalRunOptions options;
    options.timeoutSeconds = 60;
    options.outputOnTerminal = true;  // where the closing message can be seen
    options.atFinalWait = [&](const TerminalControl& t) { kill(t.pid, c.signal); };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find("Look at graph1.bmp. There must be something..."), std::string::npos)
        << run.out;
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"graph1.bmp"}), "");
    unlink("run/graph1.bmp");
  }
}

// Ctrl-\ typed while a step holds the terminal ends the program at once, as
// at any other time: by SIGQUIT, without a core (the limit for one is lifted
// for the run), the step gone with it, nothing saved, the work files removed.
// A step that sends SIGQUIT to its own process group typed no Ctrl-\: it is a
// failing step, and the sweep goes on. The steps dump no core of their own.
TEST_F(Interrupt, CtrlBackslashDuringAStepEndsTheProgramAtOnce) {
  struct Case {
    const char* name;
    const char* step;
    bool typed;
    int status;
  } cases[] = {
      {"Ctrl-\\ typed", "exec sleep 1000", true, 1000 + SIGQUIT},
      {"SIGQUIT from the step to its group", "kill -QUIT 0", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("run/step.pid");
    writeFile("run/step.sh", std::string("test -e step.pid && exit 0\nulimit -c 0\necho $$ >step.pid\n") +
                                 c.step + "\n");
    writeConfig("run/t.cfg", configLines({}, {"exec sh step.sh"}));
    const DirectoryRecord before = recordDirectory("run");
    pid_t step = -1, group = -1;
    TerminalRunOptions options;
    options.timeoutSeconds = 60;
    options.viaShell = "ulimit -c unlimited 2>/dev/null; exec \"$1\" \"$2\"";
    options.during = [&](const TerminalControl& t) {
      step = pidIn("run/step.pid");
      group = step > 0 ? getpgid(step) : -1;
      leftRunning.push_back(group);
      if (c.typed) t.type("\x1c");
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_FALSE(run.coreDumped);
    EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
    if (c.typed) {
      ASSERT_GT(group, 0);
      EXPECT_TRUE(groupGone(group)) << "the step outlived the program";
      EXPECT_EQ(run.out.find("There must be something..."), std::string::npos) << run.out;
      EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"step.pid"}), "");
    } else {
      EXPECT_NE(run.out.find("at block size 16K: killed by signal 3"), std::string::npos) << run.out;
      EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"graph1.bmp", "step.pid"}), "");
      unlink("run/graph1.bmp");
    }
  }
}

// A signal that the program inherited as ignored stays ignored, by it and by
// its steps, as a shell passes it on: SIGHUP under nohup, SIGINT and SIGQUIT
// in an & job of a shell without job control. Sent to the program and to the
// running step's group, it ends nothing: the sweep runs to the end of its
// range and the step's run is measured.
TEST_F(Interrupt, ASignalInheritedAsIgnoredStaysIgnored) {
  struct Case {
    const char* name;
    const char* shell;  // $1 the program, $2 the configuration
    int signal;
  } cases[] = {
      {"SIGHUP under nohup", "exec nohup \"$1\" \"$2\"", SIGHUP},
      {"SIGINT in an & job", "\"$1\" \"$2\" & wait $!", SIGINT},
      {"SIGQUIT in an & job", "\"$1\" \"$2\" & wait $!", SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("run/step.pid");
    writeConfig("run/t.cfg",
                configLines({}, {"test -e step.pid || (echo $$ >step.pid && sleep 1)"}));
    const DirectoryRecord before = recordDirectory("run");
    TerminalRunOptions options;
    options.timeoutSeconds = 60;
    options.viaShell = c.shell;
    options.during = [&](const TerminalControl& t) {
      const pid_t step = pidIn("run/step.pid");
      const pid_t group = step > 0 ? getpgid(step) : -1;
      const pid_t program = std::string(c.shell).find('&') == std::string::npos ? t.pid : childOf(t.pid);
      ASSERT_GT(group, 0);
      ASSERT_GT(program, 0);
      leftRunning.push_back(group);
      kill(program, c.signal);
      kill(-group, c.signal);
    };
    const TerminalRun run = runOnTerminal("run", "t.cfg", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Look at graph1.bmp. There must be something..."), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), {"graph1.bmp", "step.pid"}), "");
    unlink("run/graph1.bmp");
  }
}

// After a kill -9 of the program its running step ends too: the step starter
// sees its request pipe close and kills the step's processes. Without a
// terminal, whose hang-up would end the step anyway.
TEST_F(Interrupt, AStepDoesNotOutliveAKillOfTheProgram) {
  writeConfig("run/t.cfg", configLines({}, {"echo $$ >step.pid && sleep 1000"}));
  pid_t group = -1;
  TerminalRunOptions options;
  options.terminal = false;
  options.during = [&](const TerminalControl& t) {
    const pid_t step = pidIn("run/step.pid");
    group = step > 0 ? getpgid(step) : -1;
    leftRunning.push_back(group);
    kill(t.pid, SIGKILL);
  };
  const TerminalRun run = runOnTerminal("run", "t.cfg", options);
  EXPECT_EQ(run.status, 1000 + SIGKILL);
  ASSERT_GT(group, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = groupGone(group);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the step outlived the program";
}

// A Ctrl-C typed at any moment of a sweep of short steps ends it: none is
// lost as a step ends, before the terminal is the program's again. One
// Ctrl-C on a fresh terminal per sweep, with the program's shell, spawner and
// signal handling; many sweeps, since the moment is short.
TEST(CtrlC, IsNeverLostBetweenShortSteps) {
  ScopedTempDir dir;
  constexpr int kSweeps = 100;
  std::mt19937 random(15);
  int lost = 0;
  for (int i = 0; i < kSweeps; ++i) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(master);
      close(report[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      close(slave);
      installInterruptHandling();
      terminal::enterKeyMode();
      beginSweep();
      SystemShell shell;
      shell.run("true", true);
      (void)!write(report[1], "R", 1);
      const double deadline = monotonicSeconds() + 10;
      while (!interruptRequested() && monotonicSeconds() < deadline) shell.run("true", true);
      (void)!write(report[1], interruptRequested() ? "I" : "L", 1);
      _exit(0);
    }
    close(report[1]);
    char c = 0;
    ASSERT_EQ(read(report[0], &c, 1), 1);
    usleep(5000 + random() % 40000);
    ASSERT_EQ(write(master, "\x03", 1), 1);
    if (read(report[0], &c, 1) != 1 || c != 'I') ++lost;
    waitpid(pid, nullptr, 0);
    close(report[0]);
    close(master);
    close(slave);
  }
  EXPECT_EQ(lost, 0) << lost << " of " << kSweeps << " Ctrl-C were lost";
}

// The program waits for the shell, not for everything the shell started: a
// child left in the background keeps the terminal, or the program's own
// output, and the program still ends, with its terminal given back.
TEST_F(Interrupt, BackgroundChildHoldingTheTerminalOrTheOutputDoesNotHoldTheProgram) {
  struct Case {
    const char* holds;
    const char* step;
  } cases[] = {
      // The subshell opens what the child holds before it starts it, and the
      // step ends after the subshell: the child holds it before the program
      // can end, however late the child is scheduled.
      {"the terminal", "(sleep 1000 & echo $! >bg.pid) </dev/tty >/dev/tty 2>&1"},
      {"the program's standard output and error",
       "(sleep 1000 & echo $! >bg.pid) >>/proc/$PPID/fd/1 2>>/proc/$PPID/fd/2"},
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
