// The memory figure Torvane records for a run, as the sweep takes it
// (runPeakMemoryBytes: the largest peak resident size that wait4 reports for
// the run's steps, run through SystemShell), against the maximum resident set size that
// /usr/bin/time -f %M reports for the same command, and the one a bare
// fork + execve from a small program (fork_exec, beside this one) gets from
// wait4.
//
// The three are taken in turn, run after run, and the means over the runs
// are compared, with the spread of each. The kernel keeps a process's resident
// count per processor and adds it to the total it reports in batches of
// max(32, 2 x processors) pages, so the maximum it reports is short by up to
// one batch (128 KiB with up to 16 processors) for each kind of
// page and each processor the program's page faults fell on. gzip on this
// text ends with 160 anonymous pages, five batches exactly: when the scheduler
// moves its exec to another processor after the kernel has copied its
// arguments, a batch is lost. It does so for the shells of starters that stay
// up across their runs and hardly ever under /usr/bin/time (exec_moves.sh,
// beside this one, traces it). Run on one processor (taskset -c N) they read
// the same within a fraction of a percent, and with the placement fixed as
// well (setarch -R) to the page.
//
// usage: memory_figure [RUNS [WORD]]   (WORD: only the commands that hold it)
#include <sched.h>
#include <sys/personality.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "bench/collect.h"
#include "perf_support.h"
#include "platform/shell.h"

namespace {

double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

std::string spread(const std::vector<double>& v) {
  const auto [low, high] = std::minmax_element(v.begin(), v.end());
  return std::to_string(static_cast<long>(*low)) + "-" + std::to_string(static_cast<long>(*high));
}

}  // namespace

int main(int argc, char** argv) {
  // A line per command as it is done: the whole takes many minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const std::string only = argc > 2 ? argv[2] : "";
  torvane::testing::ScopedTempDir scratch;
  {
    // Written in pieces, so that our own peak stays near the program's.
    std::FILE* f = std::fopen("TORVANE.TST", "wb");
    for (unsigned i = 0; i < 64; ++i) {
      const std::string piece = perf::textLike(64 << 10, 7 + i);
      std::fwrite(piece.data(), 1, piece.size(), f);
    }
    std::fclose(f);
  }

  // gzip's figure is the smallest, so the batches move its mean the most:
  // it gets three times the runs, which are also the quickest.
  const struct {
    std::string line;
    int runsTimes;
  } commands[] = {
      {"gzip -9 -c TORVANE.TST >TORVANE.OUT", 3},
      {"bzip2 -9 -c TORVANE.TST >TORVANE.OUT", 1},
      {"xz -6 -c TORVANE.TST >TORVANE.OUT", 1},
      {"zstd -q -19 -c TORVANE.TST >TORVANE.OUT", 1},
  };

  torvane::SystemShell shell;

  const int persona = personality(0xffffffff);
  const bool fixedPlacement = persona != -1 && (persona & ADDR_NO_RANDOMIZE);
  cpu_set_t allowed;
  const int processors =
      sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  std::printf("address space randomization %s; %d processor%s allowed\n",
              fixedPlacement ? "off (setarch -R)" : "on", processors, processors == 1 ? "" : "s");
  const std::string forkExec = perf::besideUs("fork_exec");
  std::printf("%-40s %20s %20s %8s %20s %8s\n", "command (4 MiB of text)", "torvane (range)",
              "/usr/bin/time", "ratio", "fork + exec", "ratio");
  // The kernel's batch: what its total may lack for each kind of page and
  // each processor a program's faults fell on.
  const double batchKiB = 4.0 * std::max(32L, 2 * sysconf(_SC_NPROCESSORS_ONLN));
  bool withinGoal = true, withinBatch = true;
  int measured = 0;
  for (const auto& [command, runsTimes] : commands) {
    if (command.find(only) == std::string::npos) continue;
    ++measured;
    std::vector<double> recorded, timed, bare;
    for (int i = 0; i < runs * runsTimes; ++i) {
      const torvane::StepOutcome step = shell.run(command, true);
      const int64_t figure = torvane::runPeakMemoryBytes(std::span(&step, 1));
      recorded.push_back(static_cast<double>(figure) / 1024);  // KiB

      const int status = perf::spawnAndWait(
          {"/usr/bin/time", "-f", "%M", "-o", "time.txt", "sh", "-c", command}, "/dev/null");
      if (status != 0) {
        std::printf("%-40s /usr/bin/time failed\n", command.c_str());
        return 1;
      }
      timed.push_back(std::atof(torvane::testing::readFile("time.txt").c_str()));

      if (perf::spawnAndWait({forkExec, command}, "bare.txt") != 0) {
        std::printf("%-40s %s failed\n", command.c_str(), forkExec.c_str());
        return 1;
      }
      bare.push_back(std::atof(torvane::testing::readFile("bare.txt").c_str()));
    }
    const double r = mean(recorded), t = mean(timed), b = mean(bare);
    std::printf("%-40s %6.0f KiB %-11s %6.0f KiB %-11s %8.4f %6.0f KiB %-11s %8.4f\n",
                command.c_str(), r, spread(recorded).c_str(), t, spread(timed).c_str(), r / t, b,
                spread(bare).c_str(), r / b);
    if (r / t > 1.02 || r / t < 0.98) withinGoal = false;
    if (std::abs(r - t) > std::max(0.02 * t, batchKiB)) withinBatch = false;
  }
  if (measured == 0) {
    std::printf("no command holds \"%s\"\n", only.c_str());
    return 2;
  }
  std::printf("means of %d runs each (gzip three times that), taken in turn; "
              "within 2%% of /usr/bin/time alone: %s\n",
              runs, withinGoal ? "met" : "NOT met");
  std::printf("goal (%d processor%s): within 2%% of /usr/bin/time or one batch of the kernel's "
              "count (%.0f KiB), whichever is larger: %s\n",
              processors, processors == 1 ? "" : "s", batchKiB, withinBatch ? "met" : "NOT met");
  std::printf("steps started through torvane-spawn: %s\n",
              shell.lastRunUsedSpawner() ? "yes" : "no (copy it beside this program)");
  return 0;
}
