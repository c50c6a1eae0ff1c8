// The replot: charts drawn again from the JSON exports of real runs of the
// program (torvane-quick, whose calibration does not wait) with real
// compressors, alone (the same picture, byte for byte) and
// merged (one chart, every export's command lines); and the exports a chart
// cannot be drawn from.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/live_program.h"
#include "app/options.h"
#include "app/replot.h"
#include "chart/frame.h"
#include "config/settings.h"
#include "raster/frame_buffer.h"
#include "raster/graphics_console.h"
#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane {
namespace {

using Json = nlohmann::ordered_json;
using testing::crlf;
using testing::fileExists;
using testing::readFile;
using testing::writeFile;

// Text that compresses as text does.
std::string textLike(size_t length) {
  static const char* words[] = {"block ", "size ", "curve ", "time ", "the ", "of ",
                                "compressor\n", "sweep ", "chart ", "42 ", "median "};
  std::string text;
  for (unsigned seed = 7; text.size() < length;) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % 11];
  }
  text.resize(length);
  return text;
}

testing::ProgramRun torvane(const std::vector<std::string>& args) {
  testing::ProgramOptions options;
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  return testing::runProgram(testing::programPath("torvane-quick"), args, options);
}

// The head of a configuration on in.txt: 16K steps to 64K, a memory strip.
std::vector<std::string> head(const std::string& pxPerSecond = "2000", const std::string& gridSeconds = "0.01") {
  return {"in.txt", "16", gridSeconds, "16", "64", "16", pxPerSecond, "48"};
}

std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

