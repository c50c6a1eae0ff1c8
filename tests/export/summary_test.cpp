// The tables for people: the figures of a point, which block size the
// summary takes, its aligned columns and its Markdown.
#include "export/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/record_fixture.h"

namespace torvane {
namespace {

using testing::measuredRun;
using testing::reportedRun;

// Builds a point by hand. CPU seconds and failing runs keep their defaults, which the expected
// lines show as 0.000 and as no failure; the 2,500,000 peak bytes print as 2.5 MB.
PointFigures figures(int64_t block, int64_t command, long double seconds, int64_t output,
                     std::optional<long double> stddev = std::nullopt) {
  PointFigures p;
  p.blockBytes = block;
  p.command = command;
  p.runs = 1;
  p.medianSeconds = seconds;
  p.stddevSeconds = stddev;
  p.outputBytes = output;
  p.medianPeakBytes = 2500000;
  return p;
}

std::vector<CommandRecord> commands(std::vector<std::string> labels) {
  std::vector<CommandRecord> list;
  for (std::string& label : labels) list.push_back({std::move(label), {}});
  return list;
}

TEST(PointFigures, MediansOfTheRunsAndTheLastRunsOutput) {
  RunResult failed = reportedRun(400000000, 700, 3000);  // 0.2 s at 2 GHz
  // A run that failed or gave back other bytes counts as failing, two of the three here, yet its
  // time still enters the median.
  failed.failure = StepFailure{};
  RunResult differed = measuredRun(0.1L, 1002, 6000);  // its round trip gave back other bytes
  differed.verified = false;
  RunResult verified = measuredRun(0.3L, 1000, 2000);
  verified.verified = true;
  // The order matters for the output size: the last run's 1002 is expected, where the median of
  // 1000, 700 and 1002 would be 1000.
  std::vector<RunResult> runs = {verified, failed, differed};
  runs[0].userSeconds = 0.25L, runs[0].systemSeconds = 0.01L;
  runs[1].userSeconds = 0.05L, runs[1].systemSeconds = 0.03L;
  runs[2].userSeconds = 0.15L, runs[2].systemSeconds = 0.02L;
  const PointFigures p = pointFigures(4096, 1, runs, 2e9L);
  EXPECT_EQ(p.blockBytes, 4096);
  EXPECT_EQ(p.command, 1);
  EXPECT_EQ(p.runs, 3);
  EXPECT_EQ(p.failingRuns, 2);
  EXPECT_EQ(p.outputBytes, 1002);
  EXPECT_EQ(p.medianSeconds, 0.2L) << "the report's time, not the measured 9 s";
  ASSERT_TRUE(p.stddevSeconds.has_value());
  // The sample deviation, divided by n - 1: 0.3, 0.2 and 0.1 s give sqrt((0.01 + 0 + 0.01) / 2) =
  // 0.1. Dividing by 3 would give about 0.082.
  EXPECT_NEAR(static_cast<double>(*p.stddevSeconds), 0.1, 1e-12);
  // The median user time plus the median system time, as the JSON gives them.
  EXPECT_EQ(p.cpuSeconds, 0.15L + 0.02L);
  EXPECT_EQ(p.medianPeakBytes, 3000);
}

// The largest block size at which every command line has a point, whatever
// the order of the sweep; a block size measured twice (a step of 0) gives
// its last point.
TEST(SummaryRows, TheLargestBlockSizeThatEveryCommandLineReached) {
  // The expected blocks and seconds stand in command order, one for each row; both are empty where
  // no row can be made.
  struct Case {
    const char* what;
    std::vector<PointFigures> points;
    std::vector<int64_t> blocks;   // of the rows
    std::vector<long double> seconds;
  } cases[] = {
      {"cut short at 8K",
       {figures(4096, 0, 1, 1), figures(4096, 1, 2, 1), figures(8192, 0, 3, 1)},
       {4096, 4096},
       {1, 2}},
      {"a sweep downwards",
       {figures(8192, 0, 1, 1), figures(8192, 1, 2, 1), figures(4096, 0, 3, 1),
        figures(4096, 1, 4, 1)},
       {8192, 8192},
       {1, 2}},
      {"one block size again and again",
       {figures(4096, 0, 1, 1), figures(4096, 1, 2, 1), figures(4096, 0, 5, 1)},
       {4096, 4096},
       {5, 2}},
      {"the second command line never measured", {figures(4096, 0, 1, 1)}, {}, {}},
  };
  // In the first case 8K has a point for command 0 alone, so both rows fall back to 4K. In the
  // third the later point of command 0 replaces its first while command 1 keeps its only one,
  // giving 5 and 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PointFigures> rows = summaryRows(c.points, 2);
    ASSERT_EQ(rows.size(), c.blocks.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].command, static_cast<int64_t>(k));
      EXPECT_EQ(rows[k].blockBytes, c.blocks[k]);
      EXPECT_EQ(rows[k].medianSeconds, c.seconds[k]);
    }
  }
}

