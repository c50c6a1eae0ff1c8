#include "app/run.h"

#include <cstdio>
#include <string_view>

#include "app/options.h"
#include "bench/collect.h"
#include "bench/failures.h"
#include "bench/sweep.h"
#include "chart/frame.h"
#include "chart/plotter.h"
#include "config/settings.h"
#include "config/strip.h"
#include "export/bmp.h"
#include "core/error.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "core/work_files.h"
#include "platform/work_files.h"
#include "probe/probe.h"
#include "testinput/file_set.h"
#include "timing/clock.h"

namespace torvane {

namespace {

// The chart frame on the graphics screen. The memory baseline is taken once
// the display is in graphics mode (the live window open, where there is one).
FrameGeometry setUpChart(Display& display, const Settings& settings, const CommandTable& table,
                         const FileSet& files, long double counterRate, MemoryProbe& probe) {
  display.graphicsMode();
  int64_t inputSize = 0;
  {
    ByteFile input(files.testInputPath);
    inputSize = input.length();
    input.close();
  }
  const int64_t memBaseline = settings.memStripHeight > 0 ? startupMeasurement(probe) : 0;
  const FrameGeometry frame =
      frameGeometry(settings, files, table.commandCount, inputSize, memBaseline);
  drawChartFrame(display.screen(), display.graphicsConsole(), frame, settings, table, files,
                 counterRate);
  return frame;
}

// The wait for a key at the end is for a user at a terminal who can see the
// closing message: on the terminal, or with the chart in the open window. A
// Ctrl-C there ends the program with the status the sweep earned.
void finalWait(const Display& display, Keyboard& keyboard, int earnedStatus) {
  if (!terminal::stdinIsTerminal()) return;
  if (!terminal::stdoutIsTerminal() && !display.windowOpen()) return;
  setInterruptExitStatus(earnedStatus);
  waitForKey(keyboard);
}

}  // namespace

std::string configurationName(const std::string& commandTail) {
  size_t start = commandTail.find_first_not_of(' ');
  if (start == std::string::npos) return std::string(kDefaultConfigName);
  return commandTail.substr(start);
}

int runTorvane(const Options& options, Platform& platform) {
  Display& display = platform.display;
  display.console().clear();

  CycleClock clock(platform.time);
  clock.calibrate(display.console());

  const std::string configName = configurationName(options.commandTail);
  Console& text = display.console();
  text.print("Config: " + configName);
  text.lineEnd();
  refuseWorkFileAsConfiguration(configName, text);
  if (!normalFileExists(configName)) {
    text.print("Cannot open config file " + configName + ". Sorry.");
    text.lineEnd();
    text.print(
        "Name a configuration file (torvane FILE); examples are in the examples folder, "
        "and torvane --help tells the format.");
    text.lineEnd();
    throw ProgramEnd{1};
  }

  const int64_t commandCount = stripConfiguration(configName);

  TextReader stripped(kStrippedName);
  const FileSet files = prepareTestFileSet(stripped, text);

  Settings settings;
  CommandTable table;
  readSettingsAndCommands(stripped, commandCount, configName, text, settings, table);

  const ChartGeometry geometry =
      setUpChart(display, settings, table, files, clock.counterRate(), platform.probe).chart;

  Plotter plotter(display.screen(), geometry, table, clock.counterRate());
  Collector collector;
  SweepServices services{platform.keyboard, platform.shell, clock, plotter, collector,
                         platform.progress};
  const std::vector<std::string> lookAlikes = workFileLookAlikes();
  const SweepResult sweep = runBenchmark(settings, table, files, geometry, services);

  display.keepChart();
  const std::string pictureName = exportScreen(display.screen());

  display.textMode();
  Console& closing = display.console();
  closing.locate(3, 1);
  // The picture is named as it is on disk: names are case-sensitive here.
  closing.print("Look at " + pictureName + ". There must be something...");
  closing.lineEnd();
  printFailures(closing, table, sweep);
  reportNewLookAlikes(closing, lookAlikes);

  // A TORVANE.INP named as the single test file is the user's input now.
  removeWorkFiles(isRunsOwnInput(files, kCombinedName) ? kCombinedName : "");

  if (sweep.interrupted) return 130;
  const int status = 0;
  finalWait(display, platform.keyboard, status);
  return status;
}

}  // namespace torvane
