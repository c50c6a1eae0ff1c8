// What the harness adds around a step, read where the chart reads it: the
// measured times of the runs of the program itself (runTorvane, calibration
// and all, program_rig.h), each a clock reading, the step run through
// SystemShell silenced, a clock reading. They are set against the floor, a bare posix_spawn +
// wait4 of /bin/sh -c with the same command read with the same clock, and
// against hyperfine's median for `sh -c COMMAND` (-N: no shell of its own).
// The floor is paired with the program step by step: the floor's step runs
// just before each of the program's, where the sweep looks for a key between
// block sizes, so that a change in the machine's load (on a shared guest it
// moves a spawn's cost by a third within seconds) hits both alike. Each round
// is such a sweep, then hyperfine; the figures are the medians of the
// rounds' medians.
//
// Also printed: how far the first point of each sweep lies above that
// sweep's median (what the first run pays that the others do not), and
// torvane-tick's time of `true` in a sweep against the same start done
// directly from a plain loop, and the ways between.
//
// usage: step_overhead [--tick] [ROUNDS [RUNS_PER_ROUND_OF_TRUE]]
//                           (--tick: torvane-tick's figures alone)
//        step_overhead --loop N    (N bare /bin/sh -c true, the CPU floor of a sweep)
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/collect.h"
#include "perf_support.h"
#include "platform/time.h"
#include "program_rig.h"
#include "timing/clock.h"

extern char** environ;

