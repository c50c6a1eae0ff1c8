// Fuzzes the configuration path: stripping a configuration file, then reading
// its first line, the settings and the command table from the stripped copy,
// all on a disk in memory.
// The only errors such input may end in are 9 (too short to size the table),
// 62 (the head runs past the end) and, for an input with a NUL byte, 5 (a
// NUL in the test specification or a command line); anything else, a crash
// or a broken table is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  torvane::testing::FakeDisk disk;
  disk.write("fuzz.cfg", std::string_view(reinterpret_cast<const char*>(data), size));

  int64_t commandCount = 0;
  try {
    commandCount = stripConfiguration(disk, "fuzz.cfg");
    check(commandCount >= -8);
    TextReader stripped(disk.openForReading(kStrippedName), kStrippedName);
    stripped.readLine();
    NullConsole console;
    Settings settings;
    CommandTable table;
    readSettingsAndCommands(disk, stripped, commandCount, "fuzz.cfg", console, settings, table);
    check(table.commandCount == commandCount);
    check(table.entries.size() == static_cast<size_t>(commandCount) + 1);
    for (const Command& entry : table.entries) {
      for (const std::string& step : entry.steps) check(step.empty() || step.front() != ' ');
      check(entry.colour >= 0 && entry.colour <= 15);
    }
    check(console.printed <= 64 + 5 * size);  // listing grows with the input, no faster
  } catch (const FatalError& e) {
    const bool holdsNul = std::memchr(data, 0, size) != nullptr;
    check(e.number == kSubscriptOutOfRange || e.number == kInputPastEnd ||
          (e.number == kIllegalFunctionCall && holdsNul));
    check(e.number != kSubscriptOutOfRange || commandCount < 0);
  }
  return 0;
}
