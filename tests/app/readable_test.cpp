// The results for people to read and share, on real runs with real
// compressors (in this process, runWhole): the summary and the Markdown
// tables against the JSON export, the PNG against the BMP; and, with fakes, a
// chosen memory scale on the saved chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "core/number.h"
#include "platform/display.h"
#include "support/fakes.h"
#include "support/image_magick.h"
#include "support/run_program.h"
#include "support/whole_run.h"

namespace torvane {
namespace {

using Json = nlohmann::json;
using testing::crlf;
using testing::readFile;
using testing::writeFile;

testing::ProgramRun torvane(const std::vector<std::string>& args) { return testing::runWhole(args); }

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

// The cells of a Markdown table row ("| a | b \\| c |"), as written: a
// "|" behind a backslash is part of its cell.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> found;
  std::string cell;
  for (size_t k = 1; k < row.size(); ++k) {
    if (row[k] == '|' && row[k - 1] != '\\') {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      found.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      cell.clear();
    } else {
      cell += row[k];
    }
  }
  return found;
}

// The table rows after the heading `heading`: each table row below its two
// head lines, up to the next heading.
std::vector<std::vector<std::string>> tableAfter(const std::string& markdown,
                                                 const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = split(markdown, '\n');
  size_t k = 0;
  while (k < lines.size() && lines[k] != heading) ++k;
  int heads = 0;
  for (++k; k < lines.size() && lines[k].rfind("## ", 0) != 0; ++k) {
    if (lines[k].rfind("| ", 0) != 0) continue;
    if (heads++ < 2) continue;
    rows.push_back(cells(lines[k]));
  }
  return rows;
}

// `shown` is `value` rounded to the digits shown: within half a unit of its
// last digit.
void expectShown(const std::string& shown, double value, const std::string& what) {
  const size_t point = shown.find('.');
  const int digits = point == std::string::npos ? 0 : static_cast<int>(shown.size() - point - 1);
  const double half = 0.5 * std::pow(10.0, -digits);
  EXPECT_NEAR(std::strtod(shown.c_str(), nullptr), value, half * (1 + 1e-9)) << what << ": " << shown;
}

double cpuSeconds(const Json& summary) {
  if (!summary.contains("median_user_seconds")) return 0;
  return summary["median_user_seconds"].get<double>() + summary["median_system_seconds"].get<double>();
}

// Text that compresses as text does.
std::string textLike(size_t length) {
  static const char* words[] = {"block ", "size ", "curve ", "time ", "the ", "of ", "chart\n"};
  std::string text;
  for (unsigned seed = 1; text.size() < length;) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % 7];
  }
  text.resize(length);
  return text;
}

