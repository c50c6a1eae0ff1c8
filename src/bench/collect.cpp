/*
 * Turns the clock readings and step outcomes of one finished run into a RunResult, and groups
 * measured runs into points for a sink. collectRun works from what it is handed and then from the
 * work files the steps left, so it has to come before the next run overwrites them. The Collector
 * holds the runs of one command line at one block size; a new block size, another command or
 * pointFinished empties it.
 */
#include "bench/collect.h"

#include <algorithm>
#include <utility>

#include "bench/round_trip.h"
#include "core/error.h"
#include "core/time_report.h"
#include "core/work_files.h"

namespace torvane {

bool isFailure(const StepOutcome& outcome) {
  return outcome.exitStatus != 0 || outcome.signal != 0 || outcome.notFound;
}

std::optional<StepFailure> firstStepFailure(std::span<const StepOutcome> outcomes) {
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const StepOutcome& outcome = outcomes[k];
    if (outcome.interrupted || !isFailure(outcome)) continue;
    // The index is that of the step within the run, which the sweep uses to look up the step's
    // expanded text.
    return StepFailure{static_cast<int64_t>(k), outcome.exitStatus, outcome.signal,
                       outcome.notFound, outcome.stopped};
  }
  return std::nullopt;
}

int64_t runPeakMemoryBytes(std::span<const StepOutcome> outcomes) {
  int64_t peak = 0;
  for (const StepOutcome& outcome : outcomes) peak = std::max(peak, outcome.maxRssBytes);
  return peak;
}

int64_t timeReportCount(const std::string& bytes) {
  const std::optional<int64_t> count = decodeTimeReport(bytes);
  if (!count) {
    fail(kIllegalFunctionCall, std::string(kTimeReportName) + " holds " +
                                   std::to_string(bytes.size()) +
                                   " bytes; a time report is an 8-byte count (torvane-tick writes one)");
  }
  return *count;
}

std::optional<int64_t> takeTimeReport(Disk& disk) {
  const std::optional<std::string> bytes = disk.readWorkFile(kTimeReportName, kTimeReportBytes);
  if (!bytes) return std::nullopt;
  // Deleted before the count is checked, so that a short report cannot stop
  // every later run of the program too.
  disk.removeWorkFile(kTimeReportName);
  return timeReportCount(*bytes);
}

void discardTimeReport(Disk& disk) { disk.removeWorkFile(kTimeReportName); }

int64_t outputLength(Disk& disk) { return disk.workFileLength(kOutputFileName); }

RunResult collectRun(Disk& disk, int64_t command, int64_t blockBytes,
                     std::span<const long double> readings,
                     std::span<const StepOutcome> outcomes) {
  RunResult run;
  run.blockBytes = blockBytes;
  run.command = command;
  // Readings of 10.0, 10.4 and 11.0 give a run of 1.0 s with steps of 0.4 and 0.6. The sweep
  // passes two readings even for a command without steps, so the difference is defined there too.
  if (!readings.empty()) run.seconds = readings.back() - readings.front();
  run.steps.reserve(outcomes.size());
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const StepOutcome& outcome = outcomes[k];
    StepFigures step;
    if (k + 1 < readings.size()) step.seconds = readings[k + 1] - readings[k];
    step.userSeconds = outcome.userSeconds;
    step.systemSeconds = outcome.systemSeconds;
    step.peakMemoryBytes = outcome.maxRssBytes;
    if (!outcome.interrupted && isFailure(outcome))
      step.failure = StepFailure{static_cast<int64_t>(k), outcome.exitStatus, outcome.signal,
                                 outcome.notFound, outcome.stopped};
    run.peakMemoryBytes = std::max(run.peakMemoryBytes, step.peakMemoryBytes);
    run.userSeconds += step.userSeconds;
    run.systemSeconds += step.systemSeconds;
    // The first failure stays: the sweep goes on to the later steps after one has failed, and they
    // may fail as well.
    if (!run.failure) run.failure = step.failure;
    run.steps.push_back(std::move(step));
  }
  run.reportedTicks = takeTimeReport(disk);
  run.outputBytes = outputLength(disk);
  checkRoundTrip(disk, run);
  return run;
}

void Collector::blockStarted(int64_t blockBytes) {
  // Must come before blockBytes_ changes, since the sink is told that size; the other way round,
  // the held runs would be handed on under the new one.
  pointFinished();
  blockBytes_ = blockBytes;
}

void Collector::add(const RunResult& run) {
  ++runsCollected_;
  // Without a sink the run is counted but not held, so point_ does not grow.
  if (!sink_) return;
  // Only a change of command shows here; the same command at the next block size is kept apart by
  // blockStarted.
  if (!point_.empty() && point_.front().command != run.command) pointFinished();
  point_.push_back(run);
}

void Collector::pointFinished(bool plotted) {
  if (point_.empty()) return;
  // Clears the point on the way out, also when the sink throws, so that a later call finds it
  // empty and does not hand the same runs on twice.
  struct LetGo {
    std::vector<RunResult>& runs;
    ~LetGo() { runs.clear(); }
  } letGo{point_};
  if (!sink_) return;
  if (plotted)
    sink_->point(blockBytes_, point_.front().command, point_);
  else
    sink_->unplottedPoint(blockBytes_, point_.front().command, point_);
}

}  // namespace torvane
