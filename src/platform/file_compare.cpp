#include "platform/file_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_failure.h"
#include "platform/work_files.h"

namespace torvane {
namespace {

// Large enough that the system calls cost little beside the copying; small
// enough that both blocks stay in the processor's cache while they are
// compared (with 1 MiB blocks the check took a third longer: make bench).
constexpr int64_t kBlockBytes = 128 << 10;

struct OpenFile {
  int fd = -1;
  int64_t length = 0;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading; false when what is there is not one (it
// was replaced after it was looked at). Never waits on a FIFO.
bool openRegular(const std::string& path, OpenFile& file, Site where) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) {
    if (errno == ENOENT) return false;
    failOnFile(errno, path, "cannot open " + path + " for reading", where);
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) failOnFile(errno, path, "cannot read " + path, where);
  if (!S_ISREG(st.st_mode)) return false;
  file.length = static_cast<int64_t>(st.st_size);
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

// Up to n bytes at `at`, fewer only at the end of the file.
int64_t readBlock(const OpenFile& file, const std::string& path, char* into, int64_t n,
                  int64_t at, Site where) {
  int64_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(file.fd, into + got, static_cast<size_t>(n - got),
                              static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failOnFile(errno, path, "cannot read " + path, where);
    if (r == 0) break;
    got += r;
  }
  return got;
}

}  // namespace

std::optional<WorkFileComparison> compareWorkFile(std::string_view name, std::string_view expected,
                                                  Site where) {
  refuseSpecialWorkFile(name, where);
  const std::string left(name), right(expected);
  OpenFile a, b;
  if (!openRegular(left, a, where)) return std::nullopt;
  // What a step may have left in the place of the test file.
  refuseSpecialWorkFile(expected, where);
  if (!openRegular(right, b, where)) failOnFile(ENOENT, right, "cannot open " + right, where);

  const int64_t size = std::clamp<int64_t>(std::max(a.length, b.length), 1, kBlockBytes);
  const std::unique_ptr<char[]> blockA(new char[static_cast<size_t>(size)]);
  const std::unique_ptr<char[]> blockB(new char[static_cast<size_t>(size)]);
  // A file that ended in a block has the length read; one that did not has
  // at least that.
  const auto lengthOf = [size](const OpenFile& file, int64_t at, int64_t got) {
    return got < size ? at + got : std::max(file.length, at + got);
  };
  for (int64_t at = 0;; at += size) {
    const int64_t gotA = readBlock(a, left, blockA.get(), size, at, where);
    const int64_t gotB = readBlock(b, right, blockB.get(), size, at, where);
    const int64_t common = std::min(gotA, gotB);
    int64_t offset = common;
    if (common > 0 && std::memcmp(blockA.get(), blockB.get(), static_cast<size_t>(common)) != 0)
      offset = std::mismatch(blockA.get(), blockA.get() + common, blockB.get()).first - blockA.get();
    if (offset < common || gotA != gotB)
      return WorkFileComparison{
          RoundTripDifference{at + offset, lengthOf(a, at, gotA), lengthOf(b, at, gotB)}};
    if (gotA < size) return WorkFileComparison{};
  }
}

}  // namespace torvane
