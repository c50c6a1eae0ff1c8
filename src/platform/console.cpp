#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/key_sequence.h"
#include "core/number.h"

namespace torvane {

// ---- The terminal's state ----------------------------------------------------

namespace terminal {
namespace {

// The key mode is wanted once enterKeyMode() has been called, and on while
// the program has it on the terminal; savedMode is the mode it replaced.
// restore() reads them from signal handlers: savedMode and keyMode are
// written while the mode is off, and the mode is marked on before it is set.
struct termios savedMode;
struct termios keyMode;
volatile sig_atomic_t keyModeWanted = 0;
void (*volatile whenContinued)() = nullptr;  // followJobControl()'s
volatile sig_atomic_t keyModeOn = 0;

// Changing the terminal from a background process group (while a step owns
// the terminal, or in a signal handler then) raises SIGTTOU, which would stop
// the program; with it blocked the call simply goes through. The stop and
// continue handlers below change the same state, so they wait too. Safe in a
// signal handler.
template <typename Call>
void withJobSignalsBlocked(Call call) {
  sigset_t jobSignals, old;
  sigemptyset(&jobSignals);
  for (int s : {SIGTTOU, SIGTSTP, SIGCONT}) sigaddset(&jobSignals, s);
  sigprocmask(SIG_BLOCK, &jobSignals, &old);
  call();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void setMode(const struct termios& mode) {
  withJobSignalsBlocked([&mode] {
    while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == -1 && errno == EINTR) {
    }
  });
}

// Whether the terminal is ours to read and to set: our process group is its
// foreground group, or it has no job control for us (it is not our
// controlling terminal). Safe in a signal handler.
bool terminalIsOurs() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

// Puts the key mode on, saving the mode it replaces when it was off: the
// mode the program is handed the terminal in, at start or when it comes to
// the foreground again. Safe in a signal handler.
void keyModeOnNow() {
  if (!keyModeOn) {
    if (tcgetattr(STDIN_FILENO, &savedMode) == -1) return;
    keyMode = savedMode;
    // Keys one at a time, not echoed; ISIG stays so that Ctrl-C is a signal,
    // and output processing stays so that "\n" still returns the carriage.
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyMode.c_cc[VMIN] = 0;
    keyMode.c_cc[VTIME] = 0;
    keyModeOn = 1;
  }
  setMode(keyMode);
}

// Ctrl-Z: the terminal goes back to the shell as it was found, then the
// program stops as it would without this handler.
void onStop(int) {
  const int savedErrno = errno;
  if (keyModeOn && terminalIsOurs()) restore();
  struct sigaction byDefault{}, ours{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTSTP, &byDefault, &ours);
  raise(SIGTSTP);  // held until unblocked here, where the program stops
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = savedErrno;
}

// Continued (after Ctrl-Z and fg, or brought to the foreground): the shell
// has the terminal in its own mode; the program takes its key mode again
// when it is in the foreground, and what was typed while it was stopped
// (the shell read its own lines) is not a key. One left in the background
// waits for the next poll that finds it in the foreground.
void onContinue(int) {
  const int savedErrno = errno;
  if (keyModeWanted && isatty(STDIN_FILENO) == 1 && terminalIsOurs()) {
    discardInput();
    keyModeOnNow();
  }
  if (auto continued = whenContinued) continued();
  errno = savedErrno;
}

void installJobControlHandlers() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTTOU, SIGTSTP, SIGCONT}) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onStop;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = onContinue;
  sigaction(SIGCONT, &sa, nullptr);
}

void restoreAtExit() { restore(); }

int cachedIsatty(int fd, int& cache) {
  if (cache < 0) cache = isatty(fd) ? 1 : 0;
  return cache;
}

int stdoutCache = -1;
int stderrCache = -1;

}  // namespace

void followJobControl(void (*continued)()) {
  whenContinued = continued;
  installJobControlHandlers();
}

void enterKeyMode() {
  if (!stdinIsTerminal()) return;
  withJobSignalsBlocked([] {
    if (!keyModeWanted) {
      keyModeWanted = 1;
      std::atexit(restoreAtExit);
      installJobControlHandlers();
    }
    // A program started in the background leaves the terminal's mode to
    // the shell that has it.
    if (terminalIsOurs()) keyModeOnNow();
  });
}

void restore() {
  if (!keyModeOn) return;
  setMode(savedMode);
  keyModeOn = 0;
}

void reenterKeyMode() {
  if (keyModeOn) setMode(keyMode);
}

