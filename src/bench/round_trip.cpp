#include "bench/round_trip.h"

#include "core/work_files.h"
#include "platform/file_compare.h"
#include "platform/work_files.h"

namespace torvane {

void checkRoundTrip(RunResult& run) {
  const std::optional<WorkFileComparison> comparison =
      compareWorkFile(kDecompressedName, kTestFileName);
  if (!comparison) return;
  // Removed before the next run, which would otherwise be checked against
  // this one's output.
  removeWorkFile(kDecompressedName);
  run.verified = !comparison->difference;
  run.difference = comparison->difference;
}

void discardDecompressedOutput() { removeWorkFile(kDecompressedName); }

}  // namespace torvane
