// Stripping the configuration: comment and blank lines dropped, indentation
// removed, "<The End>" appended, the command lines counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

// The stripped copy of the configuration, in the current directory.
inline constexpr std::string_view kStrippedName = "$$TEMP$$.$$$";

// The end line written after the kept lines; reading commands stops at it.
inline constexpr std::string_view kEndLine = "<The End>";

// Copies the configuration into "$$TEMP$$.$$$", keeping the lines that are
// neither comments nor blank, each without its leading spaces, then the end
// line. Returns commandCount: the kept lines not starting with ">", less the
// eight head lines. It may be 0 or negative; the settings reader rejects a
// negative one.
int64_t stripConfiguration(const std::string& configName);

// True when the start of the file has LF line ends but no CR at all: such a
// file is read as one single line, a trap for files written on Linux.
bool hasLfOnlyLineEnds(const std::string& configName);

}  // namespace torvane
