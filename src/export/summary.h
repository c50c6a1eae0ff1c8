// The tables for people to read: one row of figures per point (a command
// line at a block size), the summary of the largest block size at which
// every command line was measured, as aligned plain text and as Markdown,
// and under the Markdown one table per command line.
//
// Sizes in the tables are bytes; MB is 1,000,000 bytes. Each figure is the
// JSON export's, rounded to the digits shown: the time is the median of the
// plotted seconds, the CPU time the median user plus the median system
// seconds, the peak the median of the runs' peaks, the size the last run's
// output (the one the chart plots). The summary's relative time is against
// the fastest command line whose runs there all worked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/run_result.h"
#include "export/record.h"

namespace torvane {

struct PointFigures {
  int64_t blockBytes = 0;
  int64_t command = 0;  // from 0
  int64_t runs = 0;
  int64_t failingRuns = 0;  // with a failing step or a round trip that differed
  int64_t outputBytes = 0;
  long double medianSeconds = 0;
  // The sample standard deviation of the seconds; none for a single run.
  std::optional<long double> stddevSeconds;
  long double cpuSeconds = 0;
  long double medianPeakBytes = 0;
};

// The figures of the runs of one point, at least one.
PointFigures pointFigures(int64_t blockBytes, int64_t command, std::span<const RunResult> runs,
                          long double counterRate);

// The rows of the summary: the largest block size at which each of the
// `commandCount` command lines has a point, and at it each command line's
// last point, in command order. Empty when there is no such block size.
std::vector<PointFigures> summaryRows(std::span<const PointFigures> points, int64_t commandCount);

// The summary as lines of aligned columns, without line ends: a head line
// naming the block size, the column heads, a row per command line. The
// time's spread shows when the runs were 3 or more. With no rows, one line
// that says why.
std::vector<std::string> summaryLines(std::span<const PointFigures> rows,
                                      const std::vector<CommandRecord>& commands, int64_t runs);

// The Markdown export: the summary table, then a table per command line
// with a row per point, in the order measured.
std::string markdownExport(const BenchmarkRecord& description, std::span<const PointFigures> points);

}  // namespace torvane
