// Collection of one finished run: its measured time, what its steps' outcomes
// tell (the peak memory, the first failing step), the command's own time
// report TORVANE.TIM and the length of TORVANE.OUT, gathered into one
// RunResult; and the collector that keeps the results when asked to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/run_result.h"
#include "export/record.h"
#include "platform/shell.h"

namespace torvane {

// The count of a time report: its first 8 bytes, signed little-endian.
// Error 5 when it holds fewer.
int64_t timeReportCount(const std::string& bytes);

// The count of the TORVANE.TIM a run left, which is removed; nothing when
// there is none. Error 5 for a report shorter than 8 bytes (removed too).
std::optional<int64_t> takeTimeReport();

// Removes a time report left by a run that is not collected (Ctrl-C).
void discardTimeReport();

// The length of TORVANE.OUT, which is created empty when it is missing.
int64_t outputLength();

// Run `command` at blockBytes, measured as `seconds` (end reading minus start
// reading), whose steps ended as `outcomes`: the time report is taken, then
// the output's length read.
RunResult collectRun(int64_t command, int64_t blockBytes, long double seconds,
                     std::span<const StepOutcome> outcomes);

// Keeps the runs handed to it while keeping is switched on (off at first),
// in the order they came, and where each block size's runs begin; off, it
// keeps nothing.
class Collector {
 public:
  void keepRuns(bool on) { keeping_ = on; }
  bool keeping() const { return keeping_; }
  // The runs added from now on are of this block size (which a step of 0
  // repeats).
  void blockStarted(int64_t blockBytes) {
    if (keeping_) blockStarts_.push_back({blockBytes, runs_.size()});
  }
  void add(const RunResult& run) {
    if (keeping_) runs_.push_back(run);
  }
  const std::vector<RunResult>& runs() const { return runs_; }

  // The kept runs by block size, in the order measured, and by command line
  // (commandCount of them) in each.
  std::vector<BlockRecord> blocks(int64_t commandCount) const;

 private:
  struct BlockStart {
    int64_t blockBytes;
    size_t firstRun;  // index in runs_
  };
  bool keeping_ = false;
  std::vector<RunResult> runs_;
  std::vector<BlockStart> blockStarts_;
};

}  // namespace torvane
