// One run of one command line at one block size, as the sweep gathered it:
// the plain value that the plotter draws and the exports write; the runs of
// a block size, where they are handed on, and how the sweep ended, which the
// sweep and the exports share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/round_trip.h"

namespace torvane {

// The first step of a run that failed: it exited with a status other than 0,
// was ended by a signal, or named a program the shell could not find.
struct StepFailure {
  int64_t step = 0;  // index in the command line's steps, from 0
  int exitStatus = 0;
  int signal = 0;
  bool notFound = false;
  bool stopped = false;  // `signal` stopped it where nothing could continue it: it was ended
};

// One step of a run: its interval on the clock and what wait4 reported of
// it. The CPU times count the processes it waited for as well (a shell's
// commands, a compressor's threads), as wait4 does.
struct StepFigures {
  long double seconds = 0;        // the reading after it minus the reading before
  long double userSeconds = 0;    // ru_utime
  long double systemSeconds = 0;  // ru_stime
  int64_t peakMemoryBytes = 0;    // ru_maxrss
  std::optional<StepFailure> failure;  // how it failed; nothing: it worked
};

struct RunResult {
  int64_t blockBytes = 0;
  int64_t command = 0;                   // index in the command table, from 0
  long double seconds = 0;               // end reading minus start reading
  std::optional<int64_t> reportedTicks;  // the count of a TORVANE.TIM the run left
  int64_t outputBytes = 0;               // the length of TORVANE.OUT
  int64_t peakMemoryBytes = 0;           // the largest ru_maxrss of the run's steps
  std::optional<StepFailure> failure;
  long double userSeconds = 0;    // the sum over its steps
  long double systemSeconds = 0;  // the sum over its steps
  std::vector<StepFigures> steps;  // in the order they ran
  // The round trip: nothing when the run left no TORVANE.DEC, else whether it
  // was TORVANE.TST byte for byte, and where it was not.
  std::optional<bool> verified;
  std::optional<RoundTripDifference> difference;
};

// How the sweep ended: at the end of the block-size range, by a key, by the
// window being closed, by Ctrl-C, by another signal, or by a fatal error.
enum class SweepEnd { range, key, window, interrupt, signal, error };

// One block size of the sweep. runs[j] holds command j's measured runs there,
// in the order they ran (warm-ups are not in it). Block size and command of a
// run are where it stands here; its own fields of the two are not read.
struct BlockRecord {
  int64_t blockBytes = 0;
  std::vector<std::vector<RunResult>> runs;
};

// Where the measured runs go as they are measured, a point at a time: the
// runs of command `command` (from 0) at one block size, in the order they
// ran, at least one.
class PointSink {
 public:
  virtual ~PointSink() = default;
  virtual void point(int64_t blockBytes, int64_t command, std::span<const RunResult> runs) = 0;
  // A point that the chart did not draw: cut short by Ctrl-C or a fatal
  // error, its finished runs handed on. A sink that does not tell the two
  // apart takes it as a point.
  virtual void unplottedPoint(int64_t blockBytes, int64_t command,
                              std::span<const RunResult> runs) {
    point(blockBytes, command, runs);
  }
};

}  // namespace torvane
