// A small benchmark record for the export tests: two command lines, one with
// a report of its own and a failing run, a point with three runs, one with a
// single run, and texts with a comma, quotes, a line end and a code page 437
// byte.
#pragma once

#include <optional>

#include "export/record.h"

namespace torvane::testing {

inline RunResult measuredRun(long double seconds, int64_t outputBytes, int64_t peakMemoryBytes) {
  RunResult run;
  run.seconds = seconds;
  run.outputBytes = outputBytes;
  run.peakMemoryBytes = peakMemoryBytes;
  return run;
}

inline RunResult reportedRun(int64_t ticks, int64_t outputBytes, int64_t peakMemoryBytes) {
  RunResult run = measuredRun(9.0L, outputBytes, peakMemoryBytes);  // seconds the report replaces
  run.reportedTicks = ticks;
  return run;
}

inline BenchmarkRecord smallRecord() {
  BenchmarkRecord r;
  r.version = "0.1.0";
  r.configurationName = "my.cfg";
  r.testInput.specification = "data/*.txt";
  r.testInput.files = {{"data/a.txt", 4096, 0}, {"data/b\x82.txt", 6000, 4096}};
  r.testInput.totalLength = 10096;
  r.counterRate = 2e9L;
  r.settings = {64, 0.5, 4, "FileSize", 4, 100, 0};
  r.commands = {{"gzip -9", {"gzip -9 <TORVANE.TST >TORVANE.OUT"}},
                {"say \"hi\", then\nbye \x82", {"torvane-tick xz", "cat x >TORVANE.OUT"}}};
  r.runs = 3;
  r.warmup = 1;
  r.ended = SweepEnd::signal;
  r.endSignal = 15;

  RunResult failed = reportedRun(400000000, 700, 3000);
  StepFailure failure;
  failure.step = 1;
  failure.exitStatus = 2;
  failed.failure = failure;
  // Its two steps: the time report's, which worked, and the one that failed.
  failed.steps = {{8.5L, 0.25L, 0.125L, 1000, std::nullopt}, {0.5L, 0.5L, 0.0625L, 3000, failure}};
  failed.userSeconds = 0.75L;
  failed.systemSeconds = 0.1875L;
  // The CPU times of the first point's runs: their medians are those of the
  // second run, apart from the middle one.
  RunResult first[] = {measuredRun(0.3L, 1000, 2000), measuredRun(0.1L, 1001, 4000),
                       measuredRun(0.2L, 1002, 3000)};
  const long double user[] = {0.5L, 0.25L, 1.5L}, system[] = {0.125L, 0.0L, 0.25L};
  for (int k = 0; k < 3; ++k) {
    first[k].userSeconds = user[k];
    first[k].systemSeconds = system[k];
    first[k].steps = {{first[k].seconds, user[k], system[k], first[k].peakMemoryBytes,
                       std::nullopt}};
  }
  r.blocks = {
      {4096,
       {{first[0], first[1], first[2]},
        {reportedRun(200000000, 800, 1000), failed, reportedRun(600000000, 900, 6000)}}},
      // Cut short after the first command's only run.
      {8192, {{measuredRun(0.25L, 2000, 5000)}, {}}},
  };
  return r;
}

}  // namespace torvane::testing
