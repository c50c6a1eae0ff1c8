#include "config/strip.h"

#include <optional>

#include "core/error.h"
#include "core/text_reader.h"

namespace torvane {

namespace {

// What of a configuration line goes into the stripped copy: the line
// without its leading spaces, unless it is a comment or blank. Only the space
// character is indentation: a tab keeps the line as it is, so a tab-indented
// "#" is not a comment.
std::optional<std::string_view> keptPart(std::string_view line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos || line[start] == '#') return std::nullopt;
  return line.substr(start);
}

}  // namespace

bool isWorkFileConfiguration(Disk& disk, const std::string& configName) {
  return disk.workFileNamedBy(disk.resolvePath(configName)).has_value();
}

void refuseWorkFileAsConfiguration(Disk& disk, const std::string& configName, Console& console) {
  if (!isWorkFileConfiguration(disk, configName)) return;
  endEarly(console, {"Cannot use " + configName +
                         " as the configuration: it is a work file that the run writes over or "
                         "removes. Sorry."});
}

StrippedConfiguration stripConfiguration(Disk& disk, const std::string& configName) {
  StrippedConfiguration stripped;
  int64_t keptLineCount = 0;
  TextReader config(disk.openForReading(configName), configName);
  // Made empty before the configuration is read, so that a work file that
  // cannot be written is reported before any fault of the text.
  disk.writeWorkFile(kStrippedName, "");
  std::string copy;
  while (!config.atEnd()) {
    const int64_t lineNumber = config.lineNumber();
    const std::string line = config.readLine();
    const std::optional<std::string_view> kept = keptPart(line);
    if (!kept) continue;
    // The test specification names files; cut at a NUL it would name
    // another one.
    if (stripped.lines.empty() && kept->find('\0') != std::string_view::npos)
      fail(kIllegalFunctionCall, "line " + std::to_string(lineNumber) + " of " + configName +
                                     ", the test specification, holds a NUL byte, which no "
                                     "file name can hold");
    copy += *kept;
    copy += "\r\n";
    // Label lines belong to the command line above them and take no place in
    // the count.
    if (kept->front() != '>') ++keptLineCount;
    stripped.lines.push_back({lineNumber, std::string(*kept)});
  }
  stripped.lines.push_back({0, std::string(kEndLine)});
  copy += kEndLine;
  copy += "\r\n";
  config.close();
  disk.writeWorkFile(kStrippedName, copy);
  stripped.commandCount = keptLineCount - kHeadLines;
  return stripped;
}

}  // namespace torvane
