/*
 * Sends each measured point to up to two files, JSON and CSV, as the sweep runs. The constructor
 * writes the heads, point and unplottedPoint share write, and finish adds the JSON tail and gives
 * the files their names. A stream's file stays open until it fails or is finished, and later calls
 * pass over a closed one, so one export's FatalError does not stop the other.
 */
#include "export/stream.h"

#include <utility>

#include "export/csv.h"
#include "export/json.h"

namespace torvane {

ExportStreams::ExportStreams(Disk& disk, BenchmarkRecord description, const std::string& jsonName,
                             const std::string& csvName, Refusal refusal)
    : disk_(disk), description_(std::move(description)), refusal_(std::move(refusal)) {
  // Points are streamed, so blocks carried in by the description would only hold memory.
  description_.blocks.clear();
  json_.name = jsonName;
  csv_.name = csvName;
  if (!jsonName.empty()) {
    json_.file.emplace(disk_, jsonName, "the JSON export " + jsonName);
    json_.file->write(jsonHead(description_));
  }
  if (!csvName.empty()) {
    csv_.file.emplace(disk_, csvName, "the CSV export " + csvName);
    csv_.file->write(std::string(kCsvHeader) + "\r\n");
  }
}

std::vector<std::string> ExportStreams::names() const {
  std::vector<std::string> names;
  for (const Stream* s : {&json_, &csv_})
    if (!s->name.empty()) names.push_back(s->name);
  return names;
}

void ExportStreams::point(int64_t blockBytes, int64_t command, std::span<const RunResult> runs) {
  write(blockBytes, command, runs, true);
}

void ExportStreams::unplottedPoint(int64_t blockBytes, int64_t command,
                                   std::span<const RunResult> runs) {
  write(blockBytes, command, runs, false);
}

void ExportStreams::write(int64_t blockBytes, int64_t command, std::span<const RunResult> runs,
                          bool plotted) {
  if (runs.empty()) return;
  std::optional<FatalError> failure;
  // The text is built only for a file still open. ExportFile abandons itself when a write fails,
  // so that export is skipped from then on.
  const auto attempt = [&](Stream& stream, auto text) {
    if (!stream.file || !stream.file->open()) return;
    try {
      stream.file->write(text());
      // Set only after the write succeeds; jsonPoint is told from it whether this is the first
      // point, and jsonTail whether there was one.
      stream.anyPoint = true;
    } catch (const FatalError& e) {
      if (!failure) failure = e;
    }
  };
  attempt(json_, [&] {
    return jsonPoint(blockBytes, command, runs, description_.counterRate, !json_.anyPoint,
                     plotted);
  });
  attempt(csv_, [&] {
    const size_t j = static_cast<size_t>(command);
    // A command number beyond the table gets an empty label instead of reading past its end.
    const std::string_view label =
        j < description_.commands.size() ? std::string_view(description_.commands[j].label) : "";
    return csvRows(blockBytes, command, label, runs, description_.counterRate);
  });
  if (failure) throw *failure;
}

std::vector<ExportStreams::Outcome> ExportStreams::finish(SweepEnd ended, int endSignal,
                                                          const std::optional<ErrorRecord>& error) {
  description_.ended = ended;
  description_.endSignal = ended == SweepEnd::signal ? endSignal : 0;
  description_.error = ended == SweepEnd::error ? error : std::nullopt;
  std::vector<Outcome> outcomes;
  for (Stream* s : {&json_, &csv_}) {
    if (s->name.empty()) continue;
    // This stays as it is, not written and without a failure, for an export that already failed in
    // point.
    Outcome outcome{s->name, false, std::nullopt};
    if (s->file && s->file->open()) {
      try {
        if (s == &json_) s->file->write(jsonTail(description_, s->anyPoint));
        if (refusal_) {
          if (const std::string problem = refusal_(s->option, s->name); !problem.empty()) {
            // fail only throws, so the temporary file is removed first; the catch below then
            // records the refusal as this export's outcome.
            s->file->abandon();
            fail(kAccessRefused, "cannot write " + s->file->what() + ": " + problem + " now");
          }
        }
        s->file->finish();
        outcome.written = true;
      } catch (const FatalError& e) {
        outcome.failure = e;
      }
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace torvane
