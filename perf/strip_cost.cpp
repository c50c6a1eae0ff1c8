// What the memory strip costs a run: a 200-run sweep of `true` (runBenchmark,
// sweep_rig.h: cutting, the step, collecting and plotting, all of it timed)
// with a strip of 48 rows against the same sweep without one. The run's
// memory figure is its steps' peak, which wait4 gives, so a run with the strip
// reads nothing more than one without; the goal is a ratio of at most 1.05.
// Sweeps with and without alternate, so that a change in the machine's load
// hits both alike. The strip's baseline is measured once, before the sweep,
// as the program does, and is not in the figures.
//
// usage: strip_cost [ROUNDS [RUNS]]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sweep_rig.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  torvane::testing::ScopedTempDir scratch;
  perf::CalibratedClock calibrated;
  perf::SweepRig with("true", runs, 48), without("true", runs, 0);
  std::vector<double> on, off;
  for (int r = 0; r < rounds; ++r) {
    with.sweep(calibrated.clock);
    on.push_back(with.sweepSeconds() / runs);
    without.sweep(calibrated.clock);
    off.push_back(without.sweepSeconds() / runs);
  }
  const double a = perf::median(on), b = perf::median(off);
  std::printf("%d-run sweep of true, a run's share of the whole sweep, median of %d:\n", runs, rounds);
  std::printf("  memory strip of 48 rows      %8.1f us a run\n", a * 1e6);
  std::printf("  no memory strip              %8.1f us a run\n", b * 1e6);
  std::printf("  ratio: %.3f (goal: at most 1.05: %s)\n", a / b, a / b <= 1.05 ? "met" : "NOT met");
  return 0;
}
