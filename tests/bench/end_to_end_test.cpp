// The real program on real files with real compressors: the chart it saves is
// read back and the points are checked against what the commands really did.
// The program is torvane-quick, whose calibration does not wait, but where a
// case types during the calibration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane::testing {
namespace {

const std::string kTorvane = std::string(TORVANE_BINARY_DIR) + "/torvane";
const std::string kQuickTorvane = std::string(TORVANE_BINARY_DIR) + "/torvane-quick";
const std::string kTick = std::string(TORVANE_BINARY_DIR) + "/torvane-tick";

// A configuration file: the lines joined with CR LF.
void writeConfig(const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  writeFile(name, text);
}

// A status of -1 means the program did not start, and 1000 or more that a signal ended it.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs torvane-quick (or `program`) with the configuration; standard input is
// /dev/null, or the given terminal, which then is the program's controlling
// terminal as in a login session. `during` is called with the child's id
// while it runs.
Result runTorvane(const std::string& config, int terminalFd = -1,
                  const std::function<void(pid_t)>& during = {},
                  const std::string& program = kQuickTorvane) {
  Result result;
  ChildSetup setup;
  setup.group = ChildSetup::Group::Ours;
  // Only a session leader can take a controlling terminal, so this case needs a session of its
  // own.
  if (terminalFd >= 0) {
    setup.group = ChildSetup::Group::Session;
    setup.controllingTerminal = terminalFd;
    setup.in.fd = terminalFd;
  }
  // The captured output goes to the parent directory, apart from the chart and work files in the
  // program's own.
  setup.out.path = "../stdout.txt";
  setup.err.path = "../stderr.txt";
  const pid_t pid = startChild(program, {config}, setup);
  if (pid < 0) return result;
  // The child is not waited for until the callback returns, so its id cannot be reused while the
  // callback signals it. A callback that never returned would hang the test.
  if (during) during(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit statuses end at 255, so adding 1000 keeps signals apart from them: SIGINT gives 1002.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  result.out = fileExists("../stdout.txt") ? readFile("../stdout.txt") : "";
  result.err = fileExists("../stderr.txt") ? readFile("../stderr.txt") : "";
  return result;
}

// Polled while the program runs, so a file not yet there counts as text not yet printed.
bool outputHolds(const char* text) {
  return fileExists("../stdout.txt") && readFile("../stdout.txt").find(text) != std::string::npos;
}

// The saved picture: 640 x 480, 4 bits a pixel, bottom-up rows.
struct Picture {
  std::string bytes;
  uint32_t offset = 0;

  // Checks the header before any pixel is read. The pixel data's offset comes from the file, so a
  // different header length does no harm.
  explicit Picture(const std::string& path) : bytes(readFile(path)) {
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    offset = le(10, 4);
    EXPECT_EQ(le(18, 4), 640u);
    EXPECT_EQ(le(22, 4), 480u);
    EXPECT_EQ(le(28, 2), 4u);
  }
  // Builds the value from the highest byte down: E0 01 00 00 gives 480. A truncated file makes
  // at() throw instead of reading past the end.
  uint32_t le(size_t at, int n) const {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  }
  int at(int64_t x, int64_t y) const {
    // Two pixels share a byte, so a row takes 320 bytes, already a multiple of four and without
    // padding. Pixel (639, 479) is the low half of byte 319 in the first stored row.
    const size_t row = static_cast<size_t>(479 - y);
    const unsigned char b = static_cast<unsigned char>(bytes.at(offset + row * 320 + x / 2));
    return x % 2 == 0 ? b >> 4 : b & 0x0F;
  }
  // Rows of column x in that colour, top to bottom.
  std::vector<int64_t> rowsInColumn(int64_t x, int colour, int64_t fromY = 0) const {
    std::vector<int64_t> rows;
    for (int64_t y = fromY; y < 480; ++y)
      if (at(x, y) == colour) rows.push_back(y);
    return rows;
  }
};

// Under the default rounding mode ties go to the even number, so 239.5 becomes 240, as on the
// chart.
int64_t nearestOf(long double v) { return std::llrint(v); }

// The number is read right after the ten characters of the label; strtold skips blanks and stops
// at whatever follows. A missing label gives 0, which the caller must reject before dividing.
long double printedRate(const std::string& out) {
  const size_t at = out.find("CPU Clock:");
  if (at == std::string::npos) return 0;
  return std::strtold(out.c_str() + at + 10, nullptr);
}

// Deterministic input that compresses like text: words from a small list.
std::string textLike(size_t length, unsigned seed) {
  static const char* words[] = {"block ", "size ", "curve ", "time ", "the ", "of ",
                                "compressor\n", "sweep ", "chart ", "42 ", "TORVANE "};
  std::string text;
  while (text.size() < length) {
    // Unsigned arithmetic wraps, so a seed gives the same text on every machine with 32-bit
    // unsigned. The word is picked from the upper bits, as the low bits of such a generator repeat
    // quickly.
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % 11];
  }
  // The loop overshoots by part of a word, which is cut here to give the exact length.
  text.resize(length);
  return text;
}

// Uses the same gzip options as the configuration under test. With -n no file name or time is
// stored, so compressing under another name gives the same length. The files lie outside the
// program's directory.
int64_t gzipLength(const std::string& prefix) {
  writeFile("../prefix.bin", prefix);
  std::system("gzip -9 -n -c ../prefix.bin >../prefix.gz");
  return static_cast<int64_t>(readFile("../prefix.gz").size());
}

// Looked up in the current directory, so the check must run while the test is still inside "run".
const char* const kWorkFiles[] = {"$$TEMP$$.$$$", "TORVANE.INP", "TORVANE.LST",
                                  "TORVANE.TST", "TORVANE.OUT", "TORVANE.TIM"};

void expectNoWorkFiles() {
  for (const char* name : kWorkFiles) EXPECT_FALSE(fileExists(name)) << name << " left behind";
}

// Each test runs in a directory of its own inside a scratch directory that
// takes the program's standard output and error.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& program : {kTorvane, kQuickTorvane})
      if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
    mkdir("run", 0755);
    chdir("run");
  }
  // Leaves "run" before the scratch member is destroyed, which happens after TearDown.
  void TearDown() override { chdir(".."); }
  ScopedTempDir scratch;
};

