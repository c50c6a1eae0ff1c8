#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/number.h"

namespace torvane {

// ---- The terminal's state ----------------------------------------------------

namespace terminal {
namespace {

// Written before any signal handler can see them set, read by restore() from
// signal handlers: plain globals behind a flag.
struct termios savedMode;
struct termios keyMode;
volatile sig_atomic_t haveSavedMode = 0;
volatile sig_atomic_t inKeyMode = 0;

// Setting the terminal's mode from a background process group (while a step
// owns the terminal, or in a signal handler then) raises SIGTTOU, which would
// stop the program; with it blocked the call simply goes through.
void setMode(const struct termios& mode) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == -1 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void restoreAtExit() { restore(); }

int cachedIsatty(int fd, int& cache) {
  if (cache < 0) cache = isatty(fd) ? 1 : 0;
  return cache;
}

int stdoutCache = -1;
int stderrCache = -1;

}  // namespace

void enterKeyMode() {
  if (!stdinIsTerminal()) return;
  if (!haveSavedMode) {
    if (tcgetattr(STDIN_FILENO, &savedMode) == -1) return;
    haveSavedMode = 1;
    std::atexit(restoreAtExit);
  }
  keyMode = savedMode;
  // Keys one at a time, not echoed; ISIG stays so that Ctrl-C is a signal,
  // and output processing stays so that "\n" still returns the carriage.
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 0;
  keyMode.c_cc[VTIME] = 0;
  setMode(keyMode);
  inKeyMode = 1;
}

void restore() {
  if (haveSavedMode) setMode(savedMode);
}

void reenterKeyMode() {
  if (inKeyMode) setMode(keyMode);
}

// Not cached: the keyboard asks at every poll, and a test may hand standard
// input over to a pseudo-terminal.
bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool stdoutIsTerminal() { return cachedIsatty(STDOUT_FILENO, stdoutCache) == 1; }
bool stderrIsTerminal() { return cachedIsatty(STDERR_FILENO, stderrCache) == 1; }

}  // namespace terminal

// ---- Text-mode console --------------------------------------------------------


namespace {

// Output is flushed at once so that it keeps its order with what child
// programs write to the same terminal or file. A write that fails (a reader
// that went away: SIGPIPE is ignored, so it is EPIPE) loses that text and
// nothing else; the benchmark and its picture do not depend on the console.
void writeOut(std::FILE* out, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  if (std::ferror(out)) std::clearerr(out);
}

}  // namespace

void TerminalConsole::clear() {
  if (isTerminal_) writeOut(out_, "\x1b[2J\x1b[H");
}

void TerminalConsole::print(std::string_view text) { writeOut(out_, text); }

void TerminalConsole::lineEnd() { writeOut(out_, "\n"); }

void TerminalConsole::locate(int64_t row, int64_t column, Site where) {
  // The text screen is 80 x 25.
  if (row < 1 || row > 25 || column < 1 || column > 80) {
    fail(kIllegalFunctionCall,
         "text position row" + numberText(row) + ", column" + numberText(column) +
             " is off the 80 x 25 text screen",
         where);
  }
  if (isTerminal_) {
    writeOut(out_, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
}

// ---- Keyboard -----------------------------------------------------------------

namespace {

// Bytes that are waiting on standard input right now, without waiting.
bool stdinReady(int timeoutMs) {
  struct pollfd p{STDIN_FILENO, POLLIN, 0};
  int n = ::poll(&p, 1, timeoutMs);
  return n > 0 && (p.revents & POLLIN);
}

}  // namespace

std::optional<std::string> TerminalKeyboard::poll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastKeyClosedWindow_ = false;
    if (!windowKeys_.empty()) {
      std::string key = std::move(windowKeys_.front());
      windowKeys_.pop_front();
      if (key.empty()) {
        lastKeyClosedWindow_ = true;
        key = "\x1b";
      }
      return key;
    }
  }
  // A pipe, a file or /dev/null is no keyboard: it is never read.
  if (!terminal::stdinIsTerminal()) return std::nullopt;

  // Takes the next byte: one already looked at, else one from the terminal.
  auto nextByte = [this](bool& got) -> char {
    got = false;
    if (!pendingBytes_.empty()) {
      char c = pendingBytes_.front();
      pendingBytes_.erase(0, 1);
      got = true;
      return c;
    }
    if (!stdinReady(0)) return 0;
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n != 1) return 0;
    got = true;
    return c;
  };

  bool got;
  char first = nextByte(got);
  if (!got) return std::nullopt;
  std::string key(1, first);
  if (first != '\x1b') return key;

  // An escape sequence that is already there belongs to the same key: ESC [
  // (parameters, intermediates, one final byte) or ESC O and one byte.
  char second = nextByte(got);
  if (!got) return key;
  if (second != '[' && second != 'O') {
    pendingBytes_.insert(pendingBytes_.begin(), second);
    return key;
  }
  key += second;
  if (second == 'O') {
    char c = nextByte(got);
    if (got) key += c;
    return key;
  }
  bool firstAfterCsi = true;
  for (;;) {
    char c = nextByte(got);
    if (!got) break;
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) {  // not part of the sequence: the next key's
      pendingBytes_.insert(pendingBytes_.begin(), c);
      break;
    }
    key += c;
    // The Linux console's function keys are ESC [ [ and one letter.
    if (c == '[' && firstAfterCsi) {
      firstAfterCsi = false;
      continue;
    }
    firstAfterCsi = false;
    if (u >= 0x40) break;  // the final byte
  }
  return key;
}

bool TerminalKeyboard::present() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windowOpen_ || !windowKeys_.empty()) return true;
  }
  return terminal::stdinIsTerminal();
}

void TerminalKeyboard::pushWindowKey(std::string key) {
  if (key.empty()) return;  // no key has no bytes; the empty one is the close
  std::lock_guard<std::mutex> lock(mutex_);
  windowKeys_.push_back(std::move(key));
}

void TerminalKeyboard::pushWindowClose() {
  std::lock_guard<std::mutex> lock(mutex_);
  windowKeys_.emplace_back();
}

bool TerminalKeyboard::lastKeyClosedWindow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastKeyClosedWindow_;
}

void TerminalKeyboard::setWindowOpen(bool open) {
  std::lock_guard<std::mutex> lock(mutex_);
  windowOpen_ = open;
}

void waitForKey(Keyboard& keyboard) {
  for (;;) {
    if (keyboard.poll()) return;
    if (!keyboard.present()) return;
    // Sleeps until the terminal has a byte, or a short while so that keys of
    // the window are seen too.
    if (terminal::stdinIsTerminal()) {
      stdinReady(50);
    } else {
      struct timespec ts{0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
}

}  // namespace torvane
