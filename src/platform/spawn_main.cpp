// torvane-spawn: starts the steps of the program that started it, each as
// /bin/sh -c LINE, as children of that program, and reports back each pid.
// A step started the vfork way shares its starter's memory until it execs,
// and Linux counts the starter's peak into the step's maximum resident size
// then; this process stays small so that the figure is the step's own. Kept
// to C calls (no iostreams, no allocation for short lines) for the same
// reason.
//
// It ignores the signals that a step gets at their default (the step and its
// parent deal with them) and ends when its request pipe reaches its end. It
// never waits for a step: the parent does, as for one it started itself.
//
// The steps run in this process's own process group, one at a time: apart
// from the parent's, and with this process in it from before a step starts
// until after it has ended. So a Ctrl-C typed while a step has the terminal
// reaches this process too, and the parent is told of it with the signal it
// asked for, unless the step ignores Ctrl-C and so keeps it. The parent would
// never see it otherwise: a step that catches it may end normally, and one
// that is already ending when it comes cannot be stopped by it; the
// terminal is the parent's again only once the step has ended. A Ctrl-\ typed
// then reaches this process too, and is passed on to the parent as the
// SIGQUIT it is, which ends the parent at once.
//
// The end of the request pipe while a step still runs means the parent has
// gone (killed, SIGKILL included): the step's processes go too, since nobody
// is left to stop them.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/shell.h"
#include "platform/spawn_protocol.h"
#include "platform/step_start.h"

namespace {

using namespace torvane::spawnwire;
using torvane::stepstart::Step;

pid_t parentPid = 0;
volatile sig_atomic_t interruptNote = 0;  // what the parent asked to be told by, else 0
volatile sig_atomic_t lastStep = 0;       // the step started last
uint64_t inheritedIgnored = 0;            // as stepstart::Step::keptIgnored

// Whether the step keeps a Ctrl-C that reached its group: it is alive, not
// yet ending, and ignores Ctrl-C. One that is gone or ending (a zombie, or
// PF_EXITING in the flags) can no longer be stopped by it; one that takes it
// ends by it or, catching it, ends when it will. Read from /proc/PID/stat,
// with plain calls only: it runs in the signal handler.
bool keepsCtrlC(pid_t step) {
  constexpr unsigned long long kExiting = 0x4;  // PF_EXITING
  constexpr int kFlagsField = 9, kIgnoredField = 33;
  char path[32] = "/proc/";
  size_t at = strlen(path);
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(step); n == 0 || v > 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) path[at++] = digits[--n];
  memcpy(path + at, "/stat", sizeof "/stat");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static char text[1024];
  ssize_t got;
  while ((got = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // "pid (name) state ppid pgrp ... flags ... sigignore ...": the name may
  // hold anything, so the fields are counted from its last ')'.
  const char* p = strrchr(text, ')');
  if (!p || p[1] != ' ') return false;
  p += 2;
  if (*p == 'Z' || *p == 'X' || *p == 'x') return false;
  unsigned long long flags = 0, ignored = 0;
  for (int field = 3; field <= kIgnoredField; ++field) {
    unsigned long long value = 0;
    for (const char* d = p; *d >= '0' && *d <= '9'; ++d)
      value = value * 10 + static_cast<unsigned>(*d - '0');
    if (field == kFlagsField) flags = value;
    if (field == kIgnoredField) ignored = value;
    p = strchr(p, ' ');
    if (!p) return false;
    ++p;
  }
  return !(flags & kExiting) && (ignored & (1ull << (SIGINT - 1)));
}

void onInterrupt(int) {
  const int savedErrno = errno;
  const int note = interruptNote;
  const pid_t step = lastStep;
  if (note > 0 && step > 0 && getppid() == parentPid && !keepsCtrlC(step)) kill(parentPid, note);
  errno = savedErrno;
}

// A Ctrl-\ comes from the terminal (SI_KERNEL); one that a process sent,
// such as a step that quits its own process group, is that step's affair.
void onQuit(int, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (interruptNote > 0 && info->si_code == SI_KERNEL && getppid() == parentPid)
    kill(parentPid, SIGQUIT);
  errno = savedErrno;
}

// The requests have ended. The parent waits for every step before it closes
// the pipe, so a step still there means the parent is gone: the step's
// process group goes, this process with it.
int requestsEnded() {
  const pid_t step = lastStep;
  if (step > 0 && getpgid(step) == getpgrp()) kill(0, SIGKILL);
  return 0;
}

// Forgets the peak a long command line's buffer left, which every later
// step would otherwise be counted at.
void resetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t ignored = write(fd, "5", 1);
  (void)ignored;
  close(fd);
}

}  // namespace

