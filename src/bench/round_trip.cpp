#include "bench/round_trip.h"

#include "core/work_files.h"

namespace torvane {

void checkRoundTrip(Disk& disk, RunResult& run) {
  const std::optional<WorkFileComparison> comparison =
      disk.compareWorkFile(kDecompressedName, kTestFileName);
  if (!comparison) return;
  // Removed before the next run, which would otherwise be checked against
  // this one's output.
  disk.removeWorkFile(kDecompressedName);
  run.verified = !comparison->difference;
  run.difference = comparison->difference;
}

void discardDecompressedOutput(Disk& disk) { disk.removeWorkFile(kDecompressedName); }

}  // namespace torvane
