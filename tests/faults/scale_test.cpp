// Sizes far from the usual: 100 command lines, a step of 100 KB once the
// placeholders are replaced, 10,000 block sizes, and an input of 8 GiB, so
// that every count, size and position must be 64-bit clean.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "faults/fault_harness.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "support/whole_run.h"

namespace torvane::testing {
namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kGiB = kKiB * kKiB * kKiB;

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

int64_t nearestOf(long double v) { return std::llrint(v); }

class Scale : public ::testing::Test {
 protected:
  // The whole run in this process (support/whole_run.h), its steps real.
  ProgramRun run(const std::vector<std::string>& lines, unsigned timeoutSeconds = 300) {
    writeConfig("t.cfg", lines);
    WholeRunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return runWhole({"t.cfg"}, options);
  }
  ScopedTempDir dir;
};

// The legend of 100 command lines runs off the 30 text rows: error 5 at the
// layout, with a reason that says what does not fit.
TEST_F(Scale, HundredCommandLinesStopAtTheLegendWithAClearReason) {
  writeFile("in.bin", pseudoRandom(64 * kKiB, 1));
  std::vector<std::string> commands;
  for (int i = 1; i <= 100; ++i) commands.push_back("true " + std::to_string(i));
  const ProgramRun r = run(configLines({}, commands));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 1);
  // Every line was listed before the chart was set up.
  EXPECT_NE(r.out.find("  \"true 100\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nError 5  at pgm-ctr: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the legend has room for 20 command lines and the configuration has 100: "
                       "the label of command line 21 would be on text row 31"),
            std::string::npos)
      << r.out;
  for (const char* work : {"TORVANE.TST", "TORVANE.OUT"}) EXPECT_FALSE(fileExists(work)) << work;
}

// 16 command lines, the most whose legend and time title need no scrolling:
// their colours cycle through the list of 14, and each legend swatch (text
// rows 11 on, columns 0 to 32) has its command's colour.
TEST_F(Scale, ColoursOfCommandLinesCycle) {
  writeFile("in.bin", pseudoRandom(64 * kKiB, 1));
  std::vector<std::string> commands;
  for (int i = 1; i <= 16; ++i) commands.push_back("true " + std::to_string(i));
  const ProgramRun r = run(configLines({.maxSize = "16"}, commands));
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  const Picture picture("graph1.bmp");
  ASSERT_TRUE(picture.valid);
  for (int c = 0; c < 16; ++c) {
    const int64_t row = 11 + c;
    EXPECT_EQ(picture.at(16, 16 * (row - 1) + 8), kColourList[static_cast<size_t>(c) % kColourList.size()])
        << "swatch of command line " << c + 1;
  }
}

// A step that the placeholders make 100,000 bytes long runs whole; one that
// they make longer than one argument can be stops with error 5 when the
// configuration is read, naming its line and the block size.
TEST_F(Scale, StepOfHundredKilobytesAfterExpansion) {
  const int64_t inputSize = 1024 * kKiB;
  writeFile("in.bin", pseudoRandom(static_cast<size_t>(inputSize), 2));
  // Block sizes 16 to 64 KB: "%KBlkSize%" becomes two digits.
  const std::string step = "printf %s " + repeated("%KBlkSize%", 50000) + " >TORVANE.OUT";
  const ProgramRun r = run(configLines({.maxSize = "64"}, {step}));
  ASSERT_EQ(r.exitStatus, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  const Picture picture("graph1.bmp");
  ASSERT_TRUE(picture.valid);
  const int64_t y = nearestOf(479.0L * (100000.0L / inputSize));
  for (int64_t block = 16 * kKiB; block <= 64 * kKiB; block += 16 * kKiB) {
    const int64_t x = nearestOf(639.0L * block / inputSize);
    EXPECT_EQ(picture.at(x, y), kColourList[0]) << "output of 100,000 bytes at block " << block;
  }

  const std::string tooLong = "printf %s " + repeated("%KBlkSize%", 70000) + " >TORVANE.OUT";
  const ProgramRun refused = run(configLines({.maxSize = "64"}, {tooLong}));
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.out.find("\nError 5  at pgm-ctr: "), std::string::npos);
  EXPECT_NE(refused.out.find("line 9 of t.cfg, a command line, has a step of 140023 bytes at "
                             "block size 16K, where the command interpreter takes at most 131071"),
            std::string::npos)
      << refused.out.substr(refused.out.size() > 600 ? refused.out.size() - 600 : 0);
}

