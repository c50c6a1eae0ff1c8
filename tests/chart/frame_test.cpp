#include "chart/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "platform/display.h"
#include "raster/font.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::CaptureConsole;

// FNV-1a over the 307,200 colour indices.
uint64_t checksum(const FrameBuffer& screen) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t p : screen.pixels()) {
    h ^= p;
    h *= 1099511628211ull;
  }
  return h;
}

// With TORVANE_CHART_DUMP set to a directory, each frame is written there as
// a PPM in the picture's colours, to look at when a golden value changes.
void dumpIfAsked(const FrameBuffer& screen, const std::string& name) {
  const char* dir = std::getenv("TORVANE_CHART_DUMP");
  if (!dir) return;
  static const uint8_t palette[16][3] = {
      {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170}, {170, 0, 0},    {170, 0, 170},
      {170, 85, 0},  {170, 170, 170}, {85, 85, 85},  {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
      {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  std::ofstream out(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
  out << "P6\n640 480\n255\n";
  for (uint8_t p : screen.pixels()) out.write(reinterpret_cast<const char*>(palette[p & 15]), 3);
}

// True when the text stands at the screen's text position: every pixel of
// each cell is the glyph in colour 7 or the background 0.
bool textAt(const FrameBuffer& screen, int64_t row, int64_t column, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int64_t left = 8 * (column - 1 + static_cast<int64_t>(i)), top = 16 * (row - 1);
    const uint8_t ch = static_cast<uint8_t>(text[i]);
    for (int64_t y = 0; y < 16; ++y)
      for (int64_t x = 0; x < 8; ++x) {
        const bool ink = kFont8x16[ch][y] & (0x80 >> x);
        if (screen.at(left + x, top + y) != (ink ? 7 : 0)) return false;
      }
  }
  return true;
}

bool glyphInk(char ch, int64_t x, int64_t y) { return kFont8x16[static_cast<uint8_t>(ch)][y] & (0x80 >> x); }

// A glyph row of `ch` that has ink in pixel column x, and one that has none.
int64_t inkRow(char ch, int64_t x, bool ink) {
  for (int64_t y = 0; y < 16; ++y)
    if (glyphInk(ch, x, y) == ink) return y;
  ADD_FAILURE() << "no such row in the glyph of " << ch;
  return 0;
}

struct Fixture {
  CaptureConsole text;
  Display display{text};
  int64_t memBaseline = 0;  // 4-byte units
  Settings settings;
  CommandTable table;
  FileSet files;

  Fixture() {
    settings.gridKB = 16;
    settings.gridSeconds = 0.5;
    settings.startKB = 0;
    settings.maxSize = "FileSize";
    settings.stepKB = 16;
    settings.pxPerSecond = 100;
    settings.memStripHeight = 0;
  }
  void addCommand(const std::string& label, int64_t colour) {
    Command c;
    c.label = label;
    c.colour = colour;
    table.entries.push_back(c);
    table.commandCount = static_cast<int64_t>(table.entries.size());
  }
  // The files joined as TORVANE.INP, as a mask gives them.
  void setFiles(const std::string& testSpecification,
                const std::vector<std::pair<std::string, int64_t>>& list) {
    files.testSpecification = testSpecification;
    files.testInputPath = "TORVANE.INP";
    files.fileCount = static_cast<int64_t>(list.size());
    int64_t total = 0;
    files.fileStarts = {0};
    for (const auto& [name, size] : list) {
      files.fileNames.push_back(name);
      total += size;
      files.fileStarts.push_back(total);
    }
    files.fileNames.push_back("");
  }
  // As the run sequence sets the chart up: graphics on, then the layout
  // from the input's length (the file set's total) and the baseline, then
  // the drawing (setUpChartFrame).
  ChartGeometry setUp() {
    table.entries.push_back(Command{});  // the spare entry
    display.graphicsMode();
    const int64_t inputSize = files.fileStarts.back();
    return setUpChartFrame(display.screen(), display.graphicsConsole(), settings, table, files,
                           inputSize, memBaseline, 233.8e6L)
        .chart;
  }
  const FrameBuffer& screen() { return display.screen(); }
};

// No strip, two commands, three files of 32 KB, 2 KB and 30 KB: vertical grid
// at x 0, 160, 320, 479, 639 (16 KB apart over 64 KB), boundaries at 320,
// 339 and 639, a time grid line every 50 rows up from 479.
TEST(ChartFrameTest, TwoCommandsThreeFilesNoStrip) {
  Fixture f;
  f.addCommand("gzip -9", 9);
  f.addCommand("xz", 12);
  f.setFiles("*.txt", {{"ALPHA.TXT", 32768}, {"Beta.txt", 2048}, {"gamma.dat", 30720}});
  const ChartGeometry g = f.setUp();
  const FrameBuffer& s = f.screen();
  dumpIfAsked(s, "three-files");

  EXPECT_EQ(g.inputSize, 65536);
  EXPECT_EQ(g.rangeEnd, 65536);
  EXPECT_EQ(g.chartHeight, 479);
  EXPECT_EQ(g.firstLabelRow, 5);
  EXPECT_EQ(g.firstBlock, 0);

  EXPECT_EQ(s.at(0, 300), 8) << "grid line at x 0";
  EXPECT_EQ(s.at(160, 300), 8) << "grid line at x 159.75";
  EXPECT_EQ(s.at(479, 300), 8) << "grid line at x 479.25";
  EXPECT_EQ(s.at(320, 300), 6) << "boundary over the grid line at 319.5";
  EXPECT_EQ(s.at(339, 300), 6) << "boundary at 339.47";
  EXPECT_EQ(s.at(639, 300), 6) << "boundary at the right edge";
  EXPECT_EQ(s.at(100, 479), 8) << "time grid on the bottom row";
  EXPECT_EQ(s.at(100, 29), 8) << "time grid 9 steps of 50 up";
  EXPECT_EQ(s.at(100, 30), 0);
  EXPECT_EQ(s.at(16, 16 * (5 + 5) + 8), 9) << "first swatch";
  EXPECT_EQ(s.at(32, 16 * (5 + 6) + 12), 12) << "second swatch, bottom right corner";
  EXPECT_EQ(s.at(33, 16 * (5 + 6) + 12), 0) << "swatches are 33 pixels wide";

  EXPECT_TRUE(textAt(s, 5, 2, "File: *.txt"));
  EXPECT_TRUE(textAt(s, 6, 2, "Grid: 16 k x .5 s"));
  EXPECT_TRUE(textAt(s, 7, 2, "Freq: 233 Mhz"));
  EXPECT_TRUE(textAt(s, 9, 1, "\x18 Compressed(FileSize)"));
  EXPECT_TRUE(textAt(s, 11, 6, "gzip -9"));
  EXPECT_TRUE(textAt(s, 12, 6, "xz"));
  EXPECT_TRUE(textAt(s, 14, 1, "\x19 Time(FileSize)"));

  // "alpha.txt" centred under 0..320 from x 124 on the bottom row; its fifth
  // character, an "a", lies over the grid line at x 160.
  const int64_t overGrid = 464 + inkRow('a', 160 - 124 - 32, true);
  EXPECT_EQ(s.at(160, overGrid), 15) << "label ink over a grid line";
  EXPECT_EQ(s.at(160, 464 + inkRow('a', 160 - 124 - 32, false)), 8) << "label background over a grid line";
  EXPECT_EQ(s.at(124 + 1, 464 + inkRow('a', 1, true)), 7) << "label ink over the background";
  // "beta.txt" (64 pixels) centred on 320..339 lands at 297.5, so 298, on the
  // row above, over both boundaries; x 339 falls in its second "t".
  const int64_t overBoundary = 448 + inkRow('t', (339 - 298) % 8, true);
  EXPECT_EQ(s.at(339, overBoundary), 1) << "label ink over a boundary";
  EXPECT_EQ(s.at(339, 448 + inkRow('t', (339 - 298) % 8, false)), 6);

  EXPECT_TRUE(f.text.text.empty()) << "nothing goes to the text console";
  EXPECT_EQ(checksum(s), 4644556131924973993u);
}

// A strip of 100 rows with 40 MiB available: firstLabelRow 11, chart area
// from screen row 100, memory grid every nearest(4 * 100 * 2^20 / 40 MiB) =
// 10 rows; a numeric maxSize of 48 KB stops the grid short of the input.
TEST(ChartFrameTest, MemoryStripOfOneHundredRows) {
  Fixture f;
  f.settings.memStripHeight = 100;
  f.settings.maxSize = "48";
  f.settings.startKB = 8;
  f.memBaseline = 10 << 20;
  f.addCommand("lz4", 10);
  f.setFiles("data/*", {{"one.bin", 40960}, {"two.bin", 24576}});
  const ChartGeometry g = f.setUp();
  const FrameBuffer& s = f.screen();
  dumpIfAsked(s, "strip-100");

  EXPECT_EQ(g.memBaseline, 10 << 20);
  EXPECT_EQ(g.memGridMB, 4);
  EXPECT_EQ(g.chartHeight, 379);
  EXPECT_EQ(g.firstLabelRow, 11);
  EXPECT_EQ(g.rangeEnd, 49152);
  EXPECT_EQ(g.firstBlock, 8192);

  // Grid at 8, 24, 40 KB of 64: x 79.875, 239.625, 399.375; not at 56 KB.
  for (int64_t x : {80, 240, 399}) {
    EXPECT_EQ(s.at(x, 350), x == 399 ? 6 : 8) << "chart grid at x " << x << ", under the boundary at 399";
    EXPECT_EQ(s.at(x, 50), 8) << "strip grid at x " << x;
  }
  EXPECT_EQ(s.at(559, 350), 0) << "56 KB lies beyond a rangeEnd of 48 KB";
  EXPECT_EQ(s.at(399, 100), 8) << "the strip's vertical line ends on the chart's top row";
  EXPECT_EQ(s.at(200, 50), 8) << "memory grid every 10 rows";
  EXPECT_EQ(s.at(200, 51), 0);
  EXPECT_EQ(s.at(200, 100), 8) << "memory grid line at y = memStripHeight";
  for (int64_t y : {97, 98, 99}) EXPECT_EQ(s.at(200, y), 6) << "separator row " << y;
  EXPECT_EQ(s.at(200, 96), 0);
  EXPECT_EQ(s.at(200, 479), 8) << "time grid on the chart's bottom row";
  EXPECT_EQ(s.at(200, 129), 8) << "time grid 7 steps of 50 up";
  EXPECT_EQ(s.at(200, 128), 0);
  EXPECT_EQ(s.at(639, 350), 6) << "last boundary";
  EXPECT_EQ(s.at(16, 16 * (11 + 5) + 8), 10) << "swatch";

  EXPECT_TRUE(textAt(s, 1, 40, "\x19 Memory usage; AvailRAM=40M; Grid: 4M"));
  EXPECT_TRUE(textAt(s, 11, 2, "File: data/*"));
  EXPECT_TRUE(textAt(s, 15, 1, "\x18 Compressed(FileSize)"));
  EXPECT_TRUE(textAt(s, 17, 6, "lz4"));
  EXPECT_TRUE(textAt(s, 19, 1, "\x19 Time(FileSize)"));
  EXPECT_EQ(checksum(s), 10370020064617916918u);
}

// One test file, a grid step of 0, a time grid step that rounds to 0, and a
// strip of 2 rows with no memory available.
TEST(ChartFrameTest, SingleFileNoStepsAndAStripWithoutMemory) {
  Fixture f;
  f.settings.gridKB = 0;
  f.settings.gridSeconds = 0.004;  // 0.4 pixels: no time grid
  f.settings.memStripHeight = 2;
  f.memBaseline = 0;
  f.files.testSpecification = "ONLY.BIN";
  f.files.testInputPath = "ONLY.BIN";
  f.files.fileCount = 1;
  f.files.fileNames = {"ONLY.BIN", ""};
  f.files.fileStarts = {0, 10000};
  f.addCommand("cat", 14);
  const ChartGeometry g = f.setUp();
  const FrameBuffer& s = f.screen();
  dumpIfAsked(s, "single-file");

  EXPECT_EQ(g.chartHeight, 477);
  EXPECT_EQ(g.firstLabelRow, 5);
  EXPECT_EQ(g.memBaseline, 0);
  EXPECT_EQ(g.yForMemory(0), 0);
  std::vector<int64_t> lit;
  for (int64_t x = 0; x < 640; ++x)
    if (s.at(x, 400) != 0) lit.push_back(x);
  EXPECT_EQ(lit, (std::vector<int64_t>{0, 639})) << "the first grid line only, and one boundary";
  EXPECT_EQ(s.at(639, 400), 6);
  EXPECT_EQ(s.at(0, 2), 8) << "strip grid line down to y = memStripHeight";
  EXPECT_EQ(s.at(100, 0), 6) << "separator clipped to the strip's two rows";
  EXPECT_EQ(s.at(100, 1), 6);
  EXPECT_EQ(s.at(100, 2), 0) << "no memory grid without memory";
  EXPECT_TRUE(textAt(s, 1, 40, "\x19 Memory usage; AvailRAM=0M; Grid: 4M"));
  EXPECT_TRUE(textAt(s, 13, 1, "\x19 Time(FileSize)"));
  // "only.bin" centred under the whole axis: (639 - 64) / 2 = 287.5, so 288.
  EXPECT_EQ(s.at(288 + 1, 464 + inkRow('o', 1, true)), 7);
  EXPECT_EQ(s.at(287, 464 + inkRow('o', 1, true)), 0);
  EXPECT_EQ(checksum(s), 995300702160986436u);
}

// With gigabytes available a 4 MB step is 0 pixels: the step doubles until
// its lines stand 8 pixels apart, and the title names the step drawn.
TEST(ChartFrameTest, MemoryGridStepGrowsWhenItRoundsToZero) {
  Fixture f;
  f.settings.memStripHeight = 100;
  f.memBaseline = int64_t{1} << 32;  // 16 GiB
  f.setFiles("*", {{"a", 65536}});
  const ChartGeometry g = f.setUp();
  const FrameBuffer& s = f.screen();
  dumpIfAsked(s, "strip-16g");
  // 2048 MB over 16 GiB in 100 rows: 12.5, so every 12 rows.
  EXPECT_EQ(g.memGridMB, 2048);
  for (int64_t y = 12; y <= 96; y += 12) EXPECT_EQ(s.at(200, y), 8) << "memory grid row " << y;
  EXPECT_EQ(s.at(200, 13), 0);
  EXPECT_EQ(s.at(200, 100), 0) << "100 is no multiple of 12";
  // The 44 characters do not fit from column 40: the title moves left so
  // that it ends in column 80 and nothing wraps into the chart.
  EXPECT_TRUE(textAt(s, 1, 37, "\x19 Memory usage; AvailRAM=16384M; Grid: 2048M"));
  EXPECT_FALSE(textAt(s, 2, 1, "2048M"));
}

TEST(ChartFrameTest, EmptyInputSkipsEveryXScaledLine) {
  Fixture f;
  f.addCommand("gzip", 9);
  f.setFiles("*.txt", {{"A.TXT", 0}, {"B.TXT", 0}});
  const ChartGeometry g = f.setUp();
  const FrameBuffer& s = f.screen();
  EXPECT_EQ(g.inputSize, 0);
  int boundaries = 0, verticalGrid = 0;
  for (int64_t y = 0; y < 480; ++y)
    for (int64_t x = 0; x < 640; ++x) boundaries += s.at(x, y) == 6;
  for (int64_t x = 0; x < 640; ++x) verticalGrid += s.at(x, 300) == 8;
  EXPECT_EQ(boundaries, 0);
  EXPECT_EQ(verticalGrid, 0);
  EXPECT_EQ(s.at(100, 479), 8) << "the time grid does not depend on the input";
  int labelInk = 0;
  for (int64_t y = 416; y < 479; ++y)
    for (int64_t x = 0; x < 640; ++x) labelInk += s.at(x, y) != 0 && y != 429;
  EXPECT_EQ(labelInk, 0) << "no file-name labels";
}

TEST(ChartFrameTest, LayoutsThatDoNotFitStopWithError5) {
  struct Case { int64_t memStripHeight; int commands; const char* where; } cases[] = {
      {479, 0, "chart area"}, {-1, 0, "viewport"}, {600, 0, "chart area"}, {0, 40, "row 31"},
      // However far off, with no overflow on the way: a strip line of -1e19
      // reads as INT64_MIN.
      {INT64_MIN, 0, "viewport"}, {INT64_MIN + 479, 0, "viewport"}, {-480, 0, "viewport"},
      {INT64_MAX, 0, "chart area"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "strip " << c.memStripHeight << ", " << c.commands << " commands");
    Fixture f;
    f.settings.memStripHeight = c.memStripHeight;
    for (int i = 0; i < c.commands; ++i) f.addCommand("c" + std::to_string(i), 1 + i % 15);
    f.setFiles("*", {{"a", 4096}});
    try {
      f.setUp();
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, 5);
      EXPECT_NE(e.reason.find(c.where), std::string::npos) << e.reason;
    }
    EXPECT_TRUE(f.display.inGraphics());
  }
}

// The layout from values alone: no screen, no files.
Settings layoutSettings(int64_t memStripHeight = 0, const std::string& maxSize = "FileSize") {
  Settings settings;
  settings.gridKB = 16;
  settings.gridSeconds = 0.5;
  settings.startKB = 0;
  settings.maxSize = maxSize;
  settings.stepKB = 16;
  settings.pxPerSecond = 100;
  settings.memStripHeight = memStripHeight;
  return settings;
}

FileSet layoutFiles(const std::vector<std::pair<std::string, int64_t>>& list) {
  FileSet files;
  files.fileCount = static_cast<int64_t>(list.size());
  files.fileStarts = {0};
  for (const auto& [name, size] : list) {
    files.fileNames.push_back(name);
    files.fileStarts.push_back(files.fileStarts.back() + size);
  }
  files.fileNames.push_back("");
  return files;
}

TEST(FrameGeometryTest, LabelsAreCentredUnderTheirFilesKeptOnScreenAndStaggered) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> files;
    std::vector<int64_t> boundaries;
    std::vector<std::tuple<std::string, int64_t, int64_t>> labels;  // name, x, y
  } cases[] = {
      // 319.5 goes to 320, 339.47 to 339; (19 - 64) / 2 + 320 = 297.5 goes to 298.
      {"three files",
       {{"ALPHA.TXT", 32768}, {"Beta.txt", 2048}, {"gamma.dat", 30720}},
       {320, 339, 639},
       {{"alpha.txt", 124, 464}, {"beta.txt", 298, 448}, {"gamma.dat", 453, 432}}},
      // A long name under a short first stretch starts at the left edge; one
      // under a short last stretch ends at the right edge.
      {"edges",
       {{"A-LONG-NAME.TXT", 100}, {"MIDDLE", 65336}, {"THE-END.BIN", 100}},
       {1, 638, 639},
       {{"a-long-name.txt", 0, 464}, {"middle", 296, 448}, {"the-end.bin", 551, 432}}},
      // The fifth label is back on the bottom row.
      {"five files",
       {{"A", 1000}, {"B", 1000}, {"C", 1000}, {"D", 1000}, {"E", 1000}},
       {128, 256, 383, 511, 639},
       {{"a", 60, 464}, {"b", 188, 448}, {"c", 316, 432}, {"d", 443, 416}, {"e", 571, 464}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileSet files = layoutFiles(c.files);
    const FrameGeometry frame =
        frameGeometry(layoutSettings(), files, 1, files.fileStarts.back(), 0);
    EXPECT_EQ(frame.boundaryXs, c.boundaries);
    std::vector<std::tuple<std::string, int64_t, int64_t>> labels;
    for (const FileLabel& l : frame.labels) labels.emplace_back(l.name, l.x, l.y);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(FrameGeometryTest, EmptyInputHasNoBoundariesLabelsOrVerticalGrid) {
  const FileSet files = layoutFiles({{"A.TXT", 0}, {"B.TXT", 0}});
  const FrameGeometry frame = frameGeometry(layoutSettings(), files, 1, 0, 0);
  EXPECT_TRUE(frame.boundaryXs.empty());
  EXPECT_TRUE(frame.labels.empty());
  EXPECT_TRUE(frame.gridXs.empty());
  EXPECT_EQ(frame.timeGridStep, 50);
}

TEST(FrameGeometryTest, RangeEndAndTheScales) {
  struct Case {
    std::string maxSize;
    int64_t rangeEnd;
  } cases[] = {
      {"FileSize", 65536}, {"48", 49152}, {"1.5", 1536}, {"abc", 0}, {"filesize", 0},
      {"100", 102400},  // beyond the input: the x scale is still the input's
  };
  const FileSet files = layoutFiles({{"A", 65536}});
  for (const Case& c : cases) {
    const FrameGeometry frame = frameGeometry(layoutSettings(0, c.maxSize), files, 1, 65536, 0);
    EXPECT_EQ(frame.chart.rangeEnd, c.rangeEnd) << c.maxSize;
    EXPECT_EQ(frame.chart.xForBytes(65536), 639) << c.maxSize;
  }
}

TEST(FrameGeometryTest, TimeGridStep) {
  struct Case {
    int64_t pxPerSecond;
    double gridSeconds;
    int64_t step;
  } cases[] = {
      {100, 0.5, 50},
      {2, 0.25, 0},  // half a pixel is no step
      {2, 0.75, 2},  {2, 1.25, 2},  // 1.5 and 2.5: ties to even
      {100, 100, 480},  // taller than the chart: the bottom line only
      {-100, 0.5, 0},  {100, -1, 0},  {100, std::nan(""), 0},
  };
  const FileSet files = layoutFiles({{"A", 4096}});
  for (const Case& c : cases) {
    Settings settings = layoutSettings();
    settings.pxPerSecond = c.pxPerSecond;
    settings.gridSeconds = c.gridSeconds;
    EXPECT_EQ(frameGeometry(settings, files, 1, 4096, 0).timeGridStep, c.step)
        << c.pxPerSecond << " px/s, " << c.gridSeconds << " s";
  }
}

TEST(FrameGeometryTest, MemoryGrid) {
  struct Case {
    int64_t memStripHeight;
    int64_t memBaseline;
    int64_t pixels, megabytes, baselineKept;
  } cases[] = {
      {100, 10 << 20, 10, 4, 10 << 20},                       // 4 MB of 40 MiB in 100 rows
      {100, int64_t{1} << 32, 12, 2048, int64_t{1} << 32},    // doubled until 8 rows or more
      {100, 0, 0, 4, 0},                                      // no memory: no grid
      {0, 10 << 20, 0, 4, 0},                                 // no strip: no baseline
  };
  const FileSet files = layoutFiles({{"A", 4096}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "strip " << c.memStripHeight << ", baseline " << c.memBaseline);
    const FrameGeometry frame =
        frameGeometry(layoutSettings(c.memStripHeight), files, 1, 4096, c.memBaseline);
    EXPECT_EQ(frame.memGridPixels, c.pixels);
    EXPECT_EQ(frame.chart.memGridMB, c.megabytes);
    EXPECT_EQ(frame.chart.memBaseline, c.baselineKept);
  }
}

TEST(FrameGeometryTest, LegendRoomEndsOnTheLastTextRow) {
  struct Case {
    int64_t memStripHeight;
    int64_t commands;
    std::string error;  // empty: it fits
  } cases[] = {
      {0, 20, ""},
      {0, 21,
       "room for 20 command lines and the configuration has 21: the label of command line 21 "
       "would be on text row 31"},
      {100, 14, ""},  // firstLabelRow 11
      {100, 15, "command line 15 would be on text row 31"},
      {478, 1,
       "room for 0 command lines and the configuration has 1: the label of command line 1 "
       "would be on text row 41"},
  };
  const FileSet files = layoutFiles({{"A", 4096}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "strip " << c.memStripHeight << ", " << c.commands << " commands");
    try {
      frameGeometry(layoutSettings(c.memStripHeight), files, c.commands, 4096, 1 << 20);
      EXPECT_EQ(c.error, "");
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, 5);
      EXPECT_NE(c.error, "") << e.reason;
      EXPECT_NE(e.reason.find(c.error), std::string::npos) << e.reason;
    }
  }
}

}  // namespace
}  // namespace torvane
