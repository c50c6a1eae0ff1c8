// Golden runs: the whole run sequence in-process on the example configurations
// and on three layouts at the chart's edges, with every step played by the
// fake shell. The saved picture and the text screen are compared with
// checksums recorded from a run of the program as it stands, so any change to
// a pixel or a message shows here. A case that differs leaves its picture and
// its text screen in the build directory (golden-NAME.bmp, golden-NAME.txt),
// so that the difference can be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "platform/console.h"
#include "platform/display.h"
#include "support/fake_disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::FakeKeyboard;
using testing::FakeMemoryProbe;
using testing::FakeShell;
using testing::FakeTimeSource;
using testing::ScopedTempDir;

constexpr int64_t kRate = 2'400'000'000;  // counter ticks a second
constexpr int64_t kAvailableBytes = 12 << 20;

// The counter and the time of day advance only while the calibration waits
// (two seconds in one pause), and the counter while a step plays, so that a
// run measures its steps alone.
class SteppedTime : public FakeTimeSource {
 public:
  void pause() override {
    FakeTimeSource::pause();
    ticks += 2 * kRate;
    seconds += 2;
  }
};

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string hex(uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

struct Fixture {
  std::string path;
  size_t bytes;
};

struct Case {
  std::string name;
  std::string example;        // examples/NAME.cfg, or "" for `config`
  std::string config;         // lines joined with "\n"; the test specification first
  std::string specification;  // written over the example's first non-comment line
  std::vector<Fixture> files;
  double secondsPerMB;  // the slowest step's seconds per MB of block; keeps the times on the chart
  uint64_t pictureSum, textSum;
  std::vector<std::string> lines;  // a few lines the text screen must hold
  int status = 0;                  // 3 when a step failed
};

std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size())
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The configuration as the run reads it, with CR LF line ends.
std::string configuration(const Case& c) {
  std::vector<std::string> lines;
  if (c.example.empty()) {
    lines = splitLines(c.config, "\n");
  } else {
    lines = splitLines(
        testing::readFile(std::string(TORVANE_SOURCE_DIR) + "/examples/" + c.example + ".cfg"),
        "\r\n");
    *std::find_if(lines.begin(), lines.end(),
                  [](const std::string& l) { return l.empty() || l[0] != '#'; }) = c.specification;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Twenty command lines fill the legend when there is no memory strip; the
// last two fail, the one's program not found, the other killed.
std::string twentyCommands() {
  std::string text = "one.bin\n16\n0.1\n8\nFileSize\n8\n1000\n0\n";
  for (int level = 1; level <= 16; ++level)
    text += "pack -" + std::to_string(level) + " -c TORVANE.TST >TORVANE.OUT\n> pack -" +
            std::to_string(level) + "\n";
  text += "torvane-tick pack -9 -c TORVANE.TST >TORVANE.OUT\n";
  text += "pack -9 -c TORVANE.TST >TORVANE.OUT; unpack TORVANE.OUT | cmp -s - TORVANE.TST\n";
  text += "missing-packer TORVANE.TST >TORVANE.OUT\n";
  text += "crashing-packer TORVANE.TST >TORVANE.OUT\n> crashes";
  return text;
}

// The examples' settings stand as they are; the fixtures, 1 MB at most, keep
// the block counts small.
const Case kCases[] = {
    {"demo", "demo", "", "input/*",
     {{"input/1-text.txt", 200 << 10}, {"input/2-prog", 150 << 10},
      {"input/3-list.txt", 290 << 10}},
     2.4, 0x0e3fb5489609f2dd, 0x6afc270dc870c815,
     {"CPU Clock: 2400000000 Hz", "Config: demo.cfg", "Test File(s): INPUT/*"}},
    {"levels", "levels", "", "licenses/*",
     {{"licenses/apache", 30 << 10}, {"licenses/gpl", 35 << 10}, {"licenses/mit", 1 << 10},
      {"licenses/bsd", 30 << 10}},
     1.8, 0xf2d82b0f9d04ab8d, 0x66b11c8332886d2a,
     {"Test File(s): LICENSES/*", "  \"zstd -q -19 -c TORVANE.TST >TORVANE.OUT\""}},
    {"steps", "steps", "", "prog.bin", {{"prog.bin", 256 << 10}},
     1.8, 0xe892c11780423b8d, 0xbebc415af0352a4f,
     {"  + \"cp TORVANE.OUT xz-%KBlkSize%K.xz\"",
      "Command 1 \"zstd -9 there and back\" failed: step \"zstd -q -d -c TORVANE.OUT | cmp -s - "
      "TORVANE.TST\" at block size 128K: exit status 1 (2 runs had a failing step)"},
     3},
    {"tick", "tick", "", "prog.bin", {{"prog.bin", 1 << 20}},
     0.04, 0xb5ba57e9a6c3b53a, 0xa55b33b0a80c351b,
     {"  \"torvane-tick gzip -1 -c TORVANE.TST >TORVANE.OUT\""}},
    {"tallMemoryStrip", "",
     "tall.bin\n32\n0.5\n16\nFileSize\n16\n100\n200\n"
     "pack -1 -c TORVANE.TST >TORVANE.OUT\n> pack -1\n"
     "pack -9 -c TORVANE.TST >TORVANE.OUT\n> pack -9\n"
     "torvane-tick pack -9 -c TORVANE.TST >TORVANE.OUT\n> pack -9, ticked",
     "", {{"tall.bin", 96 << 10}},
     25, 0xdb8f0e1da298113e, 0x7dcdfde1d9fb3074,
     {"Test File(s): TALL.BIN"}},
    {"twentyCommandLines", "", twentyCommands(), "", {{"one.bin", 32 << 10}},
     12, 0x7285ab293f094a22, 0x0ec314aef1667978,
     {"Command 20 \"crashes\" failed: step \"crashing-packer TORVANE.TST >TORVANE.OUT\" at "
      "block size 8K: killed by signal 9 (Killed) (4 runs had a failing step)"},
     3},
    {"multiFileMask", "",
     "parts/p*.dat\n16\n0.1\n4\nFileSize\n4\n1000\n16\n"
     "pack -1 -c TORVANE.TST >TORVANE.OUT\npack -9 -c TORVANE.TST >TORVANE.OUT",
     "",
     {{"parts/p1.dat", 10 << 10}, {"parts/p2.dat", 1 << 10}, {"parts/p3.dat", 0},
      {"parts/p4.dat", 20 << 10}, {"parts/p5.dat", 3 << 10}, {"parts/p6.dat", 30 << 10}},
     6, 0x7495c34dc918341d, 0xf33ade9f8b52970e,
     {"Test File(s): PARTS/P*.DAT", "Look at graph1.bmp. There must be something..."}},
};

// Plays each step on the block in TORVANE.TST. A step that writes
// TORVANE.OUT leaves one of a length set by its text and the block; a step
// under torvane-tick leaves 70% of its time as a count in TORVANE.TIM; "cmp"
// finds a difference at every 128 KB; the missing and the crashing packer
// fail. A step's time and peak resident size grow with the block.
struct StepPlayer {
  double secondsPerMB;
  SteppedTime& time;
  testing::FakeDisk& disk;

  StepOutcome operator()(const std::string& step) {
    const int64_t blockBytes = disk.entryAt("TORVANE.TST").length;
    const uint64_t h = fnv1a(step);
    const int64_t ticks =
        std::llround(kRate * secondsPerMB * blockBytes / (1 << 20) * (1 + h % 4) / 4);
    time.ticks += ticks;
    if (step.find(">TORVANE.OUT") != std::string::npos) {
      const int64_t length =
          blockBytes * static_cast<int64_t>(25 + h % 50) / 100 + static_cast<int64_t>(h % 101);
      disk.write("TORVANE.OUT", std::string(static_cast<size_t>(length), 'z'));
    }
    if (step.rfind("torvane-tick ", 0) == 0) {
      std::string report(8, '\0');
      for (int i = 0; i < 8; ++i) report[i] = static_cast<char>((ticks * 7 / 10) >> (8 * i));
      disk.write("TORVANE.TIM", report);
    }
    StepOutcome outcome;
    outcome.maxRssBytes = (512 << 10) + blockBytes * static_cast<int64_t>(1 + h % 8);
    if (step.find("cmp") != std::string::npos && blockBytes % (128 << 10) == 0)
      outcome.exitStatus = 1;
    if (step.rfind("missing-", 0) == 0) outcome = {127, 0, true, 0, false};
    if (step.rfind("crashing-", 0) == 0) outcome = {0, 9, false, 0, false};
    return outcome;
  }
};

TEST(GoldenRun, PictureAndTextScreenAreAsRecorded) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every file is on the disk in memory; the directory stays empty.
    ScopedTempDir dir;
    testing::FakeDisk disk;
    for (const Fixture& f : c.files)
      disk.write(f.path, testing::pseudoRandom(f.bytes, static_cast<unsigned>(f.bytes)));
    disk.write(c.name + ".cfg", configuration(c));

    // The text screen as the terminal on standard output gets it.
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    ASSERT_NE(out, nullptr);
    TerminalConsole text(out);
    Display display(text);
    FakeKeyboard keyboard;
    keyboard.isPresent = false;
    SteppedTime time;
    FakeMemoryProbe probe;
    probe.available = kAvailableBytes / 4;
    FakeShell shell;
    shell.behaviour = StepPlayer{c.secondsPerMB, time, disk};
    Platform platform{display, keyboard, shell, probe, time};
    platform.disk = &disk;

    Options options;
    options.commandTail = c.name + ".cfg";
    EXPECT_EQ(runTorvane(options, platform), c.status);
    std::fclose(out);
    const std::string screen(buffer, length);
    std::free(buffer);

    // In hexadecimal, as the table holds them.
    const std::string picture = disk.read("graph1.bmp");
    if (fnv1a(picture) != c.pictureSum || fnv1a(screen) != c.textSum) {
      const std::string kept = std::string(TORVANE_BINARY_DIR) + "/golden-" + c.name;
      testing::writeFile(kept + ".bmp", picture);
      testing::writeFile(kept + ".txt", screen);
      ADD_FAILURE() << "the picture and the text screen are in " << kept << ".bmp and .txt";
    }
    EXPECT_EQ(hex(fnv1a(picture)), hex(c.pictureSum)) << "graph1.bmp";
    EXPECT_EQ(hex(fnv1a(screen)), hex(c.textSum)) << "the text screen:\n" << screen;
    for (const std::string& line : c.lines)
      EXPECT_NE(screen.find(line + "\n"), std::string::npos) << line << "\nin\n" << screen;
    const auto& pixels = display.screen().pixels();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p == 7; }))
        << "the frame buffer is not all grey after the save";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file went to the real disk";
  }
}

}  // namespace
}  // namespace torvane