// The two files make 41260 + 24276 = 65536 bytes, joined in name order. One pixel a second keeps
// the time curves near the bottom row, away from the size points.
TEST_F(EndToEnd, SizePointsAreTheCompressorsRealOutputLengthsAndTheIdentityIsTheDiagonal) {
  mkdir("data", 0755);
  const std::string a = textLike(40 * 1024 + 300, 7);
  const std::string b = pseudoRandom(24 * 1024 - 300, 11);
  writeFile("data/a.txt", a);
  writeFile("data/b.bin", b);
  const std::string input = a + b;
  const int64_t inputSize = static_cast<int64_t>(input.size());
  writeConfig("gz.cfg", {"# gzip and an identity", "data/*", "16", "1", "8", "FileSize", "8",
                         "1", "0", "gzip -9 -n -c TORVANE.TST >TORVANE.OUT",
                         "cat TORVANE.TST > TORVANE.OUT"});

  const Result run = runTorvane("gz.cfg");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Look at graph1.bmp. There must be something..."), std::string::npos)
      << run.out;
  const Picture picture("graph1.bmp");

  for (int64_t blockBytes = 8192; blockBytes <= inputSize; blockBytes += 8192) {
    // At 8192 of 65536 bytes, x is 79.875, so column 80, and the identity's y is 59.875, so row
    // 60.
    const int64_t x = nearestOf(639.0L * blockBytes / inputSize);
    // The expected length comes from compressing the same prefix of the input here, independently
    // of the program.
    const int64_t gz = gzipLength(input.substr(0, blockBytes));
    const int64_t gzY = nearestOf(479.0L * (static_cast<long double>(gz) / inputSize));
    EXPECT_EQ(picture.at(x, gzY), 9) << "gzip at " << blockBytes << ": y " << gzY;

    const int64_t idY = nearestOf(479.0L * (static_cast<long double>(blockBytes) / inputSize));
    EXPECT_EQ(picture.at(x, idY), 10) << "identity at " << blockBytes;
    // The column and the row are rounded separately, so the point may be one row off the line.
    EXPECT_LE(std::abs(idY - nearestOf(x * 479.0L / 639.0L)), 1) << "off the diagonal";
  }
  expectNoWorkFiles();
}

