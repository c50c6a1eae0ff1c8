// Reading a JSON export back: the benchmark's description and its points as
// the chart drew them, exactly (the counter rate and each run's time from
// their hexadecimal figures), so that the chart can be drawn again from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_result.h"
#include "export/record.h"

namespace torvane {

// One point of "results": a command line's runs at one block size, in the
// order they ran. A run of a time report has its count in reportedTicks and
// its plotted seconds in seconds.
struct ExportedPoint {
  int64_t blockBytes = 0;
  int64_t command = 0;  // from 0
  bool plotted = true;  // false: the chart did not draw it
  std::vector<RunResult> runs;
};

struct ExportedBenchmark {
  BenchmarkRecord record;  // the description and how the sweep ended; no blocks
  std::vector<ExportedPoint> points;  // in the order measured
  std::optional<std::string> host;    // the machine's host name, when recorded
};

struct ExportReading {
  std::optional<ExportedBenchmark> benchmark;
  // Why the text cannot be drawn from, in a few words ("it is not JSON:
  // ...", "it has no \"format\" ...", "\"results\"[2].\"runs\"[0] has no
  // \"seconds_hex\""); empty when benchmark is there.
  std::string problem;
};

// Reads the text of a JSON export of format kJsonFormat. Looks at no file.
ExportReading readJsonExport(std::string_view text);

// The names of the test files as the chart labels them: each file's name
// without the test specification's directory.
std::vector<std::string> testFileNames(const TestInputRecord& input);

}  // namespace torvane
