#include "bench/failures.h"

#include <cstring>

#include "config/settings.h"
#include "platform/console.h"

namespace torvane {

bool isFailure(const StepOutcome& outcome) {
  return outcome.exitStatus != 0 || outcome.signal != 0 || outcome.notFound;
}

std::string failureReason(const StepOutcome& outcome) {
  if (outcome.notFound) {
    return "program not found (exit status " + std::to_string(outcome.exitStatus) + ")";
  }
  if (outcome.signal != 0) {
    std::string reason = std::string(outcome.stopped ? "stopped" : "killed") + " by signal " +
                         std::to_string(outcome.signal);
    if (const char* name = strsignal(outcome.signal)) reason += std::string(" (") + name + ")";
    return reason;
  }
  return "exit status " + std::to_string(outcome.exitStatus);
}

void printFailures(Console& console, const CommandTable& table, const SweepResult& result) {
  bool any = false;
  for (size_t j = 0; j < result.firstFailure.size(); ++j) {
    const std::optional<RunFailure>& failure = result.firstFailure[j];
    if (!failure) continue;
    any = true;
    const std::string label = j < table.entries.size() ? table.entries[j].label : std::string();
    std::string line = "Command " + std::to_string(j + 1) + " \"" + label + "\" failed: step \"" +
                       failure->step + "\" at block size " +
                       std::to_string(failure->blockBytes / 1024) + "K: " +
                       failureReason(failure->outcome);
    const int64_t runs = j < result.failedRuns.size() ? result.failedRuns[j] : 1;
    if (runs > 1) line += " (" + std::to_string(runs) + " runs had a failing step)";
    console.print(line);
    console.lineEnd();
  }
  if (any) {
    console.print("The chart shows these runs as if they had worked: their points are not results.");
    console.lineEnd();
  }
}

}  // namespace torvane