int bmpPixel(const std::string& bmp, int64_t x, int64_t y) {
  const uint8_t pair = static_cast<uint8_t>(bmp.at(118 + static_cast<size_t>(479 - y) * 320 + x / 2));
  return x % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

class Replot : public ::testing::Test {
 protected:
  void SetUp() override { writeFile("in.txt", textLike(64 * 1024)); }
  testing::ScopedTempDir dir;
};

// A run to its end with three runs of each point, a command line that
// fails, one timed by its own report and one by the whole interval: the
// replot of its export is its picture, byte for byte.
TEST_F(Replot, OneExportGivesThePictureOfItsRunByteForByte) {
  const std::string tick = testing::programPath("torvane-tick");
  writeFile("t.cfg", crlf(plus(head(), {"gzip -1 -c TORVANE.TST >TORVANE.OUT", "> gzip -1",
                                        tick + " xz -1 -c TORVANE.TST >TORVANE.OUT", "> xz -1, tick",
                                        "gzip -c no-such-file >TORVANE.OUT", "> fails"})));
  const testing::ProgramRun run = torvane({"--runs", "3", "--export-json", "r.json", "t.cfg"});
  ASSERT_EQ(run.exitStatus, 3) << run.out << run.err;
  const Json json = Json::parse(readFile("r.json"));
  EXPECT_EQ(json["format"], 1);
  EXPECT_EQ(json["results"][1]["runs"][0]["time_reported"], true);

  const testing::ProgramRun replot = torvane({"--replot", "r.json"});
  ASSERT_EQ(replot.exitStatus, 0) << replot.out << replot.err;
  EXPECT_NE(replot.out.find("Look at graph2.bmp. There must be something...\nDrawn from r.json."),
            std::string::npos)
      << replot.out;
  EXPECT_FALSE(fileExists("TORVANE.TST")) << "a replot writes no work file";
  EXPECT_TRUE(readFile("graph1.bmp") == readFile("graph2.bmp")) << "the pictures differ";

  // Its JSON export is the export it was drawn from.
  const testing::ProgramRun again = torvane({"--export-json", "again.json", "--replot", "r.json"});
  ASSERT_EQ(again.exitStatus, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Wrote again.json."), std::string::npos) << again.out;
  EXPECT_TRUE(readFile("again.json") == readFile("r.json"));
}

// The readable exports and the strip's scale go with a replot as with a
// run: the same PNG, the summary, and a --memory-scale that draws the strip
// as the run drew it.
TEST_F(Replot, ThePngTheSummaryAndTheMemoryScaleAreTheRunsOwn) {
  writeFile("t.cfg", crlf(plus(head(), {"gzip -1 -c TORVANE.TST >TORVANE.OUT", "> gzip -1"})));
  const testing::ProgramRun run = torvane(
      {"--memory-scale", "64M", "--export-png", "run.png", "--export-json", "r.json", "t.cfg"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

  const testing::ProgramRun replot = torvane(
      {"--memory-scale", "64M", "--export-png", "re.png", "--summary", "--replot", "r.json"});
  ASSERT_EQ(replot.exitStatus, 0) << replot.out << replot.err;
  EXPECT_NE(replot.out.find("Wrote re.png."), std::string::npos) << replot.out;
  EXPECT_NE(replot.out.find("Summary. At block size 64 KB"), std::string::npos) << replot.out;
  EXPECT_TRUE(readFile("graph1.bmp") == readFile("graph2.bmp")) << "the pictures differ";
  EXPECT_TRUE(readFile("run.png") == readFile("re.png")) << "the PNGs differ";

  // Without the scale the strip is drawn to the available memory instead.
  ASSERT_EQ(torvane({"--replot", "r.json"}).exitStatus, 0);
  EXPECT_FALSE(readFile("graph1.bmp") == readFile("graph3.bmp"));
}

// Sweeps that ended early: by a key between two block sizes, and by Ctrl-C
// during the second run of a point, whose first run is exported but not
// drawn. Each replot is the run's picture.
TEST_F(Replot, ASweepEndedByAKeyOrByCtrlCIsDrawnAsItWas) {
  // The 4th run (32K, the second of that point) waits, and so does every run
  // of 48K, so that a key typed then ends the sweep before 64K.
  writeFile("steps.sh",
            "echo run >>ran.txt\n"
            "n=$(wc -l <ran.txt)\n"
            "test \"$n\" -ne 4 || { touch waiting; sleep 10; }\n"
            "gzip -c TORVANE.TST >TORVANE.OUT\n");
  struct Case {
    const char* how;
    bool byKey;
    std::string ended;
    int status;
  } cases[] = {{"ended by a key", true, "key", 0}, {"ended by Ctrl-C", false, "interrupt", 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    unlink("ran.txt");
    unlink("waiting");
    unlink("graph1.bmp");
    unlink("graph2.bmp");
    writeFile("t.cfg", crlf(plus(head(), {c.byKey ? "gzip -c TORVANE.TST >TORVANE.OUT" : "sh steps.sh",
                                          c.byKey ? "sh -c 'touch waiting; sleep 0.5; gzip -1 -c "
                                                    "TORVANE.TST >TORVANE.OUT'"
                                                  : "bzip2 -c TORVANE.TST >TORVANE.OUT"})));
    testing::LiveProgram::Options options;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.terminalInput = c.byKey;
    testing::LiveProgram program(testing::programPath("torvane-quick"),
                                 {"--runs", "2", "--export-json", "r.json", "t.cfg"}, options);
    for (int i = 0; i < 600 && !fileExists("waiting"); ++i) testing::sleepSeconds(0.05);
    ASSERT_TRUE(fileExists("waiting"));
    if (c.byKey)
      program.type("x");
    else
      kill(program.pid(), SIGINT);
    ASSERT_EQ(program.waitForExit(60), std::optional<int>(c.status)) << readFile("out.txt");

    const Json json = Json::parse(readFile("r.json"));
    EXPECT_EQ(json["ended"], c.ended);
    const Json& last = json["results"].back();
    if (!c.byKey) {
      EXPECT_EQ(last["block_bytes"], 32768);
      EXPECT_EQ(last["runs"].size(), 1u);
      EXPECT_EQ(last["plotted"], false) << "the point Ctrl-C cut short is not drawn";
    } else {
      EXPECT_LT(last["block_bytes"], 65536);
      EXPECT_EQ(last["plotted"], true);
    }
    const testing::ProgramRun replot = torvane({"--replot", "r.json"});
    ASSERT_EQ(replot.exitStatus, 0) << replot.out << replot.err;
    EXPECT_TRUE(readFile("graph1.bmp") == readFile("graph2.bmp")) << "the pictures differ";
  }
}

// The legend of the chart as drawn: the label text of row `row` in the
// picture, compared with the label drawn alone.
bool legendRowShows(const std::string& bmp, int64_t row, const std::string& label) {
  FrameBuffer screen;
  GraphicsConsole console(screen);
  console.locate(row, 6);
  console.print(label);
  for (int64_t y = 16 * (row - 1); y < 16 * row; ++y)
    for (int64_t x = 40; x < 40 + 8 * static_cast<int64_t>(label.size()); ++x)
      if ((bmpPixel(bmp, x, y) != 0) != (screen.at(x, y) != 0)) return false;
  return true;
}

// Two shards of one benchmark, run apart on the same input, on one chart:
// every command line in the order given, each label tagged, each in a
// colour of its own.
TEST_F(Replot, TwoExportsGiveOneChartWithBothSetsOfLabels) {
  // The legend lies on the chart, where the curves are drawn over it. At 20
  // pixels a second only a step of 10 s would reach it: a slow one, as on a
  // loaded machine (the sleep), stays below it.
  const std::vector<std::string> slow = head("20", "1");
  writeFile("one.cfg", crlf(plus(slow, {"gzip -1 -c TORVANE.TST >TORVANE.OUT", "> gzip -1",
                                        "gzip -9 -c TORVANE.TST >TORVANE.OUT", "> gzip -9"})));
  writeFile("two.cfg", crlf(plus(slow, {"sleep 0.2; bzip2 -9 -c TORVANE.TST >TORVANE.OUT", "> bzip2 -9"})));
  ASSERT_EQ(torvane({"--export-json", "shard1.json", "one.cfg"}).exitStatus, 0);
  ASSERT_EQ(torvane({"--export-json", "shard2.json", "two.cfg"}).exitStatus, 0);

  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> labels;
  } cases[] = {
      {{}, {"shard1: gzip -1", "shard1: gzip -9", "shard2: bzip2 -9"}},
      {{"--tag", "old", "--tag", "new"}, {"old: gzip -1", "old: gzip -9", "new: bzip2 -9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels[0]);
    std::vector<std::string> args = c.tags;
    if (c.tags.empty()) args = {"--export-json", "merged.json"};
    args.insert(args.end(), {"--replot", "shard1.json", "shard2.json"});
    const testing::ProgramRun replot = torvane(args);
    ASSERT_EQ(replot.exitStatus, 0) << replot.out << replot.err;
    EXPECT_NE(replot.out.find("Drawn from shard1.json and shard2.json."), std::string::npos);
    const std::string bmp = readFile(c.tags.empty() ? "graph3.bmp" : "graph4.bmp");
    const int64_t F = firstLabelRowFor(48);
    for (int64_t k = 0; k < 3; ++k) {
      const int64_t row = F + 6 + k;
      EXPECT_EQ(bmpPixel(bmp, 16, 16 * (row - 1) + 8), colourForCommand(k)) << "swatch " << k;
      EXPECT_TRUE(legendRowShows(bmp, row, c.labels[static_cast<size_t>(k)])) << c.labels[k];
    }
    // Every command line has its curves: its colour on the compressed-size
    // curve's column at 64K.
    const int64_t x = 639;
    for (int64_t k = 0; k < 3; ++k) {
      bool found = false;
      for (int64_t y = 49; y < 480 && !found; ++y) found = bmpPixel(bmp, x, y) == colourForCommand(k);
      EXPECT_TRUE(found) << "no curve of command line " << k + 1;
    }
  }
  // The merged export, its labels tagged, draws the merged chart again.
  const Json merged = Json::parse(readFile("merged.json"));
  ASSERT_EQ(merged["commands"].size(), 3u);
  EXPECT_EQ(merged["commands"][2]["label"], "shard2: bzip2 -9");
  ASSERT_EQ(torvane({"--replot", "merged.json"}).exitStatus, 0);
  EXPECT_TRUE(readFile("graph3.bmp") == readFile("graph5.bmp")) << "the pictures differ";
}

// An export as the program writes it, changed by `change`.
void writeChangedExport(const std::string& from, const std::string& to,
                        const std::function<void(Json&)>& change) {
  Json json = Json::parse(readFile(from));
  change(json);
  writeFile(to, json.dump(2));
}

TEST_F(Replot, ExportsThatCannotBeDrawnFromAreUsageErrorsNamingTheFile) {
  writeFile("t.cfg", crlf(plus(head(), {"gzip -1 -c TORVANE.TST >TORVANE.OUT",
                                        "gzip -9 -c TORVANE.TST >TORVANE.OUT",
                                        "bzip2 -c TORVANE.TST >TORVANE.OUT",
                                        "xz -0 -c TORVANE.TST >TORVANE.OUT",
                                        "lz4 -c TORVANE.TST >TORVANE.OUT"})));
  ASSERT_EQ(torvane({"--export-json", "a.json", "t.cfg"}).exitStatus, 0);
  writeChangedExport("a.json", "old.json", [](Json& j) { j.erase("format"); });
  writeChangedExport("a.json", "later.json", [](Json& j) { j["format"] = 2; });
  writeChangedExport("a.json", "other.json",
                     [](Json& j) {
                       j["test_input"]["files"][0]["length"] = 1000;
                       j["test_input"]["total_length"] = 1000;
                     });
  writeFile("broken.json", readFile("a.json").substr(0, 200));
  writeChangedExport("a.json", "line-end.json",
                     [](Json& j) { j["test_input"]["files"][0]["name"] = "in\x1b[2J.txt"; });

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--replot", "missing.json"},
       "cannot draw a chart from the export 'missing.json': cannot open missing.json for "
       "reading: No such file or directory"},
      {{"--replot", "."}, "the export '.': cannot open . for reading"},
      {{"--replot", "broken.json"}, "the export 'broken.json': it is not JSON"},
      {{"--replot", "old.json"}, "the export 'old.json': it has no \"format\""},
      {{"--replot", "a.json", "later.json"},
       "the export 'later.json': it is of format 2, later than the format 1"},
      {{"--replot", "a.json", "other.json"},
       "the export 'other.json' is of another test input than 'a.json': its test file 1 is "
       "'in.txt' of 1000 bytes, the first export's 'in.txt' of 65536 bytes"},
      {{"--replot", "a.json", "line-end.json"},
       "its test file 1 is 'in\\x1b[2J.txt' of 65536 bytes"},  // shown, not played
      {{"--replot", "a.json", "a.json", "a.json"},
       "the 3 exports have 15 command lines together, and one chart has room for 14 (its colours)"},
      {{"--replot"}, "option --replot needs the JSON exports"},
      {{"--tag", "x", "--replot", "a.json", "a.json"}, "option --tag is given 1 times for 2 exports"},
      {{"--tag", "x", "t.cfg"}, "there is no --replot"},
      {{"--runs", "3", "--replot", "a.json"}, "option --runs has no use with --replot"},
      {{"--export-json", "a.json", "--replot", "a.json"},
       "the --export-json file 'a.json' is the export 'a.json' that the chart is drawn from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const testing::ProgramRun run = torvane(c.args);
    EXPECT_EQ(run.exitStatus, kUsageErrorStatus);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fileExists("graph2.bmp")) << "no chart is drawn";
}

// The tags and the memory strip of merged exports, from their records alone.
TEST(ReplotMerge, TagsAndTheMemoryStripOfSeveralExports) {
  const auto source = [](const std::string& name, std::optional<std::string> host,
                         int64_t availableBytes) {
    ReplotSource s;
    s.fileName = name;
    s.benchmark.host = std::move(host);
    s.benchmark.record.testInput = {"in.txt", {{"in.txt", 100, 0}}, 100};
    s.benchmark.record.settings = {16, 1, 16, "FileSize", 16, 100, 48};
    s.benchmark.record.commands = {{"gzip", {"gzip"}}};
    s.benchmark.record.availableMemoryBytes = availableBytes;
    s.benchmark.record.counterRate = 1e9L;
    return s;
  };
  struct Case {
    const char* what;
    std::vector<ReplotSource> sources;
    std::vector<std::string> tags;
    std::vector<std::string> labels;
  } cases[] = {
      {"hosts that differ",
       {source("run/a.json", "alpha", 4000), source("b.json", "beta", 8000)},
       {},
       {"alpha: gzip", "beta: gzip"}},
      {"the same host: the file names",
       {source("run/a.json", "alpha", 4000), source("b.v2.json", "alpha", 8000)},
       {},
       {"a: gzip", "b.v2: gzip"}},
      {"a host missing: the file names",
       {source("a.json", "alpha", 4000), source("b.json", std::nullopt, 8000)},
       {},
       {"a: gzip", "b: gzip"}},
      {"tags given", {source("a.json", "alpha", 4000), source("b.json", "beta", 8000)},
       {"x", "y"}, {"x: gzip", "y: gzip"}},
      {"one export keeps its labels", {source("a.json", "alpha", 4000)}, {}, {"gzip"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplotChart chart;
    ASSERT_EQ(mergeExports(c.sources, c.tags, chart), "");
    ASSERT_EQ(chart.table.commandCount, static_cast<int64_t>(c.labels.size()));
    for (size_t k = 0; k < c.labels.size(); ++k) EXPECT_EQ(chart.table.entries[k].label, c.labels[k]);
    EXPECT_EQ(chart.memBaseline, (c.sources.size() > 1 ? 8000 : 4000) / 4) << "the largest";
  }

  // A memory strip so high that the legend has fewer rows than colours.
  std::vector<ReplotSource> tall = {source("a.json", {}, 4000), source("b.json", {}, 4000)};
  tall[0].benchmark.record.settings.memStripHeight = 300;
  ReplotChart chart;
  EXPECT_EQ(mergeExports(tall, {}, chart),
            "the 2 exports have 2 command lines together, and one chart has room for 1 (its "
            "legend rows, with a memory strip of 300 rows)");
}

}  // namespace
}  // namespace torvane
