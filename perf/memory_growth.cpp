// Torvane's resident size against the length of the sweep: the whole run
// sequence in a child process of its own, the steps played by a shell that
// runs nothing (so that only the harness's own memory is measured), and the
// child's peak resident size as wait4 reports it. A sweep of N points
// repeats one block size of 1 KB (a step of 0) until a key ends it after N
// points, so that cutting the input costs the same at every length.
//
// Goals: 40 points of --runs 1000 within 1 MiB of 2 points, both exports
// written (memory grows with the runs of the point being measured, never
// with the points before it); and the cost of a run of --runs 1, with and
// without the exports, a few bytes at most.
//
// usage: memory_growth
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/options.h"
#include "app/run.h"
#include "app/status_line.h"
#include "platform/display.h"
#include "support/fakes.h"

namespace {

using namespace torvane;

// Plays every step as one that ends at once and well, keeping nothing of it
// (the tests' fake shell records every call).
class QuietShell : public Shell {
 public:
  StepOutcome run(const std::string&, bool, Site) override { return {}; }
};

// Ends the sweep by a key at the poll after `points` block sizes.
class KeyAfter : public Keyboard {
 public:
  explicit KeyAfter(int64_t points) : points_(points) {}
  std::optional<std::string> poll() override {
    if (polls_++ < points_) return std::nullopt;
    return "q";
  }
  bool present() override { return true; }

 private:
  int64_t points_;
  int64_t polls_ = 0;
};

// The run sequence of a sweep of `points` points of `runs` runs each; the
// child's peak resident size in KiB.
long peakKiB(int64_t points, int64_t runs, bool exports) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    testing::ScopedTempDir dir;
    testing::writeFile("in.bin", std::string(1024, 'q'));
    testing::writeFile("m.cfg", "in.bin\r\n64\r\n1\r\n1\r\nFileSize\r\n0\r\n100\r\n0\r\ntrue\r\n");
    testing::CaptureConsole console;
    Display display(console);
    KeyAfter keyboard(points);
    QuietShell shell;
    testing::FakeMemoryProbe probe;
    probe.available = 1 << 20;
    testing::FakeTimeSource time;
    time.ticksPerRead = 3'000'000;  // a rate of 1 MHz, the least the calibration takes
    time.secondsPerRead = 1;
    std::FILE* devNull = std::fopen("/dev/null", "w");
    StatusLine statusLine(devNull, false, {}, false);
    Platform platform{display, keyboard, shell, probe, time, &statusLine};
    Options options;
    options.commandTail = "m.cfg";
    options.runs = runs;
    if (exports) {
      options.exportJson = "m.json";
      options.exportCsv = "m.csv";
    }
    runTorvane(options, platform);
    // The sweep's end: its closing lines are the console's only text.
    const bool ended = console.text.find("Look at graph1.bmp") != std::string::npos;
    _exit(ended ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "memory_growth: the sweep of %lld points did not end as it should\n",
                 static_cast<long long>(points));
    std::exit(1);
  }
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  std::printf("%8s %10s %10s %8s %14s\n", "points", "runs each", "runs", "exports", "peak RSS");
  auto row = [](int64_t points, int64_t runs, bool exports) {
    const long kib = peakKiB(points, runs, exports);
    std::printf("%8lld %10lld %10lld %8s %10ld KiB\n", static_cast<long long>(points),
                static_cast<long long>(runs), static_cast<long long>(points * runs),
                exports ? "both" : "none", kib);
    return kib;
  };
  const long two = row(2, 1000, true);
  row(10, 1000, true);
  const long forty = row(40, 1000, true);
  const long shortWith = row(2000, 1, true);
  const long longWith = row(40000, 1, true);
  const long shortWithout = row(2000, 1, false);
  const long longWithout = row(40000, 1, false);

  const long growth = forty - two;
  std::printf("goal: 40 points of --runs 1000 within 1024 KiB of 2, exports on: %+ld KiB: %s\n",
              growth, growth <= 1024 ? "met" : "NOT met");
  const double perRunWith = (longWith - shortWith) * 1024.0 / 38000;
  const double perRunWithout = (longWithout - shortWithout) * 1024.0 / 38000;
  std::printf("goal: a run costs at most 16 bytes until the end (40,000 runs against 2,000): "
              "%.1f bytes with both exports, %.1f without: %s\n",
              perRunWith, perRunWithout,
              perRunWith <= 16 && perRunWithout <= 16 ? "met" : "NOT met");
  return 0;
}