int main() {
  // The parent's handlers are at their default here; what it ignores stays
  // ignored, and its steps get it so too.
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction inherited = {};
    if (sigaction(s, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
      inheritedIgnored |= uint64_t{1} << (s - 1);
  }
  for (int s : torvane::stepstart::kDefaultSignals) signal(s, SIG_IGN);
  // A process group of its own, the steps': apart from the parent's, so that
  // a Ctrl-C that the parent gets itself does not reach this process too, and
  // a step that kills its own group cannot kill the parent.
  setpgid(0, 0);
  parentPid = getppid();
  struct sigaction onCtrlC = {};
  onCtrlC.sa_handler = onInterrupt;
  onCtrlC.sa_flags = SA_RESTART;
  sigemptyset(&onCtrlC.sa_mask);
  if (!(inheritedIgnored & (uint64_t{1} << (SIGINT - 1)))) sigaction(SIGINT, &onCtrlC, nullptr);
  struct sigaction onCtrlBackslash = {};
  onCtrlBackslash.sa_sigaction = onQuit;
  onCtrlBackslash.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&onCtrlBackslash.sa_mask);
  if (!(inheritedIgnored & (uint64_t{1} << (SIGQUIT - 1))))
    sigaction(SIGQUIT, &onCtrlBackslash, nullptr);
  // The steps get neither pipe.
  fcntl(kRequestFd, F_SETFD, FD_CLOEXEC);
  fcntl(kReplyFd, F_SETFD, FD_CLOEXEC);

  // The steps run where the parent is, wherever it has gone since.
  char parentDir[40];
  snprintf(parentDir, sizeof parentDir, "/proc/%d/cwd", static_cast<int>(getppid()));

  const uint32_t hello = kHello;
  if (torvane::writeFully(kReplyFd, &hello, sizeof hello) != 0) return 1;

  static char shortLine[4096];
  for (;;) {
    Request request;
    if (!readAll(kRequestFd, &request, sizeof request)) return requestsEnded();
    if (request.length > torvane::kMaxCommandLineBytes) return 2;
    const size_t size = request.length + 1;
    char* line = shortLine;
    if (size > sizeof shortLine) {
      void* room = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (room == MAP_FAILED) return 3;
      line = static_cast<char*>(room);
    }
    if (!readAll(kRequestFd, line, request.length)) return 0;
    line[request.length] = '\0';

    Started started = {-1, 0};
    if (chdir(parentDir) == 0) {
      // This process is kept on its parent's processor (see the parent's
      // side); the step may run wherever its parent may. As a child of the
      // parent (CLONE_PARENT), it is waited for there, and its resource use
      // is reported there as for a step the parent had started itself; it
      // is counted at this process's small peak at most.
      const uint32_t flags = (request.flags & (torvane::stepstart::kSilenced |
                                               torvane::stepstart::kTerminal)) |
                             torvane::stepstart::kParentsProcessors;
      Step step = {line, flags, getpgrp(), 0};
      step.keptIgnored = inheritedIgnored;
      interruptNote = request.interruptNote;
      const pid_t pid = torvane::stepstart::startStep(step, CLONE_PARENT);
      started.pid = pid < 0 ? 0 : pid;
      started.error = pid < 0 ? errno : step.error;
      if (pid > 0 && step.error == 0) lastStep = pid;
    }
    if (line != shortLine) {
      munmap(line, size);
      resetPeak();
    }
    if (torvane::writeFully(kReplyFd, &started, sizeof started) != 0) return 0;
  }
}
