#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace torvane {

namespace {

volatile sig_atomic_t handlingInstalled = 0;
volatile sig_atomic_t sweepMode = 0;
volatile sig_atomic_t interruptFlag = 0;
volatile sig_atomic_t interruptCount = 0;  // Ctrl-C seen by the handler
volatile sig_atomic_t runningGroup = 0;    // process group of the running step, else 0
volatile sig_atomic_t interruptExitStatus = 130;
void (*volatile emergencyCleanup)() = nullptr;

[[noreturn]] void endAtOnce(int status) {
  if (auto cleanup = emergencyCleanup) cleanup();
  terminal::restore();
  _exit(status);
}

void stopRunningStep(int sig) {
  pid_t group = runningGroup;
  if (group > 0) kill(-group, sig);
}

void onInterrupt(int) {
  int savedErrno = errno;
  interruptCount = interruptCount + 1;
  stopRunningStep(SIGINT);
  if (!sweepMode || interruptFlag) {
    // A step that ignores Ctrl-C must not outlive the program that ran it.
    stopRunningStep(SIGKILL);
    endAtOnce(sweepMode ? 130 : interruptExitStatus);
  }
  interruptFlag = 1;
  errno = savedErrno;
}

void onTermination(int sig) {
  // A step in a process group of its own would outlive the program.
  stopRunningStep(sig);
  endAtOnce(128 + sig);
}

}  // namespace

void installInterruptHandling() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTTOU}) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onTermination;
  for (int s : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
  // A console whose reader went away gives EPIPE on writing instead of
  // killing the program without a word.
  signal(SIGPIPE, SIG_IGN);
  handlingInstalled = 1;
}

void setSweepInterruptMode(bool inSweep) { sweepMode = inSweep ? 1 : 0; }

bool interruptRequested() { return interruptFlag != 0; }

void setInterruptExitStatus(int status) { interruptExitStatus = status; }

void setEmergencyCleanup(void (*cleanup)()) { emergencyCleanup = cleanup; }

std::thread threadWithoutSignals(std::function<void()> body) {
  // The new thread starts with the mask of the one that makes it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

void setRunningStepGroup(pid_t group) { runningGroup = group; }

int interruptsSeen() { return interruptCount; }

void noteStepInterrupted() {
  if (handlingInstalled && (!sweepMode || interruptFlag)) endAtOnce(130);
  interruptFlag = 1;
}

}  // namespace torvane
