// The command interpreter: a command line runs as /bin/sh -c LINE, started
// with posix_spawn and waited for with wait4, standard input from /dev/null,
// in a process group of its own (the terminal's foreground group while it
// runs, when standard input is a terminal).
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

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
  StepOutcome run(const std::string& commandLine, bool silenced,
                  Site where = Site::current()) override;

  // The largest maxRssBytes over the runs since the last resetPeak().
  int64_t peakRssBytes() const { return peak_; }
  void resetPeak() { peak_ = 0; }
  // How many command lines have run.
  int64_t runCount() const { return runs_; }

 private:
  int64_t peak_ = 0;
  int64_t runs_ = 0;
};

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
