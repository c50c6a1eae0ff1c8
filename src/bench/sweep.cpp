#include "bench/sweep.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>

#include "bench/collect.h"
#include "bench/progress.h"
#include "bench/round_trip.h"
#include "chart/plotter.h"
#include "chart/scale.h"
#include "config/settings.h"
#include "core/console.h"
#include "core/error.h"
#include "core/number.h"
#include "core/text.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace torvane {

bool BlockRange::holds(int64_t blockBytes) const {
  if (!representable) return false;
  return step >= 0 ? blockBytes <= rangeEnd : blockBytes >= rangeEnd;
}

std::optional<int64_t> BlockRange::next(int64_t blockBytes) const {
  int64_t sum = 0;
  if (__builtin_add_overflow(blockBytes, step, &sum)) return std::nullopt;
  return sum;
}

int64_t BlockRange::count() const {
  if (!holds(first)) return 0;
  if (step == 0) return -1;
  const __int128 span = static_cast<__int128>(rangeEnd) - first;
  return static_cast<int64_t>(span / step + 1);
}

BlockRange blockRange(int64_t startKB, int64_t stepKB, int64_t rangeEnd) {
  const std::optional<int64_t> first = kilobytesToBytes(startKB);
  const std::optional<int64_t> step = kilobytesToBytes(stepKB);
  BlockRange range;
  range.rangeEnd = rangeEnd;
  range.representable = first && step;
  if (range.representable) {
    range.first = *first;
    range.step = *step;
  }
  return range;
}

bool SweepResult::hadFailingStep() const {
  return std::any_of(failedRuns.begin(), failedRuns.end(), [](int64_t n) { return n > 0; });
}

std::string blockKBText(int64_t blockBytes) { return std::to_string(blockBytes / 1024); }

std::string expandPlaceholder(const std::string& stepTemplate, const std::string& blockKB) {
  const std::string placeholder = kPlaceholder;
  std::string expanded;
  size_t from = 0;
  for (size_t at = stepTemplate.find(placeholder); at != std::string::npos;
       at = stepTemplate.find(placeholder, from)) {
    expanded.append(stepTemplate, from, at - from);
    expanded += blockKB;
    from = at + placeholder.size();
  }
  expanded.append(stepTemplate, from, std::string::npos);
  return expanded;
}

namespace {

// The number of bytes the step has with every placeholder replaced by a text
// of `blockKBLength` bytes, counted as expandPlaceholder() replaces them.
size_t expandedLength(std::string_view stepTemplate, size_t blockKBLength) {
  const std::string_view placeholder = kPlaceholder;
  size_t length = stepTemplate.size();
  for (size_t at = stepTemplate.find(placeholder); at != std::string_view::npos;
       at = stepTemplate.find(placeholder, at + placeholder.size()))
    length = length - placeholder.size() + blockKBLength;
  return length;
}

}  // namespace

void refuseStepsTooLongToRun(const CommandTable& table, const BlockRange& range,
                             const std::string& configName) {
  const int64_t count = range.count();
  if (count == 0) return;
  // The block sizes run in one direction, so the one farthest from 0, whose
  // text is the longest, is the first or the last.
  int64_t last = range.first;  // a step of 0 repeats it
  if (count > 0)
    last = static_cast<int64_t>(static_cast<__int128>(range.step) * (count - 1) + range.first);
  std::string longest = blockKBText(range.first);
  if (blockKBText(last).size() > longest.size()) longest = blockKBText(last);

  for (int64_t c = 0; c < table.commandCount; ++c) {
    const Command& command = table.entries.at(static_cast<size_t>(c));
    for (const std::string& step : command.steps) {
      if (step.empty()) break;
      const size_t length = expandedLength(step, longest.size());
      if (length <= kMaxCommandLineBytes) continue;
      fail(kIllegalFunctionCall,
           "line " + std::to_string(command.configurationLine) + " of " + configName +
               ", a command line, has a step of " + std::to_string(length) +
               " bytes at block size " + longest +
               "K, where the command interpreter takes at most " +
               std::to_string(kMaxCommandLineBytes) + ": \"" +
               std::string(firstCharacters(step, 60)) + "...\"");
    }
  }
}

