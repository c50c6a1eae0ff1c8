// A sweep over a test input on a disk in memory, with the fake shell,
// keyboard and clock, drawing on a real frame buffer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/collect.h"
#include "bench/sweep.h"
#include "chart/plotter.h"
#include "chart/scale.h"
#include "config/settings.h"
#include "platform/display.h"
#include "support/chart_geometry.h"
#include "support/fake_disk.h"
#include "support/fakes.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace torvane::testing {

inline constexpr int kColours[] = {9, 10, 12, 15, 11, 13, 14, 1};

// Keeps every point the collector hands on, as the exports get them.
struct KeptPoints : PointSink {
  struct Kept {
    int64_t blockBytes = 0;
    int64_t command = 0;
    std::vector<RunResult> runs;
    bool plotted = true;
  };
  void point(int64_t blockBytes, int64_t command, std::span<const RunResult> runs) override {
    points.push_back({blockBytes, command, {runs.begin(), runs.end()}});
  }
  void unplottedPoint(int64_t blockBytes, int64_t command,
                      std::span<const RunResult> runs) override {
    points.push_back({blockBytes, command, {runs.begin(), runs.end()}, false});
  }
  // Every run handed on, in the order measured.
  std::vector<RunResult> runs() const {
    std::vector<RunResult> all;
    for (const Kept& p : points) all.insert(all.end(), p.runs.begin(), p.runs.end());
    return all;
  }
  std::vector<Kept> points;
};

class BenchTest : public ::testing::Test {
 protected:
  static constexpr int64_t kInputSize = 64 * 1024;
  static constexpr int64_t kTicksPerSecond = 1'000'000;

  BenchTest() : display(console), clock(time) {
    std::string input(kInputSize, '\0');
    for (int64_t i = 0; i < kInputSize; ++i) input[i] = static_cast<char>('a' + i % 26);
    disk.write("input.bin", input);
    files.testInputPath = "input.bin";
    files.fileCount = 1;

    // Through the calibration the counter moves three seconds' worth between
    // its two readings, which lie between looks at the time of day three
    // seconds apart: a rate of kTicksPerSecond; every later reading then
    // advances by ticksPerRead.
    time.ticksPerRead = 3 * kTicksPerSecond;
    time.secondsPerRead = 1;
    CaptureConsole calibrationConsole;
    clock.calibrate(calibrationConsole);
    setTicksPerReading(kTicksPerSecond / 2);  // 0.5 s measured per run

    settings.gridKB = 16;
    settings.startKB = 16;
    settings.stepKB = 16;
    settings.maxSize = "FileSize";
    settings.pxPerSecond = 100;
    setStrip(0, 0);
  }

  void setTicksPerReading(int64_t ticks) { time.ticksPerRead = ticks; }

  void setStrip(int64_t height, int64_t baseline) {
    settings.memStripHeight = height;
    geometry = chartGeometry({.inputSize = kInputSize,
                              .memStripHeight = height,
                              .pxPerSecond = settings.pxPerSecond,
                              .memBaseline = baseline});
  }

  // Command lines of ";"-free steps.
  void setCommands(const std::vector<std::vector<std::string>>& commands) {
    table.commandCount = static_cast<int64_t>(commands.size());
    table.entries.assign(commands.size() + 1, Command{});
    for (size_t j = 0; j < commands.size(); ++j) {
      Command& c = table.entries[j];
      for (size_t k = 0; k < commands[j].size(); ++k) c.steps[k] = commands[j][k];
      c.label = commands[j].empty() ? "" : commands[j][0];
      c.colour = kColours[j % 8];
    }
  }

  // The plotter's pens start at the chart's corners for every sweep.
  SweepResult sweep() {
    geometry.pxPerSecond = settings.pxPerSecond;
    plotter.emplace(display.screen(), geometry, table, clock.counterRate());
    SweepServices services{keyboard, shell, disk, signals, clock, *plotter, collector};
    return runBenchmark(blockRange(settings.startKB, settings.stepKB, geometry.rangeEnd), table,
                        files, geometry, services, counts);
  }

  const Pens& pens(int64_t command) const { return plotter->pens(command); }

  std::vector<std::string> commandLines() const {
    std::vector<std::string> lines;
    for (const auto& call : shell.calls) lines.push_back(call.commandLine);
    return lines;
  }

  // Colour at a chart-area position.
  int chartPixel(int64_t x, int64_t y) {
    return display.screen().at(x, y + geometry.memStripHeight);
  }

  FakeDisk disk;
  CaptureConsole console;
  Display display;
  FakeKeyboard keyboard;
  FakeShell shell;
  FakeSweepSignals signals;
  FakeTimeSource time;
  CycleClock clock;
  std::optional<Plotter> plotter;
  Collector collector;
  KeptPoints kept;  // what the collector hands on once it is sent there
  RunCounts counts;
  Settings settings;
  CommandTable table;
  FileSet files;
  ChartGeometry geometry;
};

}  // namespace torvane::testing