namespace {

struct Step {
  const char* name;
  std::string line;
  int perRound;  // runs of each kind in a round, scaled to the step's length
  // Where the floor's step is taken. Just before each step, it shows what
  // the program's own work between its steps (the cut, the drawing) costs
  // the step after it: a figure to read, not a goal.
  perf::Pairing pairing = perf::Pairing::betweenBlockSizes;
};

struct Figures {
  std::vector<double> torvane, floor, hyperfine;  // the rounds' medians, seconds
  std::vector<double> againstFloor, againstHyperfine;  // the rounds' ratios
  std::vector<double> firstExcess;                // first run less the sweep's median
  std::vector<double> spread;                     // the sweep's median distance from its median
};

double median(std::vector<double> v) { return perf::median(std::move(v)); }

// "(low-high)" of the rounds' ratios.
std::string range(const std::vector<double>& v) {
  char text[32];
  const auto [low, high] = std::minmax_element(v.begin(), v.end());
  std::snprintf(text, sizeof text, "(%.2f-%.2f)", *low, *high);
  return text;
}

std::string loadAverage() {
  const std::string text = torvane::testing::readFile("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// The start torvane-tick times, from a plain loop: the counter, posix_spawnp
// of the program, waitpid, the counter.
double directStart(const char* program, long double rate) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  const int64_t before = torvane::readCounter();
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<double>((torvane::readCounter() - before) / rate);
}

// torvane-tick's own report of one run started by `args`.
double tickReport(const std::vector<std::string>& args, long double rate) {
  if (perf::spawnAndWait(args, "/dev/null") != 0) std::abort();
  torvane::SystemDisk disk;
  const std::optional<int64_t> ticks = torvane::takeTimeReport(disk);
  if (!ticks) std::abort();
  return static_cast<double>(*ticks / rate);
}


// torvane-tick's own time of `true`, started in several ways, against the
// floor of a direct start from a plain loop. Every kind is paired with the
// floor run by run: from a plain loop the floor's start comes just before
// each of the kind's, in the sweep where the sweep looks for a key, before
// each block size. The shell (dash) forks for the last command of `sh -c`
// rather than exec it, so the line as most users write it runs torvane-tick
// in a forked shell, the same in a sweep as from a plain loop; `exec` in the
// line leaves the fork out.
void tickFigures(int rounds, int perRound, long double rate) {
  const std::string tick = perf::besideUs("torvane-tick");
  const std::string line = "'" + tick + "' true", exec = "exec " + line;
  auto floorStart = [rate] { return directStart("true", rate); };
  perf::ProgramRig inSweep(line, perRound, 0, floorStart), execInSweep(exec, perRound, 0, floorStart);
  struct Kind {
    const char* name;
    // One round: the kind's times and the floor's beside them.
    std::function<std::pair<std::vector<double>, std::vector<double>>()> round;
    std::vector<double> times, floors, ratios;
  };
  auto loopOf = [&](std::vector<std::string> args) {
    return [=] {
      std::vector<double> t, f;
      for (int i = 0; i < perRound; ++i) {
        f.push_back(floorStart());
        t.push_back(tickReport(args, rate));
      }
      return std::make_pair(t, f);
    };
  };
  auto sweepOf = [](perf::ProgramRig& rig) {
    return [&rig] {
      perf::ProgramRun run = rig.run();
      return std::make_pair(run.seconds, run.between);
    };
  };
  std::vector<Kind> kinds = {
      {"torvane-tick true from a plain loop", loopOf({tick, "true"}), {}, {}, {}},
      {"sh -c 'torvane-tick true' from a plain loop", loopOf({"/bin/sh", "-c", line}), {}, {}, {}},
      {"sh -c 'exec torvane-tick true' from a plain loop", loopOf({"/bin/sh", "-c", exec}), {}, {}, {}},
      {"torvane-tick true as a step of the program's sweep", sweepOf(inSweep), {}, {}, {}},
      {"exec torvane-tick true as a step of the program's sweep", sweepOf(execInSweep), {}, {}, {}},
  };
  std::vector<double> allFloors;
  for (int r = 0; r < rounds; ++r) {
    for (Kind& k : kinds) {
      const auto [times, floors] = k.round();
      k.times.push_back(median(times));
      k.floors.push_back(median(floors));
      k.ratios.push_back(k.times.back() / k.floors.back());
      allFloors.push_back(k.floors.back());
    }
  }
  std::printf("\ntorvane-tick's time of true (%d rounds of %d runs; each kind paired run by run with "
              "the floor, the ratios the rounds' medians' (their range)):\n",
              rounds, perRound);
  std::printf("  %-56s %9.1f us\n", "direct spawn floor: posix_spawnp + waitpid in a plain loop",
              median(allFloors) * 1e6);
  for (const Kind& k : kinds) {
    std::printf("  %-56s %9.1f us  %.3f %s of the floor\n", k.name, median(k.times) * 1e6,
                median(k.ratios), range(k.ratios).c_str());
  }
  const Kind &shellLoop = kinds[1], &inTheSweep = kinds[3], &execInTheSweep = kinds[4];
  const double sweep = median(inTheSweep.ratios), execSweep = median(execInTheSweep.ratios);
  std::vector<double> againstShell;
  for (int r = 0; r < rounds; ++r) againstShell.push_back(inTheSweep.ratios[r] / shellLoop.ratios[r]);
  std::printf("goal: in the sweep at most 1.05 of the floor: %s (%.3f; written with exec: %.3f, %s); "
              "the sweep's against the same line from a plain loop: %.3f\n",
              sweep <= 1.05 ? "met" : "NOT met", sweep, execSweep,
              execSweep <= 1.05 ? "met" : "NOT met", median(againstShell));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--loop") == 0) {
    for (long i = std::atol(argv[2]); i > 0; --i) perf::bareShell("true");
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool tickOnly = argc > 1 && std::strcmp(argv[1], "--tick") == 0;
  if (tickOnly) {
    --argc;
    ++argv;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int truePerRound = argc > 2 ? std::max(2, std::atoi(argv[2])) : 60;

  torvane::testing::ScopedTempDir scratch;
  torvane::testing::writeFile("text.bin", perf::textLike(1 << 20));
  const std::string loadBefore = loadAverage();
  torvane::SystemTimeSource time;
  torvane::CycleClock clock(time);
  {
    perf::NullConsole console;
    clock.calibrate(console);
  }
  if (tickOnly) {
    tickFigures(rounds, truePerRound, clock.counterRate());
    return 0;
  }

  const std::vector<Step> steps = {
      {"true", "true", truePerRound},
      {"gzip -1, 1 MiB", "gzip -1 -c text.bin >TORVANE.OUT", std::max(3, truePerRound / 10)},
      {"sleep 0.05", "sleep 0.05", std::max(3, truePerRound / 20)},
      {"true, floor late", "true", truePerRound, perf::Pairing::justBeforeEachStep},
  };

  std::printf("%-16s %12s %12s %12s %20s %20s\n", "step", "torvane", "spawn floor", "hyperfine",
              "torvane/floor", "torvane/hyperfine");
  std::vector<Figures> all;
  bool spawner = true;
  for (const Step& step : steps) {
    for (int i = 0; i < 3; ++i) perf::bareShell(step.line);  // warm the caches
    // The floor's step just before each of the program's, between block sizes.
    perf::ProgramRig rig(step.line, step.perRound, 0, [&] {
      const long double start = clock.readClock();
      perf::bareShell(step.line);
      return static_cast<double>(clock.readClock() - start);
    }, step.pairing);
    Figures f;
    for (int r = 0; r < rounds; ++r) {
      const perf::ProgramRun program = rig.run();
      const std::vector<double>& floor = program.between;
      const std::vector<double>& sweep = program.seconds;
      spawner = spawner && program.usedSpawner;
      const double hf = perf::hyperfineMedian("sh -c '" + step.line + "'", step.perRound);
      const double m = median(sweep);
      f.floor.push_back(median(floor));
      f.torvane.push_back(m);
      f.againstFloor.push_back(m / f.floor.back());
      if (hf > 0) {
        f.hyperfine.push_back(hf);
        f.againstHyperfine.push_back(m / hf);
      }
      f.firstExcess.push_back(sweep.front() - m);
      std::vector<double> distance;
      for (double t : sweep) distance.push_back(std::abs(t - m));
      f.spread.push_back(median(distance));
    }
    const double t = median(f.torvane), fl = median(f.floor);
    char hyperfine[32] = "n/a", againstHyperfine[48] = "n/a";
    if (!f.hyperfine.empty()) {
      std::snprintf(hyperfine, sizeof hyperfine, "%.1f us", median(f.hyperfine) * 1e6);
      std::snprintf(againstHyperfine, sizeof againstHyperfine, "%.3f %s",
                    median(f.againstHyperfine), range(f.againstHyperfine).c_str());
    }
    std::printf("%-16s %9.1f us %9.1f us %12s %6.3f %s %s\n", step.name, t * 1e6, fl * 1e6,
                hyperfine, median(f.againstFloor), range(f.againstFloor).c_str(), againstHyperfine);
    all.push_back(f);
  }
  const double trueRatioFloor = median(all[0].againstFloor);
  const double trueRatioHyperfine = all[0].hyperfine.empty() ? 0 : median(all[0].againstHyperfine);
  bool stepsWithinFloor = true;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].pairing == perf::Pairing::betweenBlockSizes)
      stepsWithinFloor = stepsWithinFloor && median(all[i].againstFloor) <= 1.05;
  std::printf("medians of %d rounds, each the program's sweep with the floor's step before each of "
              "its own, then hyperfine; the ratios are the medians of the rounds' ratios (their range); "
              "load average %s before, %s after\n",
              rounds, loadBefore.c_str(), loadAverage().c_str());
  std::printf("(true, floor late: the floor's step taken just before each of the program's, after its "
              "cut; the others' between block sizes)\n");
  std::printf("goal: true at most 1.05 of the floor and of hyperfine: %s (%.3f, %.3f); "
              "every step at most 1.05 of the floor: %s\n",
              trueRatioFloor <= 1.05 && trueRatioHyperfine > 0 && trueRatioHyperfine <= 1.05 ? "met"
                                                                                              : "NOT met",
              trueRatioFloor, trueRatioHyperfine, stepsWithinFloor ? "met" : "NOT met");
  if (!spawner) std::printf("note: the steps were not started through torvane-spawn\n");

  std::printf("\nthe first point of a sweep against the sweep's median (medians of %d runs of the program):\n",
              rounds);
  std::printf("%-16s %18s %22s\n", "step", "first point excess", "sweep's own spread");
  for (size_t i = 0; i < steps.size(); ++i) {
    std::printf("%-16s %15.3f ms %19.3f ms\n", steps[i].name, median(all[i].firstExcess) * 1e3,
                median(all[i].spread) * 1e3);
  }
  const double firstTrue = median(all[0].firstExcess);
  std::printf("goal: true's first point under 0.2 ms above the median: %s\n",
              firstTrue < 0.2e-3 ? "met" : "NOT met");

  tickFigures(rounds, truePerRound, clock.counterRate());
  return 0;
}