TEST(ReadableResults, TheSummaryAndTheMarkdownShowTheJsonsFigures) {
  testing::ScopedTempDir dir;
  writeFile("in.txt", textLike(384 * 1024));
  // 128K, 256K and 384K; the third command line fails at the largest.
  writeFile("t.cfg", crlf({"in.txt", "128", "0.1", "128", "FileSize", "128", "500", "40",
                           "gzip -6 -n -c TORVANE.TST >TORVANE.OUT", "> gzip | six",
                           "xz -6 -c TORVANE.TST >TORVANE.OUT",
                           "cat TORVANE.TST >TORVANE.OUT; test $(wc -c <TORVANE.TST) -lt 300000",
                           "> copy"}));
  const testing::ProgramRun run = torvane({"--runs", "3", "--summary", "--export-json", "r.json",
                                           "--export-markdown", "r.md", "t.cfg"});
  ASSERT_EQ(run.exitStatus, 3) << run.out << run.err;
  const Json json = Json::parse(readFile("r.json"));
  const std::string markdown = readFile("r.md");
  EXPECT_NE(run.out.find("Wrote r.json.\nWrote r.md.\n\nSummary. At block size 384 KB (393216 "
                         "bytes), median of 3 runs:\n"),
            std::string::npos)
      << run.out;

  // Each point's row in its command line's table.
  const std::vector<std::string> headings = {"## 1. gzip \\| six", "## 2. xz -6 -c TORVANE.TST "
                                             "\\>TORVANE.OUT", "## 3. copy"};
  std::vector<size_t> seen(3, 0);
  for (const Json& point : json["results"]) {
    const size_t j = point["command"].get<size_t>() - 1;
    const std::vector<std::vector<std::string>> rows = tableAfter(markdown, headings.at(j));
    ASSERT_LT(seen[j], rows.size()) << headings[j] << "\n" << markdown;
    const std::vector<std::string>& row = rows[seen[j]++];
    ASSERT_EQ(row.size(), 8u);
    const Json& s = point["summary"];
    const double block = point["block_bytes"].get<double>();
    const double output = s["output_bytes"].get<double>();
    const double seconds = s["median_seconds"].get<double>();
    int failing = 0;
    for (const Json& r : point["runs"])
      failing += !r["failure"].is_null() || (r.contains("verified") && r["verified"] == false);
    const std::string what = headings[j] + " at " + point["block_kb"].dump();
    EXPECT_EQ(row[0], point["block_kb"].dump()) << what;
    EXPECT_EQ(row[1], s["output_bytes"].dump()) << what;
    expectShown(row[2], block / output, what + " ratio");
    expectShown(row[3], seconds, what + " median s");
    expectShown(row[4], block / 1e6 / seconds, what + " MB/s");
    expectShown(row[5], cpuSeconds(s), what + " CPU s");
    expectShown(row[6], s["median_peak_memory_bytes"].get<double>() / 1e6, what + " peak MB");
    EXPECT_EQ(row[7], std::to_string(failing) + " of 3") << what;
    EXPECT_EQ(failing, j == 2 && block == 393216 ? 3 : 0) << what;
  }
  EXPECT_EQ(seen, (std::vector<size_t>{3, 3, 3}));

  // The summary, in the Markdown and on standard output: the largest block
  // size, each command line's figures, its time against the fastest.
  const std::vector<std::vector<std::string>> summary = tableAfter(markdown, "## Summary");
  ASSERT_EQ(summary.size(), 3u) << markdown;
  double fastest = 1e300;
  for (const Json& point : json["results"])
    if (point["block_bytes"] == 393216 && point["command"] != 3)  // the failing one is no measure
      fastest = std::min(fastest, point["summary"]["median_seconds"].get<double>());
  const std::vector<std::string> printed = split(run.out.substr(run.out.find("Summary. At")), '\n');
  ASSERT_GE(printed.size(), 5u);
  EXPECT_EQ(printed[1].substr(0, 14), "command line  ");
  for (const Json& point : json["results"]) {
    if (point["block_bytes"] != 393216) continue;
    const size_t j = point["command"].get<size_t>() - 1;
    const std::vector<std::string>& row = summary[j];
    ASSERT_EQ(row.size(), 8u);
    const Json& s = point["summary"];
    const double seconds = s["median_seconds"].get<double>();
    EXPECT_EQ(row[1], s["output_bytes"].dump());
    expectShown(row[2], 393216.0 / s["output_bytes"].get<double>(), "summary ratio");
    // "0.412 s ± 3%": the spread is the standard deviation of the median.
    const std::vector<std::string> time = split(row[3], ' ');
    ASSERT_EQ(time.size(), 4u) << row[3];
    expectShown(time[0], seconds, "summary time");
    EXPECT_EQ(time[2], "\u00b1");
    expectShown(time[3].substr(0, time[3].size() - 1), 100 * s["stddev_seconds"].get<double>() / seconds,
                "summary spread");
    expectShown(row[4], 393216 / 1e6 / seconds, "summary MB/s");
    expectShown(row[5], cpuSeconds(s), "summary CPU s");
    expectShown(row[6], s["median_peak_memory_bytes"].get<double>() / 1e6, "summary peak MB");
    if (seconds == fastest) {
      EXPECT_EQ(row[7], "1.00");
    } else {
      ASSERT_EQ(row[7].back(), 'x');
      expectShown(row[7].substr(0, row[7].size() - 1), seconds / fastest, "relative");
    }
    // The printed line holds the same cells, in aligned columns.
    std::string line = printed[2 + j];
    for (const std::string& cell : row) {
      std::string plain;  // without Markdown's backslashes
      for (size_t k = 0; k < cell.size(); ++k)
        if (cell[k] != '\\' || ++k < cell.size()) plain += cell[k];
      const size_t at = line.find(plain);
      ASSERT_NE(at, std::string::npos) << plain << " in " << printed[2 + j];
      line = line.substr(at + plain.size());
    }
    EXPECT_EQ(printed[2 + j].size(), printed[2].size()) << "columns aligned";
  }
}