TEST_F(EndToEnd, TimeReportIsPlottedAtItsTicksOverThePrintedRateAndRemoved) {
  writeFile("in.bin", pseudoRandom(64 * 1024, 3));
  // 2^31 ticks, little-endian; then torvane-tick timing a quarter-second sleep.
  writeConfig("tim.cfg", {"in.bin", "64", "1", "64", "FileSize", "64", "100", "0",
                          "printf '\\000\\000\\000\\200\\000\\000\\000\\000' >TORVANE.TIM",
                          kTick + " sleep 0.25"});
  const Result run = runTorvane("tim.cfg");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The counter's rate differs between machines, so the expected row is worked out from the rate
  // this run printed. At 2147483648 ticks a second the report is exactly 1 s, giving row 379.
  const long double rate = printedRate(run.out);
  ASSERT_GT(rate, 0) << run.out;
  const Picture picture("graph1.bmp");

  // The point is on the chart only while the report is under 4.79 s, which takes a rate above
  // about 448 million a second.
  const int64_t reportY = nearestOf(479.0L - 100.0L * 2147483648.0L / rate);
  EXPECT_EQ(picture.at(639, reportY), 9) << "expected y " << reportY;

  // torvane-tick's own count: at least the quarter second it slept (the size
  // point of the empty output is on row 0).
  const std::vector<int64_t> tickRows = picture.rowsInColumn(639, 10, 1);
  ASSERT_FALSE(tickRows.empty());
  // Smaller rows mean longer times, so the topmost one must be at or above row 454. There is no
  // upper bound on the time, since starting the program adds to the sleep.
  EXPECT_LE(tickRows.front(), nearestOf(479.0L - 25.0L));
  expectNoWorkFiles();
}

// The line starting with ">" names the command before it and is not a command itself, so there are
// three. The 32K input gives block sizes 16K and 32K, hence two failing runs for the first.
TEST_F(EndToEnd, FailingStepsAreListedAfterTheClosingMessage) {
  writeFile("in.bin", textLike(32 * 1024, 5));
  writeConfig("fail.cfg", {"in.bin", "16", "1", "16", "FileSize", "16", "100", "0",
                           "cat TORVANE.TST >TORVANE.OUT; sh -c 'exit 3'", "> exits 3",
                           "no-such-program-anywhere <TORVANE.TST", "cat TORVANE.TST >TORVANE.OUT"});
  const Result run = runTorvane("fail.cfg");
  ASSERT_EQ(run.status, 3) << run.out << run.err;
  const size_t closing = run.out.find("Look at graph1.bmp");
  ASSERT_NE(closing, std::string::npos) << run.out;
  // Searching only from here on proves the order: a failure printed before the closing message
  // would not be found.
  const std::string after = run.out.substr(closing);
  EXPECT_NE(after.find("Command 1 \"exits 3\" failed: step \"sh -c 'exit 3'\" at block size 16K: "
                       "exit status 3 (2 runs had a failing step)"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("Command 2 \"no-such-program-anywhere <TORVANE.TST\" failed: step "
                       "\"no-such-program-anywhere <TORVANE.TST\" at block size 16K: program not "
                       "found"),
            std::string::npos)
      << after;
  EXPECT_EQ(after.find("Command 3"), std::string::npos) << after;
  expectNoWorkFiles();
}

TEST_F(EndToEnd, PlaceholdersAndAStartBeyondTheRange) {
  writeFile("in.bin", textLike(64 * 1024, 9));
  writeConfig("ph.cfg", {"in.bin", "16", "1", "64", "FileSize", "64", "100", "0",
                         "echo %KBlkSize% %KBlkSize% %kblksize% >>../seen.txt"});
  // Start and input are both 64K, so there is one run and one line. The placeholder is matched by
  // case, and the lowercase one stays as written.
  ASSERT_EQ(runTorvane("ph.cfg").status, 0);
  EXPECT_EQ(readFile("../seen.txt"), "64 64 %kblksize%\n");

  writeConfig("beyond.cfg", {"in.bin", "16", "1", "65", "FileSize", "1", "100", "0",
                             "echo ran >>../beyond.txt"});
  // The first run's chart must go, or the check below would pass without the second run saving
  // one.
  std::remove("graph1.bmp");
  const Result run = runTorvane("beyond.cfg");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fileExists("../beyond.txt"));
  EXPECT_TRUE(fileExists("graph1.bmp"));
  expectNoWorkFiles();
}

