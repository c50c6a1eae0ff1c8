// The real program on a real terminal: a pseudo-terminal whose bytes the test
// reads and on which it types, and an interactive shell in tmux for job
// control (Ctrl-Z, fg, a start in the background). The program is
// torvane-quick, whose calibration does not wait: no case acts during it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/work_files.h"
#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane {
namespace {

using testing::fileExists;
using testing::monotonicSeconds;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

void pause(double seconds) { usleep(static_cast<useconds_t>(seconds * 1e6)); }

bool waitFor(const std::function<bool()>& ready, double seconds) {
  const double deadline = monotonicSeconds() + seconds;
  while (!ready()) {
    if (monotonicSeconds() > deadline) return false;
    pause(0.02);
  }
  return true;
}

// Two block sizes of a small input, one command line each: the sweep ends by
// its range a moment after the calibration.
void writeSweep(const std::string& name, const std::string& command) {
  writeFile("in.bin", testing::pseudoRandom(40000, 5));
  writeFile(name, "in.bin\r\n16\r\n1\r\n16\r\nFileSize\r\n16\r\n100\r\n0\r\n" + command + "\r\n");
}

bool workFilesGone() {
  for (std::string_view name : kWorkFileNames)
    if (fileExists(std::string(name))) return false;
  return true;
}

// What the terminal got, with its control bytes shown.
std::string shown(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

// torvane with a new pseudo-terminal as its controlling terminal and standard
// input, and as its standard output too unless `outPath` names a file;
// standard error goes to err.txt. What reaches the terminal is kept in seen().
class OnTerminal {
 public:
  OnTerminal(const std::string& config, const std::string& outPath = "", bool errOnTerminal = false) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    testing::ChildSetup setup;
    setup.group = testing::ChildSetup::Group::Session;
    setup.controllingTerminal = slave;
    setup.in.fd = slave;
    if (outPath.empty())
      setup.out.fd = slave;
    else
      setup.out.path = outPath;
    if (errOnTerminal)
      setup.err.fd = slave;
    else
      setup.err.path = "err.txt";
    pid_ = testing::startChild(testing::programPath("torvane-quick"), {config}, setup);
    close(slave);
  }
  ~OnTerminal() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  const std::string& seen() const { return seen_; }

  // Reads what the terminal gets until `text` is among it.
  bool readUntil(const std::string& text, double seconds) {
    return waitFor([&] { drain(); return seen_.find(text) != std::string::npos; }, seconds);
  }
  // The exit status, or nullopt when the program still runs at the deadline.
  std::optional<int> exitStatus(double seconds) {
    waitFor([&] {
      drain();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = testing::exitStatusOf(status);
      return status_.has_value();
    }, seconds);
    drain();
    return status_;
  }

 private:
  void drain() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) seen_.append(buffer, static_cast<size_t>(n));
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string seen_;
};

constexpr char kClosing[] = "Look at graph1.bmp. There must be something...";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TerminalOutput, NothingClearsTheTerminalOrMovesItsCursor) {
  ScopedTempDir dir;
  writeSweep("quick.cfg", "true");
  OnTerminal run("quick.cfg");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil(kClosing, 60)) << shown(run.seen());
  run.type("x");
  EXPECT_EQ(run.exitStatus(20), std::optional<int>(0)) << readFile("err.txt");

  const std::string& seen = run.seen();
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << shown(seen);
  // Printed as lines, one after the other, so that all of it stays in the
  // scrollback: the clock line, the configuration, and after one empty line
  // the closing message ("\r\n": the terminal's own line ends).
  const size_t clock = seen.find("CPU Clock: ");
  const size_t config = seen.find("\r\nConfig: quick.cfg\r\n");
  const size_t closing = seen.find("\r\n  \"true\"\r\n\r\n" + std::string(kClosing) + "\r\n");
  EXPECT_NE(clock, std::string::npos) << shown(seen);
  EXPECT_LT(clock, config) << shown(seen);
  EXPECT_LT(config, closing) << shown(seen);
}

TEST(TerminalOutput, WithStandardOutputRedirectedTheProgramDoesNotWaitForAKey) {
  ScopedTempDir dir;
  writeSweep("quick.cfg", "true");
  OnTerminal run("quick.cfg", "out.txt");
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.exitStatus(60), std::optional<int>(0)) << "it waited for a key nobody sees asked for";
  EXPECT_NE(readFile("out.txt").find(kClosing), std::string::npos) << readFile("out.txt");
  EXPECT_EQ(readFile("out.txt").find('\x1b'), std::string::npos) << shown(readFile("out.txt"));
}