TEST(ReadableResults, ThePngIsTheSavedBmpPixelForPixel) {
  testing::ScopedTempDir dir;
  writeFile("in.txt", textLike(200 * 1024));
  writeFile("t.cfg", crlf({"in.txt", "64", "0.05", "64", "FileSize", "64", "2000", "60",
                           "gzip -1 -n -c TORVANE.TST >TORVANE.OUT",
                           "xz -1 -c TORVANE.TST >TORVANE.OUT"}));
  const testing::ProgramRun run = torvane({"--export-png", "chart.png", "t.cfg"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Look at graph1.bmp. There must be something...\nWrote chart.png.\n"),
            std::string::npos)
      << run.out;
  const std::string png = readFile("chart.png");
  // 640 x 480, 4 bits a pixel, colour type 3 (palette), 16 colours.
  ASSERT_GT(png.size(), 33u + 12 + 48);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(16, 10), std::string("\0\0\x02\x80\0\0\x01\xe0\x04\x03", 10));
  EXPECT_EQ(png.substr(33, 8), std::string("\0\0\0\x30PLTE", 8));

  const std::string convert = testing::imageMagick();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string fromPng = testing::decodedRgb(convert, "chart.png");
  const std::string fromBmp = testing::decodedRgb(convert, "graph1.bmp");
  ASSERT_EQ(fromBmp.size(), 640u * 480 * 3);
  ASSERT_EQ(fromPng.size(), fromBmp.size());
  size_t differing = 0;
  for (size_t k = 0; k < fromPng.size(); k += 3)
    differing += fromPng.compare(k, 3, fromBmp, k, 3) != 0;
  EXPECT_EQ(differing, 0u);
  EXPECT_NE(fromBmp.find_first_not_of('\0'), std::string::npos);
}

// The in-process run with fakes: each run's steps report a peak of 55 MB.
struct FakeRun {
  testing::ScopedTempDir dir;
  testing::CaptureConsole console;
  Display display{console};
  testing::FakeKeyboard keyboard;
  testing::FakeShell shell;
  testing::FakeMemoryProbe probe;
  testing::FakeTimeSource time;
  Platform platform{display, keyboard, shell, probe, time};

  FakeRun() {
    keyboard.isPresent = false;
    time.ticksPerRead = 3'000'000;
    time.secondsPerRead = 1;
    probe.available = int64_t{1} << 20;  // 4 MB available: below the peak
    shell.behaviour = [](const std::string&) {
      // A quarter of the block: the size curve stays well below the strip.
      writeFile("TORVANE.OUT", std::string(readFile("TORVANE.TST").size() / 4, 'o'));
      StepOutcome outcome;
      outcome.maxRssBytes = int64_t{55} << 20;
      return outcome;
    };
  }
};

