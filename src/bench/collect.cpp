#include "bench/collect.h"

#include <algorithm>

#include "bench/failures.h"
#include "bench/sweep.h"
#include "core/error.h"
#include "core/time_report.h"
#include "platform/work_files.h"

namespace torvane {

int64_t timeReportCount(const std::string& bytes) {
  const std::optional<int64_t> count = decodeTimeReport(bytes);
  if (!count) {
    fail(kIllegalFunctionCall, std::string(kTimeReportName) + " holds " +
                                   std::to_string(bytes.size()) +
                                   " bytes; a time report is an 8-byte count (torvane-tick writes one)");
  }
  return *count;
}

std::optional<int64_t> takeTimeReport() {
  const std::optional<std::string> bytes = readWorkFile(kTimeReportName, kTimeReportBytes);
  if (!bytes) return std::nullopt;
  // Deleted before the count is checked, so that a short report cannot stop
  // every later run of the program too.
  removeWorkFile(kTimeReportName);
  return timeReportCount(*bytes);
}

void discardTimeReport() { removeWorkFile(kTimeReportName); }

int64_t outputLength() { return workFileLength(kOutputFileName); }

RunResult collectRun(int64_t command, int64_t blockBytes, long double seconds,
                     std::span<const StepOutcome> outcomes) {
  RunResult run;
  run.blockBytes = blockBytes;
  run.command = command;
  run.seconds = seconds;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const StepOutcome& outcome = outcomes[k];
    run.peakMemoryBytes = std::max(run.peakMemoryBytes, outcome.maxRssBytes);
    if (!run.failure && !outcome.interrupted && isFailure(outcome))
      run.failure = StepFailure{static_cast<int64_t>(k), outcome.exitStatus, outcome.signal,
                                outcome.notFound, outcome.stopped};
  }
  run.reportedTicks = takeTimeReport();
  run.outputBytes = outputLength();
  return run;
}

std::vector<BlockRecord> Collector::blocks(int64_t commandCount) const {
  std::vector<BlockRecord> blocks;
  for (size_t b = 0; b < blockStarts_.size(); ++b) {
    BlockRecord block;
    block.blockBytes = blockStarts_[b].blockBytes;
    block.runs.resize(static_cast<size_t>(std::max<int64_t>(commandCount, 0)));
    const size_t end = b + 1 < blockStarts_.size() ? blockStarts_[b + 1].firstRun : runs_.size();
    for (size_t k = blockStarts_[b].firstRun; k < end; ++k) {
      const RunResult& run = runs_[k];
      if (run.command >= 0 && run.command < commandCount)
        block.runs[static_cast<size_t>(run.command)].push_back(run);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace torvane
