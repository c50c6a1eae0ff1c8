// The harness's own work, in microseconds (Google Benchmark): the chart frame
// (frameGeometry and drawChartFrame), one collected and plotted run
// (collectRun with its file look-ups, and the plotter) and the BMP export
// (exportScreen), each against a floor measured in the same run: the spawn of
// the cheapest step (/bin/sh -c true) for the work done per run and once per
// sweep, and writing the picture's 153,718 bytes to a file and renaming it
// for the export. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/collect.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "config/settings.h"
#include "export/bmp.h"
#include "perf_support.h"
#include "platform/display.h"
#include "testinput/file_set.h"

namespace {

using namespace torvane;

class NullConsole : public Console {
 public:
  void clear() override {}
  void print(std::string_view) override {}
  void lineEnd() override {}
  void locate(int64_t, int64_t, Site) override {}
  void setColour(int64_t) override {}
};

// A machine with 8 GiB available (4-byte units).
constexpr int64_t kMemBaseline = (int64_t{8} << 30) / 4;

// The demo's layout: three test files, seven command lines, a strip of 48.
struct Chart {
  NullConsole console;
  Display display{console};
  Settings settings;
  CommandTable table;
  FileSet files;

  Chart() {
    std::string input;
    for (int i = 0; i < 3; ++i) input += perf::textLike(1 << 20, 3 + i);
    torvane::testing::writeFile("in.bin", input);
    files.testSpecification = files.testInputPath = "in.bin";
    files.fileCount = 3;
    files.fileNames = {"a.txt", "b.txt", "c.txt", ""};
    files.fileStarts = {0, 1 << 20, 2 << 20, 3 << 20};
    settings = Settings{256, 0.2, 128, "FileSize", 128, 250, 48};
    table.commandCount = 7;
    table.entries.resize(8);
    for (int j = 0; j < 7; ++j) {
      table.entries[j].steps[0] = "gzip -" + std::to_string(j + 1) + " -c TORVANE.TST >TORVANE.OUT";
      table.entries[j].label = "gzip -" + std::to_string(j + 1);
      table.entries[j].colour = colourForCommand(j);
    }
  }
  ChartGeometry setUp() {
    display.graphicsMode();
    const FrameGeometry frame = frameGeometry(settings, files, table.commandCount, 3 << 20,
                                              kMemBaseline);
    drawChartFrame(display.screen(), display.graphicsConsole(), frame, settings, table, files,
                   2.5e9L);
    return frame.chart;
  }
};

Chart* chart = nullptr;

void ChartFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(chart->setUp());
}

void CollectAndPlot(benchmark::State& state) {
  const ChartGeometry geometry = chart->setUp();
  Plotter plotter(chart->display.screen(), geometry, chart->table, 2.5e9L);
  torvane::testing::writeFile("TORVANE.OUT", std::string(300000, 'o'));
  StepOutcome step;
  step.maxRssBytes = int64_t{100} << 20;  // runs that use 100 MiB
  int64_t blockBytes = 0;
  SystemDisk disk;
  const long double readings[] = {0.0L, 0.05L};  // one step of 0.05 s
  for (auto _ : state) {
    for (int64_t j = 0; j < chart->table.commandCount; ++j)
      plotter.plot(collectRun(disk, j, blockBytes, readings, std::span<const StepOutcome>(&step, 1)));
    blockBytes = (blockBytes + 4096) % geometry.inputSize;
  }
  state.SetItemsProcessed(state.iterations() * chart->table.commandCount);
  state.counters["per_run_us"] = benchmark::Counter(
      static_cast<double>(state.iterations() * chart->table.commandCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ExportScreen(benchmark::State& state) {
  chart->setUp();
  SystemDisk disk;
  for (auto _ : state) {
    benchmark::DoNotOptimize(exportScreen(disk, chart->display.screen()));
    state.PauseTiming();
    unlink("graph1.bmp");
    state.ResumeTiming();
  }
}

// Floors.
void SpawnShellTrue(benchmark::State& state) {
  for (auto _ : state) perf::bareShell("true");
}

void WritePictureBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = encodeScreen(chart->display.screen());
  for (auto _ : state) {
    const int fd = open(".floor.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t at = 0; at < bytes.size(); at += 19200)
      benchmark::DoNotOptimize(write(fd, bytes.data() + at, std::min<size_t>(19200, bytes.size() - at)));
    close(fd);
    rename(".floor.tmp", "floor.bmp");
    state.PauseTiming();
    unlink("floor.bmp");
    state.ResumeTiming();
  }
}

// Keeps each benchmark's real time per iteration, in microseconds.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(OO_Tabular) {}  // no colours: the output goes to files too
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        micros[run.run_name.function_name] = run.GetAdjustedRealTime();  // all in us
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> micros;
};

}  // namespace

BENCHMARK(ChartFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(CollectAndPlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(ExportScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpawnShellTrue)->Unit(benchmark::kMicrosecond);
BENCHMARK(WritePictureBytes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  torvane::testing::ScopedTempDir scratch;
  Chart theChart;
  chart = &theChart;
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  auto& m = recorder.micros;
  const double spawn = m["SpawnShellTrue"], runOfSeven = m["CollectAndPlot"];
  if (spawn > 0 && runOfSeven > 0 && m["ExportScreen"] > 0 && m["WritePictureBytes"] > 0) {
    std::printf("\nratios:\n");
    std::printf("  one plotted run / spawn of sh -c true:     %.4f  (%.2f us a run)\n",
                runOfSeven / 7 / spawn, runOfSeven / 7);
    std::printf("  chart frame / spawn of sh -c true:         %.3f  (once a sweep)\n",
                m["ChartFrame"] / spawn);
    std::printf("  BMP export / writing its bytes and rename: %.2f  (once a sweep)\n",
                m["ExportScreen"] / m["WritePictureBytes"]);
  }
  benchmark::Shutdown();
  return 0;
}