namespace {

// A message of the program's own while the chart is up: on standard error,
// on a line of its own.
void tell(SweepServices& services, const std::string& text) {
  if (services.progress) {
    services.progress->message(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
}

// Ctrl-C stops the running step and ends the sweep only while the sweep runs;
// every way out of it, fatal errors included, begins the held span, in which
// a signal waits until the picture is saved.
struct SweepInterruptScope {
  explicit SweepInterruptScope(SweepSignals& signals) : signals(signals) { signals.enterSweep(); }
  ~SweepInterruptScope() { signals.leaveSweep(); }
  SweepSignals& signals;
};

struct ProgressScope {
  explicit ProgressScope(ProgressObserver* observer) : observer(observer) {}
  ~ProgressScope() {
    if (observer) observer->sweepEnded();
  }
  ProgressObserver* observer;
};

// A signal asked the sweep to end: Ctrl-C, or another signal that ends the
// sweep as it does (SIGTERM, SIGHUP).
void endBySignal(SweepSignals& signals, SweepResult& result) {
  const int signal = signals.endingSignal();
  result.ended = signal == 0 || signal == SIGINT ? SweepEnd::interrupt : SweepEnd::signal;
  result.endSignal = signal == 0 ? SIGINT : signal;
}

struct Sweep {
  const CommandTable& table;
  const RunCounts& counts;
  SweepServices& services;
  SweepResult& result;
  std::vector<RunResult> measured;  // of the point being run, kept across points

  // Command j's runs at one block size: the warm-ups, then the measured runs,
  // each handed to the collector, then their point is plotted. False when
  // Ctrl-C dropped a run.
  bool point(int64_t j, int64_t blockBytes, int64_t blockIndex, const std::string& blockKB) {
    measured.clear();
    long double measuredSeconds = 0;
    for (int64_t k = 0; k < counts.warmup + counts.runs ||
                        (measuredSeconds < counts.minSeconds &&
                         static_cast<int64_t>(measured.size()) < kMostRunsAPoint);
         ++k) {
      std::optional<RunResult> collected = run(j, blockBytes, blockIndex, blockKB, k);
      if (!collected) {
        services.collector.pointFinished(false);  // its finished runs are exported, not drawn
        return false;
      }
      if (k < counts.warmup) continue;
      services.collector.add(*collected);
      measured.push_back(*collected);
      measuredSeconds += collected->seconds;
    }
    if (!measured.empty()) services.plotter.plot(services.plotter.point(measured));
    if (counts.runs >= kSpreadRuns)
      tallySpread(result.spread[static_cast<size_t>(j)], blockBytes, measured,
                  services.clock.counterRate());
    services.collector.pointFinished();
    return true;
  }

  // One run of command j, the k-th at this block size; nothing when Ctrl-C
  // dropped it.
  std::optional<RunResult> run(int64_t j, int64_t blockBytes, int64_t blockIndex,
                               const std::string& blockKB, int64_t k) {
    if (services.signals.interruptRequested()) return std::nullopt;
    const Command& command = table.entries.at(static_cast<size_t>(j));

    // The step buffer is apart from the table: every run expands the
    // templates afresh, and the substitution stays out of the timed interval.
    std::array<std::string, kMaxSteps> buffer;
    int stepCount = 0;
    while (stepCount < kMaxSteps && !command.steps[stepCount].empty()) {
      buffer[stepCount] = expandPlaceholder(command.steps[stepCount], blockKB);
      ++stepCount;
    }
    if (services.progress)
      services.progress->runStarted(blockBytes, blockIndex, j, command.label, k);

    std::array<StepOutcome, kMaxSteps> outcomes;
    // The clock before the first step and after each: one reading ends a
    // step and begins the next, so the steps' intervals add up to the run's.
    std::array<long double, kMaxSteps + 1> readings;
    int ran = 0;
    bool interrupted = false;
    // A run during which the program was stopped and continued (Ctrl-Z, a
    // SIGSTOP of the program alone) holds the stop: it is run again.
    for (bool again = true; again;) {
      const int continues = services.signals.timesContinued();
      ran = 0;
      readings[0] = services.clock.readClock();
      while (ran < stepCount) {
        outcomes[ran] = services.shell.run(buffer[ran], true);
        readings[ran + 1] = services.clock.readClock();
        if (outcomes[ran++].interrupted || services.signals.interruptRequested()) {
          interrupted = true;
          break;
        }
      }
      if (ran == 0) readings[1] = services.clock.readClock();
      again = !interrupted && services.signals.timesContinued() != continues;
      if (again) discardRunFiles(services.disk);
    }

    const bool stepFailed = noteFailures(j, blockBytes, buffer, outcomes, ran);
    if (interrupted) {
      discardRunFiles(services.disk);
      return std::nullopt;
    }
    const size_t steps = static_cast<size_t>(ran);
    RunResult collected =
        collectRun(services.disk, j, blockBytes,
                   std::span<const long double>(readings.data(), std::max<size_t>(steps, 1) + 1),
                   std::span<const StepOutcome>(outcomes.data(), steps));
    if (collected.difference) noteRoundTripFailure(j, blockBytes, *collected.difference, stepFailed);
    return collected;
  }

  // What a run leaves that only a collected run is judged by.
  static void discardRunFiles(Disk& disk) {
    discardTimeReport(disk);
    discardDecompressedOutput(disk);
  }

  // True when a step failed.
  bool noteFailures(int64_t j, int64_t blockBytes, const std::array<std::string, kMaxSteps>& steps,
                    const std::array<StepOutcome, kMaxSteps>& outcomes, int ran) {
    const std::optional<StepFailure> failure =
        firstStepFailure(std::span<const StepOutcome>(outcomes.data(), ran));
    if (!failure) return false;
    std::optional<RunFailure>& first = result.firstFailure[static_cast<size_t>(j)];
    if (!first)
      first = RunFailure{steps[static_cast<size_t>(failure->step)], blockBytes, *failure, {}};
    ++result.failedRuns[static_cast<size_t>(j)];
    return true;
  }

  // A run counts once, whether a step failed or the round trip, or both.
  void noteRoundTripFailure(int64_t j, int64_t blockBytes, const RoundTripDifference& difference,
                            bool stepFailed) {
    std::optional<RunFailure>& first = result.firstFailure[static_cast<size_t>(j)];
    if (!first) first = RunFailure{{}, blockBytes, {}, difference};
    if (!stepFailed) ++result.failedRuns[static_cast<size_t>(j)];
  }
};

}  // namespace

SweepResult runBenchmark(const BlockRange& range, const CommandTable& table, const FileSet& files,
                         const ChartGeometry& geometry, SweepServices& services,
                         const RunCounts& counts) {
  SweepResult result;
  runBenchmark(result, range, table, files, geometry, services, counts);
  return result;
}

void runBenchmark(SweepResult& result, const BlockRange& range, const CommandTable& table,
                  const FileSet& files, const ChartGeometry& geometry, SweepServices& services,
                  const RunCounts& counts) {
  const int64_t commandCount = table.commandCount;
  result.firstFailure.assign(static_cast<size_t>(commandCount), std::nullopt);
  result.failedRuns.assign(static_cast<size_t>(commandCount), 0);
  result.spread.assign(static_cast<size_t>(commandCount), SpreadTally{});

  SweepInterruptScope interruptScope(services.signals);

  // The x scale divides by the input's length.
  if (geometry.inputSize <= 0) {
    tell(services, "The test input " + files.testSpecification +
                       " is empty, so there is no block size to measure: no command was run.");
    return;
  }
  result.blockCount = range.count();
  result.firstBlockBytes = range.first;
  result.stepBytes = range.step;
  result.rangeEnd = range.rangeEnd;

  ProgressScope progressScope(services.progress);
  if (services.progress)
    services.progress->sweepStarted(range.count(), commandCount, counts.runs, counts.warmup);
  if (services.progress && counts.minSeconds > 0)
    services.progress->runsUntil(counts.minSeconds);

  // A report left by a run that was killed before it was collected would
  // otherwise be taken as the first run's time, and an output left so, or a
  // user's file of that name, as the first run's round trip.
  discardTimeReport(services.disk);
  discardDecompressedOutput(services.disk);
  // The steps write TORVANE.OUT and TORVANE.DEC themselves: a FIFO there
  // would hold the first one for ever.
  services.disk.refuseSpecialWorkFile(kOutputFileName);
  services.disk.refuseSpecialWorkFile(kDecompressedName);
  // What the first run would otherwise pay for (the spawner's start) is paid here.
  services.shell.prepare();
  // Keys typed before the sweep (during the calibration, say) are not keys
  // of the sweep; only one typed from now on ends it.
  services.keyboard.discardWaiting();

  Sweep sweep{table, counts, services, result, {}};
  int64_t blockBytes = range.first;
  for (int64_t blockIndex = 0; range.holds(blockBytes); ++blockIndex) {
    // Keys are looked at only here, between block sizes.
    if (services.keyboard.poll()) {
      result.ended = services.keyboard.lastKeyClosedWindow() ? SweepEnd::window : SweepEnd::key;
      break;
    }
    if (services.signals.interruptRequested()) {
      endBySignal(services.signals, result);
      break;
    }

    result.lastBlockBytes = blockBytes;
    services.disk.copyPrefix(files.testInputPath, kTestFileName, blockBytes);
    const std::string blockKB = blockKBText(blockBytes);
    services.collector.blockStarted(blockBytes);

    for (int64_t j = 0; j < commandCount; ++j) {
      if (!sweep.point(j, blockBytes, blockIndex, blockKB)) {
        endBySignal(services.signals, result);
        return;
      }
    }
    ++result.measuredBlocks;

    // Only a key ends a sweep whose step is 0; without a keyboard it would
    // never end.
    if (range.step == 0 && !services.keyboard.present()) {
      tell(services, "The block-size step is 0 and there is no keyboard to end the sweep "
                     "(standard input is not a terminal): the first block size was measured once.");
      break;
    }
    const std::optional<int64_t> next = range.next(blockBytes);
    if (!next) break;
    blockBytes = *next;
  }
  // A Ctrl-C during the last collection, after the last step, still counts.
  if (services.signals.interruptRequested()) endBySignal(services.signals, result);
}

}  // namespace torvane
