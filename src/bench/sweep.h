// The block-size sweep: for every block size the test input is cut into
// TORVANE.TST, and every command line runs on it, each run timed between two
// clock readings and collected into a RunResult (collect.h): first its
// warm-ups, which are dropped, then its measured runs, each handed to the
// collector, whose point is plotted once the last of them is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/spread.h"
#include "core/round_trip.h"
#include "core/run_result.h"
#include "core/work_files.h"
#include "core/keyboard.h"
#include "core/sweep_signals.h"
#include "platform/disk.h"
#include "platform/shell.h"

namespace torvane {

struct CommandTable;
struct FileSet;
struct ChartGeometry;
class Collector;
class CycleClock;
class Keyboard;
class Plotter;
class ProgressObserver;

inline constexpr const char* kPlaceholder = "%KBlkSize%";

// A run's first failing step (StepFailure), with the step as it ran and the
// block size it ran at; or a round trip that did not give TORVANE.TST back,
// for which no step is to blame.
struct RunFailure {
  std::string step;  // as run, the placeholder replaced; empty for a round trip
  int64_t blockBytes = 0;
  StepFailure failure;
  std::optional<RoundTripDifference> difference;  // the round trip failed
};

struct SweepResult {
  SweepEnd ended = SweepEnd::range;
  int endSignal = 0;  // the signal that ended it (SIGINT for Ctrl-C), else 0
  // Per command: the first failing step or round trip of the sweep, and how
  // many runs had one, warm-ups included.
  std::vector<std::optional<RunFailure>> firstFailure;
  std::vector<int64_t> failedRuns;
  // Per command: how widely the runs of its points spread; looked at only
  // when the runs asked for are kSpreadRuns or more.
  std::vector<SpreadTally> spread;
  // Where the sweep got, for the closing lines: the block sizes its range
  // holds (-1: it has no end; nothing when the sweep never got to its range,
  // for an empty test input), the first one, the step and the range's end in
  // bytes, how many block sizes every command line was measured at, and the
  // last block size begun.
  std::optional<int64_t> blockCount;
  int64_t firstBlockBytes = 0, stepBytes = 0, rangeEnd = 0;
  int64_t measuredBlocks = 0;
  std::optional<int64_t> lastBlockBytes;

  bool endedBySignal() const { return ended == SweepEnd::interrupt || ended == SweepEnd::signal; }
  bool hadFailingStep() const;
};

// How often each command line runs at every block size, in a row.
struct RunCounts {
  int64_t runs = 1;    // measured: collected, and plotted as one point
  int64_t warmup = 0;  // before those: neither plotted nor collected
  // The measured runs go on past `runs` until their measured intervals (the
  // clock's, never a time report's) add up to this many seconds.
  long double minSeconds = 0;
};

// The most measured runs a point gets, however short they are.
inline constexpr int64_t kMostRunsAPoint = 1000000000;

// The block-size sequence: blockBytes starts at 1024 x startKB and moves by
// 1024 x stepKB while it has not passed rangeEnd (at most rangeEnd for a step
// of 0 or more, at least rangeEnd for a negative one).
struct BlockRange {
  int64_t first = 0;
  int64_t step = 0;
  int64_t rangeEnd = 0;
  bool representable = true;  // 1024 x startKB and 1024 x stepKB fit 64 bits

  bool holds(int64_t blockBytes) const;
  // The value after blockBytes, or nothing when it would not fit 64 bits
  // (it would be past rangeEnd anyway).
  std::optional<int64_t> next(int64_t blockBytes) const;
  // How many block sizes the range holds; -1 for a step of 0 (no end).
  int64_t count() const;
};

BlockRange blockRange(int64_t startKB, int64_t stepKB, int64_t rangeEnd);

// blockKB: the decimal digits of blockBytes / 1024, a leading "-" if negative.
std::string blockKBText(int64_t blockBytes);

// Every "%KBlkSize%" replaced by blockKB: exact and case-sensitive, scanned
// from the left, the scan going on behind each match, so the inserted text is
// never looked at again.
std::string expandPlaceholder(const std::string& stepTemplate, const std::string& blockKB);

// Stops with error 5, naming its configuration line, at the first step of
// the table that would be longer than the command interpreter takes
// (kMaxCommandLineBytes) at some block size of the range: with every
// "%KBlkSize%" replaced by the range's longest block-size text, that of its
// first or its last block size. A range that holds no block size runs no
// step and refuses none.
void refuseStepsTooLongToRun(const CommandTable& table, const BlockRange& range,
                             const std::string& configName);

// What the sweep works with; the program fills it in.
struct SweepServices {
  Keyboard& keyboard;    // polled between block sizes
  Shell& shell;          // runs the steps
  Disk& disk;            // the work files: the test file cut, the output and the time report
  SweepSignals& signals;  // Ctrl-C and the signals that end the sweep, stops and continues
  CycleClock& clock;     // read before and after each run's steps
  Plotter& plotter;      // draws each point as soon as its runs are collected
  Collector& collector;  // hands the measured runs on to the exports, if any
  ProgressObserver* progress = nullptr;  // the terminal status line, if any
};

// Runs the sweep over `range` (blockRange of the settings, whose startKB
// and stepKB the chart's layout has found representable) to its end, a key
// between two block sizes (closing the window is one), or Ctrl-C. A run
// that Ctrl-C cut short is neither plotted nor collected, and neither is the
// point it belongs to; the point's finished runs are collected.
SweepResult runBenchmark(const BlockRange& range, const CommandTable& table, const FileSet& files,
                         const ChartGeometry& geometry, SweepServices& services,
                         const RunCounts& counts = {});
// The same into `result` as the sweep goes, so that a fatal error that ends
// the sweep leaves in it the failures found until then.
void runBenchmark(SweepResult& result, const BlockRange& range, const CommandTable& table,
                  const FileSet& files, const ChartGeometry& geometry, SweepServices& services,
                  const RunCounts& counts = {});

}  // namespace torvane
