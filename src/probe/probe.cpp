/*
 * Runs the caller's probe, then reads at most one count from it.
 */
#include "probe/probe.h"

namespace torvane {

int64_t startupMeasurement(MemoryProbe& probe) {
  probe.run();
  probe.run();
  // Read only here, so no count is taken between the two runs.
  return probe.availableCount();
}

void probeBeforeRun(MemoryProbe& probe) { probe.run(); }

int64_t probeAfterRun(MemoryProbe& probe) {
  probe.run();
  return probe.remainingCount();
}

}  // namespace torvane
