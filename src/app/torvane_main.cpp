// Program entry: builds the real platform, runs the benchmark, and reports a
// fatal error in the one place where it is caught, after the display and
// the terminal have been given back.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/options.h"
#include "app/replot.h"
#include "app/run.h"
#include "app/status_line.h"
#include "platform/console.h"
#include "core/error.h"
#include "platform/files.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/time.h"
#include "platform/window_sdl.h"

#ifndef TORVANE_VERSION
#define TORVANE_VERSION "unknown"
#endif

namespace {

// A closed standard stream would be reused by the first file opened.
void reopenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

// A message for the user's eyes that standard output took to a file or a
// pipe goes to standard error as well, unless that is the same file.
void alsoOnStandardError(const std::string& message) {
  if (message.empty() || !torvane::terminal::messagesAlsoOnStderr()) return;
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torvane;

  reopenClosedStandardStreams();

  // Read before anything else, the calibration included.
  const ParsedOptions parsed = readCommandLine(argc, argv);
  if (!parsed.usageError.empty()) {
    std::fprintf(stderr, "%s\n", usageErrorLine(parsed.usageError).c_str());
    return kUsageErrorStatus;
  }
  const Options& options = parsed.options;
  if (options.help || options.version) {
    if (options.help) {
      const std::string_view help = helpText();
      std::fwrite(help.data(), 1, help.size(), stdout);
    } else {
      std::printf("torvane %s\n", TORVANE_VERSION);
    }
    return 0;
  }

  // The exports a chart is redrawn from are read before anything is shown:
  // one that cannot be drawn from is a usage error.
  ReplotChart replot;
  if (options.replot) {
    SystemDisk disk;
    if (const std::string problem = loadReplot(disk, options, replot); !problem.empty()) {
      std::fprintf(stderr, "%s\n", usageErrorLine(problem).c_str());
      return kUsageErrorStatus;
    }
  }

  installInterruptHandling();
  terminal::enterKeyMode();

  TerminalConsole textConsole(stdout);
  Display display(textConsole);
  TerminalKeyboard keyboard;
  display.setWindowOpener(&openLiveWindow, &keyboard);
  SystemShell shell;
  SystemMemoryProbe probe;
  SystemTimeSource time;
  SystemMachine machine;
  StatusLine statusLine(stderr, terminal::stderrIsTerminal());
  // A signal that ends the program at once does so inside the signal
  // handler; the status line must not be left on the terminal then.
  setEmergencyCleanup(&StatusLine::emergencyClear);

  // Its folder lock is held until the process ends, after every way out has
  // removed the work files.
  SystemDisk disk;
  Platform platform{display, keyboard, shell, probe, time, &statusLine, TORVANE_VERSION,
                    &disk,   &machine};

  int status = 1;
  try {
    status = options.replot ? replotTorvane(options, replot, platform)
                            : runTorvane(options, platform);
  } catch (const FatalError& e) {
    display.closeWindow();
    if (display.inGraphics()) display.textMode();
    std::fflush(stdout);
    std::printf("\n%s\n", errorLine(e).c_str());
    alsoOnStandardError(errorLine(e) + "\n");
    removeCleanupFiles();
    status = 1;
  } catch (const ProgramEnd& end) {
    display.closeWindow();
    std::fflush(stdout);
    alsoOnStandardError(end.message);
    removeCleanupFiles();
    status = end.status;
  }
  display.closeWindow();  // open through the final wait; before the keyboard it hands keys to goes
  std::fflush(stdout);
  terminal::restore();
  // A signal ended the sweep or was held since: with the window closed and
  // the terminal given back, the program ends by it, so that a shell loop
  // that ran it stops too.
  if (const int signal = endingSignalNumber(); signal != 0 && status == 128 + signal) {
    StatusLine::emergencyClear();
    endBySignal(signal);
  }
  return status;
}
