// One run of one command line at one block size, as the sweep gathered it:
// the plain value that the plotter draws and the exports write.
#pragma once

#include <cstdint>
#include <optional>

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
  // The round trip: nothing when the run left no TORVANE.DEC, else whether it
  // was TORVANE.TST byte for byte, and where it was not.
  std::optional<bool> verified;
  std::optional<RoundTripDifference> difference;
};

}  // namespace torvane
