#include "platform/shell.h"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/fd_io.h"
#include "platform/signals.h"
#include "platform/spawn_protocol.h"
#include "platform/step_start.h"
#include "platform/time.h"

namespace torvane {

// ---- Running a command line ------------------------------------------------------

namespace {

std::string shown(const std::string& line) {
  constexpr size_t kShown = 60;
  if (line.size() <= kShown) return "\"" + line + "\"";
  return "\"" + line.substr(0, kShown) + "...\"";
}

long double seconds(const struct timeval& t) {
  return static_cast<long double>(t.tv_sec) + static_cast<long double>(t.tv_usec) / 1e6L;
}

// torvane-spawn in the directory of the running program, else "".
std::string spawnerBesideUs() {
  const std::string directory = programDirectory();
  return directory.empty() ? "" : directory + "/torvane-spawn";
}

// Whether a process's descriptor fd is the same open file as ours. The
// spawner's standard streams are the ones it was started with; when ours have
// been pointed elsewhere since, a step it started would not find them.
bool sharesDescriptor(pid_t other, int fd) {
  return syscall(SYS_kcmp, getpid(), other, KCMP_FILE, fd, fd) == 0;
}

// The set-up calls of posix_spawn report a failure (no memory, above all)
// in their return value; what they were asked cannot be done then.
void checked(int rc, const char* call, Site where) {
  if (rc != 0)
    failErrno(rc, std::string(call) + " failed, so torvane-spawn cannot be started", where);
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = false;
  bool haveAttr = false;
  explicit SpawnSetup(Site where) {
    checked(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init", where);
    haveActions = true;
    checked(posix_spawnattr_init(&attr), "posix_spawnattr_init", where);
    haveAttr = true;
  }
  ~SpawnSetup() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttr) posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Whether a stopped step can be given the terminal and so be continued by
// the user: standard input is a terminal, and our group or the step's is its
// foreground group.
bool stepMayHaveTerminal(pid_t group) {
  if (!terminal::stdinIsTerminal()) return false;
  const pid_t owner = tcgetpgrp(STDIN_FILENO);
  return owner == getpgrp() || owner == group;
}

// The step stopped in the foreground: the terminal comes back to us, and our
// job stops as the shell's job it is (the key mode goes back to the shell
// first). Continued, we continue the step (signals.cpp), handing it the
// terminal in the foreground; when nobody can stop us (an orphaned group
// ignores the stop), that is done at once.
void stopWithStep(pid_t group) {
  terminal::handTo(getpgrp());
  kill(0, SIGTSTP);
  if (terminal::inForeground()) terminal::handTo(group);
  kill(-group, SIGCONT);
}

}  // namespace

SystemShell::SystemShell() = default;

SystemShell::SystemShell(std::string spawnerPath) : spawnerPath_(std::move(spawnerPath)) {}

SystemShell::~SystemShell() {
  if (spawnerPid_ <= 0) return;
  // At the end of its requests the spawner ends by itself.
  close(toSpawner_);
  close(fromSpawner_);
  while (waitpid(spawnerPid_, nullptr, 0) == -1 && errno == EINTR) {
  }
}

bool SystemShell::startSpawner(Site where) {
  if (spawnerPid_ > 0) return true;
  if (spawnerTried_) return false;
  spawnerTried_ = true;
  const std::string path = spawnerPath_.empty() ? spawnerBesideUs() : spawnerPath_;
  if (path.empty() || access(path.c_str(), X_OK) != 0) return false;
  int requests[2], replies[2];
  if (pipe2(requests, O_CLOEXEC) != 0) return false;
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(requests[0]);
    close(requests[1]);
    return false;
  }
  // The spawner's ends, numbered above the two descriptors they become
  // there, so that putting one in place cannot close the other.
  const int theirRequests = fcntl(requests[0], F_DUPFD_CLOEXEC, 10);
  const int theirReplies = fcntl(replies[1], F_DUPFD_CLOEXEC, 10);
  close(requests[0]);
  close(replies[1]);
  toSpawner_ = requests[1];
  fromSpawner_ = replies[0];
  if (theirRequests < 0 || theirReplies < 0) {
    if (theirRequests >= 0) close(theirRequests);
    if (theirReplies >= 0) close(theirReplies);
    stopSpawner();
    return false;
  }
  pid_t pid = 0;
  int rc = 0;
  {
    // Closed once the spawner has its copies (or a set-up call failed): the
    // hello below must see the end of the pipe if the spawner dies first.
    struct TheirEnds {
      int requests, replies;
      ~TheirEnds() {
        close(requests);
        close(replies);
      }
    } theirs{theirRequests, theirReplies};
    try {
      SpawnSetup setup(where);
      posix_spawn_file_actions_t* actions = &setup.actions;
      checked(posix_spawn_file_actions_adddup2(actions, theirRequests, spawnwire::kRequestFd),
              "posix_spawn_file_actions_adddup2", where);
      checked(posix_spawn_file_actions_adddup2(actions, theirReplies, spawnwire::kReplyFd),
              "posix_spawn_file_actions_adddup2", where);
      checked(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK),
              "posix_spawnattr_setflags", where);
      sigset_t none;
      sigemptyset(&none);
      checked(posix_spawnattr_setsigmask(&setup.attr, &none), "posix_spawnattr_setsigmask", where);
      char name[] = "torvane-spawn";
      char* argv[] = {name, nullptr};
      rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv, environment_.entries());
    } catch (...) {
      stopSpawner();
      throw;
    }
  }
  if (rc != 0) {
    stopSpawner();
    return false;
  }
  spawnerPid_ = pid;
  uint32_t hello = 0;
  // Its steps join its process group, which must not be ours.
  if (!spawnwire::readAll(fromSpawner_, &hello, sizeof hello) || hello != spawnwire::kHello ||
      getpgid(spawnerPid_) != spawnerPid_) {
    stopSpawner();
    return false;
  }
  return true;
}