// A sweep that ended by its range keeps its status through a Ctrl-C in the
// wait for a key: the one that a key there ends it with.
TEST(TerminalOutput, CtrlCInTheFinalWaitKeepsTheStatusTheSweepEarned) {
  for (const char* command : {"true", "false"}) {
    SCOPED_TRACE(command);
    std::vector<int> statuses;
    for (const char* key : {"x", "\x03"}) {
      ScopedTempDir dir;
      writeSweep("quick.cfg", command);
      OnTerminal run("quick.cfg");
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(run.readUntil(kClosing, 60)) << shown(run.seen());
      // The work files go just before the wait.
      ASSERT_TRUE(waitFor(workFilesGone, 10));
      pause(0.3);
      run.type(key);
      const std::optional<int> status = run.exitStatus(20);
      ASSERT_TRUE(status) << "still waiting";
      statuses.push_back(*status);
    }
    EXPECT_EQ(statuses[1], statuses[0]) << "a key ends it with " << statuses[0] << ", Ctrl-C with " << statuses[1];
    EXPECT_NE(statuses[1], 130);
    if (std::string(command) == "true") {
      EXPECT_EQ(statuses[0], 0);
    }
  }
}

// The final wait says what it waits for on the status line, and the line
// goes when the wait ends.
TEST(TerminalOutput, TheFinalWaitAsksForAKey) {
  ScopedTempDir dir;
  writeSweep("quick.cfg", "true");
  OnTerminal run("quick.cfg", "", true);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil("\rPress a key to end.\x1b[K", 60)) << shown(run.seen());
  EXPECT_LT(run.seen().find(kClosing), run.seen().find("Press a key to end.")) << shown(run.seen());
  run.type("x");
  EXPECT_EQ(run.exitStatus(20), std::optional<int>(0));
  const std::string& seen = run.seen();
  EXPECT_TRUE(endsWith(seen, "Press a key to end.\x1b[K\r\x1b[K")) << shown(seen);
}

// ---- Job control, in an interactive shell under tmux ---------------------------

// A tmux server of the test's own (its socket in the test's directory), with
// one window running bash on a terminal of tmux's. The shell edits no lines
// (so it leaves the terminal's mode alone while it reads) and its prompt shows
// the last exit status: "[0]$ ".
class ShellInTmux {
 public:
  ShellInTmux() : socket_(std::filesystem::current_path().string() + "/tmux.sock") {
    const std::string shell =
        "env -i HOME=" + std::filesystem::current_path().string() +
        " TERM=xterm PATH=/usr/local/bin:/usr/bin:/bin 'PS1=[$?]$ ' bash --norc --noprofile --noediting -i";
    up_ = tmux({"new-session", "-d", "-x", "120", "-y", "50", shell}).has_value() &&
          waitFor([&] { return screen().find("[0]$") != std::string::npos; }, 10);
  }
  ~ShellInTmux() { tmux({"kill-server"}); }
  ShellInTmux(const ShellInTmux&) = delete;
  ShellInTmux& operator=(const ShellInTmux&) = delete;

