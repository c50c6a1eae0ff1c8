/*
 * Puts the outcome of a sweep into words for the console: which command lines failed, and why a
 * sweep stopped before its range did. Both parts read a SweepResult that the sweep has filled in
 * and leave it unchanged. Its failure lists are indexed by command, as the command table is, while
 * the sentence on the end of the sweep comes from its block counts and its `ended` value.
 */
#include "bench/failures.h"

#include <csignal>

#include "config/settings.h"
#include "core/console.h"
#include "core/round_trip.h"
#include "core/run_figures.h"

namespace torvane {

void printFailures(Console& console, const CommandTable& table, const SweepResult& result) {
  bool any = false;
  for (size_t j = 0; j < result.firstFailure.size(); ++j) {
    const std::optional<RunFailure>& failure = result.firstFailure[j];
    if (!failure) continue;
    any = true;
    const std::string label = j < table.entries.size() ? table.entries[j].label : std::string();
    const std::string at = "at block size " + std::to_string(failure->blockBytes / 1024) + "K: ";
    std::string line = "Command " + std::to_string(j + 1) + " \"" + label + "\" failed";
    // A failure with a difference was recorded by the round-trip check, which leaves the step text
    // and step failure empty; only the other branch may use them.
    if (failure->difference)
      line += " " + at + roundTripFailureReason(*failure->difference);
    else
      line += ": step \"" + failure->step + "\" " + at + stepFailureReason(failure->failure);
    // A recorded failure stands for at least one run, so 1 is the fallback when there is no count
    // for the command.
    const int64_t runs = j < result.failedRuns.size() ? result.failedRuns[j] : 1;
    if (runs > 1)
      line += " (" + std::to_string(runs) +
              (failure->difference ? " runs failed)" : " runs had a failing step)");
    console.print(line);
    console.lineEnd();
  }
  if (any) {
    console.print("The chart shows these runs as if they had worked: their points are not results.");
    console.lineEnd();
  }
}

}  // namespace torvane

namespace torvane {

namespace {

std::string endedBy(const SweepResult& result) {
  switch (result.ended) {
    case SweepEnd::key: return "a key";
    case SweepEnd::window: return "closing the window";
    case SweepEnd::interrupt: return "Ctrl-C";
    case SweepEnd::signal:
      if (result.endSignal == SIGTERM) return "SIGTERM";
      if (result.endSignal == SIGHUP) return "SIGHUP";
      return "signal " + std::to_string(result.endSignal);
    case SweepEnd::error: return "a fatal error";
    // Gives the empty text below; sweepEndLine returns before it would ask for this case.
    case SweepEnd::range: break;
  }
  return {};
}

std::string kilobytes(int64_t bytes) { return std::to_string(bytes / 1024) + "K"; }

std::string blockSizes(int64_t n) { return std::to_string(n) + (n == 1 ? " block size" : " block sizes"); }

}  // namespace

std::string sweepEndLine(const SweepResult& result) {
  // The sweep sets the count only after it has found the test input not empty; for an empty one it
  // has already told the user why nothing ran.
  if (!result.blockCount) return {};
  const int64_t count = *result.blockCount;
  // Tested before `ended`, because the loop over block sizes is not entered for such a range. With
  // startKB 64, a positive step and maxSize 50000, the first size of 65536 bytes is past the end.
  if (count == 0) {
    return "No block size was measured: the first block size, " +
           kilobytes(result.firstBlockBytes) + " (startKB), is " +
           (result.stepBytes < 0 ? "below" : "past") + " the end of the range, " +
           std::to_string(result.rangeEnd) + " bytes (maxSize)" +
           (result.stepBytes < 0 ? ", and the step (stepKB) is negative." : ".");
  }
  if (result.ended == SweepEnd::range) return {};
  std::string line = "The sweep was ended by " + endedBy(result);
  // The size is set when a block begins, but measuredBlocks grows only after its last command, so
  // a block size cut short by Ctrl-C is named here and not counted below.
  line += result.lastBlockBytes ? " at block size " + kilobytes(*result.lastBlockBytes)
                                : " before its first block size";
  // A negative count means a step of 0, for which there is no total to compare with.
  if (count < 0) return line + ", after " + blockSizes(result.measuredBlocks) + ".";
  return line + ": " + std::to_string(result.measuredBlocks) + " of " + blockSizes(count) +
         (result.measuredBlocks == 1 ? " was" : " were") + " measured.";
}

void printSweepEnd(Console& console, const SweepResult& result) {
  const std::string line = sweepEndLine(result);
  if (line.empty()) return;
  console.print(line);
  console.lineEnd();
}

}  // namespace torvane
