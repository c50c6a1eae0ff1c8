#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace torvane {

namespace {

// A step that outlives by this long a signal passed on to it gets SIGKILL.
constexpr unsigned kStepGraceSeconds = 2;

// Tells a Ctrl-C that reached the running step's group (see spawn_main.cpp).
// Its default is to be ignored, so that one sent where nothing listens
// harms nothing.
constexpr int kGroupInterruptNote = SIGURG;

// The handlers' state: written by the handlers and, with the signals held,
// by the main thread.
volatile sig_atomic_t handlingInstalled = 0;
uint64_t ignoredOnEntry = 0;                 // the ending signals inherited as ignored
volatile sig_atomic_t phase = static_cast<int>(SignalPhase::atOnce);
volatile sig_atomic_t endingSignal = 0;      // what ended the sweep or was held, else 0
volatile sig_atomic_t endingsSeen = 0;       // SIGINT, SIGTERM and SIGHUP the handler saw
volatile sig_atomic_t interruptsSeen = 0;    // of them, SIGINT
volatile sig_atomic_t waitInterrupted = 0;   // a Ctrl-C in the final wait
volatile sig_atomic_t runningGroup = 0;      // process group of the running step, else 0
volatile sig_atomic_t endingsAtStepStart = 0;
volatile sig_atomic_t interruptsAtStepStart = 0;
volatile sig_atomic_t passedAtStepStart = 0;  // what had ended the sweep as the step began
volatile sig_atomic_t groupInterrupted = 0;   // a Ctrl-C reached the running step's group
volatile sig_atomic_t killAfterGrace = 0;    // the group that gets SIGKILL when the alarm rings
volatile sig_atomic_t continuesSeen = 0;     // SIGCONT
void (*volatile emergencyCleanup)() = nullptr;

// The cleanup files, in fixed room: the handlers read them.
constexpr int kCleanupSlots = 16;
constexpr size_t kCleanupNameBytes = 4096;  // a path: an export's temporary file is in its folder
char cleanupNames[kCleanupSlots][kCleanupNameBytes];
volatile sig_atomic_t cleanupUsed[kCleanupSlots];

// Only files and links go: a directory, FIFO, device or socket under a work
// file's name is the user's, and the run never made it.
void unlinkCleanupFiles() {
  for (int i = 0; i < kCleanupSlots; ++i) {
    struct stat entry;
    if (!cleanupUsed[i] || lstat(cleanupNames[i], &entry) != 0) continue;
    if (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)) unlink(cleanupNames[i]);
  }
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, kGroupInterruptNote}) sigaddset(&set, s);
  return set;
}

// Every signal held while the cleanup list changes, so that no handler reads
// a name half written.
struct AllSignalsHeld {
  sigset_t old;
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
  }
  ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

[[noreturn]] void endAtOnce(int sig) {
  const pid_t group = runningGroup;
  if (group > 0) {
    // A step in a process group of its own would outlive the program.
    kill(-group, sig);
    kill(-group, SIGKILL);
    terminal::takeBackFrom(group);
  }
  if (auto cleanup = emergencyCleanup) cleanup();
  unlinkCleanupFiles();
  terminal::restore();
  endBySignal(sig);
}

constexpr uint64_t bitOf(int sig) { return uint64_t{1} << (sig - 1); }

// The handler, unless the signal was inherited as ignored: then it stays so.
void handleUnlessIgnored(int sig, const struct sigaction& handling) {
  struct sigaction inherited{};
  if (sigaction(sig, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
      inherited.sa_handler == SIG_IGN) {
    ignoredOnEntry |= bitOf(sig);
    return;
  }
  sigaction(sig, &handling, nullptr);
}

void passToRunningStep(int sig) {
  const pid_t group = runningGroup;
  if (group <= 0) return;
  kill(-group, sig);
  // Without the handlers the alarm would end the program.
  if (!handlingInstalled) return;
  killAfterGrace = group;
  alarm(kStepGraceSeconds);
}

SignalPhase currentPhase() { return static_cast<SignalPhase>(static_cast<int>(phase)); }

// What an ending signal does where the run is. With the signals held, or in
// their handler.
void actOnEndingSignal(int sig) {
  switch (responseTo(currentPhase(), sig, endingSignal != 0)) {
    case SignalResponse::endAtOnce:
      endAtOnce(sig);
    case SignalResponse::endSweep:
      endingSignal = sig;
      passToRunningStep(sig);
      break;
    case SignalResponse::hold:
      endingSignal = sig;
      break;
    case SignalResponse::endFinalWait:
      waitInterrupted = 1;
      break;
  }
}

void onEndingSignal(int sig) {
  const int savedErrno = errno;
  endingsSeen = endingsSeen + 1;
  if (sig == SIGINT) interruptsSeen = interruptsSeen + 1;
  actOnEndingSignal(sig);
  errno = savedErrno;
}

void onQuit(int sig) { endAtOnce(sig); }

void onGraceOver(int) {
  const int savedErrno = errno;
  const pid_t group = killAfterGrace;
  if (group > 0 && group == runningGroup) kill(-group, SIGKILL);
  errno = savedErrno;
}

// torvane-spawn's word that a Ctrl-C reached the running step's group. One
// that comes once the step has ended is a Ctrl-C between two steps.
void onGroupInterrupt(int) {
  if (runningGroup != 0) {
    groupInterrupted = 1;
  } else if ((currentPhase() == SignalPhase::sweep || currentPhase() == SignalPhase::held) &&
             endingSignal == 0) {
    endingSignal = SIGINT;
  }
}

// A Ctrl-C that only the step's group saw: the same as one the program saw
// itself, the step being over (no group to pass it on to). With the signals
// held.
void typedInterrupt() {
  if (!handlingInstalled) {
    if (endingSignal == 0) endingSignal = SIGINT;
    return;
  }
  actOnEndingSignal(SIGINT);
}

}  // namespace

