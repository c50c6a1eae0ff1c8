// What the harness adds around a step: the sweep's timed interval for one
// `true` step (SystemShell: process group, silencing, exit status and
// resource use) against a bare posix_spawn plus wait4 of `/bin/sh -c true`,
// both read with the same calibrated cycle-counter clock. Rounds of the two
// alternate, so that a change in the machine's load hits both alike.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "timing/clock.h"

extern char** environ;

namespace {

long double bareSpawn(torvane::CycleClock& clock) {
  char sh[] = "/bin/sh", c[] = "-c", t[] = "true";
  char* argv[] = {sh, c, t, nullptr};
  const long double start = clock.readClock();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  return clock.readClock() - start;
}

long double harnessStep(torvane::CycleClock& clock, torvane::SystemShell& shell) {
  const long double start = clock.readClock();
  shell.run("true", true);
  return clock.readClock() - start;
}

long double median(std::vector<long double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int perRound = argc > 2 ? std::atoi(argv[2]) : 200;
  torvane::SystemTimeSource time;
  torvane::TerminalConsole console(stdout, false);
  torvane::CycleClock clock(time);
  clock.calibrate(console);
  torvane::SystemShell shell;

  std::vector<long double> bare, harness;
  for (int r = 0; r < rounds; ++r) {
    long double sumBare = 0, sumHarness = 0;
    for (int i = 0; i < perRound; ++i) sumBare += bareSpawn(clock);
    for (int i = 0; i < perRound; ++i) sumHarness += harnessStep(clock, shell);
    bare.push_back(sumBare / perRound);
    harness.push_back(sumHarness / perRound);
  }
  const long double b = median(bare), h = median(harness);
  std::printf("bare posix_spawn + wait4 of /bin/sh -c true: %8.1f us (median of %d rounds of %d)\n",
              static_cast<double>(b * 1e6L), rounds, perRound);
  std::printf("harness step (SystemShell, silenced):        %8.1f us\n",
              static_cast<double>(h * 1e6L));
  std::printf("added by the harness:                        %8.1f us = %.1f%%\n",
              static_cast<double>((h - b) * 1e6L), static_cast<double>((h - b) / b * 100));
  return 0;
}
