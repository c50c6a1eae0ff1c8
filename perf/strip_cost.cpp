// What the memory strip costs a run: the program over 200 block sizes of
// `true` (runTorvane, program_rig.h) with a strip of 48 rows against the
// same without one, each figure the sweep's time from its first run's start
// to its last run's end (cutting, the steps, collecting and plotting)
// divided by the runs. A run's memory figure is its steps' peak, which wait4
// gives, so a run with the strip reads nothing more than one without; the
// goal is a ratio of at most 1.05. Runs with and without alternate, so that
// a change in the machine's load hits both alike; the strip's baseline,
// measured once before the sweep, is not in the figures.
//
// usage: strip_cost [ROUNDS [RUNS]]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "program_rig.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int runs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 200;
  torvane::testing::ScopedTempDir scratch;
  perf::ProgramRig with("true", runs, 48), without("true", runs, 0);
  // A run's share of the sweep, and of it what lies outside the steps' timed
  // intervals: the harness's own work between them.
  std::vector<double> on, off, onBetween, offBetween;
  auto take = [runs](const perf::ProgramRun& p, std::vector<double>& whole, std::vector<double>& between) {
    double steps = 0;
    for (size_t i = 0; i + 1 < p.seconds.size(); ++i) steps += p.seconds[i];
    whole.push_back(p.sweepSeconds / (runs - 1));
    between.push_back((p.sweepSeconds - steps - p.seconds.back()) / (runs - 1));
  };
  for (int r = 0; r < rounds; ++r) {
    take(with.run(), on, onBetween);
    take(without.run(), off, offBetween);
  }
  const double a = perf::median(on), b = perf::median(off);
  std::printf("%d-run sweep of true, the sweep's time a run, median of %d runs of the program:\n",
              runs, rounds);
  std::printf("  memory strip of 48 rows      %8.1f us a run, %6.1f us of it between the steps\n", a * 1e6,
              perf::median(onBetween) * 1e6);
  std::printf("  no memory strip              %8.1f us a run, %6.1f us of it between the steps\n", b * 1e6,
              perf::median(offBetween) * 1e6);
  std::printf("  ratio: %.3f (goal: at most 1.05: %s)\n", a / b, a / b <= 1.05 ? "met" : "NOT met");
  return 0;
}
