// Where a step's start costs what it costs: four ways of running the same
// command line, taken in turn step by step (each ordering in its turn), each
// read with the counter around the start and the wait:
//   the floor          posix_spawn + wait4 of /bin/sh -c LINE
//   the floor, set up  the same with what a step gets besides: a process
//                      group of its own, /dev/null for its input and
//                      output, the terminal's signals at their default
//   the spawner        SystemShell, the step started by torvane-spawn
//   direct             SystemShell without the spawner, the step started by
//                      the program itself
// For each, its median and the median of its differences from the floor
// step by step, which a change in the machine's load cancels out of.
//
// usage: step_paths [STEPS [LINE]]   (1500 steps of `true` by default)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "perf_support.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "program_rig.h"
#include "timing/clock.h"

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1500;
  const std::string line = argc > 2 ? argv[2] : "true";
  torvane::SystemTimeSource time;
  torvane::CycleClock clock(time);
  {
    perf::NullConsole console;
    clock.calibrate(console);
  }
  torvane::SystemShell spawned;
  torvane::SystemShell direct("/nonexistent/torvane-spawn");
  spawned.prepare();
  direct.prepare();
  const char* names[] = {"floor: posix_spawn + wait4", "the floor, set up as a step",
                         "through torvane-spawn", "started by the program"};
  std::vector<double> seconds[4];
  for (int i = 0; i < steps; ++i) {
    for (int k = 0; k < 4; ++k) {
      const int kind = (k + i) % 4;
      const long double start = clock.readClock();
      switch (kind) {
        case 0: perf::bareShell(line); break;
        case 1: perf::setUpShell(line); break;
        case 2: spawned.run(line, true); break;
        case 3: direct.run(line, true); break;
      }
      seconds[kind].push_back(static_cast<double>(clock.readClock() - start));
    }
  }
  std::printf("%d steps of %s of each kind, in turn:\n", steps, line.c_str());
  for (int k = 0; k < 4; ++k) {
    std::vector<double> difference;
    for (int i = 0; i < steps; ++i) difference.push_back(seconds[k][i] - seconds[0][i]);
    std::printf("  %-30s %8.1f us  against the floor step by step %+7.1f us\n", names[k],
                perf::median(seconds[k]) * 1e6, perf::median(difference) * 1e6);
  }
  return 0;
}
