// Fatal errors and early ends.
//
// A failed platform operation throws FatalError where it fails, and the
// program entry reports it in one place, after the display and the terminal
// are given back. Two places catch one on the way: the shell's preparation,
// whose warm-up runs leave a failure for the first timed run to report, and
// the run sequence, which after a fatal error in the sweep still saves the
// picture and the exports of what was measured, then reports the error.
#pragma once

#include <stdexcept>
#include <string>

namespace torvane {

// The error numbers the system reports.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,   // argument out of range: viewport, text position, image copy
  kConfigurationTooShort = 9,  // too few lines to size the command table
  kFileNotFound = 53,
  kDeviceIoError = 57,        // any other failure of the operating system
  kDiskFull = 61,
  kInputPastEnd = 62,
  kAccessRefused = 75,
  kPathNotFound = 76,
};

// Where in the program a failing operation was called from. Fallible platform
// operations take one as their last argument, defaulted to Site::current(),
// so that the report names the call, not the platform code. Only the line is
// kept. __builtin_LINE() in a default argument is the line of the outermost
// call, as std::source_location::current() is; it is used instead because
// the clang that Debian ships (14) has no std::source_location.
class Site {
 public:
  static constexpr Site current(unsigned line = __builtin_LINE()) noexcept { return Site(line); }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr explicit Site(unsigned line) noexcept : line_(line) {}
  unsigned line_;
};

struct FatalError : std::runtime_error {
  FatalError(int number, std::string reason, Site where);
  int number;          // one of ErrorNumber
  long site;           // the "pgm-ctr" of the report: the calling line
  std::string reason;  // plain words: what failed, on what, and why
};

[[noreturn]] void fail(int number, std::string reason, Site where = Site::current());

// Maps an errno value to the system's error number (53, 57, 61, 75, 76, 5).
int errorNumberForErrno(int errnoValue);

// Throws FatalError for errnoValue; the reason is `what` followed by ": " and
// the system's own description of errnoValue.
[[noreturn]] void failErrno(int errnoValue, const std::string& what, Site where = Site::current());

// The two report lines of a fatal error, without the leading line end:
// "Error 53  at pgm-ctr: 17 " and the plain-words reason.
std::string errorLine(const FatalError& e);

// Thrown to end the program at once with an exit status, after the stage
// has printed its own message (a missing configuration file, no test file,
// another run in the folder). `message` is that message, each line ended by
// "\n", for the program's entry to show where it is seen (endEarly()).
struct ProgramEnd {
  int status;
  std::string message = {};
};

}  // namespace torvane
