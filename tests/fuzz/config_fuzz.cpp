// Fuzzes the configuration path: stripping a configuration file, then reading
// its first line, the settings and the command table from the stripped copy.
// The only errors such input may end in are 9 (too short to size the table),
// 62 (the head runs past the end) and, for an input with a NUL byte, 5 (a
// NUL in the test specification or a command line); anything else, a crash
// or a broken table is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "config/strip.h"
#include "core/error.h"
#include "platform/files.h"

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

std::string scratch;

void removeScratch() {
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(scratch, ec);
}

// The work files go to a directory of the fuzzer's own, removed at exit.
bool enterScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "config-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
  scratch = pattern;
  std::atexit(removeScratch);
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = enterScratchDirectory();
  (void)ready;

  std::FILE* f = std::fopen("fuzz.cfg", "wb");
  check(f != nullptr);
  check(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);

  int64_t commandCount = 0;
  try {
    commandCount = stripConfiguration("fuzz.cfg");
    check(commandCount >= -8);
    TextReader stripped(kStrippedName);
    stripped.readLine();
    NullConsole console;
    Settings settings;
    CommandTable table;
    readSettingsAndCommands(stripped, commandCount, "fuzz.cfg", console, settings, table);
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
