/*
 * Examines a path before anything is written to it, using only metadata calls, so no file is
 * opened, created or changed. The answers are snapshots that may be stale by the time of the
 * write.
 */
#include "platform/write_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/file_names.h"

namespace torvane {

namespace {

bool sameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path without links, or nothing when it leads nowhere.
bool realPath(const std::string& path, std::string& resolved) {
  // With a null buffer realpath allocates the result, so it must be freed here; on failure
  // `resolved` keeps its old value.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  resolved = real;
  std::free(real);
  return true;
}

}  // namespace

WriteTarget writeTargetAt(const std::string& file) {
  WriteTarget target;
  target.path = file;
  struct stat entry {};
  if (::lstat(file.c_str(), &entry) != 0) {
    // A missing entry or parent is an ordinary new file; only other errors are kept.
    if (errno != ENOENT && errno != ENOTDIR) target.lookError = errno;
    return target;
  }
  target.exists = true;
  struct stat found {};
  // lstat saw an entry, so failure here means a link that cannot be followed, loops included.
  if (::stat(file.c_str(), &found) != 0) {
    target.dangling = true;
    return target;
  }
  target.isDirectory = S_ISDIR(found.st_mode);
  target.isRegular = S_ISREG(found.st_mode);
  target.writable = ::access(file.c_str(), W_OK) == 0;
  if (S_ISLNK(entry.st_mode)) realPath(file, target.path);
  struct stat other {};
  // Matching device and inode reveal output redirected into this very file.
  target.standardOutput = ::fstat(STDOUT_FILENO, &other) == 0 && sameEntry(found, other);
  target.standardError = ::fstat(STDERR_FILENO, &other) == 0 && sameEntry(found, other);
  return target;
}

WriteFolder writeFolderAt(const std::string& directory) {
  WriteFolder folder;
  struct stat st {};
  folder.isDirectory = ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // Creating an entry needs search permission as well as write.
  folder.writable = folder.isDirectory && ::access(directory.c_str(), W_OK | X_OK) == 0;
  return folder;
}

std::string absoluteWrittenPath(const std::string& file) {
  std::string path;
  if (realPath(file, path)) return path;
  const std::string directory = directoryPart(file);
  // For a new "a.txt" in /tmp, "." resolves to "/tmp", giving "/tmp/a.txt".
  path = directory.empty() ? "." : directory;
  realPath(path, path);
  return path + "/" + file.substr(directory.size());
}

}  // namespace torvane
