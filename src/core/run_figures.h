// A run's figures as the chart and the exports show them: its time in
// seconds and in counter ticks, and the words for a failing step or round
// trip.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_result.h"

namespace torvane {

// The time the chart plots: the count of the run's own report over the
// counter rate when it left one, else the measured seconds.
long double plottedSeconds(const RunResult& run, long double counterRate);

// The run's time in counter ticks: the report's count, else the measured
// seconds times the counter rate, to the nearest tick (halves away from 0),
// held to the int64_t range.
int64_t runTicks(const RunResult& run, long double counterRate);

// "exit status 1", "killed by signal 9 (Killed)", "program not found (exit
// status 127)".
std::string stepFailureReason(const StepFailure& failure);

// Why the run failed: its failing step's reason, else its round trip's;
// empty for a run that did not fail.
std::string runFailureReason(const RunResult& run);

}  // namespace torvane
