#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console.h"

extern char** environ;

namespace torvane {

// ---- Ctrl-C and the other signals that end the program ------------------------

namespace {

volatile sig_atomic_t handlingInstalled = 0;
volatile sig_atomic_t sweepMode = 0;
volatile sig_atomic_t interruptFlag = 0;
volatile sig_atomic_t interruptCount = 0;  // Ctrl-C seen by the handler
volatile sig_atomic_t runningGroup = 0;    // process group of the running step, else 0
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
    endAtOnce(130);
  }
  interruptFlag = 1;
  errno = savedErrno;
}

void onTermination(int sig) {
  // A step in a process group of its own would outlive the program.
  stopRunningStep(sig);
  endAtOnce(128 + sig);
}

// A Ctrl-C that only the step saw (it had the terminal): the same as one the
// program saw itself.
void noteInterrupt() {
  if (handlingInstalled && (!sweepMode || interruptFlag)) endAtOnce(130);
  interruptFlag = 1;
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

void setEmergencyCleanup(void (*cleanup)()) { emergencyCleanup = cleanup; }

// ---- Running a command line ------------------------------------------------------

namespace {

std::string shown(const std::string& line) {
  constexpr size_t kShown = 60;
  if (line.size() <= kShown) return "\"" + line + "\"";
  return "\"" + line.substr(0, kShown) + "...\"";
}

// Hands the terminal to a process group. Asking for it from the background
// raises SIGTTOU, which would stop the program; blocked, the call goes
// through.
void giveTerminal(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

StepOutcome SystemShell::run(const std::string& commandLine, bool silenced, Site where) {
  if (commandLine.size() > kMaxCommandLineBytes) {
    fail(kIllegalFunctionCall,
         "the command line is too long to run: " + std::to_string(commandLine.size()) +
             " bytes, where one argument may hold " + std::to_string(kMaxCommandLineBytes) +
             ": " + shown(commandLine),
         where);
  }

  // Only a program that has the terminal hands it on; one started in the
  // background must not take it from the shell that started it.
  const bool foreground =
      terminal::stdinIsTerminal() && tcgetpgrp(STDIN_FILENO) == getpgrp();

  SpawnSetup setup;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  // The step takes the terminal itself before it runs, so that it never runs
  // in the background; the parent's call below covers other C libraries.
  // This must come before standard input is replaced.
  if (foreground) posix_spawn_file_actions_addtcsetpgrp_np(&setup.actions, STDIN_FILENO);
#endif
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (silenced) {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attr, &none);

  // The signal handlers must know the step's group from the moment it exists.
  sigset_t held, old;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &old);
  const int interruptsBefore = interruptCount;
  pid_t pid = 0;
  char shName[] = "sh";
  char dashC[] = "-c";
  char* argv[] = {shName, dashC, const_cast<char*>(commandLine.c_str()), nullptr};
  int rc = posix_spawn(&pid, "/bin/sh", &setup.actions, &setup.attr, argv, environ);
  if (rc == 0) runningGroup = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    failErrno(rc, "cannot start the command interpreter /bin/sh for " + shown(commandLine), where);
  }
  ++runs_;
  if (foreground) giveTerminal(pid);

  int status = 0;
  struct rusage usage{};
  int waitError = 0;
  // Stops are looked at only when the step has the terminal: one in the
  // background that stops for it would stop again at once.
  const int waitFlags = foreground ? WUNTRACED : 0;
  for (;;) {
    pid_t r = wait4(pid, &status, waitFlags, &usage);
    if (r == -1) {
      if (errno == EINTR) continue;
      waitError = errno;
      break;
    }
    if (WIFSTOPPED(status)) {
      // Ctrl-Z, or the terminal touched before it was handed over: the
      // program does no job control, so the step goes on, with the terminal.
      giveTerminal(pid);
      kill(-pid, SIGCONT);
      continue;
    }
    break;
  }
  runningGroup = 0;
  if (foreground) {
    giveTerminal(getpgrp());
    // The step may have changed the terminal's mode; it gets ours back.
    terminal::reenterKeyMode();
  }
  if (waitError != 0) failErrno(waitError, "cannot wait for " + shown(commandLine), where);

  StepOutcome outcome;
  if (WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
    outcome.notFound = outcome.exitStatus == 127;
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  outcome.maxRssBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  peak_ = std::max(peak_, outcome.maxRssBytes);

  if (interruptCount != interruptsBefore) {
    outcome.interrupted = true;
  } else if (outcome.signal == SIGINT) {
    outcome.interrupted = true;
    noteInterrupt();
  }
  return outcome;
}

}  // namespace torvane
