#include "platform/work_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/work_files.h"
#include "platform/file_failure.h"
#include "platform/files.h"

namespace torvane {
namespace {

[[noreturn]] void failOnEntry(const std::string& name, mode_t mode, Site where) {
  fail(kAccessRefused,
       "cannot open " + name + ": " + nonRegularKind(mode) +
           "; Torvane keeps a work file under that name, so remove or rename it",
       where);
}

// Creates the file exclusively after removing a file or link at the name.
// On failure -1, with errno set and `blocking` the mode of an entry that is
// neither.
int createExclusively(const std::string& name, mode_t& blocking) {
  blocking = 0;
  // Something may appear between the removal and the creation (a step's
  // process left running in the background): look again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        blocking = st.st_mode;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return -1;
      }
      if (unlink(name.c_str()) != 0 && errno != ENOENT) return -1;
    } else if (errno != ENOENT) {
      return -1;
    }
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The entry at a step's file, links followed. False when there is none or
// only a dangling (or looping) link.
bool statFollowing(const std::string& name, struct stat& st, Site where) {
  if (stat(name.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ELOOP) return false;
  failOnFile(errno, name, "cannot open " + name, where);
}

bool leadsToCurrentDirectory(const std::string& directory) {
  return directory.empty() || sameFile(directory, ".");
}

}  // namespace

int openNewWorkFile(std::string_view name) {
  mode_t blocking = 0;
  return createExclusively(std::string(name), blocking);
}

int createWorkFile(std::string_view name, Site where) {
  const std::string path(name);
  mode_t blocking = 0;
  const int fd = createExclusively(path, blocking);
  if (fd >= 0) return fd;
  if (blocking != 0) failOnEntry(path, blocking, where);
  failOnFile(errno, path, "cannot write " + path, where);
}

int64_t workFileLength(std::string_view name, Site where) {
  const std::string path(name);
  struct stat st {};
  if (!statFollowing(path, st, where)) {
    const int fd = createWorkFile(name, where);
    if (::close(fd) != 0) failOnFile(errno, path, "cannot write " + path, where);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) failOnEntry(path, st.st_mode, where);
  return static_cast<int64_t>(st.st_size);
}

void refuseSpecialWorkFile(std::string_view name, Site where) {
  const std::string path(name);
  struct stat st {};
  if (statFollowing(path, st, where) && !S_ISREG(st.st_mode)) failOnEntry(path, st.st_mode, where);
}

std::optional<std::string> readWorkFile(std::string_view name, int64_t maxBytes, Site where) {
  const std::string path(name);
  struct stat st {};
  if (!statFollowing(path, st, where) || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failOnFile(errno, path, "cannot open " + path + " for reading", where);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // What was looked at may have been replaced since: only a regular file is
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes(static_cast<size_t>(std::max<int64_t>(maxBytes, 0)), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failOnFile(errno, path, "cannot read " + path, where);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void removeWorkFile(std::string_view name, Site where) {
  const std::string path(name);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    failOnFile(errno, path, "cannot delete " + path, where);
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    failOnFile(errno, path, "cannot delete " + path, where);
}

std::optional<std::string_view> workFileNamedBy(std::string_view path) {
  const std::string text(path);
  const std::string directory = directoryPart(text);
  const std::string_view last = std::string_view(text).substr(directory.size());
  if (leadsToCurrentDirectory(directory)) {
    for (std::string_view name : kWorkFileNames)
      if (last == name) return name;
  }
  // A work file is one only as a regular file under its own name, not as a
  // link there.
  for (std::string_view name : kWorkFileNames) {
    struct stat st {};
    if (lstat(std::string(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        sameFile(name, text))
      return name;
  }
  return std::nullopt;
}

}  // namespace torvane
