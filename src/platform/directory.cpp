// Directory search, name resolution with the case rules, and deletion.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_failure.h"
#include "platform/files.h"
#include "core/file_names.h"
#include "core/text.h"

namespace torvane {
namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory must be "" or end in "/", as the name is simply put after it. A name starting with
// a dot is refused before the disk is asked, so hidden files are never found, even by their exact
// name. Links are followed: a link to a regular file counts.
bool isNormalFile(const std::string& directory, std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  struct stat st {};
  const std::string path = directory + std::string(name);
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory part (ending in "/", or "") as it is on disk: each part as
// written when it exists, else the first sorted entry that matches it
// ignoring case. Nothing when it leads to no directory.
std::optional<std::string> resolveDirectory(std::string_view directory) {
  std::string resolved;
  size_t at = 0;
  // An absolute path starts from "/"; otherwise the empty start stands for the current directory.
  if (!directory.empty() && directory[0] == '/') resolved = "/", at = 1;
  while (at < directory.size()) {
    const size_t slash = directory.find('/', at);
    // Relies on the closing "/": without one, find would give npos, and slash + 1 would wrap to 0
    // and start the walk again.
    const std::string part(directory.substr(at, slash - at));
    at = slash + 1;
    // Doubled slashes leave empty parts, which are dropped.
    if (part.empty()) continue;
    std::string candidate = resolved + part;
    if (!isDirectory(candidate)) {
      // directoryNames leaves out "." and "..", so no search could find them.
      if (part == "." || part == "..") return std::nullopt;
      std::optional<std::string> found;
      // With "Data/Old/" asked for and data/old on disk, the first round turns "" into "data/" and
      // the second searches there and gives "data/old/".
      for (const std::string& name : directoryNames(resolved)) {
        if (sameIgnoringCase(name, part) && isDirectory(resolved + name)) {
          found = resolved + name;
          break;
        }
      }
      if (!found) return std::nullopt;
      candidate = *found;
    }
    resolved = candidate + "/";
  }
  return resolved;
}

struct Matches {
  std::string directory;  // as on disk, "" or ending in "/"
  std::vector<std::string> names;
};

Matches matchNormalFiles(std::string_view nameOrMask, bool wildcards) {
  Matches result;
  const std::string directoryText = directoryPart(nameOrMask);
  const std::string_view last = nameOrMask.substr(directoryText.size());
  if (last.empty()) return result;
  const std::optional<std::string> directory = resolveDirectory(directoryText);
  if (!directory) return result;
  result.directory = *directory;
  // Without wildcards, a mask is taken as a plain name.
  if (wildcards && isMask(last)) {
    for (const std::string& name : directoryNames(*directory)) {
      if (matchesMask(last, name) && isNormalFile(*directory, name)) result.names.push_back(name);
    }
  } else if (isNormalFile(*directory, last)) {
    result.names.emplace_back(last);
  } else {
    // Reached only when the exact name is no normal file. The names come sorted by byte value, so
    // of CHART.DAT and Chart.dat the name chart.dat takes CHART.DAT, as "H" sorts before "h".
    for (const std::string& name : directoryNames(*directory)) {
      if (sameIgnoringCase(name, last) && isNormalFile(*directory, name)) {
        result.names.push_back(name);
        break;
      }
    }
  }
  return result;
}

}  // namespace

// Sorted by byte value: std::string compares as unsigned bytes.
std::vector<std::string> directoryNames(std::string_view directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : std::string(directory).c_str());
  // An unreadable directory gives the same empty list as an empty one.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool sameFile(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  // An inode number is unique only within its device, so both must agree. Two hard links to one
  // file are the same file; if either path leads nowhere, the answer is false.
  return stat(std::string(a).c_str(), &sa) == 0 && stat(std::string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> findNormalFiles(std::string_view nameOrMask) {
  return matchNormalFiles(nameOrMask, true).names;
}

bool normalFileExists(std::string_view name) { return !matchNormalFiles(name, false).names.empty(); }

std::string resolvePath(std::string_view name) {
  struct stat st {};
  const std::string asWritten(name);
  // lstat, not stat, so that a dangling link counts as an existing entry and keeps its name.
  if (lstat(asWritten.c_str(), &st) == 0) return asWritten;
  const std::string directoryText = directoryPart(name);
  const std::string_view last = name.substr(directoryText.size());
  const std::optional<std::string> directory = resolveDirectory(directoryText);
  if (!directory) return asWritten;
  // A new file goes into the directory as found, under its name as written.
  std::string path = *directory + std::string(last);
  if (last.empty() || lstat(path.c_str(), &st) == 0) return path;
  // Unlike matchNormalFiles, this takes entries of any kind, hidden ones and directories included.
  for (const std::string& entry : directoryNames(*directory)) {
    if (sameIgnoringCase(entry, last)) return *directory + entry;
  }
  return path;
}

// Expects the mode of something that is not a regular file, since whatever no test catches is
// called a device. The link case can only come from an lstat mode.
std::string nonRegularKind(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "Is a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "Is a socket";
  if (S_ISLNK(mode)) return "Is a symbolic link";
  return "Is a device";
}

void failOnFile(int errnoValue, std::string_view path, const std::string& what, Site where) {
  int number = errorNumberForErrno(errnoValue);
  if (errnoValue == ENOENT) {
    const std::string directory = directoryPart(path);
    // ENOENT alone does not tell a missing file from a missing directory, so the directory is
    // looked at; only the number changes, the text stays that of the errno.
    if (!directory.empty() && !isDirectory(directory)) number = kPathNotFound;
  }
  fail(number, what + ": " + std::strerror(errnoValue), where);
}

}  // namespace torvane
