// A whole run of the program in this process, for the tests of what a run
// does with a configuration (its errors, its test files, its layout, its
// exports, its failures): the command line read as the program reads it, the
// run sequence, and its fatal errors and early ends reported as the program
// entry reports them, with standard output and error captured as files would
// take them. The clock's calibration takes no time, so a run costs only its
// steps. The steps are real (the system's shell)
// unless a fake shell is given. No folder lock is taken, there is no terminal
// (standard input is /dev/null for the run) and no window.
//
// Only the tests that link the whole program (test_app, test_faults) can use
// it; it needs torvane_app.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "support/run_program.h"

namespace torvane::testing {

// The counter runs at 1 GHz on CLOCK_MONOTONIC_RAW, and the time of day with
// it; each pause (the calibration's wait) moves both on by two seconds at
// once, so the calibration ends at its first pause with a rate of 1 GHz to
// within a few parts in a million, and the steps are timed as they really run.
class InstantCalibrationTime : public TimeSource {
 public:
  int64_t counter() override;
  long double timeOfDay() override;
  void pause() override;

 private:
  int64_t skippedTicks_ = 0;
};

struct WholeRunOptions {
  // The working directory of the run; "" keeps ours.
  std::string directory;
  // Shell to run the steps; null: a SystemShell, as the program has.
  Shell* shell = nullptr;
  // Time source; null: an InstantCalibrationTime.
  TimeSource* time = nullptr;
  // Memory probe; null: the system's, on the SystemShell (a fake shell needs
  // a probe given here).
  MemoryProbe* probe = nullptr;
  // A run still going after this long ends the test program (SIGALRM), so
  // that a run that waits for ever fails instead of hanging.
  unsigned timeoutSeconds = 120;
};

// Runs the program with `args` (argv[1] on) in `options.directory`, and
// returns what runProgram would: the exit status the program would have, its
// standard output (the text screen and the steps' output) and its standard
// error.
ProgramRun runWhole(const std::vector<std::string>& args, const WholeRunOptions& options = {});

}  // namespace torvane::testing
