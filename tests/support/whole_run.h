// A whole run of the program in this process, for the tests of what a run
// does with a configuration (its errors, its test files, its layout, its
// exports, its failures): the command line read as the program reads it, the
// run sequence, and its fatal errors and early ends reported as the program
// entry reports them, with standard output and error captured as files would
// take them. The calibration does not wait, so a run costs only its steps.
// The steps and the memory probe are the system's. No folder lock is taken,
// there is no terminal (standard input is /dev/null for the run) and no
// window.
//
// Only the tests that link the whole program (test_app, test_faults) can use
// it; it needs torvane_app.
#pragma once

#include <string>
#include <vector>

#include "platform/time.h"
#include "support/quick_calibration.h"
#include "support/run_program.h"

namespace torvane::testing {

// The system's counter and monotonic clock, with the calibration's wait skipped
// (support/quick_calibration.h).
class QuickCalibrationTime : public TimeSource {
 public:
  int64_t counter() override;
  long double monotonicSeconds() override;
  void pause() override;

 private:
  QuickCalibration quick_;
};

struct WholeRunOptions {
  // The working directory of the run; "" keeps ours.
  std::string directory;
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
