// The free-memory probe as the stages use it: the start-up measurement and
// the two runs that bracket every command line.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace torvane {

// Runs the probe twice and returns the available count: `memBaseline`.
int64_t startupMeasurement(MemoryProbe& probe);

// Before a command line's steps (and before its start reading): one run,
// nothing read.
void probeBeforeRun(MemoryProbe& probe);

// After the steps (and after the end reading): one run, and the remaining
// count, `memAfter`.
int64_t probeAfterRun(MemoryProbe& probe);

}  // namespace torvane
