// Fuzzes the configuration path: stripping a configuration file, then reading
// its first line, the settings and the command table from the stripped lines,
// then the checks before the sweep and the chart's layout from what was read,
// all on a disk in memory. The stripped lines must be those of the copy
// written to "$$TEMP$$.$$$", numbered in the configuration's order.
// The only errors the reading may end in are 9 (too short to size the
// table), 62 (the head runs past the end) and, for an input with a NUL byte
// or a quote mark, 5 (a NUL in the test specification or a command line, a
// quote left open); the checks and the layout may end only in 5. Anything
// else, a crash, undefined behaviour or a broken table is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/sweep.h"
#include "chart/frame.h"
#include "config/settings.h"
#include "config/strip.h"
#include "core/error.h"
#include "support/fake_disk.h"

namespace {

using namespace torvane;

class NullConsole : public Console {
 public:
  void clear() override {}
  void print(std::string_view text) override { printed += text.size(); }
  void lineEnd() override { ++printed; }
  void locate(int64_t, int64_t, Site) override {}
  void setColour(int64_t) override {}
  size_t printed = 0;
};

constexpr int64_t kInputSize = 3 << 20;
constexpr int64_t kMemBaseline = 1 << 28;  // 4-byte units: 1 GiB available

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  torvane::testing::FakeDisk disk;
  disk.write("fuzz.cfg", std::string_view(reinterpret_cast<const char*>(data), size));

  int64_t commandCount = 0;
  Settings settings;
  CommandTable table;
  try {
    StrippedConfiguration configuration = stripConfiguration(disk, "fuzz.cfg");
    commandCount = configuration.commandCount;
    check(commandCount >= -8);
    // The copy the user sees holds the lines read from memory, and their
    // numbers are the configuration's, in order.
    const std::string_view copy = disk.nodes.at(kStrippedName).bytes;
    size_t at = 0;
    int64_t previous = 0;
    for (size_t k = 0; k < configuration.lines.size(); ++k) {
      const NumberedLine& line = configuration.lines[k];
      const bool last = k + 1 == configuration.lines.size();
      check(last ? line.number == 0 && line.text == kEndLine : line.number > previous);
      previous = line.number;
      check(copy.substr(at, line.text.size()) == line.text &&
            copy.substr(at + line.text.size(), 2) == "\r\n");
      at += line.text.size() + 2;
    }
    check(at == copy.size());
    LineReader stripped(std::move(configuration.lines), kStrippedName);
    stripped.readLine();
    const std::optional<FatalError> faulty =
        readSettingsAndCommands(stripped, commandCount, "fuzz.cfg", settings, table);
    NullConsole console;
    listCommandLines(table, console);
    if (faulty) throw *faulty;
    check(table.commandCount == commandCount);
    check(table.entries.size() == static_cast<size_t>(commandCount) + 1);
    for (const Command& entry : table.entries) {
      for (const std::string& step : entry.steps) check(step.empty() || step.front() != ' ');
      check(entry.colour >= 0 && entry.colour <= 15);
    }
    check(console.printed <= 64 + 5 * size);  // listing grows with the input, no faster
  } catch (const FatalError& e) {
    const bool holdsNul = std::memchr(data, 0, size) != nullptr;
    const bool holdsQuote =
        std::memchr(data, '\'', size) != nullptr || std::memchr(data, '"', size) != nullptr;
    check(e.number == kConfigurationTooShort || e.number == kInputPastEnd ||
          (e.number == kIllegalFunctionCall && (holdsNul || holdsQuote)));
    check(e.number != kConfigurationTooShort || commandCount < 0);
    return 0;
  }

  // The checks before the sweep and the chart's layout, for a test input of
  // one file: whatever the settings, error 5 where they do not fit, and
  // nothing else.
  try {
    refuseStepsTooLongToRun(
        table,
        blockRange(settings.startKB, settings.stepKB, rangeEndFor(settings.maxSize, kInputSize)),
        "fuzz.cfg");
    FileSet files;
    files.testSpecification = "in.bin";
    files.testInputPath = "in.bin";
    files.fileCount = 1;
    files.fileNames = {"in.bin", ""};
    files.fileStarts = {0, kInputSize};
    frameGeometry(settings, files, commandCount, kInputSize,
                  settings.memStripHeight > 0 ? kMemBaseline : 0);
  } catch (const FatalError& e) {
    check(e.number == kIllegalFunctionCall);
  }
  return 0;
}
