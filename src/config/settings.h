// The seven settings and the command table read from the configuration.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/error.h"
#include "core/line_reader.h"

namespace torvane {

struct Settings {
  int64_t gridKB = 0;          // spacing of the vertical grid lines, KB
  double gridSeconds = 0;      // spacing of the horizontal grid lines, s
  int64_t startKB = 0;         // first block size, KB; where the vertical grid begins
  std::string maxSize;         // "FileSize" or a number of KB, as written
  int64_t stepKB = 0;          // block-size step, KB
  int64_t pxPerSecond = 0;     // vertical time scale
  int64_t memStripHeight = 0;  // height of the memory strip; 0: no strip, no probe
};

constexpr int kMaxSteps = 8;

struct Command {
  std::array<std::string, kMaxSteps> steps;  // leading spaces removed; "" where none
  std::string label;
  int64_t colour = 0;
  // The configuration's line the command line was read from (0: none), for
  // the messages that name it.
  int64_t configurationLine = 0;
};

struct CommandTable {
  int64_t commandCount = 0;
  // commandCount + 1 entries; the last is the spare that takes label lines
  // standing before the first command line.
  std::vector<Command> entries;
  // The entries filled from command lines, the first ones, in file order:
  // the spare among them when the head took fewer than eight lines.
  int64_t linesRead = 0;
};

// The colour list: one colour index per command line, in file order. The
// 15th and later command lines take the list again from its start.
inline constexpr std::array<int64_t, 14> kColourList = {9, 10, 12, 15, 11, 13, 14,
                                                         1, 2,  4,  3,  5,  6,  7};
int64_t colourForCommand(int64_t index);

// Which head line a configuration of too few counted lines (commandCount
// below 0) lacks first: "it has 2 lines besides comments, blank lines and
// labels, so line 3 of the eight head lines (gridSeconds, the time grid) is
// missing".
std::string missingHeadLine(int64_t commandCount);

// A configuration with no line besides comments, blank lines and labels
// (commandCount -8) is error 62 naming its missing first head line, the test
// input, before anything looks for a test input in the stripped copy's end
// line.
void refuseEmptyConfiguration(int64_t commandCount, const std::string& configName,
                              Site where = Site::current());

// An integer setting from the text of its number field: the text's number,
// to the nearest integer with ties to even (2.5 gives 2, 3.5 gives 4); 0 when
// the text does not start with a number.
int64_t integerSetting(std::string_view fieldText);
double realSetting(std::string_view fieldText);

// Splits a command line at ";" into the entry's steps (leading spaces
// removed) and sets its label to the first field as written. A ";" inside
// '...' or "..." (where \" and \\ do not close the quote), or right after a
// backslash, belongs to its step; nothing else of the shell's syntax is
// looked at. A ";" at the very end adds no empty step; fields after the
// eighth are dropped. Returns the byte offset of a quote that the line
// leaves open (its step would not run as listed), or nothing.
std::optional<size_t> splitCommandLine(std::string_view line, Command& entry);

// "Command lines:", then each command line read, in file order: its steps up
// to the first empty one, one screen line each, two spaces and the first
// step in double quotes, then "  + " and each later step in double quotes.
void listCommandLines(const CommandTable& table, Console& console);

// Reads lines 2 to 8 and the command lines from the stripped configuration
// `configName`, positioned at its second line, to its end line. A head that
// runs past the end of the text is error 62, one that leaves commandCount
// negative error 9, both thrown. A command line with a NUL byte or an
// unclosed quote (error 5) ends the reading and is returned: the lines
// before it are read, to be listed before it is reported. Each message names
// the configuration file and its line.
[[nodiscard]] std::optional<FatalError> readSettingsAndCommands(LineReader& stripped,
                                                                int64_t commandCount,
                                                                const std::string& configName,
                                                                Settings& settings,
                                                                CommandTable& table);

}  // namespace torvane
