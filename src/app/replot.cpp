/*
 * Draws one chart from benchmark results held in JSON exports, without running anything.
 * loadReplot reads and parses the named files in order and hands them to mergeExports, which
 * refuses exports that cannot share a chart and otherwise joins their command lines into one
 * table. replotTorvane then draws the frame, plots the points export by export, feeds them to any
 * exports asked for, and prints the closing lines. The merged table's numbering ties these steps
 * together: firstCommand shifts each export's own command numbers into it. Loading problems come
 * back as text, while failures in saving are collected and thrown after the screen is back in text
 * mode.
 */
#include "app/replot.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "app/options.h"
#include "app/run.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "core/error.h"
#include "export/bmp.h"
#include "export/json.h"
#include "export/png.h"
#include "export/record.h"
#include "export/summary.h"
#include "export/stream.h"
#include "platform/disk.h"
#include "core/file_names.h"
#include "platform/signals.h"

namespace torvane {

namespace {

std::string quotedName(const std::string& name) { return "'" + name + "'"; }

// The file name without its directory and its last extension.
std::string fileTag(const std::string& fileName) {
  std::string base = fileName.substr(directoryPart(fileName).size());
  // A dot in first place is kept, so ".json" stays whole, while "a.b.json" becomes "a.b".
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base.empty() ? fileName : base;
}

// What differs between the test input of `first` and that of `other`, or "".
std::string testInputDifference(const TestInputRecord& first, const TestInputRecord& other) {
  const std::vector<std::string> firstNames = testFileNames(first);
  const std::vector<std::string> names = testFileNames(other);
  // The counts are compared first because the loop below indexes both lists with the same k.
  if (names.size() != firstNames.size())
    return "it has " + std::to_string(names.size()) + " test files, the first export " +
           std::to_string(firstNames.size());
  // Names and lengths decide, and the first mismatch is the one reported. The specification as
  // typed and the start offsets are not compared.
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k] == firstNames[k] && other.files[k].length == first.files[k].length) continue;
    return "its test file " + std::to_string(k + 1) + " is " + quotedName(names[k]) + " of " +
           std::to_string(other.files[k].length) + " bytes, the first export's " +
           quotedName(firstNames[k]) + " of " + std::to_string(first.files[k].length) + " bytes";
  }
  return "";
}

// Both lists get one closing entry: an empty name, and the total length as the end of the last
// file. Two files of 100 and 50 bytes starting at 0 and 100, with a total of 150, give the starts
// 0, 100, 150.
FileSet fileSetOf(const TestInputRecord& input) {
  FileSet files;
  files.testSpecification = input.specification;
  files.fileCount = static_cast<int64_t>(input.files.size());
  files.fileNames = testFileNames(input);
  files.fileNames.emplace_back();
  for (const TestFileRecord& file : input.files) files.fileStarts.push_back(file.start);
  files.fileStarts.push_back(input.totalLength);
  return files;
}

// How many command lines the legend has rows for, as the frame's layout
// counts them.
int64_t legendRows(int64_t memStripHeight) {
  // Held at 0 when the memory strip leaves no room, so the limit in mergeExports is not a negative
  // number.
  return std::max<int64_t>(0, kScreenHeight / 16 - firstLabelRowFor(memStripHeight) - 5);
}

// The file named, read whole; a problem's text when it cannot be.
std::string readExportFile(Disk& disk, const std::string& name, std::string& text) {
  // text must arrive empty, since its size is also the offset of the next read: after a first
  // piece of 65536 bytes the second read starts at 65536. A read of 0 bytes ends the loop. On a
  // failure text may hold the part read so far.
  try {
    const std::unique_ptr<ByteSource> source = disk.openForReading(name);
    char buffer[65536];
    for (size_t n; (n = source->readAt(static_cast<int64_t>(text.size()), buffer, sizeof buffer,
                                       Site::current())) > 0;)
      text.append(buffer, n);
  } catch (const FatalError& e) {
    return e.reason;  // "cannot open x.json for reading: No such file or directory"
  }
  return "";
}

