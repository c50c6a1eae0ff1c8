// The spread line: a point whose runs lie far apart is a measurement of the
// machine's noise as much as of the command. After the failure list, each
// command line with such points is named once, with how many there were and
// the worst of them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/run_result.h"

namespace torvane {

class Console;
struct CommandTable;

// A point's runs spread widely when their median absolute deviation is more
// than this fraction of their median (relativeSpread in core/statistics.h).
inline constexpr long double kWideSpread = 0.10L;

// The fewest runs (and the least --runs) at which a spread is looked at: with
// two, the median lies half-way between them and says nothing of either.
inline constexpr int64_t kSpreadRuns = 3;

// One command line's points of kSpreadRuns runs or more.
struct SpreadTally {
  int64_t points = 0;           // looked at
  int64_t wide = 0;             // of those, spread more than kWideSpread
  long double worst = 0;        // the largest spread of them, as a fraction
  int64_t worstBlockBytes = 0;  // where it was, the first such block size
};

// Counts the point of `runs` (of one command line at blockBytes) into
// `tally`, by the runs' seconds as the chart takes them.
void tallySpread(SpreadTally& tally, int64_t blockBytes, std::span<const RunResult> runs,
                 long double counterRate);

// "Command 2 "xz -6": the runs of 7 of 32 block sizes spread more than 10%
// around their median (37% at 3072K); the machine may be busy, or more runs
// may help." Empty when no point of the tally spread widely.
std::string spreadLine(int64_t command, const std::string& label, const SpreadTally& tally);

// One line for each command line that spreadLine() names, in table order.
void printSpread(Console& console, const CommandTable& table,
                 const std::vector<SpreadTally>& tallies);

}  // namespace torvane
