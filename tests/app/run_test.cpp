// The run sequence as a user meets it: the real program in a fresh directory.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/options.h"
#include "app/run.h"
#include "platform/signals.h"
#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane {
namespace {

using testing::ProgramOptions;
using testing::ProgramRun;
using testing::ScopedTempDir;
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

ProgramRun torvane(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& stdinPath = "/dev/null") {
  ProgramOptions options;
  options.directory = dir;
  options.stdinPath = stdinPath;
  options.unset = {"DISPLAY"};
  return runProgram(programPath("torvane"), args, options);
}

TEST(RunSequence, MissingConfigurationEndsWithSorryAndNoWorkFile) {
  ScopedTempDir dir;
  ProgramRun run = torvane({"my.cfg"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.out.find("Wait, estimating cpu clock...\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("CPU Clock: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nConfig: my.cfg\nCannot open config file my.cfg. Sorry.\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fileExists("$$TEMP$$.$$$"));
  // Output to a file is clean text: no terminal sequences.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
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
      // Empty: the end line stands where the test specification should be.
      {"näme with spaces.cfg", 1, "Cannot open test file specified in config: <THE END>"},
  };
  for (const Case& c : cases) {
    ProgramRun run = torvane({c.name}, dir.path());
    EXPECT_EQ(run.exitStatus, c.status) << c.name.substr(0, 40) << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.name.substr(0, 40) << "\n" << run.out;
  }
}

TEST(RunSequence, HelpAndVersionAnswerAtOnceAndDashesNameSuchAFile) {
  ScopedTempDir dir;
  ProgramRun help = torvane({"--help"}, dir.path());
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("usage: torvane [OPTION]... [--] [CONFIG]"), std::string::npos);
  EXPECT_EQ(help.out.find("Wait, estimating"), std::string::npos);

  ProgramRun version = torvane({"--version"}, dir.path());
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("torvane ", 0), 0u) << version.out;

  writeFile("--help", "");
  EXPECT_EQ(torvane({"--help"}, dir.path()).out, help.out);
  ProgramRun read = torvane({"--", "--help"}, dir.path());
  EXPECT_NE(read.out.find("Config: --help\n"), std::string::npos) << read.out;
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

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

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
  ProgramRun run = torvane({"lf.cfg"}, dir.path());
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
  ProgramRun refused = torvane({"tst.cfg"}, dir.path());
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
  ProgramRun kept = torvane({"inp.cfg"}, dir.path());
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
  ProgramRun run = torvane({"q.cfg"}, dir.path());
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
  Platform platform{display, keyboard, shell, probe, time};

  FakePlatformRun() {
    keyboard.isPresent = false;  // the closing wait for a key ends at once
    time.ticksPerRead = 1000;
    time.secondsPerRead = 1;
    probe.available = 1 << 20;
  }
  int run(const std::vector<std::string>& config) {
    writeFile("run.cfg", crlf(config));
    Options options;
    options.commandTail = "run.cfg";
    return runTorvane(options, platform);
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
    FakePlatformRun fake;
    writeFile("in.bin", std::string(8192, 'q'));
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
  FakePlatformRun fake;
  writeFile("in.bin", std::string(8192, 'q'));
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
  FakePlatformRun fake;
  writeFile("in.bin", "");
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

}  // namespace
}  // namespace torvane