// What the exports of a replot say of it: the first export's description
// with every export's command lines, and how the first sweep that ended
// early ended (else at the end of the range).
BenchmarkRecord describeReplot(const ReplotChart& chart, std::string_view version) {
  // Needs at least one source, which mergeExports guarantees by refusing an empty list.
  BenchmarkRecord record = chart.sources.front().benchmark.record;
  record.version = version;
  record.blocks.clear();
  record.commands = commandRecords(chart.table);
  record.availableMemoryBytes.reset();
  // mergeExports keeps a quarter of the largest available memory, so this undoes it: 8 GiB is held
  // as 2 GiB and written as 8 GiB again. Without a memory strip the figure is left out.
  if (chart.settings.memStripHeight > 0) record.availableMemoryBytes = chart.memBaseline * 4;
  // The ending, its signal and its error are taken together from one export, so they cannot
  // contradict each other. If every sweep reached the end of its range, the values copied from the
  // first export stand.
  for (const ReplotSource& source : chart.sources) {
    const BenchmarkRecord& r = source.benchmark.record;
    if (r.ended == SweepEnd::range) continue;
    record.ended = r.ended;
    record.endSignal = r.endSignal;
    record.error = r.error;
    break;
  }
  return record;
}

// The point's runs as the merged table numbers them.
std::vector<RunResult> replotRuns(const ExportedPoint& point, int64_t firstCommand) {
  std::vector<RunResult> runs = point.runs;
  // point.command counts within its own export: command 1 of an export whose lines start at 3
  // becomes 4 in the merged table.
  for (RunResult& run : runs) run.command = firstCommand + point.command;
  return runs;
}

// The runs as the exports of the replot write them, in the first export's
// counter: a report of another counter is written as its time in seconds.
std::vector<RunResult> inFirstCounter(std::vector<RunResult> runs, long double counterRate,
                                      long double firstRate) {
  // The rates are compared exactly, so even a slight difference drops the tick counts. The runs
  // come in by value, which leaves the caller's copy for plotting as it was.
  if (counterRate != firstRate)
    for (RunResult& run : runs) run.reportedTicks.reset();
  return runs;
}

}  // namespace

std::vector<std::string> replotTags(const std::vector<ReplotSource>& sources,
                                    const std::vector<std::string>& tags) {
  // Tags from the command line are taken as they are; mergeExports indexes them by export, so
  // there must be one for each source.
  if (!tags.empty()) return tags;
  std::set<std::string> hosts;
  bool everyHost = true;
  for (const ReplotSource& source : sources) {
    if (source.benchmark.host)
      hosts.insert(*source.benchmark.host);
    else
      everyHost = false;
  }
  // Hosts serve as tags when every export names one and at least two differ. Exports from alpha,
  // alpha and beta are tagged just so, repeats included; if one lacks a host, all fall back to
  // their file names.
  std::vector<std::string> named;
  for (const ReplotSource& source : sources)
    named.push_back(everyHost && hosts.size() > 1 ? *source.benchmark.host
                                                  : fileTag(source.fileName));
  return named;
}

