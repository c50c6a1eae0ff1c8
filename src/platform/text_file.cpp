// Text files: the source of bytes that a TextReader reads, and the CR LF
// writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/work_files.h"

namespace torvane {
namespace {

// Writes go in pieces of this size, so a file of any length never has to
// be held whole.
constexpr size_t kChunkBytes = 64 * 1024;

// A regular file read by position; the descriptor is closed with it.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  size_t readAt(int64_t at, char* into, size_t n, Site where) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failOnFile(errno, path_, "cannot read " + path_, where);
      return static_cast<size_t>(got);
    }
  }

 private:
  int fd_;
  std::string path_;
};

// The opened regular file, or a failure naming `path` as written.
int openRegular(std::string_view path, Site where) {
  const std::string opened = resolvePath(path);
  const std::string what = "cannot open " + std::string(path) + " for reading";
  const int fd = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) failOnFile(errno, opened, what, where);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    failOnFile(e, opened, what, where);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) failOnFile(EISDIR, opened, what, where);
    fail(kAccessRefused, what + ": " + nonRegularKind(st.st_mode), where);
  }
  return fd;
}

}  // namespace

std::unique_ptr<ByteSource> openForReading(std::string_view path, Site where) {
  return std::make_unique<FileSource>(openRegular(path, where), std::string(path));
}

std::unique_ptr<TextReader> openTextFile(std::string_view path, Site where) {
  return std::make_unique<TextReader>(openForReading(path, where), std::string(path), where);
}

int64_t fileLength(std::string_view path, Site where) {
  const int fd = openRegular(path, where);
  struct stat st {};
  const int status = fstat(fd, &st);
  const int e = errno;
  ::close(fd);
  if (status != 0) failOnFile(e, path, "cannot take the length of " + std::string(path), where);
  return static_cast<int64_t>(st.st_size);
}

TextWriter::TextWriter(std::string_view path, Site where) : path_(path) {
  const std::string opened = resolvePath(path);
  fd_ = ::open(opened.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) failOnFile(errno, opened, "cannot open " + path_ + " for writing", where);
}

TextWriter TextWriter::forWorkFile(std::string_view name, Site where) {
  return TextWriter(createWorkFile(name, where), name);
}

// Best effort only: a destructor cannot report, and the callers that care
// close() first.
TextWriter::~TextWriter() {
  if (fd_ < 0) return;
  (void)writeFully(fd_, pending_.data(), pending_.size());
  ::close(fd_);
}

void TextWriter::write(std::string_view text, Site where) {
  pending_ += text;
  if (pending_.size() >= kChunkBytes) flush(where);
}

void TextWriter::lineEnd(Site where) { write("\r\n", where); }

void TextWriter::flush(Site where) {
  const int e = writeFully(fd_, pending_.data(), pending_.size());
  pending_.clear();
  if (e != 0) failOnFile(e, path_, "cannot write " + path_, where);
}

void TextWriter::close(Site where) {
  if (fd_ < 0) return;
  try {
    flush(where);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) failOnFile(errno, path_, "cannot write " + path_, where);
}

}  // namespace torvane
