#include "app/run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "bench/collect.h"
#include "bench/failures.h"
#include "bench/progress.h"
#include "bench/spread.h"
#include "bench/sweep.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "config/settings.h"
#include "config/strip.h"
#include "export/bmp.h"
#include "export/png.h"
#include "export/record.h"
#include "export/stream.h"
#include "export/summary.h"
#include "core/error.h"
#include "platform/machine.h"
#include "core/work_files.h"
#include "platform/disk.h"
#include "platform/signals.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace torvane {

namespace {

// The memory strip's baseline, memBaseline: the start-up measurement is two
// runs of the probe, and its available count after the second.
int64_t startupMeasurement(MemoryProbe& probe) {
  probe.run();
  probe.run();
  return probe.availableCount();
}

// The chart frame on the graphics screen. The memory baseline is taken once
// the display is in graphics mode (the live window open, where there is one).
FrameGeometry setUpChart(Display& display, const Settings& settings, const CommandTable& table,
                         const FileSet& files, long double counterRate, MemoryProbe& probe,
                         int64_t memScaleBytes) {
  display.graphicsMode();
  const int64_t inputSize = files.fileStarts.back();
  const int64_t memBaseline = settings.memStripHeight > 0 ? startupMeasurement(probe) : 0;
  return setUpChartFrame(display.screen(), display.graphicsConsole(), settings, table, files,
                         inputSize, memBaseline, counterRate, memScaleBytes);
}

// What the exports say of the benchmark apart from its runs, all known
// before the sweep.
BenchmarkRecord describeBenchmark(std::string_view version, const std::string& configName,
                                  const FileSet& files, long double counterRate,
                                  const Settings& settings, const ChartGeometry& geometry,
                                  const CommandTable& table, const Options& options,
                                  MachineSource* machine) {
  BenchmarkRecord record;
  record.version = version;
  if (machine) record.machine = machine->read();
  record.configurationName = configName;
  record.testInput = testInputRecord(files);
  record.counterRate = counterRate;
  if (settings.memStripHeight > 0) record.availableMemoryBytes = geometry.memBaseline * 4;
  record.settings = settings;
  record.commands = commandRecords(table);
  record.runs = options.runs;
  record.warmup = options.warmup;
  record.minTime = options.minTime;
  return record;
}

// Why an export may not be written over now: the checks of the command line
// and of the test files, asked again when the export takes its name.
ExportStreams::Refusal exportRefusal(Disk& disk, const std::string& configName,
                                    const FileSet& files) {
  return [&disk, configName, &files](std::string_view option, const std::string& name) {
    std::string problem = exportFileProblem(option, name, configName);
    if (problem.empty()) problem = exportTestFileProblem(disk, name, files);
    return problem;
  };
}

// Runs a save of the end of the run; its fatal error joins `errors`, so that
// one save that fails does not stop the others.
template <typename Save>
void saveOnItsOwn(std::vector<FatalError>& errors, Save save) {
  try {
    save();
  } catch (const FatalError& e) {
    errors.push_back(e);
  }
}

std::optional<ErrorRecord> errorRecord(const std::vector<FatalError>& errors) {
  if (errors.empty()) return std::nullopt;
  return ErrorRecord{errors.front().number, errors.front().reason};
}

// The current directory is this run's from before its first work file is
// written until the process ends: a second run there would share the work
// files. A file system that takes no such lock does not stop the run.
void holdFolder(Disk& disk, Console& text) {
  const FolderHold hold = disk.lockFolder();
  switch (hold.state) {
    case FolderHold::State::held:
      return;
    case FolderHold::State::taken:
      endEarly(text, {"Another torvane is running in this folder (" + hold.directory + "). Sorry."});
    case FolderHold::State::refused:
      std::fprintf(stderr,
                   "torvane: this folder (%s) cannot be held for the run (%s): another torvane "
                   "started in it meanwhile would share its work files.\n",
                   hold.directory.c_str(), hold.reason.c_str());
      std::fflush(stderr);
      return;
  }
}

// A configuration that cannot be used ends the run before the calibration,
// so that a mistyped name costs no wait.
void refuseUnusableConfiguration(Disk& disk, const std::string& configName, Console& text) {
  const bool missing = !disk.normalFileExists(configName);
  if (!missing && !isWorkFileConfiguration(disk, configName)) return;
  text.print("Config: " + configName);
  text.lineEnd();
  refuseWorkFileAsConfiguration(disk, configName, text);
  endEarly(text, {"Cannot open config file " + configName + ". Sorry.",
                  "Name a configuration file (torvane FILE); examples are in the examples "
                  "folder, and torvane --help tells the format."});
}

}  // namespace

