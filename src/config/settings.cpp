#include "config/settings.h"

#include "config/strip.h"
#include "core/error.h"
#include "core/number.h"
#include "core/text.h"

namespace torvane {

namespace {

std::string_view withoutLeadingSpaces(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// No entry takes the label lines after a command line that found no room in
// the table.
constexpr int64_t kNoLabelTarget = -1;

// The head lines, as a message names them.
constexpr std::string_view kHeadLineNames[] = {
    "the test input",
    "gridKB, the block-size grid",      "gridSeconds, the time grid",
    "startKB, the first block size",    "maxSize, the last block size",
    "stepKB, the block-size step",      "pxPerSecond, the time scale",
    "memStripHeight, the memory strip's height"};

}  // namespace

std::string missingHeadLine(int64_t commandCount) {
  const int64_t counted = commandCount + kHeadLines;
  const int64_t missing = counted + 1;
  std::string text = "it has " + std::to_string(counted) +
                     (counted == 1 ? " line" : " lines") +
                     " besides comments, blank lines and labels, so line " +
                     std::to_string(missing) + " of the eight head lines";
  if (missing >= 1 && missing <= kHeadLines)
    text += " (" + std::string(kHeadLineNames[missing - 1]) + ")";
  return text + " is missing";
}

void refuseEmptyConfiguration(int64_t commandCount, const std::string& configName, Site where) {
  if (commandCount + kHeadLines == 0)
    fail(kInputPastEnd, "input past end of " + configName + ": " + missingHeadLine(commandCount),
         where);
}

namespace {

// Where the field that starts at `from` ends: at the next ";" outside
// quotes and not after a backslash, or at the end of the line, where a quote
// still open is reported in `openQuote`. Quotes and backslashes are read as
// the shell reads them, so a ";" left in a step is one the shell does not
// split at either: inside "..." a backslash takes a following " or \ with
// it, and inside '...' nothing but ' ends the quote.
size_t fieldEnd(std::string_view line, size_t from, std::optional<size_t>& openQuote) {
  char quote = 0;  // the mark of the quote being read; 0 outside quotes
  size_t opened = 0;
  for (size_t i = from; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (quote == '"') {
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
        ++i;
      else if (c == '"')
        quote = 0;
    } else if (c == '\\') {
      ++i;  // the next character is an ordinary one, a ";" or a quote mark too
    } else if (c == '\'' || c == '"') {
      quote = c;
      opened = i;
    } else if (c == ';') {
      return i;
    }
  }
  if (quote != 0) openQuote = opened;
  return line.size();
}

// The reason for a command line that leaves a quote open.
std::string unclosedQuote(std::string_view line, size_t quote, int64_t configurationLine,
                          const std::string& configName) {
  const std::string mark(1, line[quote]);
  return "line " + std::to_string(configurationLine) + " of " + configName +
         ", a command line, opens a quote with the " + mark + " at character " +
         std::to_string(characterCount(line.substr(0, quote)) + 1) +
         " and does not close it: a ; inside '...' or \"...\" belongs to its step, so each quote "
         "must close on its line";
}

// A command's steps up to the first empty one, one screen line each.
void listCommand(const Command& entry, Console& console) {
  for (int k = 0; k < kMaxSteps; ++k) {
    const std::string& step = entry.steps[static_cast<size_t>(k)];
    if (step.empty()) break;
    console.print(" ");
    console.print(k == 0 ? " " : " + ");
    console.print("\"");
    console.print(step);
    console.print("\"");
    console.lineEnd();
  }
}

}  // namespace

int64_t colourForCommand(int64_t index) {
  const auto listSize = static_cast<int64_t>(kColourList.size());
  return kColourList[static_cast<size_t>(((index % listSize) + listSize) % listSize)];
}

int64_t integerSetting(std::string_view fieldText) { return nearest(textToNumber(fieldText)); }

double realSetting(std::string_view fieldText) {
  return static_cast<double>(textToNumber(fieldText));
}

std::optional<size_t> splitCommandLine(std::string_view line, Command& entry) {
  // Every field ends at the next ";" that splits or at the end of the line;
  // the first field is always taken, even from an empty line. The table has
  // room for eight steps, so the scan ends after the eighth field and the
  // rest of the line is dropped.
  std::optional<size_t> openQuote;
  size_t position = 0;
  int k = 0;
  do {
    const size_t end = fieldEnd(line, position, openQuote);
    std::string_view field = line.substr(position, end - position);
    if (k == 0) entry.label = std::string(field);
    if (k < kMaxSteps) entry.steps[static_cast<size_t>(k)] = std::string(withoutLeadingSpaces(field));
    position = end + 1;
    ++k;
  } while (position < line.size() && k < kMaxSteps);
  return openQuote;
}

void listCommandLines(const CommandTable& table, Console& console) {
  console.print("Command lines:");
  console.lineEnd();
  for (int64_t c = 0; c < table.linesRead; ++c)
    listCommand(table.entries[static_cast<size_t>(c)], console);
}

std::optional<FatalError> readSettingsAndCommands(LineReader& stripped, int64_t commandCount,
                                                  const std::string& configName,
                                                  Settings& settings, CommandTable& table) {
  // In a configuration of too few lines the end line fills some head lines,
  // and a read past it would name the stripped copy. Only a count below the
  // head's can end the text early.
  const auto checkNotPastEnd = [&] {
    if (commandCount < 0 && stripped.atEnd())
      fail(kInputPastEnd, "input past end of " + configName + ": " + missingHeadLine(commandCount));
  };
  const auto headField = [&] {
    checkNotPastEnd();
    return stripped.readField();
  };
  settings.gridKB = integerSetting(headField());
  settings.gridSeconds = realSetting(headField());
  settings.startKB = integerSetting(headField());
  checkNotPastEnd();
  settings.maxSize = stripped.readLine();
  settings.stepKB = integerSetting(headField());
  settings.pxPerSecond = integerSetting(headField());
  settings.memStripHeight = integerSetting(headField());

  if (commandCount < 0)
    fail(kConfigurationTooShort,
         "the configuration " + configName + " is too short: " + missingHeadLine(commandCount));
  table.commandCount = commandCount;
  table.entries.assign(static_cast<size_t>(commandCount) + 1, Command{});
  table.linesRead = 0;

  // Label lines before the first command line go to the spare last entry.
  int64_t labelTarget = commandCount;
  int64_t& i = table.linesRead;
  while (!stripped.atEnd()) {
    const int64_t configurationLine = stripped.lineNumber();
    std::string line = stripped.readLine();
    if (line == kEndLine) break;
    if (!line.empty() && line.front() == '>') {
      if (labelTarget != kNoLabelTarget) {
        table.entries[static_cast<size_t>(labelTarget)].label =
            std::string(withoutLeadingSpaces(std::string_view(line).substr(1)));
      }
      continue;
    }
    // Only a head that took fewer than eight lines of the file leaves more
    // command lines than entries: the first extra one takes the spare entry,
    // any further one is ignored, its label lines with it.
    if (i > commandCount) {
      labelTarget = kNoLabelTarget;
      continue;
    }
    // Cut at a NUL, a step would run as another command than the one listed.
    if (line.find('\0') != std::string::npos)
      return FatalError(kIllegalFunctionCall,
                        "line " + std::to_string(configurationLine) + " of " + configName +
                            ", a command line, holds a NUL byte, which no command can hold",
                        Site::current());
    Command entry;
    if (const std::optional<size_t> quote = splitCommandLine(line, entry))
      return FatalError(kIllegalFunctionCall,
                        unclosedQuote(line, *quote, configurationLine, configName),
                        Site::current());
    entry.configurationLine = configurationLine;
    entry.colour = colourForCommand(i);
    table.entries[static_cast<size_t>(i)] = std::move(entry);
    labelTarget = i;
    ++i;
  }
  return std::nullopt;
}

}  // namespace torvane
