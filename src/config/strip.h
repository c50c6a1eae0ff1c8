// Stripping the configuration: comment and blank lines dropped, indentation
// removed, "<The End>" appended, the command lines counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/line_reader.h"
#include "core/work_files.h"
#include "platform/disk.h"

namespace torvane {

// The end line written after the kept lines; reading commands stops at it.
inline constexpr std::string_view kEndLine = "<The End>";

// The test specification and the seven settings lines come before the
// command lines.
inline constexpr int64_t kHeadLines = 8;

// Ends the program with status 1 (ProgramEnd), after printing "Cannot use
// NAME as the configuration: it is a work file that the run writes over or
// removes. Sorry.", when the configuration file is one of the work files of
// the current directory, by whatever path or letter case it is named.
void refuseWorkFileAsConfiguration(Disk& disk, const std::string& configName, Console& console);
// Whether it is one (the test refuseWorkFileAsConfiguration() makes).
bool isWorkFileConfiguration(Disk& disk, const std::string& configName);

// The configuration as the later readers take it: the lines that are neither
// comments nor blank, each without its leading spaces and with its line
// number in the configuration, then the end line (number 0).
struct StrippedConfiguration {
  std::vector<NumberedLine> lines;
  // The kept lines not starting with ">", less the eight head lines. It may
  // be 0 or negative; the settings reader rejects a negative one.
  int64_t commandCount = 0;
};

// Strips the configuration in memory, and writes the stripped text to
// "$$TEMP$$.$$$" for the user to see, each line ended by CR LF; nothing reads
// that file back. A NUL byte in the first kept line, the test specification,
// is error 5: no file name holds one.
StrippedConfiguration stripConfiguration(Disk& disk, const std::string& configName);

}  // namespace torvane
