// The program as a user runs it, for the benchmarks: runTorvane on a
// configuration of one command line over a test input of one KB a block
// size, on the real platform (SystemShell and its spawner, the processor's
// counter, the memory probe, the calibration's two seconds), headless and
// without a keyboard. The counter readings and the shell's runs are
// recorded on their way through, so that each run's measured time is read
// exactly as the sweep took it: the reading before its step and the one
// after.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "bench/progress.h"
#include "core/time_report.h"
#include "core/work_files.h"
#include "perf_support.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/time.h"

namespace perf {

class NullConsole : public torvane::Console {
 public:
  void clear() override {}
  void print(std::string_view) override {}
  void lineEnd() override {}
  void locate(int64_t, int64_t, torvane::Site) override {}
  void setColour(int64_t) override {}
};

class NoKeyboard : public torvane::Keyboard {
 public:
  std::optional<std::string> poll() override { return std::nullopt; }
  bool present() override { return false; }
};

// No keyboard either, but the sweep's look for a key, once a block size
// before it is cut and outside every timed interval, runs `between` and
// keeps what it returns: a floor measured step by step beside the program's
// own steps, one before each.
class PacingKeyboard : public NoKeyboard {
 public:
  explicit PacingKeyboard(std::function<double()> between) : between_(std::move(between)) {}
  std::optional<std::string> poll() override {
    if (between_) figures.push_back(between_());
    return std::nullopt;
  }
  std::vector<double> figures;

 private:
  std::function<double()> between_;
};

// Runs `before` just before each run's timed interval, where the sweep
// tells its progress, and keeps what it returns: after the block size's
// cut, with nothing of the program's own between it and the step.
class PacingProgress : public torvane::ProgressObserver {
 public:
  explicit PacingProgress(std::function<double()> before) : before_(std::move(before)) {}
  void sweepStarted(int64_t, int64_t, int64_t, int64_t) override {}
  void runStarted(int64_t, int64_t, int64_t, const std::string&, int64_t) override {
    figures.push_back(before_());
  }
  void sweepEnded() override {}
  void message(const std::string&) override {}
  std::vector<double> figures;

 private:
  std::function<double()> before_;
};

// The system's counter, every reading kept.
class RecordingTime : public torvane::TimeSource {
 public:
  int64_t counter() override {
    const int64_t now = real_.counter();
    readings.push_back(now);
    return now;
  }
  long double monotonicSeconds() override { return real_.monotonicSeconds(); }
  void pause() override { real_.pause(); }
  std::vector<int64_t> readings;

 private:
  torvane::SystemTimeSource real_;
};

// SystemShell, with where each run fell among the counter's readings and
// the time report it left, if any.
class RecordingShell : public torvane::Shell {
 public:
  RecordingShell(torvane::SystemShell& real, RecordingTime& time) : real_(real), time_(time) {}
  torvane::StepOutcome run(const std::string& commandLine, bool silenced,
                           torvane::Site where) override {
    const size_t before = time_.readings.size();
    const torvane::StepOutcome outcome = real_.run(commandLine, silenced, where);
    std::optional<int64_t> reported;
    if (torvane::normalFileExists(torvane::kTimeReportName)) {
      reported = torvane::decodeTimeReport(torvane::testing::readFile(torvane::kTimeReportName));
    }
    runs.push_back({before, reported});
    return outcome;
  }
  void prepare() override { real_.prepare(); }

  struct Run {
    size_t readingsBefore;  // how many readings had been taken when it started
    std::optional<int64_t> reportedTicks;
  };
  std::vector<Run> runs;

 private:
  torvane::SystemShell& real_;
  RecordingTime& time_;
};

// What one run of the program measured.
struct ProgramRun {
  std::vector<double> seconds;  // each run's measured time (TORVANE.TIM's where a step left one)
  std::vector<double> between;  // what the rig's `between` returned, once before each run
  double sweepSeconds = 0;      // from the first run's start reading to the last run's end reading
  bool usedSpawner = false;     // the steps were started by torvane-spawn
};

// Where ProgramRig runs its `between`.
enum class Pairing { betweenBlockSizes, justBeforeEachStep };

// `runs` block sizes, 1 KB to `runs` KB, of one command line; a memory strip
// of stripHeight rows (0: none). `between`, if given, is run before each
// run: between block sizes (PacingKeyboard), or just before its step
// (PacingProgress).
class ProgramRig {
 public:
  ProgramRig(const std::string& commandLine, int runs, int64_t stripHeight = 0,
             std::function<double()> between = {},
             Pairing pairing = Pairing::betweenBlockSizes)
      : commandLine_(commandLine), runs_(runs), stripHeight_(stripHeight),
        between_(std::move(between)), pairing_(pairing) {}

  // Runs the program once in the current directory.
  ProgramRun run() {
    using namespace torvane;
    testing::writeFile("rig-input.bin", textLike(static_cast<size_t>(runs_) * 1024));
    testing::writeFile("rig.cfg", "rig-input.bin\r\n64\r\n1\r\n1\r\nFileSize\r\n1\r\n100000\r\n" +
                                      std::to_string(stripHeight_) + "\r\n" + commandLine_ + "\r\n");
    NullConsole text;
    Display display(text);
    const bool beforeStep = between_ && pairing_ == Pairing::justBeforeEachStep;
    PacingKeyboard keyboard(beforeStep ? std::function<double()>{} : between_);
    PacingProgress progress(between_);
    SystemShell shell;
    RecordingTime time;
    RecordingShell recording(shell, time);
    SystemMemoryProbe probe;
    Platform platform{display, keyboard, recording, probe, time, beforeStep ? &progress : nullptr};
    Options options;
    options.commandTail = "rig.cfg";
    if (runTorvane(options, platform) != 0) std::abort();
    std::remove("graph1.bmp");

    // The calibration's first two readings bound its two seconds.
    const long double rate = static_cast<long double>(time.readings.at(1) - time.readings.at(0)) / 2;
    ProgramRun result;
    result.usedSpawner = shell.lastRunUsedSpawner();
    result.between = beforeStep ? std::move(progress.figures) : std::move(keyboard.figures);
    for (const RecordingShell::Run& r : recording.runs) {
      const int64_t start = time.readings.at(r.readingsBefore - 1);
      const int64_t end = time.readings.at(r.readingsBefore);
      const int64_t ticks = r.reportedTicks ? *r.reportedTicks : end - start;
      result.seconds.push_back(static_cast<double>(ticks / rate));
    }
    if (!recording.runs.empty()) {
      const int64_t first = time.readings.at(recording.runs.front().readingsBefore - 1);
      const int64_t last = time.readings.at(recording.runs.back().readingsBefore);
      result.sweepSeconds = static_cast<double>((last - first) / rate);
    }
    return result;
  }

 private:
  std::string commandLine_;
  int runs_;
  int64_t stripHeight_;
  std::function<double()> between_;
  Pairing pairing_;
};

}  // namespace perf
