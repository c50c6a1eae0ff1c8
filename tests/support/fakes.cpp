/*
 * Lets a test script what the program meets and look afterwards at what it did: the test fills
 * public fields such as queued keys or tick steps, and the calls use them up, advance them or
 * record themselves there. ScopedTempDir moves the whole process into a new directory, so relative
 * paths given to writeFile, readFile and fileExists land there while it lives.
 */
#include "support/fakes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace torvane::testing {

void CaptureConsole::locate(int64_t row, int64_t column, Site) { moves.emplace_back(row, column); }

std::vector<std::string> CaptureConsole::lines() const {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Text after the last "\n" is a line too: "a\nb" gives two lines, "a\n" gives one, and empty
  // text gives none.
  if (!line.empty()) out.push_back(line);
  return out;
}

std::optional<std::string> FakeKeyboard::poll() {
  ++polls;
  // The flag tells of the latest poll only, so it is cleared even when no key is waiting.
  closedWindow = false;
  if (keys.empty()) return std::nullopt;
  std::string key = keys.front();
  keys.pop_front();
  if (key.empty()) {
    closedWindow = true;
    key = "\x1b";
  }
  return key;
}

StepOutcome FakeShell::run(const std::string& commandLine, bool silenced, Site) {
  // Recorded before `behaviour` runs, so a behaviour that looks at `calls` finds its own call
  // last.
  calls.push_back({commandLine, silenced});
  if (behaviour) return behaviour(commandLine);
  return outcome;
}

int64_t FakeTimeSource::counter() {
  ++counterReads;
  int64_t now = ticks;
  ticks += ticksPerRead;
  return now;
}

long double FakeTimeSource::monotonicSeconds() {
  long double now = seconds;
  seconds += secondsPerRead;
  return now;
}

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, which is why it gets the string's own buffer and `pattern`
  // holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  // Tests may leave read-only directories behind; make them removable.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before the iterator steps into the directory. Links are left out because
    // chmod would follow them to a target that may lie outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string pseudoRandom(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    // Unsigned arithmetic wraps at 2^32. The top byte is taken because the low bits of such a
    // generator repeat after short periods; seed 0 gives 0x3C first.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

FatalError failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const FatalError& e) {
    return e;
  }
  // Reached when nothing was thrown; an exception of another type passes through to the caller.
  ADD_FAILURE() << "no FatalError";
  return FatalError(0, "", Site::current());
}

}  // namespace torvane::testing
