// The failure list: the chart plots a run whose step failed as if it had
// worked, so after the closing message every command line that had a failing
// step is named with the first failure of the sweep.
#pragma once

#include <string>

#include "bench/sweep.h"

namespace torvane {

class Console;
struct CommandTable;

// One line per command line with a failing step, its reason in the words of
// stepFailureReason, or a failing round trip (where no step is named); then
// one line that says how the chart shows such runs; nothing when none failed.
void printFailures(Console& console, const CommandTable& table, const SweepResult& result);

// For a sweep that ended before its range did, what ended it, where, and how
// much was measured: "The sweep was ended by a key at block size 1280K: 20 of
// 50 block sizes were measured." (", after 20 block sizes." for a range
// without an end); for a range that holds no block size, that nothing was
// measured and why. Empty for a sweep that ran its range.
std::string sweepEndLine(const SweepResult& result);
void printSweepEnd(Console& console, const SweepResult& result);

}  // namespace torvane
