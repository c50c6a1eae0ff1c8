/*
 * Reduces the runs of each point to one set of figures and lays such figures out as text for
 * people, padded plain lines or Markdown. pointFigures() comes first, summaryRows() then picks the
 * points that can be compared, and both layouts take their summary cells from summaryCells(), so
 * they show the same numbers. Rounding happens only when a cell is made; the figures themselves
 * keep full precision. Nothing is kept between calls.
 */
#include "export/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/run_figures.h"
#include "core/statistics.h"

namespace torvane {

namespace {

constexpr long double kMegabyte = 1e6L;

std::string fixed(long double value, int digits) {
  char buffer[64];
  // The L in the format must match the long double argument. A text longer than 63 characters is
  // cut to fit the buffer.
  std::snprintf(buffer, sizeof buffer, "%.*Lf", digits, value);
  return buffer;
}

std::string ratioText(const PointFigures& p) {
  // Without output there is nothing to divide by, so the cell shows a dash.
  if (p.outputBytes <= 0) return "-";
  return fixed(static_cast<long double>(p.blockBytes) / static_cast<long double>(p.outputBytes), 2);
}

std::string throughputText(const PointFigures& p) {
  // Written as a negated comparison so that a NaN gives the dash too, not only zero and negative
  // times.
  if (!(p.medianSeconds > 0)) return "-";
  // 4194304 bytes in 0.5 s are 4.194304 MB / 0.5 s = 8.388608, shown as "8.4".
  return fixed(static_cast<long double>(p.blockBytes) / kMegabyte / p.medianSeconds, 1);
}

std::string secondsText(long double seconds) { return fixed(seconds, 3); }

std::string peakText(const PointFigures& p) { return fixed(p.medianPeakBytes / kMegabyte, 1); }

// "0.412 s", and with `spread` the standard deviation as a share of the
// median: "0.412 s ± 3%".
std::string timeText(const PointFigures& p, bool spread) {
  std::string text = secondsText(p.medianSeconds) + " s";
  // A single run has no deviation, and a median of zero cannot be divided by. A deviation of
  // 0.0124 s on a median of 0.412 s gives 3.01, shown as 3%.
  if (spread && p.stddevSeconds && p.medianSeconds > 0)
    text += " \u00b1 " + fixed(100 * *p.stddevSeconds / p.medianSeconds, 0) + "%";
  return text;
}

// "1.00" for the fastest, "2.31x" for one that took 2.31 times as long.
std::string relativeText(const PointFigures& p, long double fastest) {
  if (!(fastest > 0)) return "-";
  // Exact equality works because the fastest time is a copy of one row's median, not a recomputed
  // value. Rows that tie with it show "1.00" as well.
  if (p.medianSeconds == fastest) return "1.00";
  return fixed(p.medianSeconds / fastest, 2) + "x";
}

std::string labelOf(const std::vector<CommandRecord>& commands, int64_t command) {
  // A negative index turns into a huge unsigned one, so the single bound check below catches it
  // too.
  const size_t j = static_cast<size_t>(command);
  std::string label = j < commands.size() ? exportText(commands[j].label) : "";
  if (label.empty()) label = "command line " + std::to_string(command + 1);
  return label;
}

std::string blockText(int64_t blockBytes) {
  // KB is 1024 bytes here, unlike the decimal MB, so the exact count stands beside it: 65536 gives
  // "64 KB (65536 bytes)", while 1000 gives "1000 bytes".
  if (blockBytes % 1024 == 0)
    return std::to_string(blockBytes / 1024) + " KB (" + std::to_string(blockBytes) + " bytes)";
  return std::to_string(blockBytes) + " bytes";
}

std::string summaryHead(int64_t blockBytes, int64_t runs) {
  return "At block size " + blockText(blockBytes) +
         (runs > 1 ? ", median of " + std::to_string(runs) + " runs" : ", one run each");
}

// Characters of UTF-8 text: its bytes that do not continue a character.
size_t width(const std::string& text) {
  // In UTF-8 "±" is two bytes, of which the second has the top bits 10 and is not counted, so it
  // is one column wide. Characters that a terminal draws two columns wide still count as one.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

using Cells = std::vector<std::string>;

// The order and number must match the cells that summaryCells() builds: summaryLines() sizes its
// column widths from these heads and indexes them by cell.
const Cells kSummaryHeads = {"command line", "size", "ratio", "time", "MB/s", "CPU s", "peak MB",
                             "relative"};

std::vector<Cells> summaryCells(std::span<const PointFigures> rows,
                                const std::vector<CommandRecord>& commands, int64_t runs) {
  // A command line that failed there is no measure of speed: the fastest is
  // of those whose runs all worked (of all, when none did).
  const bool anyWorked = std::any_of(rows.begin(), rows.end(),
                                     [](const PointFigures& p) { return p.failingRuns == 0; });
  // Negative means none chosen yet. With medians of 0.2 s (failing), 0.4 s and 0.8 s the fastest
  // is 0.4, and the relative cells read "0.50x", "1.00" and "2.00x": a failing row can fall below
  // 1.
  long double fastest = -1;
  for (const PointFigures& p : rows)
    if ((p.failingRuns == 0 || !anyWorked) && (fastest < 0 || p.medianSeconds < fastest))
      fastest = p.medianSeconds;
  std::vector<Cells> cells;
  for (const PointFigures& p : rows)
    cells.push_back({labelOf(commands, p.command), std::to_string(p.outputBytes), ratioText(p),
                     timeText(p, runs >= 3), throughputText(p), secondsText(p.cpuSeconds),
                     peakText(p), relativeText(p, fastest)});
  return cells;
}

// A Markdown table cell: the text with each character that Markdown would
// read as markup behind a backslash.
std::string markdownCell(const std::string& text) {
  std::string cell;
  for (char c : text) {
    // An unescaped "|" in a label would end the cell and shift the columns after it; "a|b" becomes
    // "a\|b".
    if (std::string_view("\\`*_[]<>|~#").find(c) != std::string_view::npos) cell += '\\';
    cell += c;
  }
  return cell;
}

// The table; the first column is left-aligned, the others right-aligned.
std::string markdownTable(const Cells& heads, const std::vector<Cells>& rows) {
  const auto line = [](const Cells& cells, bool escape) {
    std::string text = "|";
    for (const std::string& cell : cells) text += " " + (escape ? markdownCell(cell) : cell) + " |";
    return text + "\n";
  };
  std::string text = line(heads, false);
  // The row of dashes makes Markdown read the lines as a table, and a colon at the right end
  // aligns that column right.
  text += "| --- |";
  for (size_t k = 1; k < heads.size(); ++k) text += " ---: |";
  text += "\n";
  for (const Cells& row : rows) text += line(row, true);
  return text;
}

}  // namespace

PointFigures pointFigures(int64_t blockBytes, int64_t command, std::span<const RunResult> runs,
                          long double counterRate) {
  PointFigures p;
  p.blockBytes = blockBytes;
  p.command = command;
  p.runs = static_cast<int64_t>(runs.size());
  // Must come before the medians, whose results are dereferenced below without a check. The caller
  // gets zero figures with the block size and command filled in.
  if (runs.empty()) return p;
  std::vector<long double> seconds, user, system, peaks;
  // Failing runs still enter the medians; they are only counted besides.
  for (const RunResult& run : runs) {
    seconds.push_back(plottedSeconds(run, counterRate));
    user.push_back(run.userSeconds);
    system.push_back(run.systemSeconds);
    peaks.push_back(static_cast<long double>(run.peakMemoryBytes));
    // A failing step, or a round trip that gave back other bytes.
    if (run.failure || run.verified == false) ++p.failingRuns;
  }
  const Summary time = *summarize(seconds);
  p.medianSeconds = time.median;
  p.stddevSeconds = time.standardDeviation;
  // The two medians may come from different runs: user times 1, 2, 3 with system times 3, 1, 1
  // give 2 + 1 = 3, although the median of the per-run sums 4, 3, 4 is 4.
  p.cpuSeconds = *median(user) + *median(system);
  p.medianPeakBytes = *median(peaks);
  p.outputBytes = runs.back().outputBytes;
  return p;
}

std::vector<PointFigures> summaryRows(std::span<const PointFigures> points, int64_t commandCount) {
  std::vector<PointFigures> rows;
  // A negative count would become a huge vector size below.
  if (commandCount <= 0) return rows;
  std::vector<int64_t> blocks;
  for (const PointFigures& p : points) blocks.push_back(p.blockBytes);
  // std::unique only drops neighbouring duplicates, so the sizes are sorted first; the loop then
  // walks them from the largest down and returns at the first complete one.
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    // One slot per command line: a later point overwrites an earlier one, and a slot still null
    // means that command line has no point at this size.
    std::vector<const PointFigures*> last(static_cast<size_t>(commandCount), nullptr);
    for (const PointFigures& p : points)
      if (p.blockBytes == *block && p.command >= 0 && p.command < commandCount)
        last[static_cast<size_t>(p.command)] = &p;
    if (std::find(last.begin(), last.end(), nullptr) != last.end()) continue;
    for (const PointFigures* p : last) rows.push_back(*p);
    return rows;
  }
  return rows;
}

std::vector<std::string> summaryLines(std::span<const PointFigures> rows,
                                      const std::vector<CommandRecord>& commands, int64_t runs) {
  if (rows.empty()) return {"Summary: no block size was measured for every command line."};
  const std::vector<Cells> cells = summaryCells(rows, commands, runs);
  std::vector<size_t> widths;
  // Starting from the heads keeps each column at least as wide as its title.
  for (const std::string& head : kSummaryHeads) widths.push_back(width(head));
  for (const Cells& row : cells)
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], width(row[k]));
  const auto line = [&](const Cells& row) {
    std::string text;
    for (size_t k = 0; k < row.size(); ++k) {
      // Counted in characters, not bytes, or a time with "±" would be padded one column short. The
      // subtraction cannot wrap, since each width is the maximum over these same cells.
      const std::string pad(widths[k] - width(row[k]), ' ');
      if (k > 0) text += "  ";
      text += k == 0 ? row[k] + pad : pad + row[k];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  std::vector<std::string> lines = {"Summary. " + summaryHead(rows.front().blockBytes, runs) + ":",
                                    line(kSummaryHeads)};
  for (const Cells& row : cells) lines.push_back(line(row));
  return lines;
}

std::string markdownExport(const BenchmarkRecord& description, std::span<const PointFigures> points) {
  const int64_t commandCount = static_cast<int64_t>(description.commands.size());
  std::string text = "# " + markdownCell(exportText(description.configurationName)) + "\n\n";
  text += "Test input " + markdownCell(exportText(description.testInput.specification)) + ", " +
          std::to_string(description.testInput.totalLength) +
          " bytes. Sizes in bytes; MB is 1,000,000 bytes.\n\n";
  text += "## Summary\n\n";
  // Only the summary is limited to one block size; the tables further down take their rows from
  // all the points.
  const std::vector<PointFigures> rows = summaryRows(points, commandCount);
  if (rows.empty()) {
    text += "No block size was measured for every command line.\n";
  } else {
    text += summaryHead(rows.front().blockBytes, description.runs) + ".\n\n";
    text += markdownTable(kSummaryHeads, summaryCells(rows, description.commands, description.runs));
  }
  // Same order as the cells pushed below. The spread and the relative time give way to the count
  // of failing runs.
  const Cells heads = {"block KB", "size", "ratio", "median s", "MB/s", "CPU s", "peak MB",
                       "failing runs"};
  for (int64_t j = 0; j < commandCount; ++j) {
    text += "\n## " + std::to_string(j + 1) + ". " + markdownCell(labelOf(description.commands, j)) +
            "\n\n";
    std::vector<Cells> table;
    for (const PointFigures& p : points) {
      if (p.command != j) continue;
      table.push_back({std::to_string(p.blockBytes / 1024), std::to_string(p.outputBytes),
                       ratioText(p), secondsText(p.medianSeconds), throughputText(p),
                       secondsText(p.cpuSeconds), peakText(p),
                       std::to_string(p.failingRuns) + " of " + std::to_string(p.runs)});
    }
    // A command line without points keeps its heading, so the numbering still follows the order of
    // the commands.
    text += table.empty() ? "Not measured.\n" : markdownTable(heads, table);
  }
  return text;
}

}  // namespace torvane
