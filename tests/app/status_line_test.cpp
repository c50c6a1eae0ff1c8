// The status line on standard error: its text, its estimate, and what it
// writes to a real pseudo-terminal and to a file, the program's (torvane-quick,
// whose calibration does not wait) among them.
#include "app/status_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "support/fakes.h"
#include "support/run_program.h"
#include "app/live_program.h"

namespace torvane {
namespace {

TEST(StatusLineTest, TextNamesBlockCommandElapsedAndLeft) {
  struct Case {
    SweepPosition position;
    std::string text;
  } cases[] = {
      {{65536, 2, 40, 1, 5, "gzip -9", 12.7L, 100.0L},
       "torvane: block 64K (3/40), command 2/5 gzip -9, 12s elapsed, ~2m left"},
      {{1024, 0, -1, 0, 1, "x", 61.5L, std::nullopt}, "torvane: block 1K (1), command 1/1 x, 1m 01s elapsed"},
      {{0, 0, 3, 0, 2, "", 0, 42.1L}, "torvane: block 0K (1/3), command 1/2, 0s elapsed, ~43s left"},
      {{2048, 1, 2, 0, 1, "a\x1b[2Jb\tc", 3700, 3725.0L},
       "torvane: block 2K (2/2), command 1/1 a?[2Jb?c, 1h 01m elapsed, ~1h 03m left"},
      // Runs 0 and 1 are the warm-ups, runs 2 to 6 the measured ones.
      {{1024, 0, 1, 0, 1, "x", 0, std::nullopt, 1, 5, 2},
       "torvane: block 1K (1/1), command 1/1 x, warm-up 2/2, 0s elapsed"},
      {{1024, 0, 1, 0, 1, "x", 0, std::nullopt, 3, 5, 2},
       "torvane: block 1K (1/1), command 1/1 x, run 2/5, 0s elapsed"},
      {{1024, 0, 1, 0, 1, "", 0, std::nullopt, 1, 1, 1},
       "torvane: block 1K (1/1), command 1/1, run 1/1, 0s elapsed"},
      // --min-time: the runs asked for, then the ones past them.
      {{1024, 0, 1, 0, 1, "x", 0, std::nullopt, 0, 1, 0, true},
       "torvane: block 1K (1/1), command 1/1 x, run 1/1, 0s elapsed"},
      {{1024, 0, 1, 0, 1, "x", 0, std::nullopt, 7, 5, 1, true},
       "torvane: block 1K (1/1), command 1/1 x, run 7, 0s elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(statusText(c.position), c.text);
}

TEST(StatusLineTest, DurationsInSecondsMinutesHours) {
  struct Case {
    long double seconds;
    const char* text;
  } cases[] = {{0, "0s"}, {59.9L, "59s"}, {60, "1m 00s"}, {3599, "59m 59s"}, {3600, "1h 00m"}, {-5, "0s"}};
  for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << static_cast<double>(c.seconds);
}

// Block sizes 0K, 1K, ... 9K, each taking 2 s plus 1 s per KB: block i
// starts at the sum of the times before it.
TEST(StatusLineTest, EstimateFollowsTimeGrowingWithBlockSize) {
  auto blockStart = [](int64_t i) { return static_cast<long double>(2 * i + i * (i - 1) / 2); };
  SweepEstimate estimate;
  estimate.runStarted(0, 0, blockStart(0));
  EXPECT_FALSE(estimate.secondsLeft(10, 1)) << "nothing to go on before a block size is done";
  for (int64_t i = 1; i <= 3; ++i) {
    estimate.runStarted(i, 1024 * i, blockStart(i));
    estimate.runStarted(i, 1024 * i, blockStart(i) + 0.5L);  // the block's next command
  }
  // Left: blocks 3 to 9, (2 + 3) + ... + (2 + 9) = 56 s, of which 1 s is spent.
  ASSERT_TRUE(estimate.secondsLeft(10, blockStart(3) + 1));
  EXPECT_NEAR(static_cast<double>(*estimate.secondsLeft(10, blockStart(3) + 1)), 55.0, 1e-9);
  EXPECT_FALSE(estimate.secondsLeft(-1, blockStart(3))) << "a range without end has no estimate";
}

// With --min-time every block size takes at least the least time; the fit
// holds where it says more. Block sizes 1K to 10K of 1 s per KB, at least
// 4 s each: blocks 1 to 3 take 4 s, and 4 to 10 their fit.
TEST(StatusLineTest, EstimateCountsWithTheLeastTimeOfABlock) {
  SweepEstimate estimate;
  estimate.setLeastBlockSeconds(4);
  long double at = 0;
  // Blocks measured at 5, 6 and 7 s (sizes 5K to 7K), seen at their start.
  for (int64_t i = 0; i < 3; ++i) {
    estimate.runStarted(i, 1024 * (5 + i), at);
    at += 5 + i;
  }
  estimate.runStarted(3, 1024 * 8, at);
  // Left: block 8K (8 s) and 9K to 12K: 9 + 10 + 11 + 12 = 42 s, none spent.
  EXPECT_NEAR(static_cast<double>(*estimate.secondsLeft(8, at)), 50.0, 1e-9);

  // Falling block sizes, 10K down by 1K: 10, 9, 8, then 4 s each below 4K.
  SweepEstimate falling;
  falling.setLeastBlockSeconds(4);
  at = 0;
  for (int64_t i = 0; i < 3; ++i) {
    falling.runStarted(i, 1024 * (10 - i), at);
    at += 10 - i;
  }
  falling.runStarted(3, 1024 * 7, at);
  // Left, sizes 7K to 1K: 7 + 6 + 5 + 4 + 4 + 4 + 4 = 34 s.
  EXPECT_NEAR(static_cast<double>(*falling.secondsLeft(10, at)), 34.0, 1e-9);

  // A least time above every fitted one: all blocks take it.
  SweepEstimate floor;
  floor.setLeastBlockSeconds(20);
  floor.runStarted(0, 1024, 0);
  floor.runStarted(1, 2048, 20);
  floor.runStarted(2, 3072, 40);
  EXPECT_NEAR(static_cast<double>(*floor.secondsLeft(5, 45)), 15.0 + 2 * 20, 1e-9);
}

// A pseudo-terminal in raw mode, so that what is read is exactly what was
// written.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios mode;
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  void closeSlave() {
    close(slave_);
    slave_ = -1;
  }
  // What has arrived, waiting at most `seconds` for the first byte.
  std::string read(double seconds = 0.2) {
    std::string text;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(seconds * 1000)) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      seconds = 0.05;
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(StatusLineTest, OnATerminalRewritesInPlaceAtMostFourTimesASecond) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  FILE* err = fdopen(dup(pty.slave()), "w");
  // The ticking thread reads the clock too: milliseconds, held atomically.
  std::atomic<int64_t> nowMs = 100'000;
  {
    StatusLine line(err, true, [&] { return nowMs.load() / 1000.0L; });
    line.sweepStarted(4, 2, 1, 0);
    EXPECT_EQ(pty.read(0.05), "") << "nothing before a command runs";
    line.runStarted(16384, 0, 0, "gzip", 0);
    EXPECT_EQ(pty.read(), "\rtorvane: block 16K (1/4), command 1/2 gzip, 0s elapsed\x1b[K");
    nowMs += 100;
    line.runStarted(16384, 0, 1, "xz", 0);
    EXPECT_EQ(pty.read(0.05), "") << "too soon after the last rewrite";
    nowMs += 200;  // the ticking thread writes it once it is due
    EXPECT_EQ(pty.read(), "\rtorvane: block 16K (1/4), command 2/2 xz, 0s elapsed\x1b[K");
    line.message("The step failed.");
    EXPECT_EQ(pty.read(), "\r\x1b[KThe step failed.\n\rtorvane: block 16K (1/4), command 2/2 xz, 0s elapsed\x1b[K");
    line.sweepEnded();
    EXPECT_EQ(pty.read(), "\r\x1b[K");
    nowMs += 5000;
    line.runStarted(32768, 1, 0, "gzip", 0);
  }
  fclose(err);
  EXPECT_EQ(pty.read(0.05), "") << "nothing after the sweep";
}

// The final wait asks for its key on the line, and the line goes with it;
// a standard error that is no terminal gets nothing.
TEST(StatusLineTest, TheFinalWaitAsksForAKeyOnATerminalOnly) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  FILE* err = fdopen(dup(pty.slave()), "w");
  {
    StatusLine line(err, true, [] { return 1.0L; }, false);
    line.finalWait(true);
    EXPECT_EQ(pty.read(), "\rPress a key to end.\x1b[K");
    line.finalWait(false);
    EXPECT_EQ(pty.read(), "\r\x1b[K");
    StatusLine notATerminal(err, false);
    notATerminal.finalWait(true);
    notATerminal.finalWait(false);
  }
  fclose(err);
  EXPECT_EQ(pty.read(0.05), "");
}

TEST(StatusLineTest, NotATerminalGetsOnlyTheMessages) {
  testing::ScopedTempDir dir;
  FILE* err = std::fopen("err.txt", "w");
  ASSERT_NE(err, nullptr);
  {
    StatusLine line(err, false);
    line.sweepStarted(2, 1, 1, 0);
    line.runStarted(1024, 0, 0, "gzip", 0);
    line.message("The step failed.");
    line.runStarted(2048, 1, 0, "gzip", 0);
    line.sweepEnded();
  }
  std::fclose(err);
  EXPECT_EQ(testing::readFile("err.txt"), "The step failed.\n");
}

// Two block sizes (16K and 32K of a 40K input), one slow command.
const char kSlowConfig[] = "input.bin\r\n16\r\n1\r\n16\r\nFileSize\r\n16\r\n50\r\n0\r\nsleep 0.4\r\n";

TEST(StatusLineTest, ProgramShowsItDuringTheSweepAndRemovesIt) {
  testing::ScopedTempDir dir;
  testing::writeFile("input.bin", std::string(40 * 1024, 'x'));
  testing::writeFile("slow.cfg", kSlowConfig);
  Pty pty;
  ASSERT_TRUE(pty.ok());

  testing::LiveProgram::Options options;
  options.errFd = pty.slave();
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  testing::LiveProgram program(testing::programPath("torvane-quick"), {"slow.cfg"}, options);
  pty.closeSlave();
  std::string err;
  while (program.running()) err += pty.read(0.1);
  err += pty.read(0.1);
  EXPECT_EQ(program.waitForExit(1), std::optional<int>(0));

  EXPECT_NE(err.find("\rtorvane: block 16K (1/2), command 1/1 sleep 0.4, 0s elapsed\x1b[K"), std::string::npos) << err;
  EXPECT_NE(err.find("\rtorvane: block 32K (2/2), command 1/1 sleep 0.4, "), std::string::npos) << err;
  const size_t lastLine = err.rfind("torvane: block");
  const size_t clear = err.rfind("\r\x1b[K");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_GT(clear, lastLine);
  EXPECT_EQ(err.substr(clear), "\r\x1b[K") << "the line is gone at the end";

  // The same run with standard error going to a pipe writes nothing there.
  testing::ProgramOptions piped;
  piped.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  testing::ProgramRun run = testing::runProgram(testing::programPath("torvane-quick"), {"slow.cfg"}, piped);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace torvane
