// Lines and number fields read from lines held in memory, each with the
// number it had in its text: a text whose line ends, Ctrl-Z and comments are
// already dealt with, read again without going back to its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace torvane {

struct NumberedLine {
  int64_t number = 0;  // its line in the text it came from, from 1; 0 for one added after it
  std::string text;    // without its line end
};

// Reads the lines in order, as a TextReader reads the text that holds them,
// each followed by a line end. `name` is what the messages call the text.
class LineReader {
 public:
  LineReader(std::vector<NumberedLine> lines, std::string name);

  // No line left.
  bool atEnd() const { return line_ >= lines_.size(); }
  // The rest of the current line; error 62 at the end.
  std::string readLine(Site where = Site::current());
  // A number field: spaces skipped; the text runs to the first space, comma
  // or the line end, tabs and LFs met on the way left out; then spaces, tabs
  // and LFs are skipped and a comma, or the line end, is taken. Anything else
  // stays, to start whatever is read next. Error 62 at the end.
  std::string readField(Site where = Site::current());
  // The number the line the next read starts in had in its text; 0 at the end.
  int64_t lineNumber() const { return atEnd() ? 0 : lines_[line_].number; }

 private:
  void failPastEnd(Site where) const;

  std::vector<NumberedLine> lines_;
  std::string name_;
  size_t line_ = 0;  // the current line
  size_t at_ = 0;    // the next character of it
};

}  // namespace torvane
