#include "export/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/fd_io.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace torvane {

namespace {

// Tried in turn while a name is taken (left by a program that was killed
// while saving, or made by someone else).
constexpr int kTemporaryNames = 100;
constexpr size_t kLongestBase = 200;

// The file an export named `name` writes: `name`, or when it is a symbolic
// link the file the link leads to, which is replaced while the link stays.
std::string writtenFile(const std::string& name, const std::string& what, Site where) {
  struct stat link{};
  if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (!resolved) failErrno(errno, "cannot follow the link " + name + " to " + what, where);
  std::string path = resolved;
  std::free(resolved);
  return path;
}

}  // namespace

ExportFile::ExportFile(const std::string& name, std::string what, Site where)
    : name_(name), what_(std::move(what)) {
  const std::string path = writtenFile(name_, what_, where);
  const std::string directory = directoryPart(path);
  // Cut so that the additions stay within the longest name a directory takes.
  const std::string base = path.substr(directory.size(), kLongestBase);
  for (int n = 0; n < kTemporaryNames && fd_ < 0; ++n) {
    // Hidden, so that no mask of a configuration finds it.
    temporary_ = directory + "." + base + "." + std::to_string(::getpid()) + "-" +
                 std::to_string(n) + ".tmp";
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST)
      failErrno(errno, "cannot create " + what_ + " (as " + temporary_ + ")", where);
  }
  if (fd_ < 0) failErrno(EEXIST, "cannot create " + what_ + " (as " + temporary_ + ")", where);
  // A program ended at once by a signal removes it too.
  addCleanupFile(temporary_);
}

ExportFile::~ExportFile() { abandon(); }

void ExportFile::abandon() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  removeTemporary();
}

void ExportFile::removeTemporary() {
  ::unlink(temporary_.c_str());
  dropCleanupFile(temporary_);
}

void ExportFile::failAndRemove(int errnoValue, const std::string& doing, Site where) {
  abandon();
  failErrno(errnoValue, doing, where);
}

void ExportFile::write(std::string_view text, Site where) {
  if (fd_ < 0) return;
  if (const int e = writeFully(fd_, text.data(), text.size()))
    failAndRemove(e, "cannot write " + what_, where);
}

void ExportFile::finish(Site where) {
  if (fd_ < 0) return;
  std::string path;
  try {
    path = writtenFile(name_, what_, where);
  } catch (const FatalError&) {
    abandon();
    throw;
  }
  // The permission bits of the file replaced, which may be private.
  struct stat replaced{};
  if (::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
      ::fchmod(fd_, replaced.st_mode & 07777) != 0)
    failAndRemove(errno, "cannot give " + what_ + " the permissions of " + path, where);
  if (::close(std::exchange(fd_, -1)) != 0) {
    const int e = errno;
    removeTemporary();
    failErrno(e, "cannot write " + what_, where);
  }
  if (::rename(temporary_.c_str(), path.c_str()) != 0) {
    const int e = errno;
    removeTemporary();
    failErrno(e, "cannot save " + what_ + " (renaming " + temporary_ + ")", where);
  }
  dropCleanupFile(temporary_);
}

void saveFile(const std::string& name, std::string_view contents, const std::string& what,
              Site where) {
  ExportFile file(name, what, where);
  file.write(contents, where);
  file.finish(where);
}

}  // namespace torvane
