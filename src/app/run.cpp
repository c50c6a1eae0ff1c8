#include "app/run.h"

#include <cstdio>
#include <string_view>

#include "bench/failures.h"
#include "bench/sweep.h"
#include "chart/frame.h"
#include "config/settings.h"
#include "config/strip.h"
#include "export/bmp.h"
#include "core/error.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace torvane {

namespace {

const char* const kStrippedConfig = "$$TEMP$$.$$$";
const char* const kDefaultConfig = "TORVANE.CFG";

// Removed at the end, in this order; each only when it is there, since
// deleting a missing file is an error.
const char* const kWorkFiles[] = {"$$TEMP$$.$$$", "TORVANE.OUT", "TORVANE.TST", "TORVANE.INP",
                                  "TORVANE.LST"};

}  // namespace

std::string configurationName(const std::string& commandTail) {
  size_t start = commandTail.find_first_not_of(' ');
  if (start == std::string::npos) return kDefaultConfig;
  return commandTail.substr(start);
}

void removeWorkFiles(std::string_view keep) {
  for (const char* name : kWorkFiles) {
    if (name == keep) continue;
    if (normalFileExists(name)) deleteFiles(name);
  }
}

int runTorvane(const std::string& commandTail, Platform& platform) {
  Display& display = platform.display;
  display.console().clear();

  CycleClock clock(platform.time);
  clock.calibrate(display.console());

  const std::string configName = configurationName(commandTail);
  Console& text = display.console();
  text.print("Config: " + configName);
  text.lineEnd();
  if (!normalFileExists(configName)) {
    text.print("Cannot open config file " + configName + ". Sorry.");
    text.lineEnd();
    text.print(
        "Name a configuration file (torvane FILE); examples are in the examples folder, "
        "and torvane --help tells the format.");
    text.lineEnd();
    throw ProgramEnd{1};
  }

  if (hasLfOnlyLineEnds(configName))
    std::fprintf(stderr,
                 "torvane: %s has LF line ends without CR, so it is read as one single line;"
                 " lines must end in CR LF (unix2dos, or sed -i 's/$/\\r/')\n",
                 configName.c_str());
  addCleanupFile(kStrippedConfig);  // removed on every way out from here on
  const int64_t commandCount = stripConfiguration(configName);

  TextReader stripped(kStrippedConfig);
  const FileSet files = prepareTestFileSet(stripped, text);
  // From here on the work files are the run's: every way out removes those
  // that exist.
  const bool inputIsUsers = isRunsOwnInput(files, "TORVANE.INP");
  for (const char* name : kWorkFiles)
    if (!inputIsUsers || name != std::string_view("TORVANE.INP")) addCleanupFile(name);
  addCleanupFile(kTimeReportName);

  Settings settings;
  CommandTable table;
  readSettingsAndCommands(stripped, commandCount, text, settings, table);

  const ChartGeometry geometry =
      setUpChart(display, settings, table, files, clock.counterRate(), platform.probe);

  const SweepResult sweep = runBenchmark(settings, table, files, geometry, clock, platform);

  const std::string pictureName = exportScreen(display.screen());

  display.textMode();
  Console& closing = display.console();
  closing.locate(3, 1);
  // The picture is named as it is on disk: names are case-sensitive here.
  closing.print("Look at " + pictureName + ". There must be something...");
  closing.lineEnd();
  printFailures(closing, table, sweep);

  // A TORVANE.INP named as the single test file is the user's input now.
  removeWorkFiles(inputIsUsers ? "TORVANE.INP" : "");

  if (const int signal = beginFinalWait()) return 128 + signal;
  if (sweep.interrupted) return 130;
  waitForKey(platform.keyboard);
  return 0;
}

}  // namespace torvane
