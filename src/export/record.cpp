/*
 * Builds the plain values that the exports write out of the program's own structures: the file
 * set, the command table and the way the sweep ended. The functions keep no state and do not
 * depend on one another.
 */
#include "export/record.h"

#include "core/text.h"
#include "core/file_names.h"
#include "testinput/file_set.h"

namespace torvane {

std::string_view sweepEndName(SweepEnd end) {
  switch (end) {
    case SweepEnd::range:
      return "range";
    case SweepEnd::key:
      return "key";
    case SweepEnd::window:
      return "window";
    case SweepEnd::interrupt:
      return "interrupt";
    case SweepEnd::signal:
      return "signal";
    case SweepEnd::error:
      return "error";
  }
  // Reached only by a value that is none of the enumerators.
  return "range";
}

TestInputRecord testInputRecord(const FileSet& files) {
  TestInputRecord record;
  record.specification = files.testSpecification;
  const std::string directory = directoryPart(files.testSpecification);
  for (int64_t i = 0; i < files.fileCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    // Each file needs its own start and the next one, so fileStarts holds one entry more than
    // there are files. Starts 0, 100, 250 give lengths 100 and 150 and a total of 250.
    if (k + 1 >= files.fileStarts.size() || k >= files.fileNames.size()) break;
    record.files.push_back({directory + files.fileNames[k],
                            files.fileStarts[k + 1] - files.fileStarts[k], files.fileStarts[k]});
  }
  if (!files.fileStarts.empty()) record.totalLength = files.fileStarts.back();
  return record;
}

std::vector<CommandRecord> commandRecords(const CommandTable& table) {
  std::vector<CommandRecord> records;
  for (int64_t j = 0; j < table.commandCount && static_cast<size_t>(j) < table.entries.size();
       ++j) {
    const Command& command = table.entries[static_cast<size_t>(j)];
    CommandRecord record;
    record.label = command.label;
    for (const std::string& step : command.steps) {
      if (step.empty()) break;
      record.steps.push_back(step);
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string exportText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = characterLength(text, at);
    const auto byte = static_cast<uint8_t>(text[at]);
    // A byte from 0x80 up that stands alone cannot be UTF-8, so it is converted: 0x82 becomes the
    // two bytes of é.
    if (length == 1 && byte >= 0x80)
      out += codePage437ToUtf8(byte);
    else
      out.append(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace torvane