std::string mergeExports(std::vector<ReplotSource> sources, const std::vector<std::string>& tags,
                         ReplotChart& chart) {
  // Every refusal comes before chart is first assigned, so a returned problem leaves the caller's
  // chart untouched.
  if (sources.empty()) return "there is no export to draw from";
  const BenchmarkRecord& first = sources.front().benchmark.record;
  for (size_t e = 1; e < sources.size(); ++e) {
    const std::string difference =
        testInputDifference(first.testInput, sources[e].benchmark.record.testInput);
    if (!difference.empty())
      return "the export " + quotedName(sources[e].fileName) + " is of another test input than " +
             quotedName(sources.front().fileName) + ": " + difference;
  }

  // A single export without a tag keeps its labels bare, with no prefix.
  const bool tagged = sources.size() > 1 || !tags.empty();
  int64_t commandCount = 0;
  for (const ReplotSource& source : sources)
    commandCount += static_cast<int64_t>(source.benchmark.record.commands.size());
  // A single export is not held to this limit. With 15 colours and 10 legend rows, three exports
  // of 4 command lines each make 12 and are refused for the rows; when both limits are equal, the
  // message names the colours.
  if (sources.size() > 1) {
    const int64_t colours = static_cast<int64_t>(kColourList.size());
    const int64_t rows = legendRows(first.settings.memStripHeight);
    if (commandCount > std::min(colours, rows))
      return "the " + std::to_string(sources.size()) + " exports have " +
             std::to_string(commandCount) + " command lines together, and one chart has room for " +
             std::to_string(std::min(colours, rows)) +
             (rows < colours ? " (its legend rows, with a memory strip of " +
                                   std::to_string(first.settings.memStripHeight) + " rows)"
                             : " (its colours)");
  }

  const std::vector<std::string> names = replotTags(sources, tags);
  chart = ReplotChart{};
  chart.settings = first.settings;
  chart.files = fileSetOf(first.testInput);
  chart.inputSize = first.testInput.totalLength;
  chart.counterRate = first.counterRate;
  for (size_t e = 0; e < sources.size(); ++e) {
    const BenchmarkRecord& record = sources[e].benchmark.record;
    if (record.availableMemoryBytes)
      chart.memBaseline = std::max(chart.memBaseline, *record.availableMemoryBytes / 4);
    // The count before this export's lines are added is the number of its first one: exports with
    // 2 and 3 command lines give 0 and 2.
    chart.firstCommand.push_back(chart.table.commandCount);
    for (const CommandRecord& command : record.commands) {
      Command entry;
      // Copies as many steps as both sides hold; further steps in the record are dropped, and
      // unfilled ones keep their default.
      for (size_t k = 0; k < command.steps.size() && k < entry.steps.size(); ++k)
        entry.steps[k] = command.steps[k];
      entry.label = tagged ? names[e] + ": " + command.label : command.label;
      // The colour follows the place in the merged table, not the place within the export.
      entry.colour = colourForCommand(chart.table.commandCount);
      chart.table.entries.push_back(std::move(entry));
      ++chart.table.commandCount;
    }
  }
  chart.table.entries.emplace_back();  // the spare entry every table has
  // Moved last, because first and the loop above still read from sources.
  chart.sources = std::move(sources);
  return "";
}

std::string loadReplot(Disk& disk, const Options& options, ReplotChart& chart) {
  std::vector<ReplotSource> sources;
  for (const std::string& name : options.replotFiles) {
    std::string text;
    std::string problem = readExportFile(disk, name, text);
    ExportReading reading;
    if (problem.empty()) {
      reading = readJsonExport(text);
      problem = reading.problem;
    }
    // The first bad file ends the loading. readJsonExport must set benchmark whenever it leaves
    // problem empty, since it is dereferenced right after this. Control bytes are escaped because
    // the name and the problem can carry text from outside.
    if (!problem.empty())
      return controlsEscaped("cannot draw a chart from the export " + quotedName(name) + ": " +
                             problem);
    sources.push_back({name, std::move(*reading.benchmark)});
  }
  // The names in a difference come from the exports' texts too.
  return controlsEscaped(mergeExports(std::move(sources), options.tags, chart));
}

