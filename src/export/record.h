// What the exports write: one plain value describing a whole benchmark, from
// the program and its settings to every measured run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/machine.h"
#include "core/run_result.h"

namespace torvane {

struct CommandTable;
struct FileSet;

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
  MachineRecord machine;                        // what could be read of it at the start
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

// The test input as the file set describes it.
TestInputRecord testInputRecord(const FileSet& files);

// The command lines of the table: labels, and steps up to the first empty one.
std::vector<CommandRecord> commandRecords(const CommandTable& table);

// The text as UTF-8: valid UTF-8 as it is, each other byte as the UTF-8 of
// its code page 437 character.
std::string exportText(std::string_view text);

}  // namespace torvane
