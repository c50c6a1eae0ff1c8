// torvane-spawn: starts the steps of the program that started it, each as
// /bin/sh -c LINE, as children of that program, and reports back each pid.
// A step started the vfork way shares its starter's memory until it execs,
// and Linux counts the starter's peak into the step's maximum resident size
// then; this process stays small so that the figure is the step's own. Kept
// to C calls (no iostreams, no allocation for short lines) for the same
// reason.
//
// It ignores the signals that a step gets at their default (the step and its
// parent deal with them) and ends when its request pipe reaches its end. It never waits for a step:
// the parent does, as for one it started itself.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/shell.h"
#include "platform/spawn_protocol.h"
#include "platform/step_start.h"

namespace {

using namespace torvane::spawnwire;
using torvane::stepstart::Step;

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
  for (int s : torvane::stepstart::kDefaultSignals) signal(s, SIG_IGN);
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
    if (!readAll(kRequestFd, &request, sizeof request)) return 0;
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
      Step step = {line, flags, 0};
      const pid_t pid = torvane::stepstart::startStep(step, CLONE_PARENT);
      started.pid = pid < 0 ? 0 : pid;
      started.error = pid < 0 ? errno : step.error;
    }
    if (line != shortLine) {
      munmap(line, size);
      resetPeak();
    }
    if (torvane::writeFully(kReplyFd, &started, sizeof started) != 0) return 0;
  }
}