int replotTorvane(const Options& options, const ReplotChart& chart, Platform& platform) {
  SystemDisk systemDisk;
  Disk& disk = platform.disk ? *platform.disk : systemDisk;
  Display& display = platform.display;
  display.console().clear();
  display.graphicsMode();
  const int64_t memBaseline = chart.settings.memStripHeight > 0 ? chart.memBaseline : 0;
  const FrameGeometry frame = frameGeometry(chart.settings, chart.files, chart.table.commandCount,
                                            chart.inputSize, memBaseline,
                                            options.memoryScaleBytes);
  drawChartFrame(display.screen(), display.graphicsConsole(), frame, chart.settings, chart.table,
                 chart.files, chart.counterRate);

  std::optional<ExportStreams> exports;
  if (!options.exportJson.empty() || !options.exportCsv.empty() || wantsReadable(options)) {
    // The check gets an empty configuration name, as a replot reads no configuration.
    exports.emplace(disk, describeReplot(chart, platform.version), options.exportJson,
                    options.exportCsv, [](std::string_view option, const std::string& name) {
                      return exportFileProblem(option, name, "");
                    });
    exports->addReadable(options.exportMarkdown, options.exportPng, options.summary);
  }

  // Each export's points in the order they were measured, each through a
  // plotter of its own counter rate; the pens of its command lines are its own.
  for (size_t e = 0; e < chart.sources.size(); ++e) {
    const ExportedBenchmark& benchmark = chart.sources[e].benchmark;
    Plotter plotter(display.screen(), frame.chart, chart.table, benchmark.record.counterRate);
    for (const ExportedPoint& point : benchmark.points) {
      const std::vector<RunResult> runs = replotRuns(point, chart.firstCommand[e]);
      // A point not marked as plotted stays off the chart but still goes to the exports below.
      if (point.plotted) plotter.plot(plotter.point(runs));
      if (!exports) continue;
      // The plotter has already used the runs with their own ticks; this copy is for the exports
      // alone. Each point must have at least one run, as written.front() names its command.
      const std::vector<RunResult> written =
          inFirstCounter(runs, benchmark.record.counterRate, chart.counterRate);
      if (point.plotted)
        exports->point(point.blockBytes, written.front().command, written);
      else
        exports->unplottedPoint(point.blockBytes, written.front().command, written);
    }
  }

  display.keepChart();
  const std::vector<std::string> exportNames = exports ? exports->names() : std::vector<std::string>{};
  std::vector<FatalError> errors;
  std::string pictureName;
  // A failure here is kept rather than passed on, so that the exports are still finished and the
  // display still returns to text mode.
  try {
    // The PNG is the chart as saved: taken before the saving paints it grey.
    if (exports && !options.exportPng.empty())
      exports->setPicture(encodeScreenPng(display.screen()));
    pictureName = exportScreen(disk, display.screen(), exportNames);
  } catch (const FatalError& e) {
    errors.push_back(e);
  }
  std::vector<ExportStreams::Outcome> exported;
  if (exports) {
    const BenchmarkRecord record = describeReplot(chart, platform.version);
    exported = exports->finish(record.ended, record.endSignal, record.error);
  }
  for (const ExportStreams::Outcome& outcome : exported)
    if (outcome.failure) errors.push_back(*outcome.failure);

  display.textMode();
  beginClosingMessage();
  Console& closing = display.console();
  closing.locate(3, 1);
  if (!pictureName.empty()) {
    closing.print("Look at " + pictureName + ". There must be something...");
    closing.lineEnd();
  }
  std::string from = "Drawn from";
  // Three files read "Drawn from a.json, b.json and c.json."; a single one gets neither comma nor
  // "and".
  for (size_t e = 0; e < chart.sources.size(); ++e)
    from += (e == 0 ? " " : e + 1 == chart.sources.size() ? " and " : ", ") +
            chart.sources[e].fileName;
  closing.print(from + ".");
  closing.lineEnd();
  printExportLines(closing, exported, errors, 0);
  if (options.summary && exports)
    printSummary(closing, *exports, chart.table, chart.sources.front().benchmark.record.runs);
  // Thrown after the closing lines, so the user sees what was written as well; of several errors
  // the first is the one passed on.
  if (!errors.empty()) throw errors.front();

  // A signal ends the program without the final wait, with the status shells use for it: signal 2
  // gives 130.
  if (const int signal = beginFinalWait()) return 128 + signal;
  finalWait(display, platform.keyboard, platform.progress);
  return 0;
}

}  // namespace torvane
