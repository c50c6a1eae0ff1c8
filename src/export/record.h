// What the exports write: one plain value describing a whole benchmark, from
// the program and its settings to every measured run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/run_result.h"

namespace torvane {

struct CommandTable;
struct FileSet;

// How the sweep ended: at the end of the block-size range, by a key, by the
// window being closed, by Ctrl-C, by another signal, or by a fatal error.
enum class SweepEnd { range, key, window, interrupt, signal, error };

// "range", "key", "window", "interrupt", "signal", "error".
std::string_view sweepEndName(SweepEnd end);

struct TestFileRecord {
  std::string name;  // the path it opens by: the test specification's directory and the found name
  int64_t length = 0;
  int64_t start = 0;  // offset in the test input
};

struct TestInputRecord {
  std::string specification;
  std::vector<TestFileRecord> files;
  int64_t totalLength = 0;
};

struct CommandRecord {
  std::string label;
  std::vector<std::string> steps;  // the templates, %KBlkSize% unexpanded
};

// One block size of the sweep. runs[j] holds command j's measured runs there,
// in the order they ran (warm-ups are not in it). Block size and command of a
// run are where it stands here; its own fields of the two are not read.
struct BlockRecord {
  int64_t blockBytes = 0;
  std::vector<std::vector<RunResult>> runs;
};

// The fatal error that cut the sweep short.
struct ErrorRecord {
  int number = 0;       // 61 for a full disk ...
  std::string message;  // the plain-words line of its report
};

struct BenchmarkRecord {
  std::string version;
  std::string configurationName;
  TestInputRecord testInput;
  long double counterRate = 0;                  // Hz
  std::optional<int64_t> availableMemoryBytes;  // at the start; none without the memory strip
  Settings settings;
  std::vector<CommandRecord> commands;  // command j is numbered j + 1
  int64_t runs = 1;
  int64_t warmup = 0;
  long double minTime = 0;  // --min-time, seconds; 0 when not given
  SweepEnd ended = SweepEnd::range;
  int endSignal = 0;                // the signal, when ended is SweepEnd::signal
  std::optional<ErrorRecord> error;  // when ended is SweepEnd::error
  // In the order they were measured. The program streams its points instead
  // (PointSink) and leaves this empty; a record that holds them is written
  // whole.
  std::vector<BlockRecord> blocks;
};

// Where the measured runs go as they are measured, a point at a time: the
// runs of command `command` (from 0) at one block size, in the order they
// ran, at least one.
class PointSink {
 public:
  virtual ~PointSink() = default;
  virtual void point(int64_t blockBytes, int64_t command, std::span<const RunResult> runs) = 0;
};

// The test input as the file set describes it.
TestInputRecord testInputRecord(const FileSet& files);

// The command lines of the table: labels, and steps up to the first empty one.
std::vector<CommandRecord> commandRecords(const CommandTable& table);

// The text as UTF-8: valid UTF-8 as it is, each other byte as the UTF-8 of
// its code page 437 character.
std::string exportText(std::string_view text);

}  // namespace torvane
