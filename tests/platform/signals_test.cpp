#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace torvane {
namespace {

using testing::fileExists;
using testing::ScopedTempDir;

void touch(const char* name) { close(open(name, O_WRONLY | O_CREAT, 0644)); }

// How body, run in a child process, ended: its exit status, or 1000 + the
// signal that killed it. The handlers are global.
template <typename Body>
int statusOfChild(Body body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// What an ending signal does in each phase of the run, and whether one had
// ended the sweep or been held already.
TEST(Signals, EachPhaseAndSignalHaveOneResponse) {
  using P = SignalPhase;
  using R = SignalResponse;
  struct Case {
    P phase;
    int signal;
    bool oneHeld;
    R response;
  } cases[] = {
      {P::atOnce, SIGINT, false, R::endAtOnce},
      {P::atOnce, SIGTERM, false, R::endAtOnce},
      {P::sweep, SIGINT, false, R::endSweep},
      {P::sweep, SIGHUP, false, R::endSweep},
      {P::sweep, SIGINT, true, R::endAtOnce},  // the second
      {P::held, SIGTERM, false, R::hold},
      {P::held, SIGINT, false, R::hold},
      {P::held, SIGINT, true, R::endAtOnce},
      {P::closing, SIGINT, false, R::endFinalWait},  // the final wait's Ctrl-C
      {P::closing, SIGTERM, false, R::hold},
      {P::closing, SIGINT, true, R::endAtOnce},
      {P::finalWait, SIGINT, false, R::endFinalWait},
      {P::finalWait, SIGINT, true, R::endFinalWait},
      {P::finalWait, SIGTERM, false, R::endAtOnce},
      {P::finalWait, SIGHUP, false, R::endAtOnce},
  };
  for (const Case& c : cases)
    EXPECT_EQ(responseTo(c.phase, c.signal, c.oneHeld), c.response)
        << "phase " << static_cast<int>(c.phase) << ", signal " << c.signal << ", held "
        << c.oneHeld;
}

// From the end of the sweep on, the first signal is held and a second ends
// the program at once, removing the cleanup files (a picture's temporary
// file among them) but none that was dropped from the list.
TEST(Signals, AfterTheSweepTheFirstIsHeldAndASecondEndsAtOnceRemovingTheCleanupFiles) {
  ScopedTempDir dir;
  const int status = statusOfChild([] {
    installInterruptHandling();
    for (const char* name : {"TORVANE.LST", ".graph1.bmp.tmp", "kept.txt"}) {
      touch(name);
      addCleanupFile(name);
    }
    dropCleanupFile("kept.txt");
    beginSweep();
    beginHeldSpan();
    raise(SIGTERM);
    if (!interruptRequested()) _exit(1);
    touch("held");
    raise(SIGINT);
    _exit(2);
  });
  EXPECT_EQ(status, 1000 + SIGINT);
  EXPECT_TRUE(fileExists("held"));
  EXPECT_FALSE(fileExists("TORVANE.LST"));
  EXPECT_FALSE(fileExists(".graph1.bmp.tmp"));
  EXPECT_TRUE(fileExists("kept.txt"));
}

// The span ends with the final wait: the held signal is handed over, and
// without one a Ctrl-C then ends the wait and the others the program.
TEST(Signals, TheFinalWaitTakesOverFromTheHeldSpan) {
  struct Case {
    const char* name;
    int held;  // 0: none
    int inWait;
    int status;
  } cases[] = {
      {"held SIGHUP", SIGHUP, 0, 10 + SIGHUP},
      {"Ctrl-C in the wait", 0, SIGINT, 3},
      {"SIGTERM in the wait", 0, SIGTERM, 1000 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = statusOfChild([&c] {
      installInterruptHandling();
      beginSweep();
      beginHeldSpan();
      if (c.held) raise(c.held);
      const int handedOver = beginFinalWait();
      if (handedOver) _exit(10 + handedOver);
      raise(c.inWait);
      _exit(finalWaitInterrupted() ? 3 : 4);
    });
    EXPECT_EQ(status, c.status);
  }
}

// While the closing message is shown, a Ctrl-C is the final wait's (it ends
// the wait before it begins); SIGTERM and SIGHUP are still held, and after a
// held one any signal ends the program at once.
TEST(Signals, WhileTheClosingMessageIsShownACtrlCIsTheFinalWaits) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // the first before the message when `beforeMessage`
    bool beforeMessage;
    int status;
  } cases[] = {
      {"Ctrl-C", {SIGINT}, false, 3},
      {"SIGTERM", {SIGTERM}, false, 10 + SIGTERM},
      {"SIGTERM, then Ctrl-C", {SIGTERM, SIGINT}, false, 1000 + SIGINT},
      {"SIGHUP during the save, then Ctrl-C", {SIGHUP, SIGINT}, true, 1000 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = statusOfChild([&c] {
      installInterruptHandling();
      beginSweep();
      beginHeldSpan();
      size_t next = 0;
      if (c.beforeMessage) raise(c.signals[next++]);
      beginClosingMessage();
      while (next < c.signals.size()) raise(c.signals[next++]);
      const int handedOver = beginFinalWait();
      if (handedOver) _exit(10 + handedOver);
      _exit(finalWaitInterrupted() ? 3 : 4);
    });
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace
}  // namespace torvane