void installInterruptHandling() {
  struct sigaction sa{};
  sa.sa_mask = handledSignals();
  sigaddset(&sa.sa_mask, SIGTTOU);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onEndingSignal;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) handleUnlessIgnored(s, sa);
  sa.sa_handler = onQuit;
  handleUnlessIgnored(SIGQUIT, sa);
  sa.sa_handler = onGraceOver;
  sigaction(SIGALRM, &sa, nullptr);
  sa.sa_handler = onGroupInterrupt;
  sigaction(kGroupInterruptNote, &sa, nullptr);
  // A console whose reader went away gives EPIPE on writing instead of
  // killing the program without a word.
  signal(SIGPIPE, SIG_IGN);
  // Stops and continues are followed with or without a terminal: a run
  // timed across a stop is run again.
  terminal::followJobControl(&programContinued);
  handlingInstalled = 1;
}

uint64_t inheritedIgnoredSignals() { return ignoredOnEntry; }

void endBySignal(int sig) {
  // The clean-up is done: a core would hold nothing of use.
  if (sig == SIGQUIT) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(sig, &byDefault, nullptr);
  raise(sig);
  // Held in its own handler, it comes now.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);
}

SignalResponse responseTo(SignalPhase where, int sig, bool oneHeld) {
  switch (where) {
    case SignalPhase::sweep:
      return oneHeld ? SignalResponse::endAtOnce : SignalResponse::endSweep;
    case SignalPhase::held:
      return oneHeld ? SignalResponse::endAtOnce : SignalResponse::hold;
    case SignalPhase::closing:
      if (oneHeld) return SignalResponse::endAtOnce;
      return sig == SIGINT ? SignalResponse::endFinalWait : SignalResponse::hold;
    case SignalPhase::finalWait:
      return sig == SIGINT ? SignalResponse::endFinalWait : SignalResponse::endAtOnce;
    case SignalPhase::atOnce:
      break;
  }
  return SignalResponse::endAtOnce;
}

void beginSweep() { phase = static_cast<int>(SignalPhase::sweep); }

void beginHeldSpan() { phase = static_cast<int>(SignalPhase::held); }

bool interruptRequested() { return endingSignal != 0; }

int endingSignalNumber() { return endingSignal; }

void beginClosingMessage() {
  SignalsHeld held;
  if (currentPhase() == SignalPhase::held && endingSignal == 0)
    phase = static_cast<int>(SignalPhase::closing);
}

int beginFinalWait() {
  SignalsHeld held;
  const int sig = endingSignal;
  if (sig == 0) phase = static_cast<int>(SignalPhase::finalWait);
  return sig;
}

bool finalWaitInterrupted() { return waitInterrupted != 0; }

void setEmergencyCleanup(void (*cleanup)()) { emergencyCleanup = cleanup; }

void addCleanupFile(std::string_view name) {
  if (name.empty() || name.size() >= kCleanupNameBytes) return;
  AllSignalsHeld held;
  int free = -1;
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (cleanupUsed[i] && name == cleanupNames[i]) return;
    if (!cleanupUsed[i] && free < 0) free = i;
  }
  if (free < 0) return;
  std::memcpy(cleanupNames[free], name.data(), name.size());
  cleanupNames[free][name.size()] = '\0';
  cleanupUsed[free] = 1;
}

void dropCleanupFile(std::string_view name) {
  AllSignalsHeld held;
  for (int i = 0; i < kCleanupSlots; ++i)
    if (cleanupUsed[i] && name == cleanupNames[i]) cleanupUsed[i] = 0;
}

void removeCleanupFiles() {
  AllSignalsHeld held;
  unlinkCleanupFiles();
}

std::thread threadWithoutSignals(std::function<void()> body) {
  // The new thread starts with the mask of the one that makes it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

SignalsHeld::SignalsHeld() {
  const sigset_t held = handledSignals();
  pthread_sigmask(SIG_BLOCK, &held, &old_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void stepStarted(pid_t group) {
  SignalsHeld held;
  runningGroup = group;
  endingsAtStepStart = endingsSeen;
  interruptsAtStepStart = interruptsSeen;
  groupInterrupted = 0;
  passedAtStepStart = 0;
  // A signal that ended the sweep as the step began: it is stopped too.
  if (currentPhase() == SignalPhase::sweep && endingSignal != 0) {
    passedAtStepStart = endingSignal;
    passToRunningStep(endingSignal);
  }
}

bool stepEnded(bool endedBySigint) {
  SignalsHeld held;
  runningGroup = 0;
  killAfterGrace = 0;
  alarm(0);
  const bool signalled = endingsSeen != endingsAtStepStart || passedAtStepStart != 0;
  // A SIGINT that the program passed on explains the step's end by it.
  const bool passedInterrupt =
      interruptsSeen != interruptsAtStepStart || passedAtStepStart == SIGINT;
  // A Ctrl-C cannot have been typed for a program that ignores it.
  const bool typed = !(ignoredOnEntry & bitOf(SIGINT)) && !passedInterrupt &&
                     (endedBySigint || groupInterrupted != 0);
  groupInterrupted = 0;
  if (typed) typedInterrupt();
  return signalled || typed;
}

int stepGroupInterruptSignal() { return handlingInstalled ? kGroupInterruptNote : 0; }

int timesContinued() { return continuesSeen; }

void programContinued() {
  continuesSeen = continuesSeen + 1;
  const pid_t group = runningGroup;
  if (group <= 0) return;
  if (terminal::inForeground()) terminal::handTo(group);
  kill(-group, SIGCONT);
}

}  // namespace torvane
