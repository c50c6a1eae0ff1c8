#include "config/strip.h"

#include <optional>

#include "core/error.h"
#include "platform/files.h"
#include "platform/work_files.h"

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

bool isWorkFileConfiguration(const std::string& configName) {
  return workFileNamedBy(resolvePath(configName)).has_value();
}

void refuseWorkFileAsConfiguration(const std::string& configName, Console& console) {
  if (!isWorkFileConfiguration(configName)) return;
  endEarly(console, {"Cannot use " + configName +
                         " as the configuration: it is a work file that the run writes over or "
                         "removes. Sorry."});
}

int64_t stripConfiguration(const std::string& configName) {
  int64_t keptLineCount = 0;
  bool first = true;
  TextReader config(configName);
  TextWriter stripped = TextWriter::forWorkFile(kStrippedName);
  while (!config.atEnd()) {
    const int64_t lineNumber = config.lineNumber();
    const std::string line = config.readLine();
    const std::optional<std::string_view> kept = keptPart(line);
    if (!kept) continue;
    // The test specification names files; cut at a NUL it would name
    // another one.
    if (first && kept->find('\0') != std::string_view::npos)
      fail(kIllegalFunctionCall, "line " + std::to_string(lineNumber) + " of " + configName +
                                     ", the test specification, holds a NUL byte, which no "
                                     "file name can hold");
    first = false;
    stripped.write(*kept);
    stripped.lineEnd();
    // Label lines belong to the command line above them and take no place in
    // the count.
    if (kept->front() != '>') ++keptLineCount;
  }
  stripped.write(kEndLine);
  stripped.lineEnd();
  stripped.close();
  config.close();
  return keptLineCount - kHeadLines;
}

int64_t configurationLineOf(const std::string& configName, int64_t strippedLine) {
  TextReader config(configName);
  int64_t kept = 0;
  while (!config.atEnd()) {
    const int64_t lineNumber = config.lineNumber();
    if (keptPart(config.readLine()) && ++kept == strippedLine) return lineNumber;
  }
  return 0;
}

}  // namespace torvane
