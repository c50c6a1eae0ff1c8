/*
 * Judges how far apart the repeated runs of a point lie and words the result. The sweep calls
 * tallySpread for each point it completes, adding to the tally of that command line; printSpread
 * later turns the tallies into at most one line per command. A tally's index is the command's
 * index in the table.
 */
#include "bench/spread.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "config/settings.h"
#include "core/console.h"
#include "core/run_figures.h"
#include "core/statistics.h"

namespace torvane {

namespace {

// The spread in whole percent; a wide one that would round to the limit
// itself keeps a decimal, so that the line never says "more than 10%
// (10%)".
std::string percent(long double fraction) {
  const long double p = fraction * 100;
  char text[32];
  // A fraction of 0.104 rounds to 10 and is written "10.4%", while 0.37 becomes "37%".
  if (std::round(p) <= kWideSpread * 100)
    std::snprintf(text, sizeof text, "%.1Lf%%", p);
  else
    std::snprintf(text, sizeof text, "%.0Lf%%", p);
  return text;
}

}  // namespace

void tallySpread(SpreadTally& tally, int64_t blockBytes, std::span<const RunResult> runs,
                 long double counterRate) {
  // A point with too few runs is left out of `points` too, so the "of" figure in the line counts
  // only points that were judged.
  if (static_cast<int64_t>(runs.size()) < kSpreadRuns) return;
  std::vector<long double> seconds;
  seconds.reserve(runs.size());
  for (const RunResult& run : runs) seconds.push_back(plottedSeconds(run, counterRate));
  ++tally.points;
  const std::optional<long double> spread = relativeSpread(seconds);
  // A point without a spread value counts as looked at but not as wide, and so does one exactly at
  // the limit.
  if (!spread || !(*spread > kWideSpread)) return;
  ++tally.wide;
  // The strict comparison keeps the earlier block size when two spreads are equal.
  if (*spread > tally.worst) {
    tally.worst = *spread;
    tally.worstBlockBytes = blockBytes;
  }
}

std::string spreadLine(int64_t command, const std::string& label, const SpreadTally& tally) {
  if (tally.wide == 0) return {};
  return "Command " + std::to_string(command + 1) + " \"" + label + "\": the runs of " +
         std::to_string(tally.wide) + " of " + std::to_string(tally.points) +
         (tally.points == 1 ? " block size" : " block sizes") + " spread more than " +
         std::to_string(std::lround(kWideSpread * 100)) + "% around their median (" +
         percent(tally.worst) + " at " + std::to_string(tally.worstBlockBytes / 1024) +
         "K); the machine may be busy, or more runs may help.";
}

void printSpread(Console& console, const CommandTable& table,
                 const std::vector<SpreadTally>& tallies) {
  for (size_t j = 0; j < tallies.size(); ++j) {
    const std::string label = j < table.entries.size() ? table.entries[j].label : std::string();
    const std::string line = spreadLine(static_cast<int64_t>(j), label, tallies[j]);
    if (line.empty()) continue;
    console.print(line);
    console.lineEnd();
  }
}

}  // namespace torvane
