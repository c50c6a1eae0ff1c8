/*
 * Checks the terminal's mode, the keyboard and the sharing of the terminal with steps. Tests that
 * need a terminal fork a child onto a pseudo-terminal of its own, while the parent plays the user:
 * it types on the master side, reads the child's report from a pipe and looks at the mode through
 * the slave side. Typing waits for a ready byte or a file from the child. The last three tests
 * swap the test process's own standard input instead.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;

// A process whose standard input and controlling terminal is a fresh
// pseudo-terminal. The child reports through a pipe; the parent holds the
// master side (to type) and the slave side (to look at the terminal's mode).
struct TerminalChild {
  int master = -1;
  int slave = -1;
  int report = -1;  // parent's end of the child's report pipe
  pid_t pid = -1;

  // The body runs only in the child, which then leaves by _exit() so that it does not go on into
  // the test program's own code and exit handlers.
  explicit TerminalChild(const std::function<void(int report)>& body) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    int fds[2];
    // Close-on-exec keeps programs started by the child from holding the write end, which would
    // delay the end of file that readAll() waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    pid = fork();
    if (pid == 0) {
      close(master);
      close(fds[0]);
      // A terminal can become the controlling one only for a session leader that has none yet, so
      // setsid() must come before TIOCSCTTY.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      close(slave);
      body(fds[1]);
      _exit(0);
    }
    // With this copy open the parent would never see end of file on the pipe.
    close(fds[1]);
    report = fds[0];
  }
  ~TerminalChild() {
    close(master);
    close(slave);
    close(report);
  }
  void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size()); }
  // Gives 0 at end of file or on an error, so a child that died early fails the comparison instead
  // of hanging the test.
  char readByte() {
    char c = 0;
    return read(report, &c, 1) == 1 ? c : 0;
  }
  std::string readAll() {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(report, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

void say(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

// Key mode means no line editing and no echo, while ISIG stays on so that Ctrl-C still raises a
// signal, and OPOST so that output newlines are still translated.
bool inKeyMode(int fd) {
  struct termios t;
  tcgetattr(fd, &t);
  return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST);
}

TEST(TerminalKeyboard, OnePollTakesOneKeyAndTheRestWaits) {
  TerminalChild child([](int report) {
    terminal::enterKeyMode();
    TerminalKeyboard keyboard;
    say(report, inKeyMode(STDIN_FILENO) ? "K" : "-");
    int waiting = 0;
    // Waits up to about 5 seconds for all five bytes (a, the three of ESC [ A, b) to be queued;
    // FIONREAD counts them without taking any.
    for (int i = 0; i < 500 && waiting < 5; ++i) {
      ioctl(STDIN_FILENO, FIONREAD, &waiting);
      usleep(10000);
    }
    std::string out = keyboard.present() ? "present" : "absent";
    for (int i = 0; i < 4; ++i) {
      auto key = keyboard.poll();
      out += "|" + (key ? *key : std::string("none"));
    }
    say(report, out);
  });
  EXPECT_EQ(child.readByte(), 'K');
  child.type("a\x1b[Ab");
  EXPECT_EQ(child.readAll(), "present|a|\x1b[A|b|none");
  child.wait();
}

TEST(TerminalKeyboard, EscapeSequencesAndCharactersAreOneKeyEach) {
  TerminalChild child([](int report) {
    terminal::enterKeyMode();
    TerminalKeyboard keyboard;
    say(report, "R");
    int waiting = 0;
    // The five keys make 5 + 3 + 4 + 2 + 2 = 16 bytes; polling starts once they are all queued, so
    // that no sequence is met half arrived.
    for (int i = 0; i < 500 && waiting < 16; ++i) {
      ioctl(STDIN_FILENO, FIONREAD, &waiting);
      usleep(10000);
    }
    std::string out;
    while (auto key = keyboard.poll()) out += *key + "|";
    say(report, out);
  });
  EXPECT_EQ(child.readByte(), 'R');
  // F5 (ESC [ 1 5 ~), F1 of xterm (ESC O P), F1 of the Linux console
  // (ESC [ [ A), Alt+x (ESC x), and a character of two bytes.
  child.type("\x1b[15~\x1bOP\x1b[[A\x1bx\xc3\xa9");
  EXPECT_EQ(child.readAll(), "\x1b[15~|\x1bOP|\x1b[[A|\x1bx|\xc3\xa9|");
  child.wait();
}

TEST(Terminal, ModeIsGivenBackOnEveryWayOut) {
  struct Case {
    const char* name;
    void (*end)();
  } cases[] = {
      {"normal end", [] { std::exit(0); }},
      {"termination", [] { installInterruptHandling(); raise(SIGTERM); }},
      {"Ctrl-C outside the sweep", [] { installInterruptHandling(); raise(SIGINT); }},
      {"hang-up", [] { installInterruptHandling(); raise(SIGHUP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto end = c.end;
    TerminalChild child([end](int report) {
      terminal::enterKeyMode();
      say(report, inKeyMode(STDIN_FILENO) ? "K" : "-");
      // The normal end calls std::exit(), which runs the exit handlers that the _exit() after the
      // body would skip; the other cases raise a signal.
      end();
    });
    struct termios before;
    tcgetattr(child.slave, &before);
    ASSERT_TRUE(before.c_lflag & ICANON);
    EXPECT_EQ(child.readByte(), 'K');
    child.wait();
    struct termios after;
    // The settings belong to the terminal, not to the process, so they can still be read here
    // after the child is gone.
    tcgetattr(child.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

TEST(Terminal, AStepOwnsTheTerminalWhileItRunsAndCannotKeepItsModeChanged) {
  ScopedTempDir dir;
  // Started by the spawner, and directly.
  for (const std::string spawner : {"", "no-such-spawner"}) {
    SCOPED_TRACE(spawner.empty() ? "spawner" : "direct");
    unlink("groups");
    TerminalChild child([&spawner](int report) {
      terminal::enterKeyMode();
      SystemShell shell(spawner);  // "": the one beside the program
      // Fields 5 and 8 of /proc/self/stat are the process group and the terminal's foreground
      // group; stty then changes the mode on purpose, and the report tells whether key mode is
      // back after the step.
      StepOutcome o = shell.run("cut -d' ' -f5,8 /proc/self/stat > groups; stty raw < /dev/tty", true);
      bool ours = tcgetpgrp(STDIN_FILENO) == getpgrp();
      say(report, std::string(o.exitStatus == 0 ? "ran" : "failed") + (ours ? " ours" : " theirs") +
                      (inKeyMode(STDIN_FILENO) ? " keys" : " changed") +
                      (shell.lastRunUsedSpawner() ? " spawner" : " direct"));
    });
    EXPECT_EQ(child.readAll(), spawner.empty() ? "ran ours keys spawner" : "ran ours keys direct");
    child.wait();
    // cut's process group and the terminal's foreground group are one.
    std::string groups = readFile("groups");
    auto blank = groups.find(' ');
    ASSERT_NE(blank, std::string::npos) << groups;
    EXPECT_EQ(groups.substr(0, blank) + "\n", groups.substr(blank + 1));
  }
}

TEST(Terminal, CtrlCTypedDuringAStepStopsItAndIsRemembered) {
  ScopedTempDir dir;
  TerminalChild child([](int report) {
    installInterruptHandling();
    // Within the sweep a Ctrl-C stops the step and is noted; without this call it would end the
    // child before it could report.
    beginSweep();
    terminal::enterKeyMode();
    SystemShell shell;
    StepOutcome o = shell.run("touch started; exec sleep 30", true);
    say(report, std::string(o.signal == SIGINT ? "SIGINT" : "other") +
                    (o.interrupted ? " interrupted" : "") +
                    (interruptRequested() ? " requested" : ""));
  });
  for (int i = 0; i < 3000 && !fileExists("started"); ++i) usleep(10000);
  ASSERT_TRUE(fileExists("started"));
  // Byte 3 is the terminal's default interrupt character: the driver turns it into SIGINT for the
  // foreground group.
  child.type("\x03");
  EXPECT_EQ(child.readAll(), "SIGINT interrupted requested");
  child.wait();
}

// Points standard input at another file for a while.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(TerminalKeyboard, WithoutATerminalThereIsNoKeyboardButTheWindow) {
  int devNull = open("/dev/null", O_RDONLY);
  StdinFrom input(devNull);
  close(devNull);
  TerminalKeyboard keyboard;
  EXPECT_FALSE(keyboard.present());
  EXPECT_FALSE(keyboard.poll());
  waitForKey(keyboard, &finalWaitInterrupted);  // returns at once

  keyboard.pushWindowKey("w");
  EXPECT_EQ(keyboard.poll(), "w");
  EXPECT_FALSE(keyboard.poll());
  keyboard.setWindowOpen(true);
  EXPECT_TRUE(keyboard.present());
  keyboard.pushWindowKey("q");
  // Takes the waiting q and returns, which is why the next poll finds nothing.
  waitForKey(keyboard, &finalWaitInterrupted);
  EXPECT_FALSE(keyboard.poll());
}

TEST(TerminalKeyboard, ClosingTheWindowIsEscToldApartFromEscPressed) {
  int devNull = open("/dev/null", O_RDONLY);
  StdinFrom input(devNull);
  close(devNull);
  TerminalKeyboard keyboard;
  keyboard.pushWindowKey("\x1b");
  keyboard.pushWindowKey("");  // no key: nothing comes of it
  keyboard.pushWindowClose();
  EXPECT_EQ(keyboard.poll(), "\x1b");
  EXPECT_FALSE(keyboard.lastKeyClosedWindow());
  EXPECT_EQ(keyboard.poll(), "\x1b");
  EXPECT_TRUE(keyboard.lastKeyClosedWindow());
  // Of the three pushes only two gave a key; the poll that finds none also clears the flag.
  EXPECT_FALSE(keyboard.poll());
  EXPECT_FALSE(keyboard.lastKeyClosedWindow());
}

TEST(TerminalKeyboard, APipeIsNeverRead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  {
    StdinFrom input(fds[0]);
    TerminalKeyboard keyboard;
    EXPECT_FALSE(keyboard.present());
    EXPECT_FALSE(keyboard.poll());
  }
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace torvane