TEST(SummaryLines, AlignedColumnsWithTheSpreadFromThreeRuns) {
  const std::vector<PointFigures> rows = {
      figures(5242880, 0, 0.412L, 1310720, 0.0125L),
      figures(5242880, 1, 0.9517L, 1048576, 0.01L),
      figures(5242880, 2, 0.5L, 0),  // no output: no ratio
  };
  // The plus-minus sign takes two bytes in UTF-8 but one column, so padding has to count
  // characters. The empty label is shown as its number, counted from 1.
  const std::vector<CommandRecord> labels = commands({"gzip \u00b1", "xz -9", ""});
  EXPECT_EQ(summaryLines(rows, labels, 5),
            (std::vector<std::string>{
                "Summary. At block size 5120 KB (5242880 bytes), median of 5 runs:",
                "command line       size  ratio          time  MB/s  CPU s  peak MB  relative",
                "gzip \u00b1          1310720   4.00  0.412 s \u00b1 3%  12.7  0.000      2.5      1.00",
                "xz -9           1048576   5.00  0.952 s \u00b1 1%   5.5  0.000      2.5     2.31x",
                "command line 3        0      -       0.500 s  10.5  0.000      2.5     1.21x",
            }));
  // Fewer than three runs: no spread.
  const std::vector<std::string> two = summaryLines(rows, labels, 2);
  // The rows still carry their deviations; the run count passed in is what leaves the spread out.
  EXPECT_EQ(two[0], "Summary. At block size 5120 KB (5242880 bytes), median of 2 runs:");
  EXPECT_EQ(two[2], "gzip \u00b1          1310720   4.00  0.412 s  12.7  0.000      2.5      1.00");
  EXPECT_EQ(summaryLines({}, labels, 1),
            std::vector<std::string>{"Summary: no block size was measured for every command line."});
  // A command line that failed there is not the fastest, however quick.
  std::vector<PointFigures> failing = rows;
  // 0.1 s beats 0.412 s, but relative times still start from gzip: 0.1 / 0.412 gives 0.24x. Rows
  // begin at index 2, after the title and the header.
  failing[2].medianSeconds = 0.1L;
  failing[2].failingRuns = 1;
  const std::vector<std::string> withFailure = summaryLines(failing, labels, 1);
  EXPECT_EQ(withFailure[2].substr(withFailure[2].size() - 4), "1.00");
  EXPECT_EQ(withFailure[4].substr(withFailure[4].size() - 5), "0.24x");
  // A time of 0: neither throughput nor relative times.
  const std::vector<std::string> zero =
      summaryLines(std::vector<PointFigures>{figures(1000, 0, 0, 10)}, labels, 1);
  // Only the labels of printed rows widen the first column, so the unused third label takes no
  // room for its fallback name.
  EXPECT_EQ(zero[2], "gzip \u00b1          10  100.00  0.000 s     -  0.000      2.5         -");
}

TEST(MarkdownExport, TheSummaryThenATablePerCommandLine) {
  BenchmarkRecord record = testing::smallRecord();
  // A | would end a table cell and a * could start emphasis, so the export must put a backslash
  // before each, in headings as well as in tables.
  record.commands[1].label = "a|b *c*";
  std::vector<PointFigures> points;
  // The index in runs is the command number, and a command line without runs at a block size gives
  // no point. So the second has only a 4 KB row, and the summary stays at 4 KB although the first
  // reached 8 KB.
  for (const BlockRecord& block : record.blocks)
    for (size_t j = 0; j < block.runs.size(); ++j)
      if (!block.runs[j].empty())
        points.push_back(pointFigures(block.blockBytes, static_cast<int64_t>(j), block.runs[j],
                                      record.counterRate));
  EXPECT_EQ(markdownExport(record, points),
            "# my.cfg\n"
            "\n"
            "Test input data/\\*.txt, 10096 bytes. Sizes in bytes; MB is 1,000,000 bytes.\n"
            "\n"
            "## Summary\n"
            "\n"
            "At block size 4 KB (4096 bytes), median of 3 runs.\n"
            "\n"
            "| command line | size | ratio | time | MB/s | CPU s | peak MB | relative |\n"
            "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
            "| gzip -9 | 1002 | 4.09 | 0.200 s \u00b1 50% | 0.0 | 0.625 | 0.0 | 1.00 |\n"
            "| a\\|b \\*c\\* | 900 | 4.55 | 0.200 s \u00b1 50% | 0.0 | 0.000 | 0.0 | 1.00 |\n"
            "\n"
            "## 1. gzip -9\n"
            "\n"
            "| block KB | size | ratio | median s | MB/s | CPU s | peak MB | failing runs |\n"
            "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
            "| 4 | 1002 | 4.09 | 0.200 | 0.0 | 0.625 | 0.0 | 0 of 3 |\n"
            "| 8 | 2000 | 4.10 | 0.250 | 0.0 | 0.000 | 0.0 | 0 of 1 |\n"
            "\n"
            "## 2. a\\|b \\*c\\*\n"
            "\n"
            "| block KB | size | ratio | median s | MB/s | CPU s | peak MB | failing runs |\n"
            "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
            "| 4 | 900 | 4.55 | 0.200 | 0.0 | 0.000 | 0.0 | 1 of 3 |\n");
}

}  // namespace
}  // namespace torvane