// The step writes a time report before it sleeps, so there is something to clean up when the
// signal comes.
TEST_F(EndToEnd, CtrlCDuringAStepEndsTheSweepSavesTheChartAndCleansUp) {
  writeFile("in.bin", textLike(64 * 1024, 13));
  writeConfig("int.cfg", {"in.bin", "16", "1", "16", "FileSize", "16", "100", "0",
                          "echo run >>../started.txt; printf 12345678 >TORVANE.TIM; sleep 5"});
  const Result run = runTorvane("int.cfg", -1, [](pid_t pid) {
    // Waits up to 20 seconds for the step's first command to leave its mark.
    for (int i = 0; i < 400 && !fileExists("../started.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Gives the step time to write its report and reach the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Signals the program alone, whereas Ctrl-C on a terminal goes to the whole foreground group.
    kill(pid, SIGINT);
  });
  // The program still dies of SIGINT itself, after the chart is saved, so its caller sees the
  // interruption.
  EXPECT_EQ(run.status, 1000 + SIGINT) << run.out << run.err;
  EXPECT_EQ(readFile("../started.txt"), "run\n");  // no run after the interrupted one
  EXPECT_NE(run.out.find("Look at graph1.bmp"), std::string::npos) << run.out;
  EXPECT_TRUE(fileExists("graph1.bmp"));
  expectNoWorkFiles();
}

// A pseudo-terminal as standard input: keys typed by the test.
class TerminalEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked for here.
    if (IsSkipped()) return;
    // O_NOCTTY keeps the terminal from becoming the test's own, leaving it free for the program's
    // session.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // The slave side can be opened only after the grant and the unlock above.
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    // Both descriptors are still -1 when SetUp was skipped or stopped early.
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    EndToEnd::TearDown();
  }
  // What is written to the master side arrives at the program as keyboard input.
  void type(const char* keys) { ASSERT_GT(write(master, keys, strlen(keys)), 0); }
  static bool waitFor(const std::function<bool()>& ready) {
    // Gives up after 600 looks, about 30 seconds. The callbacks ignore the result and type anyway,
    // so a stuck condition shows up in the later expectations.
    for (int i = 0; i < 600; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  int master = -1;
  int slave = -1;
};

// Keys typed before the sweep starts are not keys of the sweep: it measures
// every block size.
TEST_F(TerminalEndToEnd, KeysTypedBeforeTheSweepDoNotEndIt) {
  writeFile("in.bin", textLike(32 * 1024, 17));
  writeConfig("key.cfg", {"in.bin", "16", "1", "16", "FileSize", "16", "100", "0",
                          "echo ran >>../ran.txt"});
  // Needs the program that really calibrates, because the quick one leaves no time to type in.
  const Result run = runTorvane("key.cfg", slave, [&](pid_t) {
    // Typed during the calibration; one more key for the final wait, if any.
    waitFor([] { return outputHolds("Wait"); });
    type("ab");
    waitFor([] { return outputHolds("Look at"); });
    type("c");
  }, kTorvane);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Two block sizes, 16K and 32K, give two lines; a sweep ended by the early keys would leave
  // fewer.
  EXPECT_EQ(readFile("../ran.txt"), "ran\nran\n");
  EXPECT_TRUE(fileExists("graph1.bmp"));
  expectNoWorkFiles();
}

TEST_F(TerminalEndToEnd, StepZeroRepeatsUntilAKey) {
  writeFile("in.bin", textLike(32 * 1024, 19));
  writeConfig("zero.cfg", {"in.bin", "16", "1", "16", "FileSize", "0", "100", "0",
                           "echo ran >>../ran.txt"});
  const Result run = runTorvane("zero.cfg", slave, [&](pid_t) {
    // Each run appends four bytes, so 12 bytes are three runs, more than the two sizes a 16K step
    // would give.
    waitFor([] { return fileExists("../ran.txt") && readFile("../ran.txt").size() >= 12; });
    // This key ends the sweep, and the one after the closing message answers a final wait.
    type("a");
    waitFor([] { return outputHolds("Look at"); });
    type("b");
  });
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_GE(readFile("../ran.txt").size(), 12u);  // three runs or more, all of 16K
  EXPECT_TRUE(fileExists("graph1.bmp"));
  expectNoWorkFiles();
}

TEST_F(TerminalEndToEnd, CtrlCTypedOnTheTerminalReachesTheStep) {
  writeFile("in.bin", textLike(64 * 1024, 23));
  writeConfig("int.cfg", {"in.bin", "16", "1", "16", "FileSize", "16", "100", "0",
                          "echo run >>../started.txt; sleep 5"});
  const Result run = runTorvane("int.cfg", slave, [&](pid_t) {
    waitFor([] { return fileExists("../started.txt"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Byte 3 is Ctrl-C: the terminal turns it into SIGINT for its foreground process group, so
    // nothing here calls kill.
    type("\x03");
  });
  // The outcome must match that of a signal sent straight to the program.
  EXPECT_EQ(run.status, 1000 + SIGINT) << run.out << run.err;
  EXPECT_EQ(readFile("../started.txt"), "run\n");
  EXPECT_TRUE(fileExists("graph1.bmp"));
  expectNoWorkFiles();
}

}  // namespace
}  // namespace torvane::testing