// A pixel of the saved picture: 640 x 480, 4 bits a pixel, bottom-up rows.
int bmpPixel(const std::string& bmp, int64_t x, int64_t y) {
  const uint8_t pair = static_cast<uint8_t>(bmp.at(118 + static_cast<size_t>(479 - y) * 320 + static_cast<size_t>(x / 2)));
  return x % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// With --memory-scale 256M a strip of 48 rows puts 55 MB on row
// nearest(48 x 55 / 256) = 10; without it the 4 MB available put the peak
// far below the strip, and the curve is cut at the strip's bottom (row 48)
// instead of running on into the chart.
TEST(ReadableResults, AMemoryScalePutsA55MBPeakOnItsRowAndCutsWhatLiesBeyond) {
  for (const int64_t scale : {int64_t{256} << 20, int64_t{0}}) {
    SCOPED_TRACE(scale);
    FakeRun fake;
    writeFile("in.bin", std::string(65536, 'q'));
    // Block sizes 32 and 64 KB (x 320 and 639), strip of 48 rows.
    writeFile("run.cfg", crlf({"in.bin", "64", "1", "32", "FileSize", "32", "100", "48", "x"}));
    Options options;
    options.commandTail = "run.cfg";
    options.memoryScaleBytes = scale;
    ASSERT_EQ(runTorvane(options, fake.platform), 0) << fake.console.text;
    const std::string bmp = readFile("graph1.bmp");
    const int colour = bmpPixel(bmp, 16, 16 * 13 + 8);  // the legend's swatch (text row 14)
    ASSERT_NE(colour, 0);
    const int64_t row = scale > 0 ? nearest(48.0L * (55 << 18) / (scale / 4)) : 48;
    if (scale > 0) {
      EXPECT_EQ(row, 10);
    }
    for (int64_t x : {320, 480, 639}) EXPECT_EQ(bmpPixel(bmp, x, row), scale > 0 ? colour : 8) << x;
    // The uncut line from (0, 0) to (320, 660) would cross row 100 near x 48.
    for (int64_t x = 30; x < 70; ++x) EXPECT_NE(bmpPixel(bmp, x, 100), colour) << x;
    if (scale == 0) {
      EXPECT_EQ(bmpPixel(bmp, 23, 48), colour) << "cut at the strip's bottom";
    }
  }
}

// The new exports' names count as taken when the picture's number is chosen,
// and the summary needs no export.
TEST(ReadableResults, ThePictureNeverTakesTheirNamesAndTheSummaryNeedsNoExport) {
  FakeRun fake;
  writeFile("in.bin", std::string(65536, 'q'));
  writeFile("run.cfg", crlf({"in.bin", "64", "1", "32", "FileSize", "32", "100", "0", "x", "y"}));
  Options options;
  options.commandTail = "run.cfg";
  options.exportPng = "graph1.bmp";
  options.exportMarkdown = "./GRAPH2.BMP";
  ASSERT_EQ(runTorvane(options, fake.platform), 0) << fake.console.text;
  EXPECT_NE(fake.console.text.find("Look at graph3.bmp. There must be something...\n"
                                   "Wrote ./GRAPH2.BMP.\nWrote graph1.bmp.\n"),
            std::string::npos)
      << fake.console.text;
  EXPECT_EQ(readFile("graph1.bmp").rfind("\x89PNG", 0), 0u);
  EXPECT_EQ(readFile("GRAPH2.BMP").rfind("# run.cfg\n", 0), 0u);
  EXPECT_EQ(fake.console.text.find("Summary."), std::string::npos) << "not asked for";

  Options summary;
  summary.commandTail = "run.cfg";
  summary.summary = true;
  fake.console.text.clear();
  ASSERT_EQ(runTorvane(summary, fake.platform), 0) << fake.console.text;
  const size_t at = fake.console.text.find(
      "Look at graph4.bmp. There must be something...\n\nSummary. At block size 64 KB (65536 "
      "bytes), one run each:\ncommand line");
  ASSERT_NE(at, std::string::npos) << fake.console.text;
  EXPECT_EQ(std::count(fake.console.text.begin() + static_cast<long>(at), fake.console.text.end(), '\n'), 6)
      << "the picture's line, an empty one, the two heads and a row per command line";
}

}  // namespace
}  // namespace torvane
