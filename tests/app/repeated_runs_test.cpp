// Repeated runs and the exports, on the whole run with real compressors and
// real files: the exported figures are the ones the chart plots, the
// warm-ups are run but not exported, and a failing step ends with status 3.
// The run goes on in this process (runWhole); a Ctrl-C among a point's runs
// is sent to the program (torvane-quick, whose calibration does not wait).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/live_program.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "config/settings.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "support/whole_run.h"
#include "testinput/file_set.h"

namespace torvane {
namespace {

using Json = nlohmann::json;
using testing::crlf;
using testing::fileExists;
using testing::readFile;
using testing::writeFile;

// Text that compresses as text does: words from a small list.
std::string textLike(size_t length) {
  static const char* words[] = {"block ", "size ", "curve ", "time ", "the ", "of ",
                                "compressor\n", "sweep ", "chart ", "42 ", "median "};
  std::string text;
  for (unsigned seed = 1; text.size() < length;) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % 11];
  }
  text.resize(length);
  return text;
}

testing::ProgramRun torvane(const std::vector<std::string>& args) { return testing::runWhole(args); }

// A pixel of the saved picture: 640 x 480, 4 bits a pixel, bottom-up rows.
int bmpPixel(const std::string& bmp, int64_t x, int64_t y) {
  const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bmp.at(at))); };
  const uint32_t offset = byte(10) | byte(11) << 8 | byte(12) << 16 | byte(13) << 24;
  const uint8_t pair = static_cast<uint8_t>(bmp.at(offset + static_cast<size_t>(479 - y) * 320 + x / 2));
  return x % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// The CSV's rows after the header, split at the commas (no field here is quoted).
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();  // an empty last field
    rows.push_back(fields);
  }
  return rows;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];  // an odd count here
}

// A command whose five runs at each block size sleep 0.05, 1.40, 0.50, 0.01
// and 0.90 s: their median is the third run, neither the first nor the last,
// nor their mean (0.572 s). The sleeps lie 0.4 s or more apart, so that a
// busy machine's delays do not reorder them.
const char kSleeper[] =
    "n=$(cat count 2>/dev/null || echo 0)\n"
    "echo $(( (n + 1) % 5 )) >count\n"
    ": >TORVANE.OUT\n"
    "case $n in 0) sleep 0.05 ;; 1) sleep 1.40 ;; 2) sleep 0.50 ;; 3) sleep 0.01 ;; *) sleep 0.90 ;; esac\n";

