// The run sequence: one straight pass through the stages, from the command
// tail to the closing message, the exports and the wait for a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "export/stream.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/time.h"

namespace torvane {

struct CommandTable;

class MachineSource;
class ProgressObserver;
struct Options;

// What the run takes from outside its own logic: the system's interfaces
// (display, keyboard, shell, memory probe, clock, the folder's lock), the
// terminal's status line and the program's version. The program entry
// builds the real ones; tests may build fakes.
struct Platform {
  Display& display;  // its console() is the text or the graphics console
  Keyboard& keyboard;
  Shell& shell;
  MemoryProbe& probe;
  TimeSource& time;
  ProgressObserver* progress = nullptr;  // the terminal status line, if any
  std::string_view version = "unknown";  // the program's, for the exports
  // The files and the folder's lock; none: the system's (a SystemDisk of the run's own, whose
  // lock ends with the run).
  Disk* disk = nullptr;
  MachineSource* machine = nullptr;  // what the exports record of the machine; none: nothing
};

// A sweep that ran to its end, a key or the window, with a failing step.
inline constexpr int kFailingStepStatus = 3;

// The wait for a key at the end, for a user at a terminal who can see the
// closing message (on the terminal, or with the chart in the open window),
// and only while the program has the terminal: one started with "&" would
// wait for a key it can never read. The status line and the window's title
// say what the wait is for.
void finalWait(Display& display, Keyboard& keyboard, ProgressObserver* progress);

// The closing lines of the exports: "Wrote FILE." for each one written
// (" (incomplete: error N)." when an error cut the sweep short, N not 0),
// then "Not written: ..." for each save that failed after the first error.
void printExportLines(Console& closing, const std::vector<ExportStreams::Outcome>& exported,
                      const std::vector<FatalError>& errors, int incompleteBy);

// The --summary table, after an empty line.
void printSummary(Console& closing, const ExportStreams& exports, const CommandTable& table,
                  int64_t runs);

// Runs the benchmark once and returns the exit status. Fatal errors and
// early ends are thrown (FatalError, ProgramEnd) to the caller, which reports
// them after giving back the display and the terminal.
int runTorvane(const Options& options, Platform& platform);

// The look-alikes of TORVANE.OUT, .TIM and .DEC (lookAlikeOf) in the current
// directory, sorted: one reading of the directory.
std::vector<std::string> workFileLookAlikes(Disk& disk);

// Reads the directory again and prints lookAlikeMessage, one line each, for
// every look-alike that was not among `before`.
void reportNewLookAlikes(Disk& disk, Console& console, const std::vector<std::string>& before);

}  // namespace torvane
