// What the harness adds around a step. Torvane's measured time of a step is
// the sweep's timed interval: a clock reading, SystemShell::run of the step
// silenced (its own process group, output to /dev/null, exit status and
// resource use kept), a clock reading. It is set against the floor, a bare
// posix_spawn + wait4 of /bin/sh -c with the same command read with the
// same clock, and against hyperfine's median for `sh -c COMMAND` (-N: no
// shell of its own). Rounds of the harness and the floor alternate, so that a
// change in the machine's load hits both alike.
//
// usage: step_overhead [ROUNDS [RUNS_PER_ROUND_OF_TRUE]]
//        step_overhead --loop N    (N bare /bin/sh -c true, the CPU floor of a sweep)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "perf_support.h"
#include "platform/console.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "timing/clock.h"

namespace {

struct Step {
  const char* name;
  std::string line;
  int perRound;  // runs of each kind in a round, scaled to the step's length
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--loop") == 0) {
    for (long i = std::atol(argv[2]); i > 0; --i) perf::bareShell("true");
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const int truePerRound = argc > 2 ? std::atoi(argv[2]) : 100;

  torvane::testing::ScopedTempDir scratch;
  torvane::testing::writeFile("TORVANE.TST", perf::textLike(1 << 20));

  torvane::SystemTimeSource time;
  torvane::TerminalConsole console(stdout);
  torvane::CycleClock clock(time);
  clock.calibrate(console);
  torvane::SystemShell shell;

  const std::vector<Step> steps = {
      {"true", "true", truePerRound},
      {"gzip -1, 1 MiB", "gzip -1 -c TORVANE.TST >TORVANE.OUT", std::max(1, truePerRound / 10)},
      {"sleep 0.05", "sleep 0.05", std::max(1, truePerRound / 20)},
  };

  std::printf("%-16s %14s %14s %14s %14s %14s\n", "step", "torvane", "spawn floor", "hyperfine",
              "torvane/floor", "torvane/hyperf");
  bool withinGoal = true;
  for (const Step& step : steps) {
    for (int i = 0; i < 3; ++i) perf::bareShell(step.line);  // warm the caches
    std::vector<long double> harness, floor;
    for (int r = 0; r < rounds; ++r) {
      for (int i = 0; i < step.perRound; ++i) {
        const long double start = clock.readClock();
        perf::bareShell(step.line);
        floor.push_back(clock.readClock() - start);
      }
      for (int i = 0; i < step.perRound; ++i) {
        // Exactly the sweep's timed interval.
        const long double start = clock.readClock();
        shell.run(step.line, true);
        harness.push_back(clock.readClock() - start);
      }
    }
    const double h = static_cast<double>(perf::median(harness));
    const double f = static_cast<double>(perf::median(floor));
    const int runs = rounds * step.perRound;
    const double hf = perf::hyperfineMedian("sh -c '" + step.line + "'", runs);
    char hyperfine[32] = "n/a", againstHyperfine[32] = "n/a";
    if (hf > 0) {
      std::snprintf(hyperfine, sizeof hyperfine, "%.1f us", hf * 1e6);
      std::snprintf(againstHyperfine, sizeof againstHyperfine, "%.3f", h / hf);
    }
    std::printf("%-16s %11.1f us %11.1f us %14s %14.3f %14s\n", step.name, h * 1e6, f * 1e6,
                hyperfine, h / f, againstHyperfine);
    if (h / f > 1.05) withinGoal = false;
  }
  std::printf("median of %d rounds; goal: torvane/floor at most 1.05 for every step: %s\n", rounds,
              withinGoal ? "met" : "NOT met");
  return 0;
}
