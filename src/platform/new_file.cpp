#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace torvane {

namespace {

// Eight letters and digits; the kernel's random bytes, or, without them, the
// process, the clock and a count, which differ from one try to the next.
std::string randomPart() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t tries = 0;
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++tries * 0x9E3779B97F4A7C15u);
  }
  std::string part;
  for (int i = 0; i < 8; ++i, bits /= 36) part += kAlphabet[bits % 36];
  return part;
}

// `to` as a new name of `from`, never replacing what is there.
int renameIfFree(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());  // should that fail, the file has both names: the picture is in place
    return 0;
  }
  const int refused = errno;
  if (refused != EPERM && refused != EOPNOTSUPP && refused != ENOSYS && refused != EMLINK) return refused;
  struct stat st{};
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int createUniqueFile(std::string_view prefix, std::string_view suffix, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(prefix) + randomPart() + std::string(suffix);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

int placeFile(const std::string& from, const std::string& to, Replacing replacing) {
  if (replacing == Replacing::whatIsThere) {
    // The permission bits of the file replaced, which may be private.
    struct stat replaced{};
    if (stat(to.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        chmod(from.c_str(), replaced.st_mode & 07777) != 0)
      return errno;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (replacing == Replacing::aRegularFile) {
    struct stat st{};
    if (lstat(to.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return EEXIST;
      return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
  }
  return renameIfFree(from, to);
}

}  // namespace torvane
