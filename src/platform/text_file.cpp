// Sequential text files: the reader with the CR / LF / Ctrl-Z rules and the
// CR LF writer.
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

// Reads and writes go in pieces of this size, so a file of any length, or a
// single line of many megabytes, never has to be held whole.
constexpr size_t kChunkBytes = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// Whether the text, the bytes before the first Ctrl-Z, holds a CR. Read with
// pread, so the reader's position stays at the start.
bool textHoldsCr(int fd, const std::string& path, Site where) {
  std::string piece(kChunkBytes, '\0');
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, piece.data(), piece.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failOnFile(errno, path, "cannot read " + path, where);
    if (got == 0) return false;
    const size_t stop = std::string_view(piece.data(), static_cast<size_t>(got))
                            .find_first_of(std::string_view("\r\x1A", 2));
    if (stop != std::string_view::npos) return piece[stop] == '\r';
    at += got;
  }
}

}  // namespace

TextReader::TextReader(std::string_view path, Site where) : path_(path) {
  const std::string opened = resolvePath(path);
  fd_ = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) failOnFile(errno, opened, "cannot open " + path_ + " for reading", where);
  struct stat st {};
  if (fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    const std::string what = "cannot open " + path_ + " for reading";
    if (S_ISDIR(st.st_mode)) failOnFile(EISDIR, opened, what, where);
    fail(kAccessRefused, what + ": " + nonRegularKind(st.st_mode), where);
  }
  try {
    if (!textHoldsCr(fd_, path_, where)) lineEnd_ = '\n';
  } catch (...) {
    close();
    throw;
  }
}

TextReader::~TextReader() { close(); }

bool TextReader::fill(Site where) {
  buffer_.resize(kChunkBytes);
  at_ = 0;
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int e = errno;
    buffer_.clear();
    failOnFile(e, path_, "cannot read " + path_, where);
  }
  buffer_.resize(static_cast<size_t>(got));
  return got > 0;
}

int TextReader::peek(Site where) {
  if (ended_) return -1;
  if (at_ >= buffer_.size() && !fill(where)) {
    ended_ = true;
    return -1;
  }
  if (buffer_[at_] == kCtrlZ) {
    ended_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

bool TextReader::atEnd(Site where) { return peek(where) < 0; }

void TextReader::takeLineEnd(Site where) {
  ++at_;
  ++lineEndsTaken_;
  if (lineEnd_ == '\r' && peek(where) == '\n') ++at_;
}

std::string TextReader::readLine(Site where) {
  if (peek(where) < 0) fail(kInputPastEnd, "input past end of " + path_, where);
  const char stops[] = {lineEnd_, kCtrlZ};
  std::string line;
  while (true) {
    if (at_ >= buffer_.size() && !fill(where)) {
      ended_ = true;
      break;
    }
    const size_t stop = buffer_.find_first_of(std::string_view(stops, 2), at_);
    if (stop == std::string::npos) {
      line.append(buffer_, at_);
      at_ = buffer_.size();
      continue;
    }
    line.append(buffer_, at_, stop - at_);
    at_ = stop;
    if (buffer_[at_] == kCtrlZ) {
      ended_ = true;
      break;
    }
    takeLineEnd(where);
    break;
  }
  return line;
}

// A CR after the field is taken even without an LF after it: were it left,
// every later field would be an empty one in front of it.
std::string TextReader::readField(Site where) {
  // In a Linux text file an LF is the line end, never a character to skip.
  const bool skipsLf = lineEnd_ == '\r';
  int c;
  while ((c = peek(where)) == ' ') ++at_;
  if (c < 0) fail(kInputPastEnd, "input past end of " + path_, where);
  std::string text;
  while ((c = peek(where)) >= 0 && c != ' ' && c != ',' && c != lineEnd_) {
    if (c != '\t' && c != '\n') text += static_cast<char>(c);
    ++at_;
  }
  while ((c = peek(where)) == ' ' || c == '\t' || (c == '\n' && skipsLf)) ++at_;
  if (c == ',') {
    ++at_;
  } else if (c == lineEnd_) {
    takeLineEnd(where);
  }
  return text;
}

void TextReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  at_ = 0;
  ended_ = true;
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
