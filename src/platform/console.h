// Console and keyboard.
//
// In text mode the console is the terminal on standard output: text goes out
// as it stands and a line end is "\n". The terminal is never cleared and its
// cursor never moved, so that what was printed stays in its scrollback and a
// file or pipe gets clean text: the text screens are printed as lines. In
// graphics mode the console is the 80 x 30 grid of 8 x 16 cells on the frame
// buffer (raster/graphics_console.h). The keyboard is standard input when it is a terminal,
// put into non-canonical no-echo mode (signals kept) while the program is in
// the foreground, and restored on every way out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/error.h"
#include "core/keyboard.h"

namespace torvane {

// Text-mode console on a stdio stream (standard output in the program). A
// clear prints nothing; a move of the cursor (to a place on the 80 x 25 text
// screen) starts a new line and leaves one empty line before what follows.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(std::FILE* out) : out_(out) {}
  void clear() override {}
  void print(std::string_view text) override;
  void lineEnd() override;
  void locate(int64_t row, int64_t column, Site where = Site::current()) override;
  void setColour(int64_t) override {}

 private:
  void write(std::string_view text);
  std::FILE* out_;
  bool atLineStart_ = true;
};

// Polls until a key comes, or waitEnded() says the wait is over (a Ctrl-C
// ended it: signals.h's finalWaitInterrupted); returns at once when there is
// no keyboard.
void waitForKey(Keyboard& keyboard, bool (*waitEnded)());

// Standard input as a terminal, and keys handed in by the live window.
class TerminalKeyboard : public Keyboard {
 public:
  std::optional<std::string> poll() override;
  bool present() override;
  bool lastKeyClosedWindow() override;
  void discardWaiting() override;

  // Called from the window's thread: a key pressed in the window, or the
  // window being closed, which polls as the key Esc.
  void pushWindowKey(std::string key);
  void pushWindowClose();
  void setWindowOpen(bool open);

 private:
  std::mutex mutex_;
  bool lastKeyClosedWindow_ = false;
  std::deque<std::string> windowKeys_;  // an empty one: the window was closed
  bool windowOpen_ = false;
  std::string pendingBytes_;  // read from the terminal, not yet taken as keys
};

// The terminal's own state: saved when the key mode is entered, given back on
// every way out (normal end, fatal error, early end, signal). The key mode
// follows job control: it is entered only while the program is in the
// terminal's foreground, given back at a stop (Ctrl-Z), and entered again
// when the program is continued in, or comes to, the foreground. restore() is
// async-signal-safe.
namespace terminal {
void enterKeyMode();       // when standard input is a terminal; now, or once in the foreground
void restore();            // back to the mode the key mode replaced
void reenterKeyMode();     // after a child had the terminal
// Whether standard input is a terminal that the program may read now (it is
// in the foreground); enters the key mode if it is wanted and not on.
bool takeKeyboard();
// Whether standard input is a terminal and the program's process group is
// its foreground group (or it is not the program's controlling terminal, so
// that no job control takes it away). Safe in a signal handler.
bool inForeground();
// Throws away the terminal's waiting input, only while the program is in
// the foreground. Safe in a signal handler.
void discardInput();
// Takes part in job control: at a stop (Ctrl-Z) the terminal's mode goes
// back to the shell first; when continued, waiting input is discarded and
// the key mode taken again in the foreground, then `continued` is called
// from the handler (signals.h's programContinued, which continues the
// running step). enterKeyMode() takes part too, keeping what was given here.
void followJobControl(void (*continued)());
void handTo(pid_t group);  // makes a process group (a step's, or ours) the foreground one
void takeBackFrom(pid_t group);  // ours again, if that group has it; safe in a signal handler
bool stdinIsTerminal();
bool stdoutIsTerminal();
bool stderrIsTerminal();
// Whether a message for the user's eyes must go to standard error as well:
// standard output is no terminal (a file, a pipe) and standard error is not
// the same file, so that the message is seen and a log holds it once.
bool messagesAlsoOnStderr();
// The width in columns of the terminal that `stream` writes to; 80 when it
// does not say (no terminal, or a width of 0).
size_t columnsOf(std::FILE* stream);
// Writes the bytes to standard error with one write(2), unbuffered; safe in
// a signal handler. What cannot be written is dropped.
void writeToStderrNow(std::string_view bytes);
}  // namespace terminal

}  // namespace torvane