bool takeKeyboard() {
  if (!stdinIsTerminal()) return false;
  bool ours = false;
  withJobSignalsBlocked([&ours] {
    ours = terminalIsOurs();
    if (ours && keyModeWanted && !keyModeOn) keyModeOnNow();
  });
  return ours;
}

bool inForeground() { return isatty(STDIN_FILENO) == 1 && terminalIsOurs(); }

void discardInput() {
  withJobSignalsBlocked([] {
    if (inForeground()) tcflush(STDIN_FILENO, TCIFLUSH);
  });
}

void handTo(pid_t group) {
  withJobSignalsBlocked([group] { tcsetpgrp(STDIN_FILENO, group); });
}

void takeBackFrom(pid_t group) {
  if (group > 0 && tcgetpgrp(STDIN_FILENO) == group) handTo(getpgrp());
}

// Not cached: the keyboard asks at every poll, and a test may hand standard
// input over to a pseudo-terminal.
bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool stdoutIsTerminal() { return cachedIsatty(STDOUT_FILENO, stdoutCache) == 1; }
bool stderrIsTerminal() { return cachedIsatty(STDERR_FILENO, stderrCache) == 1; }

size_t columnsOf(std::FILE* stream) {
  struct winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void writeToStderrNow(std::string_view bytes) {
  const ssize_t ignored = ::write(STDERR_FILENO, bytes.data(), bytes.size());
  (void)ignored;
}

bool messagesAlsoOnStderr() {
  if (stdoutIsTerminal()) return false;
  struct stat out{}, err{};
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  if (fstat(STDOUT_FILENO, &out) != 0) return true;
  return out.st_dev != err.st_dev || out.st_ino != err.st_ino;
}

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

void TerminalConsole::write(std::string_view text) {
  writeOut(out_, text);
  if (!text.empty()) atLineStart_ = text.back() == '\n';
}

void TerminalConsole::print(std::string_view text) { write(text); }

void TerminalConsole::lineEnd() { write("\n"); }

void TerminalConsole::locate(int64_t row, int64_t column, Site where) {
  // The text screen is 80 x 25.
  if (row < 1 || row > 25 || column < 1 || column > 80) {
    fail(kIllegalFunctionCall,
         "text position row" + numberText(row) + ", column" + numberText(column) +
             " is off the 80 x 25 text screen",
         where);
  }
  write(atLineStart_ ? "\n" : "\n\n");
}

// ---- Keyboard -----------------------------------------------------------------

namespace {

// Whether standard input has bytes, waiting at most timeoutMs for them.
bool stdinReady(int timeoutMs) {
  struct pollfd p{STDIN_FILENO, POLLIN, 0};
  int n = ::poll(&p, 1, timeoutMs);
  return n > 0 && (p.revents & POLLIN);
}

// A terminal sends the bytes of one press in one write, so the rest of a key
// that is cut short is all but always there already; it is waited for this
// long at most.
constexpr int kRestOfKeyMs = 10;

// Appends what standard input holds, waiting at most timeoutMs for it.
void readWaiting(std::string& to, int timeoutMs) {
  if (!stdinReady(timeoutMs)) return;
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) to.append(buffer, static_cast<size_t>(n));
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
  // A pipe, a file or /dev/null is no keyboard: it is never read. Nor is the
  // terminal while the program is in the background: what is typed there is
  // the shell's.
  if (!terminal::takeKeyboard()) return std::nullopt;

  readWaiting(pendingBytes_, 0);
  if (pendingBytes_.empty()) return std::nullopt;
  KeySpan key = firstKey(pendingBytes_);
  if (key.cutShort) {
    readWaiting(pendingBytes_, kRestOfKeyMs);
    key = firstKey(pendingBytes_);
  }
  std::string taken = pendingBytes_.substr(0, key.length);
  pendingBytes_.erase(0, key.length);
  return taken;
}

bool TerminalKeyboard::present() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windowOpen_ || !windowKeys_.empty()) return true;
  }
  return terminal::stdinIsTerminal();
}

void TerminalKeyboard::discardWaiting() {
  pendingBytes_.clear();
  terminal::discardInput();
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

void waitForKey(Keyboard& keyboard, bool (*waitEnded)()) {
  for (;;) {
    if (keyboard.poll()) return;
    if (!keyboard.present() || waitEnded()) return;
    // Sleeps until the terminal has a byte, or a short while so that keys of
    // the window, and a move to the foreground, are seen too.
    if (terminal::takeKeyboard()) {
      stdinReady(50);
    } else {
      struct timespec ts{0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
}

}  // namespace torvane
