// torvane-spawn: starts the steps of the program that started it, each as
// /bin/sh -c LINE, as children of that program, and reports back each pid.
// A step started the vfork way shares its starter's memory until it execs,
// and Linux counts the starter's peak into the step's maximum resident size
// then; this process stays small so that the figure is the step's own. Kept
// to C calls (no iostreams, no allocation for short lines) for the same
// reason.
//
// It ignores the terminal's signals (the step and its parent deal with them)
// and ends when its request pipe reaches its end. It never waits for a step:
// the parent does, as for one it started itself.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "platform/shell.h"

extern char** environ;

namespace {

using namespace torvane::spawnwire;


// The step as it was asked for, handed to the new process.
struct Step {
  char* line;
  uint32_t flags;
  int error;  // why the step's program could not be started, else 0
};

// The new process, in this one's memory until it execs (CLONE_VFORK): only
// plain system calls, its own stack. The same set-up posix_spawn would do
// for the attributes of a step.
int stepMain(void* arg) {
  Step* step = static_cast<Step*>(arg);
  setpgid(0, 0);
  // This process is kept on its parent's processor (see the parent's side);
  // the step may run wherever its parent may.
  cpu_set_t cpus;
  if (sched_getaffinity(getppid(), sizeof cpus, &cpus) != 0) memset(&cpus, 0xff, sizeof cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);
  // Before standard input is replaced, and while SIGTTOU is still ignored.
  if (step->flags & kTerminal) tcsetpgrp(STDIN_FILENO, getpid());
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) sigaction(s, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0) goto failed;
  if (in != STDIN_FILENO) close(in);
  if (step->flags & kSilenced) {
    int out = open("/dev/null", O_WRONLY);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) goto failed;
    if (out != STDOUT_FILENO) close(out);
  }
  {
    char shName[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {shName, dashC, step->line, nullptr};
    execve("/bin/sh", argv, environ);
  }
failed:
  step->error = errno;
  _exit(127);
}

// Starts one step as a child of this process's parent (CLONE_PARENT), so
// that the parent waits for it and gets its resource use as it would for a
// step it had started itself; sharing this process's memory until the exec
// (CLONE_VM | CLONE_VFORK), so that the step is counted at this process's
// small peak at most. Returns the pid, with step.error set when the shell
// could not be started (the parent reaps that one), or -1 when clone failed.
pid_t startStep(Step& step) {
  static char stack[16384] __attribute__((aligned(16)));
  step.error = 0;
  // Nothing may run a handler in the new process: it shares our memory.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  pid_t pid = clone(stepMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | CLONE_PARENT | SIGCHLD,
                    &step);
  const int cloneError = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) step.error = cloneError;
  return pid;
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
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) signal(s, SIG_IGN);
  // The steps get neither pipe.
  fcntl(kRequestFd, F_SETFD, FD_CLOEXEC);
  fcntl(kReplyFd, F_SETFD, FD_CLOEXEC);

  // The steps run where the parent is, wherever it has gone since.
  char parentDir[40];
  snprintf(parentDir, sizeof parentDir, "/proc/%d/cwd", static_cast<int>(getppid()));

  const uint32_t hello = kHello;
  if (!writeAll(kReplyFd, &hello, sizeof hello)) return 1;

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
      Step step = {line, request.flags, 0};
      pid_t pid = startStep(step);
      started.pid = pid < 0 ? 0 : pid;
      started.error = step.error;
    }
    if (line != shortLine) {
      munmap(line, size);
      resetPeak();
    }
    if (!writeAll(kReplyFd, &started, sizeof started)) return 0;
  }
}
