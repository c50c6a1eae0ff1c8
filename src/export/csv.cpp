/*
 * Builds the whole CSV text of a benchmark record in memory and hands it to saveFile in one piece.
 * csvExport writes the header, then calls csvRows for each command's runs at each block size.
 * csvRows needs no record, only the figures of one point, so rows can also be made point by point.
 * Labels and failure reasons pass through csvField, since they may hold separators.
 */
#include "export/csv.h"

#include <charconv>

#include "core/run_figures.h"
#include "export/save.h"

namespace torvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The shortest text that reads back as the same double.
std::string decimal(long double value) {
  // The shortest form of a double has at most 24 characters, so it fits. to_chars ignores the
  // locale, so a decimal comma can never split the field.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
  if (error != std::errc()) return "";
  return std::string(buffer, end);
}

// "true", "false", or empty for a run that left no TORVANE.DEC.
std::string verifiedField(const RunResult& run) {
  if (!run.verified) return "";
  return *run.verified ? "true" : "false";
}

}  // namespace

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    // Doubling happens inside the outer quotes: a "b", c becomes "a ""b"", c".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csvRows(int64_t blockBytes, int64_t command, std::string_view label,
                    std::span<const RunResult> runs, long double counterRate) {
  const std::string field = csvField(exportText(label));
  std::string out;
  for (size_t k = 0; k < runs.size(); ++k) {
    const RunResult& run = runs[k];
    // Commands and runs count from 0 here and from 1 in the file. The KB column is a whole
    // division: 1536 bytes give 1.
    out += std::to_string(blockBytes) + ',' + std::to_string(blockBytes / 1024) + ',' +
           std::to_string(command + 1) + ',' + field + ',' + std::to_string(k + 1) + ',' +
           decimal(plottedSeconds(run, counterRate)) + ',' +
           std::to_string(runTicks(run, counterRate)) + ',' +
           (run.reportedTicks ? "true" : "false") + ',' + std::to_string(run.outputBytes) + ',' +
           std::to_string(run.peakMemoryBytes) + ',' +
           (run.failure || run.difference ? csvField(runFailureReason(run)) : "ok") + ',' +
           decimal(run.userSeconds) + ',' + decimal(run.systemSeconds) + ',' + verifiedField(run);
    out += kLineEnd;
  }
  return out;
}

std::string csvExport(const BenchmarkRecord& record) {
  std::string out(kCsvHeader);
  out += kLineEnd;
  for (const BlockRecord& block : record.blocks) {
    for (size_t j = 0; j < block.runs.size(); ++j) {
      // An index past the command list gives an empty label instead of a read out of range.
      const std::string_view label =
          j < record.commands.size() ? std::string_view(record.commands[j].label) : "";
      out += csvRows(block.blockBytes, static_cast<int64_t>(j), label, block.runs[j],
                     record.counterRate);
    }
  }
  return out;
}

void writeCsvExport(Disk& disk, const BenchmarkRecord& record, const std::string& name,
                    Site where) {
  saveFile(disk, name, csvExport(record), "the CSV export " + name, where);
}

}  // namespace torvane
