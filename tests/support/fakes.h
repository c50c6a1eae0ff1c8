// Fakes of the platform interfaces, and a temporary working directory.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/sweep_signals.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/time.h"

namespace torvane::testing {

// Records what is printed. `text` holds the output with "\n" for line ends;
// a clear() empties it and counts in `clears`.
class CaptureConsole : public Console {
 public:
  void clear() override { text.clear(); ++clears; }
  void print(std::string_view t) override { text += t; }
  void lineEnd() override { text += "\n"; }
  void locate(int64_t row, int64_t column, Site where = Site::current()) override;
  void setColour(int64_t c) override { colour = c; }

  std::vector<std::string> lines() const;  // text split at "\n"
  std::string text;
  int clears = 0;
  int64_t colour = 7;
  std::vector<std::pair<int64_t, int64_t>> moves;
};

// An empty key in `keys` is the window being closed: it polls as Esc.
class FakeKeyboard : public Keyboard {
 public:
  std::optional<std::string> poll() override;
  bool present() override { return isPresent; }
  bool lastKeyClosedWindow() override { return closedWindow; }
  std::deque<std::string> keys;
  bool closedWindow = false;
  bool isPresent = true;
  int polls = 0;
};

// Runs nothing; records every call and answers with `outcome`, or with what
// `behaviour` returns when it is set (it may write files to play a command).
class FakeShell : public Shell {
 public:
  struct Call {
    std::string commandLine;
    bool silenced;
  };
  StepOutcome run(const std::string& commandLine, bool silenced,
                  Site where = Site::current()) override;
  void prepare() override { ++prepared; }
  std::vector<Call> calls;
  int prepared = 0;
  StepOutcome outcome;
  std::function<StepOutcome(const std::string&)> behaviour;
};

// Counter and time of day under the test's control. Each counter() call
// returns `ticks` and then adds `ticksPerRead`; each monotonicSeconds() call returns
// `seconds` and then adds `secondsPerRead`.
class FakeTimeSource : public TimeSource {
 public:
  int64_t counter() override;
  long double monotonicSeconds() override;
  void pause() override { ++pauses; }
  int64_t ticks = 0;
  int64_t ticksPerRead = 0;
  long double seconds = 0;
  long double secondsPerRead = 0;
  int counterReads = 0;
  int pauses = 0;
};

// Signals under the test's control: `interrupt` is the signal that ended the
// sweep (0: none), `continues` the count of continues; `behaviour`, when set,
// is asked at each look for an interrupt, so that a case can send one at a
// chosen moment.
class FakeSweepSignals : public SweepSignals {
 public:
  void enterSweep() override { inSweep = true; }
  void leaveSweep() override { inSweep = false; }
  bool interruptRequested() override {
    if (behaviour) behaviour(*this);
    return interrupt != 0;
  }
  int endingSignal() override { return interrupt; }
  int timesContinued() override { return continues; }
  bool inSweep = false;
  int interrupt = 0;
  int continues = 0;
  std::function<void(FakeSweepSignals&)> behaviour;
};

class FakeMemoryProbe : public MemoryProbe {
 public:
  void run() override { ++runs; }
  int64_t availableCount() override { return available; }
  int runs = 0;
  int64_t available = 0;
};

// A fresh empty directory that is the working directory while it lives.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Small file helpers for tests.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// A configuration's text: each line ended by CR LF.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
// Incompressible bytes, the same for the same seed.
std::string pseudoRandom(size_t length, unsigned seed);

// Runs `operation` and returns the FatalError it throws (a test failure
// when it throws none).
FatalError failureOf(const std::function<void()>& operation);

}  // namespace torvane::testing
