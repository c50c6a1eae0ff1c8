// Command lines that work against the harness: they delete or cut its files,
// leave directories or odd time reports where it reads its hand-over files,
// kill their own process group, flood the silenced output or change the test
// input. Every case runs the program (torvane-quick, whose calibration does
// not wait) on a pseudo-terminal and must end in the program's own answer or
// a clear message, with the terminal as it was and no file changed but the
// ones the case names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "faults/fault_harness.h"
#include "support/fakes.h"

namespace torvane::testing {
namespace {

constexpr int64_t kInputBytes = 64 * 1024;
const int kFirstColour = static_cast<int>(kColourList[0]);  // the first command line's colour
const int kThirdColour = static_cast<int>(kColourList[2]);
// The last block size, 32 KB of 64 KB: column nearest(639 / 2) = 320, and an
// output as long as the block lies on row nearest(479 / 2) = 240.
constexpr int64_t kLastBlockX = 320;
constexpr int64_t kHalfInputY = 240;

// printf escapes for the 8 little-endian bytes of a count.
std::string countBytes(int64_t count) {
  std::string text;
  uint64_t v = static_cast<uint64_t>(count);
  for (int i = 0; i < 8; ++i, v >>= 8) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(v & 0xFF));
    text += octal;
  }
  return text;
}

std::string reportOf(int64_t count) { return "printf '" + countBytes(count) + "' >TORVANE.TIM"; }

struct Outcome {
  const TerminalRun& run;
  const Picture& picture;
};

struct HostileCase {
  const char* name;
  std::vector<std::string> commands;
  int status;
  std::vector<std::string> says;  // texts standard output holds
  std::set<std::string> added;    // entries the run leaves behind
  std::set<std::string> gone = {};
  std::set<std::string> changed = {};
  std::function<void(const Outcome&)> check = {};
  std::string pxPerSecond = "100";
};

// A time point that leaves the chart is clipped, not moved: column 320 holds
// only the size point of the block's own length.
void onlyTheSizePoint(const Outcome& o) {
  EXPECT_EQ(o.picture.rowsInColumn(kLastBlockX, kFirstColour), std::vector<int64_t>{kHalfInputY});
}

