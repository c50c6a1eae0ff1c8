// The run sequence as a user meets it, in a fresh directory: the real program
// where its process, its streams or its folder lock are what is tested, and
// the whole run in this process (runWhole) where the configuration is.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/options.h"
#include "app/run.h"
#include "platform/signals.h"
#include "support/fake_disk.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "support/whole_run.h"

namespace torvane {
namespace {

using testing::ProgramOptions;
using testing::ProgramRun;
using testing::ScopedTempDir;
using testing::crlf;
using testing::fileExists;
using testing::programPath;
using testing::runProgram;
using testing::writeFile;

TEST(ConfigurationName, TakenWholeAfterLeadingSpaces) {
  struct Case {
    std::string tail, name;
  } cases[] = {
      {"", "TORVANE.CFG"},
      {"   ", "TORVANE.CFG"},
      {"my.cfg", "my.cfg"},
      {"  my.cfg", "my.cfg"},
      {"my cfg.txt ", "my cfg.txt "},
      {"Dir/Some.CFG", "Dir/Some.CFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(configurationName(c.tail), c.name) << "tail '" << c.tail << "'";
}

// The program (by default torvane-quick, whose calibration does not wait).
ProgramRun torvane(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& program = "torvane-quick") {
  ProgramOptions options;
  options.directory = dir;
  options.unset = {"DISPLAY"};
  return runProgram(programPath(program), args, options);
}

TEST(RunSequence, MissingConfigurationEndsWithSorryAndNoWorkFile) {
  ScopedTempDir dir;
  const double start = testing::monotonicSeconds();
  ProgramRun run = torvane({"my.cfg"}, dir.path(), "torvane");
  EXPECT_EQ(run.exitStatus, 1);
  // Found before the calibration: a mistyped name costs no wait.
  EXPECT_LT(testing::monotonicSeconds() - start, 1.5);
  EXPECT_EQ(run.out.find("Wait, estimating cpu clock..."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.rfind("Config: my.cfg\nCannot open config file my.cfg. Sorry.\n", 0), 0u)
      << run.out;
  EXPECT_FALSE(fileExists("$$TEMP$$.$$$"));
  // Output to a file is clean text: no terminal sequences.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

// Standard output in a file or a pipe: early ends and fatal errors are told
// on standard error as well, and a log that takes both streams holds each
// message once.
TEST(RunSequence, EarlyEndAndErrorMessagesAreSeenWithStandardOutputRedirected) {
  ScopedTempDir dir;
  writeFile("nofile.cfg", "nosuch.*\r\n");
  writeFile("empty.cfg", "# nothing but a comment\r\n");
  struct Case {
    std::string config, message;
  } cases[] = {
      {"nosuch.cfg", "Cannot open config file nosuch.cfg. Sorry.\n"},
      {"nofile.cfg", "Cannot open test file specified in config: NOSUCH.*\n"},
      {"empty.cfg", " at pgm-ctr:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ProgramRun apart = torvane({c.config}, dir.path());
    EXPECT_EQ(apart.exitStatus, 1);
    EXPECT_NE(apart.out.find(c.message), std::string::npos) << apart.out;
    EXPECT_NE(apart.err.find(c.message), std::string::npos) << apart.err;

    const std::string line = "'" + programPath("torvane-quick") + "' " + c.config + " >log 2>&1";
    EXPECT_EQ(testing::runProgram("/bin/sh", {"-c", line}).exitStatus, 1);
    const std::string log = testing::readFile("log");
    const size_t first = log.find(c.message);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(c.message, first + 1), std::string::npos) << log;
  }
}

TEST(RunSequence, BadConfigurationNamesGetAClearAnswer) {
  ScopedTempDir dir;
  mkdir("adir", 0755);
  writeFile("näme with spaces.cfg", "");
  struct Case {
    std::string name;
    int status;
    std::string expected;
  } cases[] = {
      {"adir", 1, "Cannot open config file adir. Sorry."},
      {"missing/dir/x.cfg", 1, "Cannot open config file missing/dir/x.cfg. Sorry."},
      {std::string(5000, 'n'), 1, ". Sorry."},
      // Empty: error 62 names the first head line, not the end line as a test input.
      {"näme with spaces.cfg", 1,
       "Error 62  at pgm-ctr:"},
      {"näme with spaces.cfg", 1,
       "\ninput past end of näme with spaces.cfg: it has 0 lines besides comments, blank lines "
       "and labels, so line 1 of the eight head lines (the test input) is missing\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = testing::runWhole({c.name});
    EXPECT_EQ(run.exitStatus, c.status) << c.name.substr(0, 40) << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.name.substr(0, 40) << "\n" << run.out;
  }
}

TEST(RunSequence, HelpAndVersionAnswerAtOnceAndDashesNameSuchAFile) {
  ScopedTempDir dir;
  ProgramRun help = torvane({"--help"}, dir.path(), "torvane");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("usage: torvane [OPTION]... [--] [CONFIG]"), std::string::npos);
  EXPECT_EQ(help.out.find("Wait, estimating"), std::string::npos);

  ProgramRun version = torvane({"--version"}, dir.path(), "torvane");
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("torvane ", 0), 0u) << version.out;

  writeFile("--help", "");
  EXPECT_EQ(torvane({"--help"}, dir.path(), "torvane").out, help.out);
  ProgramRun read = testing::runWhole({"--", "--help"});
  EXPECT_NE(read.out.find("Config: --help\n"), std::string::npos) << read.out;
}

// Two runs in one folder would share its work files: the second ends at
// once, and the first sweeps on untouched. No step holds the folder's lock,
// and a run killed with SIGKILL keeps no later one out.
TEST(RunSequence, OneSweepPerFolder) {
  ScopedTempDir dir;
  writeFile("in.bin", testing::pseudoRandom(40000, 7));
  // Two block sizes; each run lists the descriptors its step has.
  writeFile("slow.cfg",
            "in.bin\r\n16\r\n1\r\n16\r\nFileSize\r\n16\r\n100\r\n0\r\n"
            "ls -l /proc/self/fd >>fds.txt; sleep 1\r\n");
  writeFile("nofile.cfg", "nosuch.*\r\n");
  auto startFirst = [] {
    testing::ChildSetup setup;
    setup.out.path = "first.txt";
    setup.err.path = "first-err.txt";
    setup.unset = {"DISPLAY"};
    return testing::startChild(programPath("torvane-quick"), {"slow.cfg"}, setup);
  };
  auto waitForSweep = [] {
    for (double end = testing::monotonicSeconds() + 30; testing::monotonicSeconds() < end;) {
      if (fileExists("fds.txt")) return true;
      usleep(20000);
    }
    return false;
  };

  const pid_t first = startFirst();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitForSweep());
  const double start = testing::monotonicSeconds();
  ProgramRun second = torvane({"slow.cfg"}, dir.path(), "torvane");
  EXPECT_LT(testing::monotonicSeconds() - start, 1.5) << "it calibrated";
  EXPECT_EQ(second.exitStatus, 1);
  const std::string sorry = "Another torvane is running in this folder (" + dir.path() + "). Sorry.\n";
  EXPECT_EQ(second.out, sorry);
  EXPECT_EQ(second.err, sorry);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_EQ(testing::exitStatusOf(status), 0) << testing::readFile("first-err.txt");
  EXPECT_NE(testing::readFile("first.txt").find("Look at graph1.bmp."), std::string::npos);
  EXPECT_FALSE(fileExists("TORVANE.TST"));
  const std::string fds = testing::readFile("fds.txt");
  EXPECT_NE(fds.find("/proc/"), std::string::npos) << fds;  // the listing of the step's own
  EXPECT_EQ(fds.find("-> " + dir.path() + "\n"), std::string::npos) << "a step holds the folder\n" << fds;

  std::remove("fds.txt");
  const pid_t killed = startFirst();
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(waitForSweep());
  kill(-killed, SIGKILL);
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ProgramRun after = torvane({"nofile.cfg"}, dir.path());
  EXPECT_EQ(after.exitStatus, 1);
  EXPECT_NE(after.out.find("Cannot open test file specified in config: NOSUCH.*"), std::string::npos)
      << after.out;
}

// The whole run in this process (runWhole), on which the configuration's
// tests rely, tells what the program tells, on the same streams, with the
// same status: a sweep with a failing step, an early end and a fatal error.
TEST(RunSequence, TheRunInProcessEndsAsTheProgramDoes) {
  ScopedTempDir dir;
  writeFile("in.bin", testing::pseudoRandom(40000, 3));
  writeFile("fails.cfg", "in.bin\r\n16\r\n1\r\n16\r\nFileSize\r\n16\r\n100\r\n0\r\n"
                         "cat TORVANE.TST >TORVANE.OUT\r\nfalse\r\n");
  writeFile("nofile.cfg", "nosuch.*\r\n");
  writeFile("short.cfg", "in.bin\r\n16\r\n1\r\n");
  // The rate differs from run to run.
  const auto withoutRate = [](std::string text) {
    const size_t at = text.find("CPU Clock:");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
  };
  for (const char* config : {"fails.cfg", "nofile.cfg", "short.cfg"}) {
    SCOPED_TRACE(config);
    const ProgramRun program = torvane({"--export-csv", "r.csv", config}, dir.path());
    const std::string exported = fileExists("r.csv") ? testing::readFile("r.csv") : "";
    std::remove("r.csv");
    std::remove("graph1.bmp");
    const ProgramRun whole = testing::runWhole({"--export-csv", "r.csv", config});
    EXPECT_EQ(whole.exitStatus, program.exitStatus) << program.out;
    EXPECT_EQ(withoutRate(whole.out), withoutRate(program.out));
    EXPECT_EQ(whole.err, program.err);
    EXPECT_EQ(fileExists("r.csv") ? testing::readFile("r.csv").substr(0, 40) : "", exported.substr(0, 40));
    std::remove("r.csv");
    std::remove("graph1.bmp");
  }
}

TEST(RunSequence, ClosedStandardStreamsDoNotHangOrCrash) {
  ScopedTempDir dir;
  // Standard output is a pipe closed at once, standard input closed.
  std::string cmd = "cd '" + dir.path() + "' && '" + programPath("torvane") +
                    "' nothere.cfg <&- | true; echo \"status ${PIPESTATUS[0]}\"";
  ProgramRun run = testing::runProgram("/bin/bash", {"-c", cmd});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find("status 1"), std::string::npos) << run.out << run.err;
}

}  // namespace
}  // namespace torvane

namespace torvane {
namespace {

const std::vector<std::string> kHeadAfterInput = {"64", "1", "4", "FileSize", "4", "100", "0"};

// The demo's configuration as a Linux editor writes it, LF line ends only:
// its lines are read as the lines they are, and the sweep runs.
TEST(RunSequence, LfOnlyConfigurationRunsItsSweep) {
  ScopedTempDir dir;
  std::string demo = testing::readFile(std::string(TORVANE_SOURCE_DIR) + "/examples/demo.cfg");
  std::erase(demo, '\r');
  ASSERT_NE(demo.find("\ninput/*\n"), std::string::npos) << "the demo's first line has changed";
  writeFile("lf.cfg", demo);
  mkdir("input", 0755);
  writeFile("input/a.txt", std::string(100 * 1024, 'a'));
  writeFile("input/b.bin", testing::pseudoRandom(60 * 1024, 3));
  ProgramRun run = testing::runWhole({"lf.cfg"});
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Test File(s): INPUT/*\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Command lines:\n  \"gzip -1 -c TORVANE.TST >TORVANE.OUT\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  \"lz4 -q -1 -c TORVANE.TST >TORVANE.OUT\"\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Look at graph1.bmp."), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("LF"), std::string::npos) << run.err;
  EXPECT_TRUE(fileExists("graph1.bmp"));
}

TEST(RunSequence, WorkFilesNamedAsTheTestInputAreNotDestroyed) {
  ScopedTempDir dir;
  const std::string data(8192, 'q');
  std::vector<std::string> config = {"TORVANE.TST"};
  config.insert(config.end(), kHeadAfterInput.begin(), kHeadAfterInput.end());
  writeFile("tst.cfg", crlf(config));
  writeFile("TORVANE.TST", data);
  ProgramRun refused = testing::runWhole({"tst.cfg"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.out.find("Cannot use TORVANE.TST as the test file"), std::string::npos)
      << refused.out;
  EXPECT_EQ(testing::readFile("TORVANE.TST"), data);

  // A joined input kept from an earlier run can be the test file; the end of
  // the run leaves it in place.
  config[0] = "torvane.inp";
  config.push_back("cat TORVANE.TST >TORVANE.OUT");
  writeFile("inp.cfg", crlf(config));
  writeFile("TORVANE.INP", data);
  ProgramRun kept = testing::runWhole({"inp.cfg"});
  EXPECT_EQ(kept.exitStatus, 0) << kept.out << kept.err;
  EXPECT_EQ(testing::readFile("TORVANE.INP"), data);
  EXPECT_FALSE(fileExists("TORVANE.TST"));
  EXPECT_FALSE(fileExists("TORVANE.OUT"));
  EXPECT_TRUE(fileExists("graph1.bmp"));
}

// A ";" inside quotes stays in its step, which the shell then runs whole:
// every run of both command lines succeeds.
TEST(RunSequence, AQuotedSemicolonStaysInItsStep) {
  ScopedTempDir dir;
  std::vector<std::string> config = {"in.bin"};
  config.insert(config.end(), kHeadAfterInput.begin(), kHeadAfterInput.end());
  config.push_back("python3 -c \"import shutil; shutil.copy('TORVANE.TST', 'TORVANE.OUT')\"; "
                   "test -s TORVANE.OUT");
  config.push_back("sh -c 'set -e; cat TORVANE.TST >TORVANE.OUT; test -s TORVANE.OUT'");
  writeFile("q.cfg", crlf(config));
  writeFile("in.bin", std::string(8192, 'q'));
  ProgramRun run = testing::runWhole({"q.cfg"});
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Command lines:\n"
                         "  \"python3 -c \"import shutil; shutil.copy('TORVANE.TST', "
                         "'TORVANE.OUT')\"\"\n"
                         "  + \"test -s TORVANE.OUT\"\n"
                         "  \"sh -c 'set -e; cat TORVANE.TST >TORVANE.OUT; "
                         "test -s TORVANE.OUT'\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
}

// Where a run in this process keeps its files: in a temporary directory, or
// on a disk in memory, where the file system is not what a case tests.
enum class RunFiles { onTheDisk, inMemory };

// The run sequence in this process, with the fake shell, keyboard, clock and
// probe: the configuration's lines are written as run.cfg.
template <typename TextConsole = testing::CaptureConsole>
struct FakePlatformRun {
  ScopedTempDir dir;
  TextConsole console;
  Display display{console};
  testing::FakeKeyboard keyboard;
  testing::FakeShell shell;
  testing::FakeMemoryProbe probe;
  testing::FakeTimeSource time;
  testing::FakeDisk disk;
  Platform platform{display, keyboard, shell, probe, time};

  explicit FakePlatformRun(RunFiles files = RunFiles::onTheDisk) {
    keyboard.isPresent = false;  // the closing wait for a key ends at once
    time.ticksPerRead = 3'000'000;  // a rate of 1 MHz: the counter's two readings lie 3 s apart
    time.secondsPerRead = 1;
    probe.available = 1 << 20;
    if (files == RunFiles::inMemory) platform.disk = &disk;
  }
  int run(const std::vector<std::string>& config, Options options = {}) {
    return run(config, platform, std::move(options));
  }
  // With a platform of the test's own, built on these fakes.
  int run(const std::vector<std::string>& config, Platform& on, Options options = {}) {
    if (on.disk == &disk)
      disk.write("run.cfg", crlf(config));
    else
      writeFile("run.cfg", crlf(config));
    options.commandTail = "run.cfg";
    return runTorvane(options, on);
  }
};

// The probe runs for the baseline alone: the memory of a run is the peak
// that its steps' outcomes report.
TEST(RunSequence, MemoryBaselineIsTakenOnlyWithAStripAndTheProbeNeverRunsPerRun) {
  struct Case {
    const char* strip;
    int probeRuns;
  } cases[] = {{"0", 0}, {"40", 2}};
  for (const Case& c : cases) {
    FakePlatformRun fake{RunFiles::inMemory};
    fake.disk.write("in.bin", std::string(8192, 'q'));
    // Block sizes of 4 and 8 KB, two command lines.
    EXPECT_EQ(fake.run({"in.bin", "64", "1", "4", "FileSize", "4", "100", c.strip, "x", "y"}), 0);
    EXPECT_EQ(fake.shell.calls.size(), 4u);
    EXPECT_EQ(fake.probe.runs, c.probeRuns) << "strip " << c.strip;
  }
}

// A step too long for the command interpreter at the sweep's largest block
// size is refused when the configuration is read: no step runs and no chart
// is set up.
TEST(RunSequence, AStepTooLongToRunIsRefusedBeforeTheChart) {
  FakePlatformRun fake{RunFiles::inMemory};
  fake.disk.write("in.bin", std::string(8192, 'q'));
  // Fits at block sizes up to 999K, one byte too long at 1000K.
  const std::string step = std::string(kMaxCommandLineBytes - 3, 'x') + "%KBlkSize%";
  const FatalError e = testing::failureOf(
      [&] { fake.run({"in.bin", "64", "1", "4", "1000", "4", "100", "0", "true; " + step}); });
  EXPECT_EQ(e.number, kIllegalFunctionCall);
  EXPECT_EQ(e.reason.rfind("line 9 of run.cfg, a command line, has a step of 131072 bytes at "
                           "block size 1000K, where the command interpreter takes at most "
                           "131071: \"xxx",
                           0),
            0u)
      << e.reason.substr(0, 200);
  EXPECT_TRUE(fake.shell.calls.empty());
  EXPECT_FALSE(fake.display.inGraphics());
}

// Once, naming the test input as the configuration gives it.
TEST(RunSequence, EmptyTestInputIsToldOnceOnStandardError) {
  FakePlatformRun fake{RunFiles::inMemory};
  fake.disk.write("in.bin", "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fake.run({"in.bin", "64", "1", "0", "FileSize", "4", "100", "0", "x"}), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "The test input in.bin is empty, so there is no block size to measure: "
            "no command was run.\n");
}

// A Ctrl-C that comes as the closing message appears is the final wait's:
// it keeps the status the sweep earned, as one a moment later in the wait
// does; the user cannot tell the two moments apart.
TEST(RunSequence, ACtrlCAsTheClosingMessageAppearsKeepsTheEarnedStatus) {
  class SignalAtTheMessage : public testing::CaptureConsole {
   public:
    void print(std::string_view t) override {
      CaptureConsole::print(t);
      if (t.find("There must be something...") != std::string_view::npos) raise(SIGINT);
    }
  };
  struct Case {
    int stepStatus, status;
  } cases[] = {{0, 0}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepStatus);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      installInterruptHandling();
      int status = 0;
      {
        FakePlatformRun<SignalAtTheMessage> fake;
        fake.shell.outcome.exitStatus = c.stepStatus;
        writeFile("in.bin", std::string(8192, 'q'));
        status = fake.run({"in.bin", "64", "1", "4", "FileSize", "4", "100", "0", "x"});
      }
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

// A keyboard whose key comes at the poll numbered `at` (from 1), the window
// being closed when `key` is empty; there is a keyboard until it has come.
class KeyAtPoll : public testing::FakeKeyboard {
 public:
  KeyAtPoll(int at, std::string key) : at_(at), key_(std::move(key)) {}
  std::optional<std::string> poll() override {
    if (++polls != at_) return std::nullopt;
    keys.push_back(key_);
    return FakeKeyboard::poll();
  }
  bool present() override { return polls < at_; }

 private:
  int at_;
  std::string key_;
};

// The closing lines say how a sweep that ended early was ended and how far
// it got, after the failure list; a range that holds no block size says
// that nothing was measured and why, and still saves its empty chart.
TEST(RunSequence, TheClosingLinesSayHowTheSweepEndedEarly) {
  struct Case {
    const char* startKB;
    const char* stepKB;
    int keyAt;
    std::string key;
    std::string line;
  } cases[] = {
      // Ten block sizes, 4K to 40K; the key comes before the fourth.
      {"4", "4", 4, "x",
       "The sweep was ended by a key at block size 12K: 3 of 10 block sizes were measured."},
      {"4", "4", 2, "",
       "The sweep was ended by closing the window at block size 4K: 1 of 10 block sizes was "
       "measured."},
      {"4", "0", 6, "x", "The sweep was ended by a key at block size 4K, after 5 block sizes."},
      {"64", "4", 0, "",
       "No block size was measured: the first block size, 64K (startKB), is past the end of the "
       "range, 40960 bytes (maxSize)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakePlatformRun fake{RunFiles::inMemory};
    KeyAtPoll keyboard(c.keyAt, c.key);
    Platform platform{fake.display, keyboard, fake.shell, fake.probe, fake.time};
    platform.disk = &fake.disk;
    fake.shell.outcome.exitStatus = 1;  // every run fails: the failure list comes first
    fake.disk.write("in.bin", std::string(40 * 1024, 'q'));
    const int status =
        fake.run({"in.bin", "64", "1", c.startKB, "FileSize", c.stepKB, "100", "0", "x"}, platform);
    EXPECT_EQ(status, c.keyAt == 0 ? 0 : kFailingStepStatus);
    const std::vector<std::string> lines = fake.console.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line) << fake.console.text;
    if (c.keyAt != 0) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2].rfind("The chart shows these runs", 0), 0u) << fake.console.text;
    }
    EXPECT_TRUE(fake.disk.exists("graph1.bmp"));
  }
}

// Nothing but comments, or nothing at all: the first head line is missing,
// said as for a configuration of one to six lines, and no test input is
// looked for.
TEST(RunSequence, AnEmptyConfigurationIsError62NamingTheTestInput) {
  for (const std::vector<std::string>& config :
       {std::vector<std::string>{}, std::vector<std::string>{"# only a comment", "", "   "}}) {
    SCOPED_TRACE(config.size());
    FakePlatformRun fake{RunFiles::inMemory};
    const FatalError e = testing::failureOf([&] { fake.run(config); });
    EXPECT_EQ(e.number, kInputPastEnd);
    EXPECT_EQ(e.reason,
              "input past end of run.cfg: it has 0 lines besides comments, blank lines and "
              "labels, so line 1 of the eight head lines (the test input) is missing");
    EXPECT_EQ(fake.console.text.find("Test File(s)"), std::string::npos) << fake.console.text;
  }
}

// One sweep per folder: the run takes the folder before anything else, and
// one that finds it taken ends at once (no calibration, nothing written)
// with status 1; a file system that takes no lock lets the run go on and is
// told on standard error.
class FolderAnswering : public SystemDisk {
 public:
  explicit FolderAnswering(FolderHold::State state) { answer.state = state; }
  FolderHold lockFolder() override {
    ++holds;
    return answer;
  }
  FolderHold answer{FolderHold::State::held, "/some/dir", "Operation not supported"};
  int holds = 0;
};

TEST(RunSequence, ARunThatFindsItsFolderTakenEndsAtOnce) {
  FakePlatformRun fake;
  FolderAnswering disk(FolderHold::State::taken);
  fake.platform.disk = &disk;
  writeFile("in.bin", std::string(8192, 'q'));
  try {
    fake.run({"in.bin", "64", "1", "4", "FileSize", "4", "100", "0", "x"});
    ADD_FAILURE() << "the run went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "Another torvane is running in this folder (/some/dir). Sorry.\n");
  }
  EXPECT_EQ(fake.console.text, "Another torvane is running in this folder (/some/dir). Sorry.\n");
  EXPECT_EQ(fake.time.counterReads, 0) << "it calibrated";
  EXPECT_TRUE(fake.shell.calls.empty());
  EXPECT_FALSE(fileExists("$$TEMP$$.$$$"));
}

TEST(RunSequence, AFolderThatTakesNoLockIsToldAndTheRunGoesOn) {
  FakePlatformRun fake;
  FolderAnswering disk(FolderHold::State::refused);
  fake.platform.disk = &disk;
  writeFile("in.bin", std::string(8192, 'q'));
  ::testing::internal::CaptureStderr();
  const int status = fake.run({"in.bin", "64", "1", "4", "FileSize", "4", "100", "0", "x"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(disk.holds, 1);
  EXPECT_EQ(err,
            "torvane: this folder (/some/dir) cannot be held for the run (Operation not "
            "supported): another torvane started in it meanwhile would share its work files.\n");
  EXPECT_EQ(fake.shell.calls.size(), 2u);
}

// The look-alikes of the files a step leaves: those there before the run are
// not told again.
TEST(RunSequence, LookAlikesThatAStepLeft) {
  testing::FakeDisk disk;
  disk.write("Torvane.Tim", "there before");
  disk.write("torvane.tst", "no step's file");
  const std::vector<std::string> before = workFileLookAlikes(disk);
  EXPECT_EQ(before, std::vector<std::string>{"Torvane.Tim"});
  disk.write("torvane.out", "x");
  disk.write("TORVANE.OUT", "x");
  disk.write("torvane.tim", "x");
  testing::CaptureConsole console;
  reportNewLookAlikes(disk, console, before);
  EXPECT_EQ(console.text,
            "A step left torvane.out, not TORVANE.OUT: names are exact, so that file was not "
            "read.\n"
            "A step left torvane.tim, not TORVANE.TIM: names are exact, so that file was not "
            "read.\n");
}

// The names in the current directory that start with ".": temporary files.
std::vector<std::string> hiddenEntries() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// The text of the hidden file whose name starts with `prefix`, or "none".
std::string hiddenFileText(const std::string& prefix) {
  for (const std::string& name : hiddenEntries())
    if (name.rfind(prefix, 0) == 0) return testing::readFile(name);
  return "none";
}

Options bothExports() {
  Options options;
  options.exportJson = "r.json";
  options.exportCsv = "r.csv";
  return options;
}

// Block sizes of 4, 8, 12 and 16 KB.
const std::vector<std::string> kFourBlocks = {"in.bin", "64", "1", "4", "FileSize", "4", "100", "0", "x"};

// A fatal error after the first finished run keeps what was measured: the
// picture and both exports are saved, the exports say the error, the
// closing lines name them as incomplete, and the error is reported after
// them. Before the first finished run there is nothing to keep.
TEST(RunSequence, AFatalErrorInTheSweepKeepsWhatWasMeasured) {
  struct Case {
    const char* what;
    int64_t runs;
    std::function<void(int call)> step;  // plays the call-th step, from 1
    int number;
    std::string reason;
    std::vector<size_t> pointRuns;  // of each exported point; none: nothing kept
    bool lastPlotted = false;       // the error came after the last point was drawn
  } cases[] = {
      {"a FIFO planted at TORVANE.TST while 8K is measured", 1,
       [](int call) {
         if (call == 2) {
           ASSERT_EQ(unlink("TORVANE.TST"), 0);
           ASSERT_EQ(mkfifo("TORVANE.TST", 0644), 0);
         }
       },
       75, "TORVANE.TST", {1, 1}, true},
      {"a short time report in the second run at 8K", 2,
       [](int call) {
         if (call == 4) writeFile("TORVANE.TIM", "abc");
       },
       5, "TORVANE.TIM holds 3 bytes", {2, 1}},
      {"a FIFO at TORVANE.TST before the first run", 1, nullptr, 75, "TORVANE.TST", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatformRun fake;
    writeFile("in.bin", std::string(16384, 'q'));
    if (!c.step) {
      ASSERT_EQ(mkfifo("TORVANE.TST", 0644), 0);
    }
    int calls = 0;
    fake.shell.behaviour = [&](const std::string&) {
      if (c.step) c.step(++calls);
      return StepOutcome{};
    };
    Options options = bothExports();
    options.runs = c.runs;
    const FatalError e = testing::failureOf([&] { fake.run(kFourBlocks, options); });
    EXPECT_EQ(e.number, c.number);
    EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
    EXPECT_EQ(hiddenEntries(), std::vector<std::string>{}) << "a temporary file is left";
    unlink("TORVANE.TST");
    if (c.pointRuns.empty()) {
      EXPECT_FALSE(fileExists("graph1.bmp"));
      EXPECT_FALSE(fileExists("r.json"));
      EXPECT_FALSE(fileExists("r.csv"));
      continue;
    }
    const std::string incomplete = " (incomplete: error " + std::to_string(c.number) + ").\n";
    EXPECT_NE(fake.console.text.find("Look at graph1.bmp. There must be something...\nThe sweep was "
                                     "ended by a fatal error at block size "),
              std::string::npos)
        << fake.console.text;
    EXPECT_NE(fake.console.text.find(" measured.\nWrote r.json" + incomplete + "Wrote r.csv" +
                                     incomplete),
              std::string::npos)
        << fake.console.text;
    EXPECT_EQ(testing::readFile("graph1.bmp").size(), 153718u);
    const nlohmann::json json = nlohmann::json::parse(testing::readFile("r.json"));
    EXPECT_EQ(json["ended"], "error");
    EXPECT_TRUE(json["end_signal"].is_null());
    EXPECT_EQ(json["error"]["number"], c.number);
    EXPECT_EQ(json["error"]["message"], e.reason);
    ASSERT_EQ(json["results"].size(), c.pointRuns.size());
    size_t rows = 0;
    for (size_t k = 0; k < c.pointRuns.size(); ++k) {
      EXPECT_EQ(json["results"][k]["block_bytes"], 4096 * (k + 1));
      EXPECT_EQ(json["results"][k]["runs"].size(), c.pointRuns[k]);
      // A point the error cut short is exported with its finished runs, not drawn.
      EXPECT_EQ(json["results"][k]["plotted"], k + 1 < c.pointRuns.size() || c.lastPlotted);
      rows += c.pointRuns[k];
    }
    const std::string csv = testing::readFile("r.csv");
    EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), rows + 1) << csv;
  }
}

// The exports' names count as taken when the picture's number is chosen:
// the picture never takes one, and the closing message names the picture.
TEST(RunSequence, ThePictureNeverTakesAnExportsName) {
  FakePlatformRun fake;
  writeFile("in.bin", std::string(8192, 'q'));
  Options options;
  options.exportCsv = "graph1.bmp";
  options.exportJson = "./GRAPH2.BMP";
  EXPECT_EQ(fake.run(kFourBlocks, options), 0);
  EXPECT_NE(fake.console.text.find("Look at graph3.bmp. There must be something...\n"
                                   "Wrote ./GRAPH2.BMP.\nWrote graph1.bmp.\n"),
            std::string::npos)
      << fake.console.text;
  EXPECT_EQ(testing::readFile("graph3.bmp").size(), 153718u);
  EXPECT_EQ(testing::readFile("graph1.bmp").rfind("block_bytes,", 0), 0u);
  EXPECT_EQ(testing::readFile("GRAPH2.BMP").rfind("{", 0), 0u);
}

// An export that replaces a file keeps its permission bits; one whose name
// has come to lead to the configuration while the sweep ran is refused as
// at the start, and the other export is written all the same.
TEST(RunSequence, AnExportKeepsThePermissionsOfTheFileItReplacesAndTheChecksOfTheStart) {
  FakePlatformRun fake;
  writeFile("in.bin", std::string(8192, 'q'));
  writeFile("r.csv", "old");
  ASSERT_EQ(chmod("r.csv", 0600), 0);
  fake.shell.behaviour = [](const std::string&) {
    if (!fileExists("r.json")) symlink("run.cfg", "r.json");
    return StepOutcome{};
  };
  const FatalError e = testing::failureOf([&] { fake.run(kFourBlocks, bothExports()); });
  EXPECT_EQ(e.number, 75);
  EXPECT_NE(e.reason.find("cannot write the JSON export r.json: the --export-json file 'r.json' "
                          "is the configuration file"),
            std::string::npos)
      << e.reason;
  EXPECT_EQ(testing::readFile("run.cfg"), crlf(kFourBlocks));
  EXPECT_NE(fake.console.text.find("Look at graph1.bmp. There must be something...\nWrote r.csv.\n"),
            std::string::npos)
      << fake.console.text;
  EXPECT_EQ(fake.console.text.find("r.json."), std::string::npos) << fake.console.text;
  struct stat st{};
  ASSERT_EQ(stat("r.csv", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(testing::readFile("r.csv").rfind("block_bytes,", 0), 0u);
  EXPECT_EQ(hiddenEntries(), std::vector<std::string>{});
}

// Each point reaches the exports' temporary files as it is measured: at the
// third block size the first two are there, and nothing is kept for the end.
TEST(RunSequence, TheExportsAreWrittenAsTheSweepGoes) {
  FakePlatformRun fake;
  writeFile("in.bin", std::string(16384, 'q'));
  std::string json, csv;
  int calls = 0;
  fake.shell.behaviour = [&](const std::string&) {
    if (++calls == 3) {
      json = hiddenFileText(".r.json.");
      csv = hiddenFileText(".r.csv.");
    }
    return StepOutcome{};
  };
  EXPECT_EQ(fake.run(kFourBlocks, bothExports()), 0);
  EXPECT_NE(json.find("\"block_bytes\": 8192"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"block_bytes\": 12288"), std::string::npos) << json;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
  EXPECT_EQ(csv.find("12288,"), std::string::npos) << csv;
  EXPECT_EQ(nlohmann::json::parse(testing::readFile("r.json"))["results"].size(), 4u);
}

// A command line whose runs at each block size spread evenly from t to 2t
// is named after the failure list, once; a steady one beside it is not, and
// with fewer than three runs nothing is said.
TEST(RunSequence, RunsThatSpreadWidelyAreNamedOnce) {
  struct Case {
    int64_t runs;
    std::string line;  // after the closing message; "" for none
  } cases[] = {
      // 3, 3.75, 4.5, 5.25 and 6 s: 0.75 s of 4.5 s around the median.
      {5, "Command 2 \"spread\": the runs of 4 of 4 block sizes spread more than 10% around "
          "their median (17% at 4K); the machine may be busy, or more runs may help."},
      {3, "Command 2 \"spread\": the runs of 4 of 4 block sizes spread more than 10% around "
          "their median (33% at 4K); the machine may be busy, or more runs may help."},
      {2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs);
    FakePlatformRun fake;
    writeFile("in.bin", std::string(16384, 'q'));
    int64_t spreadRuns = 0;
    // Each reading of the counter moves it 3 s on: a run of one step takes
    // 3 s, and the spreading one up to 3 s more.
    fake.shell.behaviour = [&](const std::string& line) {
      if (line == "spread") fake.time.ticks += 3'000'000 * (spreadRuns++ % c.runs) / (c.runs - 1);
      return StepOutcome{};
    };
    Options options = bothExports();
    options.runs = c.runs;
    EXPECT_EQ(
        fake.run({"in.bin", "64", "1", "4", "FileSize", "4", "100", "0", "steady", "spread"},
                 options),
        0);
    const std::string after = "Look at graph1.bmp. There must be something...\n";
    const std::string expected = after + (c.line.empty() ? "" : c.line + "\n") + "Wrote r.json.\n";
    EXPECT_NE(fake.console.text.find(expected), std::string::npos) << fake.console.text;
    const nlohmann::json results = nlohmann::json::parse(testing::readFile("r.json"))["results"];
    ASSERT_EQ(results.size(), 8u);
    for (const nlohmann::json& point : results) {
      const double spread = point["summary"]["spread"];
      EXPECT_NEAR(spread, point["command"] == 1 ? 0.0 : c.runs == 5 ? 1.0 / 6 : 1.0 / 3, 1e-9);
    }
  }
}

// --min-time through the whole run: every run is exported, and the JSON
// says the time asked for.
TEST(RunSequence, MinTimeRunsAreAllExported) {
  FakePlatformRun fake;
  writeFile("in.bin", std::string(16384, 'q'));
  Options options = bothExports();
  options.runs = 2;
  options.minTime = 10;  // each run measures 3 s: 4 runs
  EXPECT_EQ(fake.run(kFourBlocks, options), 0);
  const nlohmann::json json = nlohmann::json::parse(testing::readFile("r.json"));
  EXPECT_EQ(json["min_time_seconds"], 10.0);
  ASSERT_EQ(json["results"].size(), 4u);
  for (const nlohmann::json& point : json["results"]) EXPECT_EQ(point["runs"].size(), 4u);
  const std::string csv = testing::readFile("r.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 16) << csv;
  EXPECT_EQ(fake.shell.calls.size(), 16u);
}

// The system's disk, with the files it opens for reading written down.
class OpensRecordingDisk : public SystemDisk {
 public:
  std::unique_ptr<ByteSource> openForReading(std::string_view path, Site where) override {
    opened.emplace_back(path);
    return SystemDisk::openForReading(path, where);
  }
  std::vector<std::string> opened;
};

// The configuration is read once and stripped in memory: "$$TEMP$$.$$$" is
// written for the user to see, never read back, and a message takes its line
// from what was read. The command lines before a faulty one are listed
// before its error, as they are read.
TEST(RunSequence, TheConfigurationIsReadOnce) {
  const std::vector<std::string> head = {"# c", "in.bin", "64", "1", "4", "FileSize", "4", "100",
                                         "0"};
  {
    FakePlatformRun fake;
    OpensRecordingDisk disk;
    fake.platform.disk = &disk;
    writeFile("in.bin", std::string(4096, 'q'));
    std::vector<std::string> config = head;
    config.push_back("true");
    EXPECT_EQ(fake.run(config), 0);
    EXPECT_EQ(disk.opened, std::vector<std::string>{"run.cfg"});
  }
  FakePlatformRun fake;
  OpensRecordingDisk disk;
  fake.platform.disk = &disk;
  writeFile("in.bin", std::string(4096, 'q'));
  std::vector<std::string> config = head;
  for (const char* line : {"first", ">its label", "second; third", "echo 'open", "never"})
    config.push_back(line);
  const FatalError e = testing::failureOf([&] { fake.run(config); });
  EXPECT_EQ(e.number, kIllegalFunctionCall);
  EXPECT_EQ(e.reason.rfind("line 13 of run.cfg, a command line, opens a quote", 0), 0u) << e.reason;
  const std::string& screen = fake.console.text;
  const std::string listed = "Command lines:\n  \"first\"\n  \"second\"\n  + \"third\"\n";
  ASSERT_GE(screen.size(), listed.size()) << screen;
  EXPECT_EQ(screen.substr(screen.size() - listed.size()), listed) << screen;
  EXPECT_EQ(disk.opened, std::vector<std::string>{"run.cfg"});
}

}  // namespace
}  // namespace torvane
