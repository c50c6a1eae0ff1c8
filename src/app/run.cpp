#include "app/run.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "bench/collect.h"
#include "bench/failures.h"
#include "bench/sweep.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "config/settings.h"
#include "config/strip.h"
#include "export/bmp.h"
#include "export/csv.h"
#include "export/json.h"
#include "export/record.h"
#include "core/error.h"
#include "core/work_files.h"
#include "platform/disk.h"
#include "platform/signals.h"
#include "platform/work_files.h"
#include "probe/probe.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace torvane {

namespace {

// The chart frame on the graphics screen. The memory baseline is taken once
// the display is in graphics mode (the live window open, where there is one).
FrameGeometry setUpChart(Display& display, const Settings& settings, const CommandTable& table,
                         const FileSet& files, long double counterRate, MemoryProbe& probe) {
  display.graphicsMode();
  const int64_t inputSize = files.fileStarts.back();
  const int64_t memBaseline = settings.memStripHeight > 0 ? startupMeasurement(probe) : 0;
  const FrameGeometry frame =
      frameGeometry(settings, files, table.commandCount, inputSize, memBaseline);
  drawChartFrame(display.screen(), display.graphicsConsole(), frame, settings, table, files,
                 counterRate);
  return frame;
}

// What the exports say of the benchmark apart from its runs, all known
// before the sweep.
BenchmarkRecord describeBenchmark(std::string_view version, const std::string& configName,
                                  const FileSet& files, long double counterRate,
                                  const Settings& settings, const ChartGeometry& geometry,
                                  const CommandTable& table, const Options& options) {
  BenchmarkRecord record;
  record.version = version;
  record.configurationName = configName;
  record.testInput = testInputRecord(files);
  record.counterRate = counterRate;
  if (settings.memStripHeight > 0) record.availableMemoryBytes = geometry.memBaseline * 4;
  record.settings = settings;
  record.commands = commandRecords(table);
  record.runs = options.runs;
  record.warmup = options.warmup;
  return record;
}

// The exports asked for, with how the sweep ended and every run it kept;
// the names of the files written.
std::vector<std::string> writeExports(const Options& options, BenchmarkRecord& record,
                                      const SweepResult& sweep, const Collector& collector) {
  std::vector<std::string> written;
  if (!collector.keeping()) return written;
  record.ended = sweep.ended;
  record.endSignal = sweep.ended == SweepEnd::signal ? sweep.endSignal : 0;
  record.blocks = collector.blocks(static_cast<int64_t>(record.commands.size()));
  if (!options.exportJson.empty()) {
    writeJsonExport(record, options.exportJson);
    written.push_back(options.exportJson);
  }
  if (!options.exportCsv.empty()) {
    writeCsvExport(record, options.exportCsv);
    written.push_back(options.exportCsv);
  }
  return written;
}

// The wait for a key at the end is for a user at a terminal who can see the
// closing message: on the terminal, or with the chart in the open window.
void finalWait(const Display& display, Keyboard& keyboard) {
  if (!terminal::stdinIsTerminal()) return;
  if (!terminal::stdoutIsTerminal() && !display.windowOpen()) return;
  waitForKey(keyboard);
}

}  // namespace

std::string configurationName(const std::string& commandTail) {
  size_t start = commandTail.find_first_not_of(' ');
  if (start == std::string::npos) return std::string(kDefaultConfigName);
  return commandTail.substr(start);
}

int runTorvane(const Options& options, Platform& platform) {
  SystemDisk systemDisk;
  Disk& disk = platform.disk ? *platform.disk : systemDisk;
  Display& display = platform.display;
  display.console().clear();

  CycleClock clock(platform.time);
  clock.calibrate(display.console());

  const std::string configName = configurationName(options.commandTail);
  Console& text = display.console();
  text.print("Config: " + configName);
  text.lineEnd();
  refuseWorkFileAsConfiguration(disk, configName, text);
  if (!disk.normalFileExists(configName)) {
    text.print("Cannot open config file " + configName + ". Sorry.");
    text.lineEnd();
    text.print(
        "Name a configuration file (torvane FILE); examples are in the examples folder, "
        "and torvane --help tells the format.");
    text.lineEnd();
    throw ProgramEnd{1};
  }

  disk.claimWorkFile(kStrippedName);  // removed on every way out from here on
  const int64_t commandCount = stripConfiguration(disk, configName);

  TextReader stripped(disk.openForReading(kStrippedName), kStrippedName);
  const FileSet files = prepareTestFileSet(disk, stripped, text);
  refuseExportsOverTestFiles(options, files);
  // From here on the work files are the run's: every way out removes those
  // that exist.
  const bool inputIsUsers = isRunsOwnInput(disk, files, kCombinedName);
  for (std::string_view name : kWorkFileNames)
    if (!inputIsUsers || name != kCombinedName) disk.claimWorkFile(name);

  Settings settings;
  CommandTable table;
  readSettingsAndCommands(disk, stripped, commandCount, configName, text, settings, table);

  const ChartGeometry geometry =
      setUpChart(display, settings, table, files, clock.counterRate(), platform.probe).chart;

  BenchmarkRecord record = describeBenchmark(platform.version, configName, files,
                                             clock.counterRate(), settings, geometry, table,
                                             options);

  Plotter plotter(display.screen(), geometry, table, clock.counterRate());
  Collector collector;
  collector.keepRuns(!options.exportJson.empty() || !options.exportCsv.empty());
  SweepServices services{platform.keyboard, platform.shell, clock, plotter, collector,
                         platform.progress};
  const std::vector<std::string> lookAlikes = workFileLookAlikes();
  const SweepResult sweep =
      runBenchmark(settings, table, files, geometry, services, {options.runs, options.warmup});

  display.keepChart();
  const std::string pictureName = exportScreen(display.screen());
  const std::vector<std::string> exported = writeExports(options, record, sweep, collector);

  display.textMode();
  // The user may answer the message with a Ctrl-C as soon as it shows.
  beginClosingMessage();
  Console& closing = display.console();
  closing.locate(3, 1);
  // The picture is named as it is on disk: names are case-sensitive here.
  closing.print("Look at " + pictureName + ". There must be something...");
  closing.lineEnd();
  printFailures(closing, table, sweep);
  reportNewLookAlikes(closing, lookAlikes);
  for (const std::string& name : exported) {
    closing.print("Wrote " + name + ".");
    closing.lineEnd();
  }

  // A TORVANE.INP named as the single test file is the user's input now.
  disk.removeWorkFiles(inputIsUsers ? kCombinedName : "");

  if (sweep.endedBySignal()) return 128 + sweep.endSignal;
  if (const int signal = beginFinalWait()) return 128 + signal;
  // A Ctrl-C in the wait ends only the wait: the status is the one the sweep earned.
  const int status = sweep.hadFailingStep() ? kFailingStepStatus : 0;
  finalWait(display, platform.keyboard);
  return status;
}

}  // namespace torvane
