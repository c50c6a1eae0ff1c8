// The block-size sweep: for every block size the test input is cut into
// TORVANE.TST, and every command line runs once on it, timed between two clock
// readings; each finished run is collected into a RunResult (collect.h),
// plotted at once and handed to the collector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/work_files.h"
#include "platform/shell.h"

namespace torvane {

struct Settings;
struct CommandTable;
struct FileSet;
struct ChartGeometry;
class Collector;
class CycleClock;
class Keyboard;
class Plotter;
class ProgressObserver;

inline constexpr const char* kPlaceholder = "%KBlkSize%";

// A step that exited with a status other than 0, was killed by a signal, or
// named a program the shell could not find.
struct RunFailure {
  std::string step;  // as run, the placeholder replaced
  int64_t blockBytes = 0;
  StepOutcome outcome;
};

struct SweepResult {
  bool interrupted = false;  // ended by Ctrl-C
  // Per command: the first failing step of the sweep, and how many runs had one.
  std::vector<std::optional<RunFailure>> firstFailure;
  std::vector<int64_t> failedRuns;
};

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

// What the sweep works with; the program fills it in.
struct SweepServices {
  Keyboard& keyboard;    // polled between block sizes
  Shell& shell;          // runs the steps
  CycleClock& clock;     // read before and after each run's steps
  Plotter& plotter;      // draws each run as soon as it is collected
  Collector& collector;  // keeps the runs when something asked for them
  ProgressObserver* progress = nullptr;  // the terminal status line, if any
};

// Runs the sweep to the end of the range, a key between two block sizes, or
// Ctrl-C. A run that Ctrl-C cut short is neither plotted nor collected.
SweepResult runBenchmark(const Settings& settings, const CommandTable& table, const FileSet& files,
                         const ChartGeometry& geometry, SweepServices& services);

}  // namespace torvane
