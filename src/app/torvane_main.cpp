// Program entry: builds the real platform, runs the benchmark, and reports a
// fatal error in the one place where it is caught, after the display and
// the terminal have been given back.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/run.h"
#include "app/status_line.h"
#include "platform/console.h"
#include "core/error.h"
#include "platform/files.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/time.h"
#include "platform/window_sdl.h"

#ifndef TORVANE_VERSION
#define TORVANE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: torvane [CONFIG]\n"
    "\n"
    "Benchmarks command-line compressors over growing blocks of a test input and\n"
    "saves the chart of time, compressed size and memory as graphN.bmp.\n"
    "CONFIG is the configuration file (default TORVANE.CFG in the current directory):\n"
    "  line 1   test input: a file, or a mask with ? or * whose files are joined\n"
    "  line 2   gridKB          vertical grid spacing, KB\n"
    "  line 3   gridSeconds     horizontal grid spacing, seconds\n"
    "  line 4   startKB         first block size, KB\n"
    "  line 5   maxSize         last block size: FileSize or a number of KB\n"
    "  line 6   stepKB          block size step, KB\n"
    "  line 7   pxPerSecond     pixels per second on the time scale\n"
    "  line 8   memStripHeight  height of the memory strip in pixels (0: none)\n"
    "  then     command lines: steps separated by ';', %KBlkSize% is the block size\n"
    "           in KB; a step reads TORVANE.TST and leaves TORVANE.OUT; '>' lines\n"
    "           give the command line above them a legend label.\n"
    "Lines starting with '#' are comments. See man torvane(1) and the examples.\n"
    "\n"
    "torvane-tick PROGRAM [ARGS...] runs a program and reports its cycle count in\n"
    "TORVANE.TIM, so that a step can time one program alone.\n";

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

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

}  // namespace

int main(int argc, char** argv) {
  using namespace torvane;

  reopenClosedStandardStreams();

  const std::string tail = commandTail(argc, argv);
  // Answered before the calibration, unless a file of that name is the
  // configuration the user means.
  if ((tail == "--help" || tail == "--version") && !normalFileExists(tail)) {
    if (tail == "--help")
      std::fputs(kUsage, stdout);
    else
      std::printf("torvane %s\n", TORVANE_VERSION);
    return 0;
  }

  std::signal(SIGPIPE, SIG_IGN);
  installInterruptHandling();
  terminal::enterKeyMode();

  TerminalConsole textConsole(stdout, terminal::stdoutIsTerminal());
  Display display(textConsole);
  TerminalKeyboard keyboard;
  display.setWindowOpener(&openLiveWindow, &keyboard);
  SystemShell shell;
  SystemMemoryProbe probe(shell);
  SystemTimeSource time;
  StatusLine statusLine(stderr, terminal::stderrIsTerminal());
  // A signal that ends the program at once does so inside the signal
  // handler; the status line must not be left on the terminal then.
  setEmergencyCleanup(&StatusLine::emergencyClear);

  Platform platform{display, keyboard, shell, probe, time, &statusLine};

  int status = 1;
  try {
    status = runTorvane(tail, platform);
  } catch (const FatalError& e) {
    display.closeWindow();
    if (display.inGraphics()) display.textMode();
    std::fflush(stdout);
    std::printf("\n%s\n", errorLine(e).c_str());
    removeCleanupFiles();
    status = 1;
  } catch (const ProgramEnd& end) {
    display.closeWindow();
    removeCleanupFiles();
    status = end.status;
  }
  std::fflush(stdout);
  terminal::restore();
  return status;
}
