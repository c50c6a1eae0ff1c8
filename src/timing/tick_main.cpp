// torvane-tick PROGRAM [ARGS...]
//
// Runs PROGRAM directly (no shell), reads the processor's counter just before
// it starts and just after it ends, and writes the difference as the 8-byte
// little-endian signed TORVANE.TIM in the current directory, so that a step
// can report the time of one program without its shell. The exit status is
// the program's; a program killed by a signal ends this one by the same
// signal (128 + the signal where that is not possible).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/time_report.h"
#include "core/work_files.h"
#include "platform/fd_io.h"
#include "platform/shared_memory_child.h"
#include "platform/time.h"
#include "platform/work_files.h"

extern char** environ;

#ifndef TORVANE_VERSION
#define TORVANE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: torvane-tick PROGRAM [ARGS...]\n"
    "Runs PROGRAM and writes its run time in processor counter ticks to TORVANE.TIM.\n";

const char kHelp[] =
    "usage: torvane-tick PROGRAM [ARGS...]\n"
    "\n"
    "Runs PROGRAM with ARGS directly (no shell) and writes its run time in processor\n"
    "counter ticks to TORVANE.TIM in the current directory, so that a torvane step\n"
    "can report the time of one program alone.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of the options: what follows is PROGRAM\n"
    "\n"
    "Exit status: the program's, or the program's signal ends this one too;\n"
    "2 usage error; 125 the time could not be written; 126 PROGRAM could not be\n"
    "run; 127 PROGRAM was not found.\n";

bool writeTimeReport(int64_t ticks) {
  const auto bytes = torvane::encodeTimeReport(ticks);
  int fd = torvane::openNewWorkFile(torvane::kTimeReportName);
  if (fd == -1) return false;
  const int e = torvane::writeFully(fd, bytes.data(), bytes.size());
  const int closed = close(fd);
  if (e != 0) errno = e;
  return e == 0 && closed == 0;
}

// The program's process, until it execs: Ctrl-C and Ctrl-\ at their
// default again, no signal blocked, PROGRAM looked up on PATH.
struct Program {
  char** argv;
  int error;  // why it could not be run, else 0
};

TORVANE_CHILD_CODE int programMain(void* arg) {
  Program* program = static_cast<Program*>(arg);
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGINT, &byDefault, nullptr);
  sigaction(SIGQUIT, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvp(program->argv[0], program->argv);
  program->error = errno;
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  // Options come before PROGRAM, and "--" ends them; what follows PROGRAM
  // is its own.
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (first == "-V" || first == "--version") {
      std::printf("torvane-tick %s\n", TORVANE_VERSION);
      return 0;
    }
    if (first == "--") {
      ++argv;
      --argc;
    } else if (first.size() > 1 && first[0] == '-') {
      std::fprintf(stderr, "torvane-tick: unknown option '%s' (torvane-tick --help lists them)\n",
                   argv[1]);
      return 2;
    }
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // While the program runs, Ctrl-C and Ctrl-\ are its business: this one
  // waits and passes on how it ended.
  struct sigaction ignore{}, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  // Started as the steps are, sharing this process's memory until it
  // execs: cheaper than posix_spawn, which maps and unmaps a stack each time.
  // execvp runs a script without its #! line with /bin/sh, and builds that
  // argument list on the stack: room for it, beside what the calls use.
  Program program{argv + 1, 0};
  // Left untouched until used, so that it adds nothing to the peak resident
  // size that the step reports.
  const size_t stackSize = static_cast<size_t>(argc + 2) * sizeof(char*) + 32 * 1024;
  std::unique_ptr<char[]> stack(new char[stackSize]);
  const int64_t before = torvane::readCounter();
  const pid_t pid =
      torvane::startSharedMemoryChild(programMain, &program, 0, stack.get(), stackSize);
  const int rc = pid < 0 ? errno : program.error;
  if (rc != 0) {
    if (pid > 0) {
      while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
      }
    }
    std::fprintf(stderr, "torvane-tick: cannot run %s: %s\n", argv[1], std::strerror(rc));
    return rc == ENOENT ? 127 : 126;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) {
      std::fprintf(stderr, "torvane-tick: cannot wait for %s: %s\n", argv[1],
                   std::strerror(errno));
      return 125;
    }
  }
  const int64_t after = torvane::readCounter();

  if (!writeTimeReport(after - before)) {
    std::fprintf(stderr, "torvane-tick: cannot write TORVANE.TIM: %s\n", std::strerror(errno));
    return 125;
  }

  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    // Ends by the same signal, so that whoever waits sees what happened to
    // the program (a Ctrl-C above all), without a core dump of this one.
    struct rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    return 128 + sig;
  }
  return WEXITSTATUS(status);
}