void finalWait(Display& display, Keyboard& keyboard, ProgressObserver* progress) {
  if (!terminal::inForeground()) return;
  if (!terminal::stdoutIsTerminal() && !display.windowOpen()) return;
  if (progress) progress->finalWait(true);
  display.setWindowTitle(kFinishedWindowTitle);
  waitForKey(keyboard, &finalWaitInterrupted);
  display.setWindowTitle(kWindowTitle);
  if (progress) progress->finalWait(false);
}

void printExportLines(Console& closing, const std::vector<ExportStreams::Outcome>& exported,
                      const std::vector<FatalError>& errors, int incompleteBy) {
  for (const ExportStreams::Outcome& outcome : exported) {
    if (!outcome.written) continue;
    closing.print("Wrote " + outcome.name +
                  (incompleteBy != 0 ? " (incomplete: error " + std::to_string(incompleteBy) + ")."
                                     : "."));
    closing.lineEnd();
  }
  // The first error is reported as a fatal error is; the saves that failed
  // after it are told here.
  for (size_t k = 1; k < errors.size(); ++k) {
    closing.print("Not written: " + errors[k].reason + " (error " +
                  std::to_string(errors[k].number) + ").");
    closing.lineEnd();
  }
}

void printSummary(Console& closing, const ExportStreams& exports, const CommandTable& table,
                  int64_t runs) {
  closing.lineEnd();
  for (const std::string& line : summaryLines(summaryRows(exports.figures(), table.commandCount),
                                              commandRecords(table), runs)) {
    closing.print(line);
    closing.lineEnd();
  }
}

