// Collection of one finished run: its measured times, what its steps' outcomes
// tell (the peak memory, the first failing step), the command's own time
// report TORVANE.TIM, the length of TORVANE.OUT and the check of a
// TORVANE.DEC, gathered into one RunResult; and the collector that hands the
// results on, a point at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/run_result.h"
#include "platform/disk.h"
#include "platform/shell.h"

namespace torvane {

// Exit status other than 0, a signal, or a program the shell did not find.
bool isFailure(const StepOutcome& outcome);

// The first of the steps' outcomes that is a failure, as a run carries it;
// a step that Ctrl-C stopped did not fail: the user stopped it.
std::optional<StepFailure> firstStepFailure(std::span<const StepOutcome> outcomes);

// The memory figure of a run: the largest peak resident size of its steps.
int64_t runPeakMemoryBytes(std::span<const StepOutcome> outcomes);

// The count of a time report: its first 8 bytes, signed little-endian.
// Error 5 when it holds fewer.
int64_t timeReportCount(const std::string& bytes);

// The count of the TORVANE.TIM a run left, which is removed; nothing when
// there is none. Error 5 for a report shorter than 8 bytes (removed too).
std::optional<int64_t> takeTimeReport(Disk& disk);

// Removes a time report left by a run that is not collected (Ctrl-C).
void discardTimeReport(Disk& disk);

// The length of TORVANE.OUT, which is created empty when it is missing.
int64_t outputLength(Disk& disk);

// Run `command` at blockBytes, whose steps ended as `outcomes` and were timed
// by `readings`: the clock before the first step and after each, one more
// than the outcomes. Its seconds are the last reading minus the first, each
// step's the reading after it minus the one before, so that the steps' add
// up to the run's; its CPU times are the sums of its steps'. Then the time
// report is taken, the output's length read and the round trip checked
// (round_trip.h).
RunResult collectRun(Disk& disk, int64_t command, int64_t blockBytes,
                     std::span<const long double> readings,
                     std::span<const StepOutcome> outcomes);

// Hands the measured runs on a point at a time to a PointSink (the
// exports), when there is one: the runs of the point being measured are held
// until it is finished or cut short, and nothing of an earlier point is kept.
class Collector {
 public:
  // Nothing is handed on until a sink is given (nullptr: none again).
  void sendTo(PointSink* sink) { sink_ = sink; }
  bool sending() const { return sink_ != nullptr; }

  // The runs added from now on are of this block size (which a step of 0
  // repeats); a point held is handed on first.
  void blockStarted(int64_t blockBytes);
  // A measured run of the point being measured; a run of another command
  // line begins a new point, and the one held is handed on first.
  void add(const RunResult& run);
  // The point held, finished or cut short, is handed on and let go;
  // `plotted` tells whether the chart drew it. A failure of the sink
  // (FatalError) is thrown; the point is let go all the same.
  void pointFinished(bool plotted = true);

  // The measured runs added so far, handed on or not.
  int64_t runsCollected() const { return runsCollected_; }

 private:
  PointSink* sink_ = nullptr;
  int64_t blockBytes_ = 0;
  std::vector<RunResult> point_;  // the runs of one command line at blockBytes_
  int64_t runsCollected_ = 0;
};

}  // namespace torvane
