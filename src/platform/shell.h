// The command interpreter: a command line runs as /bin/sh -c LINE, started
// the vfork way (step_start.h) and waited for with wait4, standard input from
// /dev/null, with the steps' environment (step_environment.h), in a process
// group apart from the program's (the terminal's foreground group while it
// runs, when standard input is a terminal).
//
// SystemShell has the steps started by torvane-spawn, a small process of its
// own that it starts when prepared (else at the first run), as its own children: a process
// started the vfork way has the spawning process's peak resident size
// counted into its own when it execs, so a step started by the harness
// itself could never read less than the harness's peak. The steps run in the
// spawner's process group, one at a time, so that a Ctrl-C that comes as a
// step ends still finds the spawner there to tell of it (spawn_main.cpp).
// When the spawner is missing or ends, the steps are started directly, each
// in a process group of its own.
//
// A step that stops is waited for too. In the foreground (standard input is
// a terminal whose foreground group is ours or the step's) the program
// stops with it, as a shell's job, and continues it when it is continued
// itself. Elsewhere nothing could ever continue it: its process group is
// killed (the spawner's included, which is started again for the next
// step) and the step ends as `stopped` by its stop signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "platform/step_environment.h"

namespace torvane {

struct StepOutcome {
  int exitStatus = 0;        // exit code when it ended normally
  int signal = 0;            // the signal that ended it, else 0 (with `stopped`: the stop)
  bool notFound = false;     // the shell reported the program not found (127)
  int64_t maxRssBytes = 0;   // peak resident size reported by wait4
  // The CPU time wait4 reported: the step's and that of the processes it
  // waited for.
  long double userSeconds = 0;
  long double systemSeconds = 0;
  bool interrupted = false;  // a signal that ends the sweep came while it ran, or Ctrl-C ended it
  bool stopped = false;      // `signal` stopped it where no terminal could continue it: it was ended
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs one command line to its end. When silenced, its standard output and
  // standard error go to /dev/null. A line longer than one argument may hold
  // stops the program with error 5.
  virtual StepOutcome run(const std::string& commandLine, bool silenced,
                          Site where = Site::current()) = 0;
  // Called once before the runs that are timed, so that the first of them
  // costs what the others do.
  virtual void prepare() {}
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
  // Starts the spawner and runs empty command lines through it for 30 ms.
  void prepare() override;

  // Whether the last run's step was started by the spawner.
  bool lastRunUsedSpawner() const { return lastThroughSpawner_; }

 private:
  bool startSpawner(Site where);
  void stopSpawner();
  int startThroughSpawner(const std::string& commandLine, bool silenced, bool foreground,
                          Site where);
  int startDirectly(const std::string& commandLine, bool silenced, bool foreground, Site where);

  StepEnvironment environment_;  // the spawner's too, so the steps it starts get it
  std::string spawnerPath_;  // empty: beside the running program
  bool spawnerTried_ = false;
  bool lastThroughSpawner_ = false;
  int spawnerPid_ = -1;
  int spawnerCpu_ = -1;  // the processor the spawner is kept on
  int toSpawner_ = -1;    // requests
  int fromSpawner_ = -1;  // replies
};

// The most bytes a command line may have: the kernel takes one argument of
// at most 128 KiB, its terminating NUL included.
constexpr size_t kMaxCommandLineBytes = 131072 - 1;

}  // namespace torvane