TEST(RepeatedRuns, TheExportsHoldWhatTheChartPlotsTheMedianOfFiveRuns) {
  testing::ScopedTempDir dir;
  writeFile("in.txt", textLike(64 * 1024));
  writeFile("sleeper.sh", kSleeper);
  const Settings settings{32, 0.1, 32, "FileSize", 32, 300, 60};
  writeFile("five.cfg", crlf({"in.txt", "32", "0.1", "32", "FileSize", "32", "300", "60",
                              "gzip -9 -n -c TORVANE.TST >TORVANE.OUT",
                              "xz -6 -c TORVANE.TST >TORVANE.OUT",
                              "zstd -q -19 -c TORVANE.TST >TORVANE.OUT", "sh sleeper.sh"}));

  const testing::ProgramRun run =
      torvane({"--runs", "5", "--export-json", "runs.json", "--export-csv=runs.csv", "five.cfg"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  // The sleeper's runs spread widely and are named; the compressors' may be
  // too on a busy machine, but nothing else comes between.
  const size_t closing = run.out.find("There must be something...\n");
  const size_t wrote = run.out.find("Wrote runs.json.\nWrote runs.csv.\n");
  ASSERT_NE(closing, std::string::npos) << run.out;
  ASSERT_NE(wrote, std::string::npos) << run.out;
  std::istringstream between(
      run.out.substr(closing + sizeof "There must be something...\n" - 1, wrote - closing));
  bool sleeperNamed = false;
  for (std::string line; std::getline(between, line) && line.rfind("Wrote ", 0) != 0;) {
    EXPECT_NE(line.find("\": the runs of "), std::string::npos) << line;
    sleeperNamed = sleeperNamed || line.rfind("Command 4 \"sh sleeper.sh\": the runs of 2 of 2 "
                                              "block sizes spread more than 10%",
                                              0) == 0;
  }
  EXPECT_TRUE(sleeperNamed) << run.out;

  const Json json = Json::parse(readFile("runs.json"));
  EXPECT_EQ(json["runs"], 5);
  EXPECT_EQ(json["warmup"], 0);
  EXPECT_EQ(json["ended"], "range");
  const Json& results = json["results"];
  ASSERT_EQ(results.size(), 8u);  // 32K and 64K, four command lines
  const std::vector<std::vector<std::string>> rows = csvRows(readFile("runs.csv"));
  ASSERT_EQ(rows.size(), 40u);

  // Every run in the CSV as in the JSON, and every median the median of the runs.
  size_t row = 0;
  for (const Json& point : results) {
    ASSERT_EQ(point["runs"].size(), 5u);
    std::vector<double> seconds;
    for (const Json& r : point["runs"]) {
      const std::vector<std::string>& fields = rows.at(row++);
      ASSERT_EQ(fields.size(), 14u);
      EXPECT_EQ(fields[0], std::to_string(point["block_bytes"].get<int64_t>()));
      EXPECT_EQ(fields[2], std::to_string(point["command"].get<int64_t>()));
      EXPECT_EQ(fields[4], std::to_string(r["run"].get<int64_t>()));
      EXPECT_EQ(std::strtod(fields[5].c_str(), nullptr), r["seconds"].get<double>());
      EXPECT_EQ(fields[6], std::to_string(r["ticks"].get<int64_t>()));
      EXPECT_EQ(fields[8], std::to_string(r["output_bytes"].get<int64_t>()));
      EXPECT_EQ(fields[9], std::to_string(r["peak_memory_bytes"].get<int64_t>()));
      EXPECT_EQ(fields[10], "ok");
      EXPECT_EQ(std::strtod(fields[11].c_str(), nullptr), r["user_seconds"].get<double>());
      EXPECT_EQ(std::strtod(fields[12].c_str(), nullptr), r["system_seconds"].get<double>());
      EXPECT_EQ(fields[13], "");  // no TORVANE.DEC: not checked
      seconds.push_back(r["seconds"].get<double>());
    }
    EXPECT_EQ(point["summary"]["median_seconds"].get<double>(), median(seconds));
    if (point["command"] == 4) {
      EXPECT_EQ(point["summary"]["median_seconds"], point["runs"][2]["seconds"]) << point.dump();
    }
  }

  // The curves drawn afresh from the exported figures alone: every pixel of
  // them is the saved picture's.
  const std::string bmp = readFile("graph1.bmp");
  const int64_t inputSize = json["test_input"]["total_length"];
  const int64_t memBaseline = json["available_memory_bytes"].get<int64_t>() / 4;
  const ChartGeometry geometry = frameGeometry(settings, FileSet{}, 4, inputSize, memBaseline).chart;
  CommandTable table;
  table.commandCount = 4;
  table.entries.resize(5);
  for (int64_t j = 0; j < 4; ++j) table.entries[static_cast<size_t>(j)].colour = colourForCommand(j);
  FrameBuffer curves;
  Plotter plotter(curves, geometry, table, json["counter_rate_hz"].get<double>());
  for (const Json& point : results) {
    const Json& summary = point["summary"];
    plotter.plot(PlotPoint{
        point["block_bytes"].get<int64_t>(), point["command"].get<int64_t>() - 1,
        settings.pxPerSecond * static_cast<long double>(summary["median_seconds"].get<double>()),
        summary["output_bytes"].get<int64_t>(),
        static_cast<long double>(summary["median_peak_memory_bytes"].get<double>())});
  }
  int64_t drawn = 0, differing = 0;
  for (int64_t y = 0; y < 480; ++y) {
    for (int64_t x = 0; x < 640; ++x) {
      if (curves.at(x, y) == 0) continue;
      ++drawn;
      if (bmpPixel(bmp, x, y) != curves.at(x, y)) ++differing;
    }
  }
  EXPECT_GT(drawn, 3 * 640);  // three curves of four command lines
  EXPECT_EQ(differing, 0);

  // The sleeper's last point, from the scales: at the median's row, not at
  // the last run's or the mean's (screen rows: the chart area is below the strip).
  const Json& last = results.back();
  ASSERT_EQ(last["command"], 4);
  const int64_t x = geometry.xForBytes(65536);
  const auto rowOf = [&](const Json& seconds) {
    return geometry.memStripHeight +
           geometry.yForTimePixels(settings.pxPerSecond *
                                   static_cast<long double>(seconds.get<double>()));
  };
  const int colour = static_cast<int>(colourForCommand(3));
  EXPECT_EQ(bmpPixel(bmp, x, rowOf(last["summary"]["median_seconds"])), colour);
  EXPECT_NE(bmpPixel(bmp, x, rowOf(last["runs"][4]["seconds"])), colour);
  EXPECT_NE(bmpPixel(bmp, x, rowOf(last["summary"]["mean_seconds"])), colour);
}

// The second command line fails on the first run at each block size, its
// warm-up; the third always fails.
TEST(RepeatedRuns, WarmupsAreNotExportedButTheirFailuresCountAndEndWithStatusThree) {
  testing::ScopedTempDir dir;
  writeFile("in.txt", textLike(64 * 1024));
  writeFile("first-fails.sh",
            "n=$(cat count 2>/dev/null || echo 0)\n"
            "echo $(( (n + 1) % 3 )) >count\n"
            "gzip -1 -c TORVANE.TST >TORVANE.OUT\n"
            "test \"$n\" -ne 0\n");
  writeFile("fail.cfg", crlf({"in.txt", "32", "1", "32", "FileSize", "32", "100", "0",
                              "xz -0 -c TORVANE.TST >TORVANE.OUT", "sh first-fails.sh",
                              "zstd -q -c TORVANE.TST >TORVANE.OUT; exit 4", "> zstd then 4"}));

  const testing::ProgramRun run =
      torvane({"--warmup", "1", "--runs=2", "--export-csv", "runs.csv", "fail.cfg"});
  EXPECT_EQ(run.exitStatus, 3) << run.out << run.err;
  const size_t closing = run.out.find("Look at graph1.bmp");
  ASSERT_NE(closing, std::string::npos) << run.out;
  const std::string after = run.out.substr(closing);
  EXPECT_NE(after.find("Command 2 \"sh first-fails.sh\" failed: step \"sh first-fails.sh\" at "
                       "block size 32K: exit status 1 (2 runs had a failing step)\n"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("Command 3 \"zstd then 4\" failed: step \"exit 4\" at block size 32K: "
                       "exit status 4 (6 runs had a failing step)\n"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("are not results.\nWrote runs.csv.\n"), std::string::npos) << after;
  EXPECT_FALSE(fileExists("runs.json"));

  const std::vector<std::vector<std::string>> rows = csvRows(readFile("runs.csv"));
  ASSERT_EQ(rows.size(), 12u);  // 2 block sizes x 3 command lines x 2 runs
  for (const std::vector<std::string>& fields : rows) {
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[10], fields[2] == "3" ? "exit status 4" : "ok") << fields[0] << " " << fields[2];
  }
}

// A threaded compressor over 8 MiB, its blocks compressed side by side,
// timed by /usr/bin/time inside the run (which appends a line a run): the
// run's user and system CPU time add up to what time reports, within 5% or
// 10 ms (the kernel splits user from system time at its tick, so only their
// sum is compared). time prints each figure cut to 10 ms, so its sum may
// be up to 20 ms short: the run's is compared with the middle of that, and
// is never less (it holds time's own and the shell's CPU time too). The
// second command line's steps add up to its runs.
TEST(RepeatedRuns, TheCpuTimeOfAThreadedRunIsWhatTimeReports) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/time";
  testing::ScopedTempDir dir;
  writeFile("in.txt", textLike(8 << 20));
  writeFile("cpu.cfg",
            crlf({"in.txt", "8192", "10", "8192", "FileSize", "8192", "10", "0",
                  "/usr/bin/time -a -f '%U %S' -o t xz -T4 -0 -c TORVANE.TST >TORVANE.OUT",
                  "xz -T4 -0 -c TORVANE.TST >TORVANE.OUT; xz -d -c TORVANE.OUT >/dev/null"}));
  const testing::ProgramRun run = torvane({"--runs", "3", "--export-json", "cpu.json", "cpu.cfg"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

  const Json json = Json::parse(readFile("cpu.json"));
  ASSERT_EQ(json["results"].size(), 2u);
  const Json& timed = json["results"][0]["runs"];
  ASSERT_EQ(timed.size(), 3u);
  std::istringstream reports(readFile("t"));
  std::vector<double> users, systems;
  for (const Json& r : timed) {
    SCOPED_TRACE(r.dump());
    double user = -1, system = -1;
    reports >> user >> system;
    const double reported = user + system;
    const double measured = r["user_seconds"].get<double>() + r["system_seconds"].get<double>();
    EXPECT_GT(reported, 0.05) << "xz did too little to compare";
    EXPECT_GE(measured, reported);
    EXPECT_NEAR(measured, reported + 0.01, std::max(0.05 * reported, 0.01));
    ASSERT_EQ(r["steps"].size(), 1u);
    EXPECT_EQ(r["steps"][0]["seconds"], r["seconds"]);
    EXPECT_EQ(r["steps"][0]["peak_memory_bytes"], r["peak_memory_bytes"]);
    users.push_back(r["user_seconds"].get<double>());
    systems.push_back(r["system_seconds"].get<double>());
  }
  const Json& summary = json["results"][0]["summary"];
  EXPECT_EQ(summary["median_user_seconds"].get<double>(), median(users));
  EXPECT_EQ(summary["median_system_seconds"].get<double>(), median(systems));

  for (const Json& r : json["results"][1]["runs"]) {
    SCOPED_TRACE(r.dump());
    ASSERT_EQ(r["steps"].size(), 2u);
    double seconds = 0, user = 0, system = 0;
    for (const Json& step : r["steps"]) {
      EXPECT_EQ(step["status"], "ok");
      EXPECT_GT(step["user_seconds"].get<double>(), 0);
      seconds += step["seconds"].get<double>();
      user += step["user_seconds"].get<double>();
      system += step["system_seconds"].get<double>();
    }
    EXPECT_NEAR(seconds, r["seconds"].get<double>(), 1e-12);
    EXPECT_DOUBLE_EQ(user, r["user_seconds"].get<double>());
    EXPECT_DOUBLE_EQ(system, r["system_seconds"].get<double>());
  }
}

TEST(RepeatedRuns, AnExportOverATestFileIsError75BeforeTheChart) {
  testing::ScopedTempDir dir;
  const std::string input = textLike(8 * 1024);
  writeFile("in.txt", input);
  writeFile("over.cfg", crlf({"in.txt", "8", "1", "8", "FileSize", "8", "100", "0",
                              "cat TORVANE.TST >TORVANE.OUT"}));
  const testing::ProgramRun run = torvane({"--export-csv", "./in.txt", "over.cfg"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.out.find("Error 75  at pgm-ctr:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the export file ./in.txt is the test file in.txt"), std::string::npos)
      << run.out;
  EXPECT_EQ(readFile("in.txt"), input);
  EXPECT_FALSE(fileExists("graph1.bmp"));
}

TEST(RepeatedRuns, CtrlCAmongAPointsRunsExportsItsFinishedRunsAndPlotsNothingOfIt) {
  testing::ScopedTempDir dir;
  writeFile("in.txt", textLike(64 * 1024));
  // The second run is still running when Ctrl-C comes.
  writeFile("slow.sh",
            "echo run >>ran.txt\n"
            "gzip -c TORVANE.TST >TORVANE.OUT\n"
            "test \"$(wc -l <ran.txt)\" -lt 2 || sleep 10\n");
  writeFile("int.cfg", crlf({"in.txt", "32", "1", "32", "FileSize", "32", "100", "0", "sh slow.sh"}));

  testing::LiveProgram::Options options;
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  testing::LiveProgram program(testing::programPath("torvane-quick"),
                               {"--runs", "3", "--export-json", "runs.json", "--export-csv",
                                "runs.csv", "int.cfg"},
                               options);
  for (int i = 0; i < 600 && !(fileExists("ran.txt") && readFile("ran.txt") == "run\nrun\n"); ++i)
    testing::sleepSeconds(0.05);
  testing::sleepSeconds(0.3);
  kill(program.pid(), SIGINT);
  EXPECT_EQ(program.waitForExit(30), std::optional<int>(130)) << readFile("out.txt");
  EXPECT_NE(readFile("out.txt").find("Wrote runs.json.\nWrote runs.csv.\n"), std::string::npos)
      << readFile("out.txt");

  const Json json = Json::parse(readFile("runs.json"));
  EXPECT_EQ(json["ended"], "interrupt");
  ASSERT_EQ(json["results"].size(), 1u);
  EXPECT_EQ(json["results"][0]["block_bytes"], 32768);
  EXPECT_EQ(json["results"][0]["runs"].size(), 1u);
  EXPECT_EQ(csvRows(readFile("runs.csv")).size(), 1u);

  // Nothing of command 1 in the block size's column of the chart.
  const std::string bmp = readFile("graph1.bmp");
  const int colour = static_cast<int>(colourForCommand(0));
  for (int64_t y = 0; y < 480; ++y) EXPECT_NE(bmpPixel(bmp, 320, y), colour) << "row " << y;
}

}  // namespace
}  // namespace torvane
