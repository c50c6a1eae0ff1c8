#include "export/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fd_io.h"
#include "platform/files.h"

namespace torvane {

namespace {

// Tried in turn while a name is taken (left by a program that was killed
// while saving, or made by someone else).
constexpr int kTemporaryNames = 100;
constexpr size_t kLongestBase = 200;

[[noreturn]] void failAndRemove(int errnoValue, const std::string& temporary,
                                const std::string& what, Site where) {
  ::unlink(temporary.c_str());
  failErrno(errnoValue, "cannot write " + what, where);
}

}  // namespace

void saveFile(const std::string& name, std::string_view contents, const std::string& what,
              Site where) {
  // A symbolic link stays; the file it names is the one replaced.
  std::string path = name;
  struct stat link{};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) failErrno(errno, "cannot follow the link " + name + " to " + what, where);
    path = resolved;
    std::free(resolved);
  }
  const std::string directory = directoryPart(path);
  // Cut so that the additions stay within the longest name a directory takes.
  const std::string base = path.substr(directory.size(), kLongestBase);
  std::string temporary;
  int fd = -1;
  for (int n = 0; n < kTemporaryNames && fd < 0; ++n) {
    // Hidden, so that no mask of a configuration finds it.
    temporary = directory + "." + base + "." + std::to_string(::getpid()) + "-" +
                std::to_string(n) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      failErrno(errno, "cannot create " + what + " (as " + temporary + ")", where);
  }
  if (fd < 0) failErrno(EEXIST, "cannot create " + what + " (as " + temporary + ")", where);

  if (const int e = writeFully(fd, contents.data(), contents.size())) {
    ::close(fd);
    failAndRemove(e, temporary, what, where);
  }
  if (::close(fd) != 0) failAndRemove(errno, temporary, what, where);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporary.c_str());
    failErrno(e, "cannot save " + what + " (renaming " + temporary + ")", where);
  }
}

}  // namespace torvane
