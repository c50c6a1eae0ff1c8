// The sweep as the program runs it, for the benchmarks: runBenchmark over a
// test input of one KB a block size, every command line run through a fresh
// SystemShell (as each run of the program has one), timed by the calibrated
// counter, plotted on a headless screen and collected. Each run's measured
// time is what the chart would plot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/collect.h"
#include "bench/sweep.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "config/settings.h"
#include "perf_support.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "probe/probe.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace perf {

class NullConsole : public torvane::Console {
 public:
  void clear() override {}
  void print(std::string_view) override {}
  void lineEnd() override {}
  void locate(int64_t, int64_t, torvane::Site) override {}
  void setColour(int64_t) override {}
};

class NoKeyboard : public torvane::Keyboard {
 public:
  std::optional<std::string> poll() override { return std::nullopt; }
  bool present() override { return false; }
};

// The calibrated clock the program reads; the calibration takes its two
// seconds once.
struct CalibratedClock {
  torvane::SystemTimeSource time;
  torvane::CycleClock clock{time};
  CalibratedClock() {
    NullConsole console;
    clock.calibrate(console);
  }
};

// A sweep of `runs` block sizes (1 KB to `runs` KB) of one command line in
// the current directory, which gets the input file. With stripHeight > 0 the
// chart has a memory strip and its baseline is measured as the program does.
class SweepRig {
 public:
  SweepRig(const std::string& commandLine, int runs, int64_t stripHeight = 0)
      : commandLine_(commandLine), runs_(runs), stripHeight_(stripHeight) {
    torvane::testing::writeFile("rig-input.bin", textLike(static_cast<size_t>(runs) * 1024));
  }

  // One sweep with a fresh shell: the measured time of each run, in seconds,
  // in the sweep's order (TORVANE.TIM's time where the step left one).
  std::vector<double> sweep(torvane::CycleClock& clock) {
    using namespace torvane;
    NullConsole console;
    Display display(console);
    Settings settings{64, 0.001, 1, "FileSize", 1, 100000, stripHeight_};
    CommandTable table;
    table.commandCount = 1;
    table.entries.resize(2);
    table.entries[0].steps[0] = commandLine_;
    table.entries[0].label = "step";
    table.entries[0].colour = colourForCommand(0);
    FileSet files;
    files.testSpecification = files.testInputPath = "rig-input.bin";
    files.fileCount = 1;
    files.fileNames = {"rig-input.bin", ""};
    files.fileStarts = {0, int64_t{runs_} * 1024};

    SystemShell shell;
    SystemMemoryProbe probe(shell);
    display.graphicsMode();
    const int64_t baseline = stripHeight_ > 0 ? startupMeasurement(probe) : 0;
    const FrameGeometry frame = frameGeometry(settings, files, 1, int64_t{runs_} * 1024, baseline);
    drawChartFrame(display.screen(), display.graphicsConsole(), frame, settings, table, files,
                   clock.counterRate());
    NoKeyboard keyboard;
    Plotter plotter(display.screen(), frame.chart, table, clock.counterRate());
    Collector collector;
    collector.keepRuns(true);
    SweepServices services{keyboard, shell, clock, plotter, collector, nullptr};
    const long double start = clock.readClock();
    runBenchmark(settings, table, files, frame.chart, services);
    sweepSeconds_ = static_cast<double>(clock.readClock() - start);
    usedSpawner_ = shell.lastRunUsedSpawner();

    std::vector<double> seconds;
    for (const RunResult& run : collector.runs()) {
      seconds.push_back(run.reportedTicks
                            ? static_cast<double>(*run.reportedTicks / clock.counterRate())
                            : static_cast<double>(run.seconds));
    }
    return seconds;
  }

  // Whether the last sweep's steps were started by torvane-spawn.
  bool usedSpawner() const { return usedSpawner_; }
  // How long the last sweep took, all its work between the runs included.
  double sweepSeconds() const { return sweepSeconds_; }

 private:
  std::string commandLine_;
  int runs_;
  int64_t stripHeight_;
  bool usedSpawner_ = false;
  double sweepSeconds_ = 0;
};

}  // namespace perf