int runTorvane(const Options& options, Platform& platform) {
  SystemDisk systemDisk;
  Disk& disk = platform.disk ? *platform.disk : systemDisk;
  Display& display = platform.display;
  display.console().clear();
  Console& text = display.console();

  const std::string configName = configurationName(options.commandTail);
  holdFolder(disk, text);
  refuseUnusableConfiguration(disk, configName, text);

  CycleClock clock(platform.time);
  clock.calibrate(display.console());

  text.print("Config: " + configName);
  text.lineEnd();

  disk.claimWorkFile(kStrippedName);  // removed on every way out from here on
  StrippedConfiguration configuration = stripConfiguration(disk, configName);
  const int64_t commandCount = configuration.commandCount;
  refuseEmptyConfiguration(commandCount, configName);

  LineReader stripped(std::move(configuration.lines), kStrippedName);
  const FileSet files = prepareTestFileSet(disk, stripped, text);
  refuseExportsOverTestFiles(disk, options, files);
  // From here on the work files are the run's: every way out removes those
  // that exist.
  const bool inputIsUsers = isUsersInput(disk, files, kCombinedName);
  for (std::string_view name : kWorkFileNames)
    if (!inputIsUsers || name != kCombinedName) disk.claimWorkFile(name);

  Settings settings;
  CommandTable table;
  const std::optional<FatalError> faultyLine =
      readSettingsAndCommands(stripped, commandCount, configName, settings, table);
  // The command lines before a faulty one are shown before its error.
  listCommandLines(table, text);
  if (faultyLine) throw *faultyLine;
  // The block sizes are known now: a step too long for one of them is found
  // before the chart is set up, not at its first run.
  const BlockRange range = blockRange(settings.startKB, settings.stepKB,
                                      rangeEndFor(settings.maxSize, files.fileStarts.back()));
  refuseStepsTooLongToRun(table, range, configName);

  const ChartGeometry geometry =
      setUpChart(display, settings, table, files, clock.counterRate(), platform.probe,
                 options.memoryScaleBytes)
          .chart;

  // The exports are written as the sweep goes, each point as it is measured.
  // The summary takes its figures from them too.
  std::optional<ExportStreams> exports;
  if (!options.exportJson.empty() || !options.exportCsv.empty() || wantsReadable(options)) {
    exports.emplace(disk,
                    describeBenchmark(platform.version, configName, files, clock.counterRate(),
                                      settings, geometry, table, options, platform.machine),
                    options.exportJson, options.exportCsv, exportRefusal(disk, configName, files));
    exports->addReadable(options.exportMarkdown, options.exportPng, options.summary);
  }

  Plotter plotter(display.screen(), geometry, table, clock.counterRate());
  Collector collector;
  if (exports) collector.sendTo(&*exports);
  SystemSweepSignals signals;
  SweepServices services{
      platform.keyboard, platform.shell, disk, signals, clock, plotter, collector,
      platform.progress};
  const std::vector<std::string> lookAlikes = workFileLookAlikes(disk);
  SweepResult sweep;
  // From the first finished run on, a fatal error keeps what was measured:
  // the picture and the exports are saved, each on its own, the closing
  // lines are shown, and then the first error is reported.
  std::vector<FatalError> errors;
  try {
    runBenchmark(sweep, range, table, files, geometry, services,
                 {options.runs, options.warmup, options.minTime});
  } catch (const FatalError& e) {
    if (collector.runsCollected() == 0) throw;
    errors.push_back(e);
    sweep.ended = SweepEnd::error;
    // The finished runs of its point, which the chart did not draw.
    saveOnItsOwn(errors, [&] { collector.pointFinished(false); });
    // The work files are of no more use: a disk that filled gets their room
    // back for the picture and the exports.
    disk.removeWorkFiles(inputIsUsers ? kCombinedName : "");
  }

  display.keepChart();
  const std::vector<std::string> exportNames = exports ? exports->names() : std::vector<std::string>{};
  // The PNG is the chart as saved: taken before the saving paints it grey.
  if (exports && !options.exportPng.empty())
    saveOnItsOwn(errors, [&] { exports->setPicture(encodeScreenPng(display.screen())); });
  std::string pictureName;
  saveOnItsOwn(errors, [&] { pictureName = exportScreen(disk, display.screen(), exportNames); });
  std::vector<ExportStreams::Outcome> exported;
  if (exports) exported = exports->finish(sweep.ended, sweep.endSignal, errorRecord(errors));
  for (const ExportStreams::Outcome& outcome : exported)
    if (outcome.failure) errors.push_back(*outcome.failure);

  display.textMode();
  // The user may answer the message with a Ctrl-C as soon as it shows.
  beginClosingMessage();
  Console& closing = display.console();
  closing.locate(3, 1);
  // The picture is named as it is on disk: names are case-sensitive here.
  if (!pictureName.empty()) {
    closing.print("Look at " + pictureName + ". There must be something...");
    closing.lineEnd();
  }
  printFailures(closing, table, sweep);
  printSpread(closing, table, sweep.spread);
  printSweepEnd(closing, sweep);
  reportNewLookAlikes(disk, closing, lookAlikes);
  printExportLines(closing, exported, errors,
                   sweep.ended == SweepEnd::error ? errors.front().number : 0);
  if (options.summary && exports) printSummary(closing, *exports, table, options.runs);

  // A TORVANE.INP named as the single test file is the user's input now.
  disk.removeWorkFiles(inputIsUsers ? kCombinedName : "");
  if (!errors.empty()) throw errors.front();

  if (sweep.endedBySignal()) return 128 + sweep.endSignal;
  if (const int signal = beginFinalWait()) return 128 + signal;
  // A Ctrl-C in the wait ends only the wait: the status is the one the sweep earned.
  const int status = sweep.hadFailingStep() ? kFailingStepStatus : 0;
  finalWait(display, platform.keyboard, platform.progress);
  return status;
}

std::vector<std::string> workFileLookAlikes(Disk& disk) {
  std::vector<std::string> names;
  for (std::string& name : disk.currentDirectoryNames())
    if (!lookAlikeOf(name).empty()) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

void reportNewLookAlikes(Disk& disk, Console& console, const std::vector<std::string>& before) {
  for (const std::string& name : workFileLookAlikes(disk)) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    console.print(lookAlikeMessage(name));
    console.lineEnd();
  }
}

}  // namespace torvane
