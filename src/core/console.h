// The console interface: text printed at a cursor, in text mode on the
// terminal, in graphics mode on the frame buffer's 80 x 30 grid.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace torvane {

class Console {
 public:
  virtual ~Console() = default;
  virtual void clear() = 0;
  virtual void print(std::string_view text) = 0;
  virtual void lineEnd() = 0;
  // Row and column count from 1; out of range is error 5.
  virtual void locate(int64_t row, int64_t column, Site where = Site::current()) = 0;
  virtual void setColour(int64_t colour) = 0;
};

// The console's printed form of a number, with its trailing blank.
void printNumber(Console& console, long double value);

// An early end: prints the lines on the console and ends the program with
// status 1 (ProgramEnd, which carries the lines).
[[noreturn]] void endEarly(Console& console, std::initializer_list<std::string> lines);

}  // namespace torvane