std::vector<HostileCase> hostileCases() {
  const std::string keepOutput = "cat TORVANE.TST >TORVANE.OUT && ";
  return {
      {"deletes TORVANE.TST",
       {"rm TORVANE.TST", "cat TORVANE.TST >TORVANE.OUT"},
       3,
       {"Look at graph1.bmp. There must be something...",
        "step \"cat TORVANE.TST >TORVANE.OUT\" at block size 16K: exit status 1"},
       {"graph1.bmp"}},
      {"truncates TORVANE.TST, which is cut afresh at the next block size",
       {"wc -c <TORVANE.TST >>lengths.txt", ": >TORVANE.TST", "cat TORVANE.TST >TORVANE.OUT"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp", "lengths.txt"},
       {},
       {},
       [](const Outcome& o) {
         EXPECT_EQ(readFile("run/lengths.txt"), "16384\n32768\n");
         // The copy of the emptied file is empty: its size point is on the top edge.
         EXPECT_EQ(o.picture.at(kLastBlockX, 0), kThirdColour);
       }},
      {"writes TORVANE.OUT as a directory",
       {"mkdir TORVANE.OUT"},
       1,
       {"Error 75  at pgm-ctr:", "cannot open TORVANE.OUT: Is a directory"},
       {"TORVANE.OUT"}},  // the work files are removed, but a directory is not a work file
      {"writes a TORVANE.TIM of 3 bytes",
       {"printf abc >TORVANE.TIM"},
       1,
       {"Error 5  at pgm-ctr:", "TORVANE.TIM holds 3 bytes; a time report is an 8-byte count"},
       {}},
      {"writes a TORVANE.TIM of 100 MB, of which the first 8 bytes count",
       {keepOutput + "(printf '" + countBytes(int64_t{1} << 31) +
        "' && head -c 100000000 /dev/zero | tr '\\000' '\\377') >TORVANE.TIM"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp"},
       {},
       {},
       [](const Outcome& o) {
         const long double rate = printedRate(o.run.out);
         ASSERT_GT(rate, 0) << o.run.out;
         const int64_t y = std::llrint(479.0L - 100.0L * 2147483648.0L / rate);
         EXPECT_EQ(o.picture.at(kLastBlockX, y), kFirstColour) << "time point at row " << y;
       }},
      {"writes TORVANE.TIM as a directory, which is not a time report",
       {"mkdir -p TORVANE.TIM"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp", "TORVANE.TIM"}},
      {"writes the most negative tick count", {keepOutput + reportOf(INT64_MIN)}, 0, {"Look at"},
       {"graph1.bmp"}, {}, {}, onlyTheSizePoint},
      {"writes a negative tick count", {keepOutput + reportOf(-(int64_t{1} << 31))}, 0,
       {"Look at"}, {"graph1.bmp"}, {}, {}, onlyTheSizePoint},
      {"writes a huge tick count", {keepOutput + reportOf(int64_t{1} << 62)}, 0, {"Look at"},
       {"graph1.bmp"}, {}, {}, onlyTheSizePoint},
      {"writes the largest tick count at the largest time scale",
       {keepOutput + reportOf(INT64_MAX)}, 0, {"Look at"}, {"graph1.bmp"}, {}, {},
       onlyTheSizePoint, "9223372036854775807"},
      {"kills its own process group",
       {"kill -KILL 0", "kill -TERM 0"},
       3,
       {"Look at graph1.bmp.", "\"kill -KILL 0\" at block size 16K: killed by signal 9",
        "\"kill -TERM 0\" at block size 16K: killed by signal 15"},
       {"graph1.bmp"}},
      {"prints megabytes while silenced",
       {"head -c 20000000 /dev/zero", "yes 'Torvane flood' | head -c 5000000 >&2"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp"},
       {},
       {},
       [](const Outcome& o) {
         EXPECT_LT(o.run.out.size(), 4096u);
         EXPECT_EQ(o.run.err.find("Torvane flood"), std::string::npos);
       }},
      {"changes the terminal's mode",
       {"stty raw -echo -isig -opost </dev/tty"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp"},
       {},
       {},
       [](const Outcome& o) { EXPECT_EQ(o.run.out.find("failed"), std::string::npos) << o.run.out; }},
      {"deletes the test input: the first block size's picture is kept",
       {"rm in.bin"},
       1,
       {"Look at graph1.bmp.", "Error 53  at pgm-ctr:",
        "cannot open in.bin for reading: No such file or directory"},
       {"graph1.bmp"},
       {"in.bin"}},
      {"empties the test input: the rest of each block reads as zeros",
       {": >in.bin", "cmp -s TORVANE.TST /dev/zero -n 16384 || echo not-zeros >>lengths.txt",
        "wc -c <TORVANE.TST >>lengths.txt"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp", "lengths.txt"},
       {},
       {"in.bin"},
       [](const Outcome&) {
         // The first block was cut before the input was emptied.
         EXPECT_EQ(readFile("run/lengths.txt"), "not-zeros\n16384\n32768\n");
       }},
      {"lengthens the test input: the range stays the one set at the start",
       {"head -c 100000 /dev/zero >>in.bin", "wc -c <TORVANE.TST >>lengths.txt"},
       0,
       {"Look at graph1.bmp."},
       {"graph1.bmp", "lengths.txt"},
       {},
       {"in.bin"},
       [](const Outcome&) { EXPECT_EQ(readFile("run/lengths.txt"), "16384\n32768\n"); }},
  };
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileCommand : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    if (access(quickTorvanePath().c_str(), X_OK) != 0)
      GTEST_SKIP() << quickTorvanePath() << " is not built";
  }
  ScopedTempDir scratch;
};

TEST_P(HostileCommand, EndsCleanlyWithTheTerminalAndTheFilesAsTheyWere) {
  const HostileCase& c = GetParam();
  ASSERT_EQ(mkdir("run", 0755), 0);
  writeFile("run/in.bin", pseudoRandom(kInputBytes, 5));
  Head head;
  head.pxPerSecond = c.pxPerSecond;
  writeConfig("run/t.cfg", configLines(head, c.commands));
  const DirectoryRecord before = recordDirectory("run");

  const TerminalRun run = runOnTerminal("run", "t.cfg");
  ASSERT_FALSE(run.timedOut) << run.out;
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  for (const std::string& text : c.says)
    EXPECT_NE(run.out.find(text), std::string::npos) << "no \"" << text << "\" in:\n" << run.out;
  EXPECT_TRUE(run.terminalRestored) << run.terminalDifference;
  EXPECT_EQ(unexpectedChanges(before, recordDirectory("run"), c.added, c.gone, c.changed), "");
  if (c.added.count("graph1.bmp")) {
    const Picture picture("run/graph1.bmp");
    EXPECT_TRUE(picture.valid);
    if (c.check) c.check(Outcome{run, picture});
  }
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.name; *p && *p != ',' && *p != ':'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileCommand, ::testing::ValuesIn(hostileCases()), caseName);

}  // namespace
}  // namespace torvane::testing
