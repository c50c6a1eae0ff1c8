/*
 * Builds the null-terminated array of strings that steps get as their environment. The constructor
 * copies environ without its PATH entries, then appends a single PATH joined from the inherited
 * value, or the system default, and the running program's directory. Pointers are taken last.
 */
#include "platform/step_environment.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace torvane {

std::string stepSearchPath(const char* path, const std::string& directory,
                           const std::string& defaultPath) {
  std::string searched = path ? path : "";
  if (directory.empty()) return searched;
  if (searched.empty()) searched = defaultPath;
  return searched.empty() ? directory : searched + ":" + directory;
}

std::string programDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  const std::string path(self, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // For /torvane the slash is at 0 and substr would give "", which stepSearchPath takes as no
  // directory.
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// The system's default search path, which finds the standard utilities.
std::string defaultSearchPath() {
  const size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  // confstr's size counts the terminating null, which must not stay inside the string.
  path.resize(size - 1);
  return path;
}

}  // namespace

StepEnvironment::StepEnvironment() {
  const char* path = nullptr;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) == 0) {
      if (!path) path = *entry + 5;  // the one getenv() finds
      continue;
    }
    entries_.emplace_back(*entry);
  }
  const std::string directory = programDirectory();
  if (path || !directory.empty())
    entries_.push_back("PATH=" + stepSearchPath(path, directory, defaultSearchPath()));
  // Only once entries_ is complete: a further push_back could move the strings, and short ones
  // hold their characters inside the object, so earlier pointers would dangle.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace torvane
