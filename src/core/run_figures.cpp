/*
 * Derives a run's displayed time and failure text from its stored result. A reported tick count
 * takes precedence over the measured seconds in both time functions, so the two agree on which
 * source they use.
 */
#include "core/run_figures.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace torvane {

long double plottedSeconds(const RunResult& run, long double counterRate) {
  if (run.reportedTicks) return static_cast<long double>(*run.reportedTicks) / counterRate;
  return run.seconds;
}

int64_t runTicks(const RunResult& run, long double counterRate) {
  if (run.reportedTicks) return *run.reportedTicks;
  // 0.25 seconds at 10 ticks a second is 2.5, which becomes 3 ticks.
  const long double ticks = std::round(run.seconds * counterRate);
  // 2^63 itself is the first value past the range.
  constexpr long double kLimit = 9223372036854775808.0L;
  // NaN compares false with both limits and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(ticks)) return 0;
  if (ticks >= kLimit) return std::numeric_limits<int64_t>::max();
  if (ticks < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ticks);
}

std::string stepFailureReason(const StepFailure& failure) {
  if (failure.notFound)
    return "program not found (exit status " + std::to_string(failure.exitStatus) + ")";
  if (failure.signal != 0) {
    std::string reason = std::string(failure.stopped ? "stopped" : "killed") + " by signal " +
                         std::to_string(failure.signal);
    if (const char* name = strsignal(failure.signal)) reason += std::string(" (") + name + ")";
    return reason;
  }
  return "exit status " + std::to_string(failure.exitStatus);
}

// A failed step is named before a differing output, so a run with both reports the step.
std::string runFailureReason(const RunResult& run) {
  if (run.failure) return stepFailureReason(*run.failure);
  if (run.difference) return roundTripFailureReason(*run.difference);
  return {};
}

}  // namespace torvane