// 10,000 block sizes of 1 KB steps over an input of 10,000 KB, every run a
// failing `false`: the sweep measures each one once (the failure count says
// so), and the chart is saved. The input is sparse but for its first 64 KB,
// so that cutting it costs little.
TEST_F(Scale, TenThousandBlockSizes) {
  writeFile("in.bin", pseudoRandom(64 * kKiB, 3));
  ASSERT_EQ(truncate("in.bin", 10000 * kKiB), 0);
  const ProgramRun r =
      run(configLines({.gridKB = "1000", .startKB = "1", .maxSize = "FileSize", .stepKB = "1"},
                      {"false"}),
          600);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitStatus, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("at block size 1K: exit status 1 (10000 runs had a failing step)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Picture("graph1.bmp").valid);
  for (const char* work : {"TORVANE.TST", "TORVANE.OUT", "TORVANE.LST"})
    EXPECT_FALSE(fileExists(work)) << work;
}

// An input of 8 GiB, sparse but for a few bytes at both ends, measured at
// block sizes just below and at 8 GiB: each TORVANE.TST has exactly the block's
// length and the input's last bytes, and an output as long as the input ends
// the size curve on the bottom-right corner.
TEST_F(Scale, EightGibibyteInputIsSixtyFourBitClean) {
  const int64_t inputSize = 8 * kGiB;
  {
    const int fd = open("huge.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool made = pwrite(fd, "head", 4, 0) == 4 && pwrite(fd, "tail", 4, inputSize - 100) == 4 &&
                      ftruncate(fd, inputSize) == 0;
    close(fd);
    if (!made) GTEST_SKIP() << "this file system takes no file of 8 GiB";
  }
  struct stat st {};
  ASSERT_EQ(stat("huge.bin", &st), 0);
  if (st.st_blocks * 512 > 64 * kKiB * kKiB)
    GTEST_SKIP() << "this file system keeps no holes: an 8 GiB input would take 8 GiB of disk";

  // startKB: 8 GiB less 192 KB; four block sizes 64 KB apart up to 8 GiB.
  const ProgramRun r = run(configLines(
      {.testSpecification = "huge.bin", .gridKB = "1048576", .startKB = "8388416",
       .maxSize = "FileSize",
       .stepKB = "64"},
      {"stat -c '%s %b' TORVANE.TST >>sizes.txt",
       "tail -c 100 TORVANE.TST | head -c 4 >>tails.txt",
       "truncate -r TORVANE.TST TORVANE.OUT"}));
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  std::vector<int64_t> sizes, blocks;
  {
    std::istringstream in(readFile("sizes.txt"));
    int64_t size = 0, allocated = 0;
    while (in >> size >> allocated) sizes.push_back(size), blocks.push_back(allocated);
  }
  const std::vector<int64_t> expected{inputSize - 192 * kKiB, inputSize - 128 * kKiB,
                                      inputSize - 64 * kKiB, inputSize};
  EXPECT_EQ(sizes, expected);
  for (int64_t allocated : blocks) EXPECT_LT(allocated * 512, 64 * kKiB * kKiB) << "holes written out";
  // Only the whole input holds the bytes 100 before its end.
  EXPECT_EQ(readFile("tails.txt"), std::string(12, '\0') + "tail");
  const Picture picture("graph1.bmp");
  ASSERT_TRUE(picture.valid);
  EXPECT_EQ(picture.at(639, 479), kColourList[2]) << "size point of an output as long as the input";
  EXPECT_FALSE(fileExists("TORVANE.TST"));
}

}  // namespace
}  // namespace torvane::testing
