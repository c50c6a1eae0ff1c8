// The command interpreter: a command line runs as /bin/sh -c LINE, started
// with posix_spawn and waited for with wait4, standard input from /dev/null,
// in a process group of its own (the terminal's foreground group while it
// runs, when standard input is a terminal).
//
// SystemShell has the steps started by torvane-spawn, a small process of its
// own that it starts at the first run, as its own children: a process
// started with posix_spawn (vfork) has the spawning process's peak resident
// size counted into its own when it execs, so a step started by the harness
// itself could never read less than the harness's peak. When the spawner is
// missing or ends, the steps are started directly.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace torvane {

struct StepOutcome {
  int exitStatus = 0;        // exit code when it ended normally
  int signal = 0;            // the signal that ended it, else 0
  bool notFound = false;     // the shell reported the program not found (127)
  int64_t maxRssBytes = 0;   // peak resident size reported by wait4
  bool interrupted = false;  // Ctrl-C reached it or came while it ran
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs one command line to its end. When silenced, its standard output and
  // standard error go to /dev/null. A line longer than one argument may be
  // stops the program with error 5.
  virtual StepOutcome run(const std::string& commandLine, bool silenced,
                          Site where = Site::current()) = 0;
};

class SystemShell : public Shell {
 public:
  // The spawner is torvane-spawn beside the running program.
  SystemShell();
  // The spawner at spawnerPath instead (tests; one that does not exist
  // leaves the direct path).
  explicit SystemShell(std::string spawnerPath);
  ~SystemShell() override;
  SystemShell(const SystemShell&) = delete;
  SystemShell& operator=(const SystemShell&) = delete;

  StepOutcome run(const std::string& commandLine, bool silenced,
                  Site where = Site::current()) override;

  // The largest maxRssBytes over the runs since the last resetPeak().
  int64_t peakRssBytes() const { return peak_; }
  void resetPeak() { peak_ = 0; }
  // How many command lines have run.
  int64_t runCount() const { return runs_; }
  // Whether the last run's step was started by the spawner.
  bool lastRunUsedSpawner() const { return lastThroughSpawner_; }

 private:
  bool startSpawner();
  void stopSpawner();
  int startThroughSpawner(const std::string& commandLine, bool silenced, bool foreground,
                          int& interruptsBefore, Site where);
  int startDirectly(const std::string& commandLine, bool silenced, bool foreground,
                    int& interruptsBefore, Site where);

  int64_t peak_ = 0;
  int64_t runs_ = 0;
  std::string spawnerPath_;  // empty: beside the running program
  bool spawnerTried_ = false;
  bool lastThroughSpawner_ = false;
  int spawnerPid_ = -1;
  int spawnerCpu_ = -1;  // the processor the spawner is kept on
  int toSpawner_ = -1;    // requests
  int fromSpawner_ = -1;  // replies
};

// What SystemShell and torvane-spawn say to each other: fixed records over
// two pipes, the spawner's ends at descriptors 3 (requests) and 4 (replies).
namespace spawnwire {
constexpr int kRequestFd = 3;
constexpr int kReplyFd = 4;
constexpr uint32_t kHello = 0x31535654;  // written once, when the spawner is ready
constexpr uint32_t kSilenced = 1;        // output and errors to /dev/null
constexpr uint32_t kTerminal = 2;        // the step's group gets the terminal
// Followed by `length` bytes of the command line.
struct Request {
  uint32_t flags;
  uint32_t length;
};
// Sent as soon as the step exists, a child of the caller's (which waits
// for it). pid > 0: started, or, with `error`, the shell could not be
// started (the child has ended; the caller reaps it); pid 0: the process
// could not be made (`error`); pid -1: not started here (the caller starts
// it).
struct Started {
  int32_t pid;
  int32_t error;
};
// Whole records over the pipes, through interruptions; false at the end
// of the pipe or on an error.
inline bool readAll(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

inline bool writeAll(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w == -1 && errno != EINTR) {
      return false;
    }
  }
  return true;
}
}  // namespace spawnwire

// The most bytes a command line may have: the kernel takes one argument of
// at most 128 KiB, its terminating NUL included.
constexpr size_t kMaxCommandLineBytes = 131072 - 1;

// Ctrl-C. Outside the sweep a Ctrl-C ends the program at once (terminal
// restored, status 130). Inside the sweep the first one stops the running
// step and is remembered; a second one ends the program at once.
void installInterruptHandling();
void setSweepInterruptMode(bool inSweep);
bool interruptRequested();

// Called when a signal (Ctrl-C, SIGTERM, SIGHUP) ends the program at once,
// before the terminal is restored; it runs inside a signal handler, so it
// must do only what is safe there (closing the live window, for instance).
void setEmergencyCleanup(void (*cleanup)());

}  // namespace torvane