void SystemShell::prepare() {
  startSpawner(Site::current());
  // Empty command lines along the path of every run, for a while: the first
  // run then finds the spawner, this path and the shell as the runs after it
  // do, and the processors that idled before (through the calibration) back
  // at work. A shell that cannot be started is the first run's to report,
  // with its own line.
  constexpr long double kWarmSeconds = 0.03L;
  try {
    const long double until = monotonicSeconds() + kWarmSeconds;
    while (!run(":", true).interrupted && !interruptRequested() && monotonicSeconds() < until) {
    }
  } catch (const FatalError&) {
  }
}

// From here on the steps are started directly.
void SystemShell::stopSpawner() {
  if (toSpawner_ >= 0) close(toSpawner_);
  if (fromSpawner_ >= 0) close(fromSpawner_);
  toSpawner_ = fromSpawner_ = -1;
  if (spawnerPid_ > 0) {
    kill(spawnerPid_, SIGKILL);
    while (waitpid(spawnerPid_, nullptr, 0) == -1 && errno == EINTR) {
    }
  }
  spawnerPid_ = -1;
  spawnerCpu_ = -1;
}

// The step's pid, or 0 when the spawner did not start it (it has not run):
// the caller starts it directly.
int SystemShell::startThroughSpawner(const std::string& commandLine, bool silenced,
                                     bool foreground, Site where) {
  // The spawner is kept on the processor we run on: woken there as we go to
  // sleep waiting for it, and starting the step there, it costs a step no
  // more than starting the step ourselves; on another processor, the wake-ups
  // across processors cost more than the spawn does.
  const int cpu = sched_getcpu();
  if (cpu >= 0 && cpu != spawnerCpu_ && cpu < CPU_SETSIZE) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    if (sched_setaffinity(spawnerPid_, sizeof only, &only) == 0) spawnerCpu_ = cpu;
  }

  spawnwire::Request request{};
  request.flags = (silenced ? stepstart::kSilenced : 0) | (foreground ? stepstart::kTerminal : 0);
  request.length = static_cast<uint32_t>(commandLine.size());
  request.interruptNote = stepGroupInterruptSignal();

  spawnwire::Started started{};
  bool answered = false;
  {
    SignalsHeld held;
    // A spawner gone away gives EPIPE, and a SIGPIPE that is taken back here.
    sigset_t pipeOnly, old, pendingBefore;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigpending(&pendingBefore);
    // A short line goes with its request in one write, which wakes the
    // spawner once.
    char message[4096];
    bool sent = false;
    if (sizeof request + commandLine.size() <= sizeof message) {
      std::memcpy(message, &request, sizeof request);
      std::memcpy(message + sizeof request, commandLine.data(), commandLine.size());
      sent = writeFully(toSpawner_, message, sizeof request + commandLine.size()) == 0;
    } else {
      sent = writeFully(toSpawner_, &request, sizeof request) == 0 &&
             writeFully(toSpawner_, commandLine.data(), commandLine.size()) == 0;
    }
    answered = sent && spawnwire::readAll(fromSpawner_, &started, sizeof started);
    if (answered && started.pid > 0 && started.error == 0) stepStarted(spawnerPid_);
    if (!sent && !sigismember(&pendingBefore, SIGPIPE)) {
      const struct timespec now = {0, 0};
      sigtimedwait(&pipeOnly, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (!answered) {
    stopSpawner();
    return 0;
  }
  if (started.pid < 0) return 0;
  if (started.error != 0) {
    if (started.pid > 0) {
      while (waitpid(started.pid, nullptr, 0) == -1 && errno == EINTR) {
      }
    }
    failErrno(started.error,
              "cannot start the command interpreter /bin/sh for " + shown(commandLine), where);
  }
  return started.pid;
}

int SystemShell::startDirectly(const std::string& commandLine, bool silenced, bool foreground,
                               Site where) {
  // execve takes the line as it is, changing nothing.
  const uint32_t flags =
      (silenced ? stepstart::kSilenced : 0u) | (foreground ? stepstart::kTerminal : 0u);
  stepstart::Step step{const_cast<char*>(commandLine.c_str()), flags, 0, 0, environment_.entries()};
  step.keptIgnored = inheritedIgnoredSignals();
  pid_t pid = -1;
  int cloneError = 0;
  {
    SignalsHeld held;
    pid = stepstart::startStep(step, 0);
    cloneError = errno;
    if (pid > 0 && step.error == 0) stepStarted(pid);
  }
  if (pid > 0 && step.error != 0) {
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
  }
  if (pid < 0 || step.error != 0) {
    failErrno(pid < 0 ? cloneError : step.error,
              "cannot start the command interpreter /bin/sh for " + shown(commandLine), where);
  }
  return pid;
}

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

  pid_t pid = 0;
  pid_t group = 0;  // the step's process group: the spawner's, or its own
  if (startSpawner(where) &&
      (silenced || (sharesDescriptor(spawnerPid_, STDOUT_FILENO) &&
                    sharesDescriptor(spawnerPid_, STDERR_FILENO))) &&
      (!foreground || sharesDescriptor(spawnerPid_, STDIN_FILENO))) {
    pid = startThroughSpawner(commandLine, silenced, foreground, where);
  }
  lastThroughSpawner_ = pid > 0;
  if (pid > 0) {
    group = spawnerPid_;
  } else {
    pid = startDirectly(commandLine, silenced, foreground, where);
    group = pid;
  }
  if (foreground) terminal::handTo(group);

  int status = 0;
  struct rusage usage{};
  int waitError = 0;
  int stopSignal = 0;  // the stop the step was ended for: no terminal could continue it
  for (;;) {
    pid_t r = wait4(pid, &status, WUNTRACED, &usage);
    if (r == -1) {
      if (errno == EINTR) continue;
      waitError = errno;
      break;
    }
    if (!WIFSTOPPED(status)) break;
    if (stepMayHaveTerminal(group)) {
      // Ctrl-Z, or another stop, in the foreground: the program stops with
      // the step, as a shell's job, and goes on with it when continued.
      stopWithStep(group);
    } else {
      // Nothing could continue it. Its group goes, the spawner with it; the
      // next step starts a new one.
      stopSignal = WSTOPSIG(status);
      kill(-group, SIGKILL);
    }
  }
  if (stopSignal != 0 && group == spawnerPid_) {
    stopSpawner();
    spawnerTried_ = false;
  }
  // The terminal is taken back only from the step: a program sent to the
  // background meanwhile (Ctrl-Z, then bg) leaves it to the shell.
  terminal::takeBackFrom(group);
  // The step may have changed the terminal's mode; it gets ours back.
  if (terminal::inForeground()) terminal::reenterKeyMode();
  // Only now, with the terminal ours again: a Ctrl-C typed until then went
  // to the step's group.
  const bool endedBySigint = waitError == 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
  const bool interrupted = stepEnded(endedBySigint);
  if (waitError != 0) failErrno(waitError, "cannot wait for " + shown(commandLine), where);

  StepOutcome outcome;
  if (WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
    outcome.notFound = outcome.exitStatus == 127;
  } else if (stopSignal != 0) {
    outcome.signal = stopSignal;
    outcome.stopped = true;
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  outcome.maxRssBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  outcome.userSeconds = seconds(usage.ru_utime);
  outcome.systemSeconds = seconds(usage.ru_stime);
  outcome.interrupted = interrupted;
  return outcome;
}

}  // namespace torvane
