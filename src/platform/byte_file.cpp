// Byte-access files, and the program's own file work: joining files into a
// work file and cutting a prefix of one into a work file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/fd_io.h"
#include "platform/file_failure.h"
#include "core/number.h"
#include "platform/files.h"
#include "platform/work_files.h"

namespace torvane {
namespace {

constexpr int64_t kCopyPieceBytes = 1 << 20;

bool isRefusal(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }

// A descriptor closed on every way out.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a file to copy from: a regular file, never waited on.
void openSource(Descriptor& d, std::string_view name, struct stat& st, Site where) {
  const std::string opened = resolvePath(name);
  const std::string what = "cannot open " + std::string(name) + " for reading";
  d.fd = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (d.fd < 0) failOnFile(errno, opened, what, where);
  if (fstat(d.fd, &st) != 0) failOnFile(errno, opened, what, where);
  if (S_ISDIR(st.st_mode)) failOnFile(EISDIR, opened, what, where);
  if (!S_ISREG(st.st_mode)) fail(kAccessRefused, what + ": " + nonRegularKind(st.st_mode), where);
}

struct Names {
  const std::string& source;
  const std::string& target;
};

void writeAll(int fd, const char* data, int64_t n, int64_t at, const Names& names, Site where) {
  if (const int e = writeFully(fd, data, static_cast<size_t>(n), at))
    failOnFile(e, names.target, "cannot write " + names.target, where);
}

// Copies up to `count` bytes from `in` at `inAt` to `out` at `outAt`;
// returns how many there were. The kernel copies where it can
// (copy_file_range), otherwise the bytes pass through a small buffer.
int64_t copyBytes(int in, int64_t inAt, int out, int64_t outAt, int64_t count, const Names& names,
                  Site where) {
  int64_t done = 0;
  bool kernelCopy = true;
  std::vector<char> buffer;
  while (done < count) {
    const int64_t piece = std::min(count - done, kCopyPieceBytes);
    if (kernelCopy) {
      loff_t from = inAt + done, to = outAt + done;
      const ssize_t got = copy_file_range(in, &from, out, &to, static_cast<size_t>(piece), 0);
      if (got > 0) {
        done += got;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
          errno != EOPNOTSUPP) {
        failOnFile(errno, names.target, "cannot copy " + names.source + " to " + names.target,
                   where);
      }
      // Not supported here, or the source reads as ended: the plain way
      // decides.
      kernelCopy = false;
    }
    buffer.resize(static_cast<size_t>(kCopyPieceBytes));
    const ssize_t got = ::pread(in, buffer.data(), static_cast<size_t>(piece), inAt + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failOnFile(errno, names.source, "cannot read " + names.source, where);
    if (got == 0) break;
    writeAll(out, buffer.data(), got, outAt + done, names, where);
    done += got;
  }
  return done;
}

// Copies the data of `in` in [0, end) to `out` at `outAt` onwards, and skips
// the holes, so that a sparse input gives a sparse copy instead of gigabytes
// of zeros written out; `out` must read as zeros there already. Returns where
// the source ended (`end`, or less when it shrank meanwhile).
int64_t copyData(int in, int out, int64_t outAt, int64_t end, const Names& names, Site where) {
  int64_t at = 0;
  while (at < end) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return end;  // only a hole is left
    if (data < 0 && (errno == EINVAL || errno == EOPNOTSUPP)) {
      data = at;  // a file system that knows no holes: all of it is data
    } else if (data < 0) {
      failOnFile(errno, names.source, "cannot read " + names.source, where);
    }
    if (data >= end) return end;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    const int64_t piece = std::min<int64_t>(hole, end) - data;
    const int64_t got = copyBytes(in, data, out, outAt + data, piece, names, where);
    if (got < piece) return data + got;
    at = data + piece;
  }
  return end;
}

void setLength(int fd, int64_t length, const std::string& name, Site where) {
  if (::ftruncate(fd, length) != 0)
    failOnFile(errno, name, "cannot set the length of " + name, where);
}

void closeOrFail(Descriptor& d, const std::string& name, Site where) {
  const int fd = d.fd;
  d.fd = -1;
  if (::close(fd) != 0) failOnFile(errno, name, "cannot write " + name, where);
}

}  // namespace

ByteFile::ByteFile(std::string_view path, Site where) : path_(path) {
  const std::string opened = resolvePath(path);
  fd_ = ::open(opened.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0 && isRefusal(errno)) {
    // A read-only file (or one being executed) is still measured: the open
    // falls back to less access. The refusal is what gets reported.
    const int refusal = errno;
    fd_ = ::open(opened.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fd_ = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) failOnFile(refusal, opened, "cannot open " + path_, where);
  } else if (fd_ < 0) {
    failOnFile(errno, opened, "cannot open " + path_, where);
  }
}

ByteFile::~ByteFile() { close(); }

int64_t ByteFile::length(Site where) {
  struct stat st {};
  if (fstat(fd_, &st) != 0) failOnFile(errno, path_, "cannot take the length of " + path_, where);
  return static_cast<int64_t>(st.st_size);
}

void ByteFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<int64_t> joinFiles(std::string_view target, const std::vector<std::string>& sources,
                               Site where) {
  const std::string targetName(target);
  Descriptor out;
  out.fd = createWorkFile(target, where);
  std::vector<int64_t> lengths;
  lengths.reserve(sources.size());
  int64_t length = 0;
  for (const std::string& sourceName : sources) {
    Descriptor in;
    struct stat from {};
    openSource(in, sourceName, from, where);
    lengths.push_back(
        copyData(in.fd, out.fd, length, from.st_size, Names{sourceName, targetName}, where));
    length += lengths.back();
    // A hole at the end of a source is written as no data: the length says
    // where the next one starts.
    setLength(out.fd, length, targetName, where);
  }
  closeOrFail(out, targetName, where);
  return lengths;
}

void copyPrefix(std::string_view source, std::string_view target, int64_t bytes, Site where) {
  const std::string targetName(target), sourceName(source);
  if (bytes < 0)
    fail(kIllegalFunctionCall,
         "cannot cut" + numberText(bytes) + " bytes of " + sourceName + ": a count cannot be negative",
         where);
  Descriptor in, out;
  struct stat from {};
  openSource(in, source, from, where);
  // Opened before the target is made anew, so a source of the target's own
  // name is still read whole.
  out.fd = createWorkFile(target, where);
  copyData(in.fd, out.fd, 0, std::min<int64_t>(bytes, from.st_size), Names{sourceName, targetName},
           where);
  // Past the source's end the length alone makes the zeros.
  setLength(out.fd, bytes, targetName, where);
  closeOrFail(out, targetName, where);
}

}  // namespace torvane
