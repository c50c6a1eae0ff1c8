/*
 * Sends text to the console and, for an early end, gathers the same lines into the message of the
 * ProgramEnd it throws.
 */
#include "core/console.h"

#include "core/number.h"

namespace torvane {

void printNumber(Console& console, long double value) { console.print(consoleNumber(value)); }

void endEarly(Console& console, std::initializer_list<std::string> lines) {
  std::string message;
  for (const std::string& line : lines) {
    console.print(line);
    console.lineEnd();
    message += line + "\n";
  }
  throw ProgramEnd{1, message};
}

}  // namespace torvane