  bool up() const { return up_; }
  void typeLine(const std::string& line) {
    tmux({"send-keys", "-l", line});
    tmux({"send-keys", "Enter"});
  }
  void press(const std::string& key) { tmux({"send-keys", key}); }
  void typeWithoutEnter(const std::string& text) { tmux({"send-keys", "-l", text}); }
  // The window's lines, its scrollback included, without the empty ones.
  std::vector<std::string> lines() {
    std::vector<std::string> lines;
    std::string line;
    for (char c : screen()) {
      if (c != '\n') {
        line += c;
        continue;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    }
    return lines;
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-J", "-S", "-"}).value_or(""); }
  // Whether the window's terminal is in the program's key mode: keys one at
  // a time, not echoed.
  bool inKeyMode() {
    if (terminal_.empty()) {
      terminal_ = tmux({"display-message", "-p", "#{pane_tty}"}).value_or("");
      while (!terminal_.empty() && terminal_.back() == '\n') terminal_.pop_back();
    }
    const int fd = open(terminal_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios mode{};
    const bool got = tcgetattr(fd, &mode) == 0;
    close(fd);
    return got && !(mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
  }

 private:
  // tmux's output, or nullopt when it failed.
  std::optional<std::string> tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-S", socket_, "-f", "/dev/null"});
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    testing::ChildSetup setup;
    setup.searchPath = true;
    setup.out.fd = fds[1];
    setup.err.path = "/dev/null";
    // tmux starts the window's command through SHELL, and without one through
    // the user's login shell, which may be nologin: it is named here.
    setup.environment = {"TERM=xterm", "SHELL=/bin/sh"};
    const pid_t pid = testing::startChild("tmux", args, setup);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 1;
    if (pid > 0) waitpid(pid, &status, 0);
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
  }

  std::string socket_;
  std::string terminal_;
  bool up_ = false;
};

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

#define SKIP_WITHOUT_TMUX()                                                        \
  if (!onPath("tmux") || !onPath("bash")) GTEST_SKIP() << "tmux and bash are needed"; \
  ScopedTempDir dir;                                                               \
  ShellInTmux shell;                                                               \
  ASSERT_TRUE(shell.up()) << "tmux did not start"

// After `fg` one key, and no Enter, ends the wait: the program is in its key
// mode again, the key is not echoed, and the shell's prompt follows the job's
// command line, which fg printed.
void expectOneKeyEndsTheWaitAfterFg(ShellInTmux& shell) {
  shell.typeLine("fg");
  ASSERT_TRUE(waitFor([&] { return shell.inKeyMode(); }, 10)) << "the keyboard is not in the program's mode";
  shell.press("x");
  ASSERT_TRUE(waitFor([&] { const auto l = shell.lines(); return !l.empty() && l.back() == "[0]$"; }, 10))
      << shell.screen();
  const std::vector<std::string> lines = shell.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(endsWith(lines[lines.size() - 3], "fg")) << shell.screen();
  EXPECT_TRUE(endsWith(lines[lines.size() - 2], "torvane-quick quick.cfg")) << shell.screen();
  EXPECT_FALSE(shell.inKeyMode()) << "the terminal was not given back";
}

TEST(TerminalJobControl, AfterCtrlZAndFgInTheFinalWaitOneKeyEndsIt) {
  SKIP_WITHOUT_TMUX();
  writeSweep("quick.cfg", "true");
  shell.typeLine(testing::programPath("torvane-quick") + " quick.cfg");
  ASSERT_TRUE(waitFor([&] { return shell.screen().find(kClosing) != std::string::npos; }, 60)) << shell.screen();
  ASSERT_TRUE(waitFor(workFilesGone, 10));
  pause(0.3);
  shell.press("C-z");
  ASSERT_TRUE(waitFor([&] { return shell.screen().find("Stopped") != std::string::npos; }, 10)) << shell.screen();
  EXPECT_FALSE(shell.inKeyMode()) << "stopped, the program left the terminal in its mode";
  expectOneKeyEndsTheWaitAfterFg(shell);
}

// Started with "&", the program can never read a key: it leaves the
// terminal's mode alone and ends by itself after its closing lines.
TEST(TerminalJobControl, StartedInTheBackgroundItLeavesTheTerminalsModeAloneAndEndsByItself) {
  SKIP_WITHOUT_TMUX();
  writeSweep("quick.cfg", "true");
  shell.typeLine(testing::programPath("torvane-quick") + " quick.cfg &");
  // What is typed meanwhile is the shell's, and the program is not stopped
  // for reading the terminal.
  shell.typeLine("echo typed >typed.txt");
  EXPECT_TRUE(waitFor([] { return fileExists("typed.txt"); }, 10)) << shell.screen();
  EXPECT_FALSE(shell.inKeyMode()) << "a program in the background changed the terminal's mode";
  shell.typeLine("wait %1; echo \"waited $?\"");
  ASSERT_TRUE(waitFor([&] { return shell.screen().find("waited 0") != std::string::npos; }, 60))
      << "it waits for a key in the background\n" << shell.screen();
  EXPECT_NE(shell.screen().find(kClosing), std::string::npos) << shell.screen();
  EXPECT_EQ(shell.screen().find("Stopped"), std::string::npos) << shell.screen();
  EXPECT_TRUE(workFilesGone());
  EXPECT_FALSE(shell.inKeyMode());
}

// ---- Stops and type-ahead ------------------------------------------------------

// Four block sizes of a small input; each run writes a line to steps.txt and
// then sleeps a while, so a step is all but always running.
constexpr int kBlockSizes = 4;
constexpr char kSteps[] = "echo x >>steps.txt; sleep 0.4";

void writeFourBlockSizes(const std::string& name, const std::string& command) {
  writeFile("in.bin", testing::pseudoRandom(80000, 5));
  writeFile(name, "in.bin\r\n16\r\n1\r\n16\r\nFileSize\r\n16\r\n100\r\n0\r\n" + command + "\r\n");
}

std::string torvaneLine(const std::string& config) {
  return testing::programPath("torvane-quick") + " --export-json r.json " + config + " >out.txt";
}

// The exported sweep ended by its range with every block size measured, and
// no run holds the stop of 1.5 seconds (a run takes 0.4): a run timed across
// one was run again.
void expectWholeSweepWithoutTheStop() {
  constexpr double kLongestRun = 1.0;
  ASSERT_TRUE(fileExists("r.json")) << readFile("out.txt");
  const nlohmann::json sweep = nlohmann::json::parse(readFile("r.json"));
  EXPECT_EQ(sweep["ended"], "range");
  ASSERT_EQ(sweep["results"].size(), size_t(kBlockSizes)) << readFile("out.txt");
  for (const auto& point : sweep["results"])
    for (const auto& run : point["runs"]) EXPECT_LT(run["seconds"].get<double>(), kLongestRun) << run;
}

bool lastLineIs(ShellInTmux& shell, const std::string& line) {
  const std::vector<std::string> lines = shell.lines();
  return !lines.empty() && lines.back() == line;
}

// Ctrl-Z during a step, as one types it: the shell says Stopped.
void stopDuringAStep(ShellInTmux& shell) {
  ASSERT_TRUE(waitFor([] { return fileExists("steps.txt"); }, 60)) << shell.screen();
  pause(0.1);
  shell.press("C-z");
  ASSERT_TRUE(waitFor([&] { return shell.screen().find("Stopped") != std::string::npos; }, 10))
      << "the program did not stop with its step\n" << shell.screen();
  EXPECT_FALSE(shell.inKeyMode()) << "stopped, the program left the terminal in its mode";
}

TEST(TerminalJobControl, CtrlZDuringAStepStopsTheProgramAndFgGoesOnWithTheSweep) {
  SKIP_WITHOUT_TMUX();
  writeFourBlockSizes("steps.cfg", kSteps);
  shell.typeLine(torvaneLine("steps.cfg"));
  ASSERT_NO_FATAL_FAILURE(stopDuringAStep(shell));
  pause(1.5);
  // Neither the fg line nor what is typed after it is a key of the sweep.
  shell.typeLine("fg");
  ASSERT_TRUE(waitFor([&] { return lastLineIs(shell, "[0]$"); }, 60)) << shell.screen();
  expectWholeSweepWithoutTheStop();
}

TEST(TerminalJobControl, AfterCtrlZAndBgTheSweepGoesOnInTheBackgroundReadingNoKeys) {
  SKIP_WITHOUT_TMUX();
  writeFourBlockSizes("steps.cfg", kSteps);
  shell.typeLine(torvaneLine("steps.cfg"));
  ASSERT_NO_FATAL_FAILURE(stopDuringAStep(shell));
  pause(1.5);
  shell.typeLine("bg");
  // What is typed now is the shell's.
  shell.typeLine("echo typed >typed.txt");
  ASSERT_TRUE(waitFor([] { return readFile("out.txt").find(kClosing) != std::string::npos; }, 60))
      << shell.screen();
  ASSERT_TRUE(waitFor(workFilesGone, 10));
  EXPECT_TRUE(fileExists("typed.txt")) << shell.screen();
  EXPECT_FALSE(shell.inKeyMode()) << "in the background, the program changed the terminal's mode";
  expectWholeSweepWithoutTheStop();
}

// Keys typed while the program was not yet sweeping (here before it even
// started) are not keys of the sweep.
TEST(TerminalJobControl, KeysTypedBeforeTheSweepDoNotEndIt) {
  SKIP_WITHOUT_TMUX();
  writeFourBlockSizes("steps.cfg", "true");
  shell.typeLine("sleep 1; " + torvaneLine("steps.cfg"));
  shell.typeLine("ls");
  ASSERT_TRUE(waitFor([&] { return lastLineIs(shell, "[0]$"); }, 60)) << shell.screen();
  ASSERT_TRUE(fileExists("r.json")) << readFile("out.txt");
  const nlohmann::json sweep = nlohmann::json::parse(readFile("r.json"));
  EXPECT_EQ(sweep["ended"], "range");
  EXPECT_EQ(sweep["results"].size(), size_t(kBlockSizes));
}

// Started with &, a step that reads the terminal is stopped (SIGTTIN), and
// nothing could continue it: it is ended and counts as a failing step. The
// program leaves the terminal's mode alone and throws away nothing that is
// typed meanwhile: a line begun at the shell is still there to finish.
TEST(TerminalJobControl, InTheBackgroundAStepThatReadsTheTerminalIsEnded) {
  SKIP_WITHOUT_TMUX();
  writeFourBlockSizes("reads.cfg", "read x </dev/tty");
  shell.typeLine(torvaneLine("reads.cfg") + " &");
  shell.typeWithoutEnter("echo typed >typed.txt");
  ASSERT_TRUE(waitFor([] { return readFile("out.txt").find(kClosing) != std::string::npos; }, 30))
      << "the program waits for a stopped step\n" << shell.screen();
  ASSERT_TRUE(waitFor(workFilesGone, 10));
  EXPECT_FALSE(shell.inKeyMode()) << "in the background, the program changed the terminal's mode";
  shell.press("Enter");
  EXPECT_TRUE(waitFor([] { return fileExists("typed.txt"); }, 10)) << shell.screen();
  EXPECT_TRUE(waitFor([&] { return shell.screen().find("Exit 3") != std::string::npos; }, 10)) << shell.screen();
  EXPECT_NE(readFile("out.txt").find("failed: step \"read x </dev/tty\" at block size 16K: stopped by signal " +
                                     std::to_string(SIGTTIN) + " (Stopped (tty input))"),
            std::string::npos)
      << readFile("out.txt");
  const nlohmann::json sweep = nlohmann::json::parse(readFile("r.json"));
  EXPECT_EQ(sweep["ended"], "range");
  EXPECT_EQ(sweep["results"].size(), size_t(kBlockSizes));
}

// A SIGSTOP of the program alone, with no terminal about: the step goes on,
// and the run timed across the stop is run again.
TEST(JobControl, ARunDuringWhichTheProgramWasStoppedIsRunAgain) {
  ScopedTempDir dir;
  writeFourBlockSizes("steps.cfg", kSteps);
  testing::ChildSetup setup;
  setup.out.path = "out.txt";
  setup.err.path = "err.txt";
  const pid_t pid = testing::startChild(testing::programPath("torvane-quick"), {"--export-json", "r.json", "steps.cfg"}, setup);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitFor([] { return fileExists("steps.txt"); }, 60)) << readFile("err.txt");
  pause(0.1);
  kill(pid, SIGSTOP);
  pause(1.5);
  kill(pid, SIGCONT);
  int status = 0;
  const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(testing::exitStatusOf(status), 0) << readFile("out.txt") << readFile("err.txt");
  expectWholeSweepWithoutTheStop();
}

// A Ctrl-C during a step of a run in a shell loop ends the loop too: after
// its clean-up the program ends by SIGINT, and the shell, seeing its job
// killed by it, runs no more of the loop. It reports 130, as ever.
TEST(TerminalJobControl, CtrlCEndsTheShellLoopThatRunsTheProgram) {
  SKIP_WITHOUT_TMUX();
  writeSweep("a.cfg", "touch a.started && sleep 1000");
  writeSweep("b.cfg", "touch b.started");
  shell.typeLine("for f in a b; do " + testing::programPath("torvane-quick") + " $f.cfg; done");
  ASSERT_TRUE(waitFor([] { return fileExists("a.started"); }, 60)) << shell.screen();
  pause(0.3);
  shell.press("C-c");
  ASSERT_TRUE(waitFor([&] { const auto l = shell.lines(); return !l.empty() && l.back() == "[130]$"; }, 30))
      << shell.screen();
  EXPECT_FALSE(fileExists("b.started")) << "the loop went on";
  EXPECT_NE(shell.screen().find("Look at graph1.bmp."), std::string::npos) << shell.screen();
  EXPECT_FALSE(shell.inKeyMode()) << "the terminal was not given back";
}

}  // namespace
}  // namespace torvane
