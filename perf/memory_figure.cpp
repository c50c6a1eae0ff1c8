// The memory figure Torvane records for a run, as the sweep takes it (a probe
// run before the steps, the steps through SystemShell, a probe run after; the
// figure is the baseline less the remaining count, in bytes), against the
// maximum resident set size /usr/bin/time -f %M reports for the same command.
//
// usage: memory_figure [RUNS]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "perf_support.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "probe/probe.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  perf::Scratch scratch;
  {
    // Written in pieces, so that our own peak stays near the program's.
    std::FILE* f = std::fopen("TORVANE.TST", "wb");
    for (unsigned i = 0; i < 64; ++i) {
      const std::string piece = perf::textLike(64 << 10, 7 + i);
      std::fwrite(piece.data(), 1, piece.size(), f);
    }
    std::fclose(f);
  }

  const std::vector<std::string> commands = {
      "gzip -9 -c TORVANE.TST >TORVANE.OUT",
      "bzip2 -9 -c TORVANE.TST >TORVANE.OUT",
      "xz -6 -c TORVANE.TST >TORVANE.OUT",
      "zstd -q -19 -c TORVANE.TST >TORVANE.OUT",
  };

  torvane::SystemShell shell;
  torvane::SystemMemoryProbe probe(shell);
  const int64_t baseline = torvane::startupMeasurement(probe);

  std::printf("%-40s %14s %14s %10s\n", "command (4 MiB of text)", "torvane", "/usr/bin/time",
              "ratio");
  bool withinGoal = true;
  for (const std::string& command : commands) {
    std::vector<double> recorded, timed;
    for (int i = 0; i < runs; ++i) {
      torvane::probeBeforeRun(probe);
      shell.run(command, true);
      const int64_t remaining = torvane::probeAfterRun(probe);
      recorded.push_back(static_cast<double>(baseline - remaining) * 4 / 1024);  // KiB

      const int status = perf::spawnAndWait(
          {"/usr/bin/time", "-f", "%M", "-o", "time.txt", "sh", "-c", command}, "/dev/null");
      if (status != 0) {
        std::printf("%-40s /usr/bin/time failed\n", command.c_str());
        return 1;
      }
      timed.push_back(std::atof(perf::slurp("time.txt").c_str()));
    }
    const double r = perf::median(recorded), t = perf::median(timed);
    std::printf("%-40s %10.0f KiB %10.0f KiB %10.4f\n", command.c_str(), r, t, r / t);
    if (r / t > 1.02 || r / t < 0.98) withinGoal = false;
  }
  std::printf("median of %d runs each; goal: within 2%% of /usr/bin/time: %s\n", runs,
              withinGoal ? "met" : "NOT met");
  // A step is started with posix_spawn (vfork): the kernel counts the
  // spawning process's own peak into the step's ru_maxrss when the step's
  // shell is exec'd, so a figure below that peak reads as the peak.
  struct rusage self {};
  getrusage(RUSAGE_SELF, &self);
  std::printf("peak resident size of the spawning process: %ld KiB; no figure reads lower\n",
              self.ru_maxrss);
  return 0;
}
