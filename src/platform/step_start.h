// How a step's process is made, the same whether SystemShell starts it or
// torvane-spawn does: /bin/sh -c LINE in a process group apart from the
// program's (a new one, or the spawner's; the terminal's foreground group
// when asked), standard input from /dev/null,
// output and errors to /dev/null when silenced, the signals below at their
// default action (but those the program inherited as ignored) and none
// blocked. Private to shell.cpp and spawn_main.cpp.
//
// The new process shares its starter's memory until it execs
// (shared_memory_child.h): a step then costs no copy of the starter's page
// tables. torvane-spawn is built from its one source file, so this header
// holds all of it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>

#include "platform/shared_memory_child.h"

extern char** environ;

namespace torvane::stepstart {

// Set by a step's starter: what the step gets. kSilenced and kTerminal are
// also what the spawner is asked for.
constexpr uint32_t kSilenced = 1;          // output and errors to /dev/null
constexpr uint32_t kTerminal = 2;          // the step's group gets the terminal
constexpr uint32_t kParentsProcessors = 4;  // may run wherever the starter's parent may

// The signals a step gets at their default action, whatever its starter does
// with them: the terminal's (Ctrl-C, Ctrl-\, Ctrl-Z, reading and writing from
// the background, continuing), a broken pipe, and the ends that the program
// handles.
constexpr int kDefaultSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN,
                                   SIGCONT, SIGPIPE, SIGTERM, SIGHUP};

// The step as it was asked for, handed to the new process.
struct Step {
  char* line;
  uint32_t flags;
  pid_t group;                   // the process group to join; 0: a new one, led by the step
  int error;                     // why /bin/sh could not be started, else 0
  char** environment = nullptr;  // the step's, else the starter's own
  // Signals of kDefaultSignals that the program inherited as ignored (bit
  // N - 1 for signal N): the step inherits them so too, as from a shell.
  // The starter has them ignored already.
  uint64_t keptIgnored = 0;
};

// The new process, until it execs /bin/sh. Every signal is blocked on entry,
// so that no handler of the starter runs in its memory, and so that taking
// the terminal from the background raises no SIGTTOU.
TORVANE_CHILD_CODE inline int stepMain(void* arg) {
  Step* step = static_cast<Step*>(arg);
  setpgid(0, step->group);
  if (step->flags & kParentsProcessors) {
    cpu_set_t cpus;
    if (sched_getaffinity(getppid(), sizeof cpus, &cpus) != 0) memset(&cpus, 0xff, sizeof cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);
  }
  // Before standard input is replaced.
  if (step->flags & kTerminal) tcsetpgrp(STDIN_FILENO, getpgrp());
  struct sigaction byDefault;
  memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  for (int s : kDefaultSignals)
    if (!(step->keptIgnored & (uint64_t{1} << (s - 1)))) sigaction(s, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0) goto failed;
  if (in != STDIN_FILENO) close(in);
  if (step->flags & kSilenced) {
    int out = open("/dev/null", O_WRONLY);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
      goto failed;
    if (out != STDOUT_FILENO) close(out);
  }
  {
    char shName[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {shName, dashC, step->line, nullptr};
    execve("/bin/sh", argv, step->environment ? step->environment : environ);
  }
failed:
  step->error = errno;
  _exit(127);
}

// Starts one step; returns its pid once it has exec'd (or failed to, with
// step.error set: it has ended, and the caller reaps it), or -1 with errno
// set when no process could be made. `cloneFlags` adds to the clone flags
// (CLONE_PARENT: the step is a child of the caller's parent).
inline pid_t startStep(Step& step, int cloneFlags) {
  step.error = 0;
  return startSharedMemoryChild(stepMain, &step, cloneFlags);
}

}  // namespace torvane::stepstart
