// What the fault suite needs around the real program: configuration files,
// a run on a fresh pseudo-terminal (so that every case also shows that the
// terminal comes back as it was), the saved picture read back, a record of a
// directory to show that nothing but the expected files changed, and a small
// tmpfs mount for the disk faults.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace torvane::testing {

std::string torvanePath();
// torvane-quick: the program with a calibration that does not wait
// (tests/quick/quick_clock.cpp).
std::string quickTorvanePath();

// A configuration file: the lines joined with CR LF.
void writeConfig(const std::string& path, const std::vector<std::string>& lines);

// The eight head lines of a configuration, then the command lines.
struct Head {
  std::string testSpecification = "in.bin";
  std::string gridKB = "16";
  std::string gridSeconds = "1";
  std::string startKB = "16";
  std::string maxSize = "32";
  std::string stepKB = "16";
  std::string pxPerSecond = "100";
  std::string memStripHeight = "0";
};
std::vector<std::string> configLines(const Head& head, const std::vector<std::string>& commands);

// The controlling terminal of a run: the test holds the master side.
struct TerminalControl {
  int master = -1;
  pid_t pid = -1;  // the program, leader of its own session and process group
  void type(const std::string& keys) const;
};

struct TerminalRunOptions {
  double timeoutSeconds = 120;
  // Called once the program runs; it may send signals or type keys.
  std::function<void(const TerminalControl&)> during;
  // Types a key once the closing message is out, for the final wait.
  bool answerFinalWait = true;
  // Called once the closing message is out, instead of typing that key.
  std::function<void(const TerminalControl&)> atFinalWait;
  // False: standard input is /dev/null and the program has no terminal.
  bool terminal = true;
  // The program's standard output instead of a file: the terminal (`out`
  // is then what the terminal showed), or a descriptor the test holds (a
  // pipe, say; `out` is then empty).
  bool outputOnTerminal = false;
  int standardOutput = -1;
  // Not empty: /bin/sh -c viaShell runs in the session instead, with the
  // program and the configuration as $1 and $2, as a calling script would
  // run it; TerminalControl::pid is the shell's.
  std::string viaShell;
};

struct TerminalRun {
  int status = -1;  // exit code, or 1000 + signal
  bool coreDumped = false;  // killed by a signal, with a core dump
  bool timedOut = false;
  std::string out, err;
  bool terminalRestored = false;  // the terminal's mode is the one it had before
  std::string terminalDifference;
};

// Runs torvane-quick CONFIG in `directory`, in a session of its own, with a fresh
// pseudo-terminal as its standard input and controlling terminal (or none); standard output and error go to
// files outside `directory`. No descriptor of the test reaches the program.
TerminalRun runOnTerminal(const std::string& directory, const std::string& config,
                          const TerminalRunOptions& options = {});

// The first child of a process (the program a shell runs), or -1 after
// `seconds`.
pid_t childOf(pid_t parent, double seconds = 60);

// Waits until `path` exists; false after `seconds`.
bool waitForFile(const std::string& path, double seconds = 60);

// The process (group) is gone, or is only a zombie.
bool processGone(pid_t pid);
bool groupGone(pid_t group);

// The saved picture: 640 x 480, 4 bits a pixel, bottom-up rows.
struct Picture {
  explicit Picture(const std::string& path);
  bool valid = false;
  int at(int64_t x, int64_t y) const;
  // Rows of column x in that colour, top to bottom.
  std::vector<int64_t> rowsInColumn(int64_t x, int colour) const;
  std::string bytes;
};

// "CPU Clock: N Hz" as printed.
long double printedRate(const std::string& out);

// Every entry of a directory tree with what identifies its content.
using DirectoryRecord = std::map<std::string, std::string>;
DirectoryRecord recordDirectory(const std::string& directory);

// The differences between two records, as text ("" when they agree), given
// the entries expected to appear, to disappear and to change.
std::string unexpectedChanges(const DirectoryRecord& before, const DirectoryRecord& after,
                              const std::set<std::string>& added,
                              const std::set<std::string>& gone = {},
                              const std::set<std::string>& changed = {});

// A tmpfs of `kilobytes` mounted on `path` (created) while it lives. When the
// machine does not allow mounting, `why` says so and nothing is mounted.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& path, int64_t kilobytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool makeReadOnly();
  int64_t freeBytes() const;

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace torvane::testing
