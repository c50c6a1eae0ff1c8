// Reading text with the CR / LF / Ctrl-Z rules, from any source of bytes: a
// file the disk opens (platform/disk.h), or bytes in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace torvane {

// Bytes read by position. A failed read throws FatalError.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes from byte `at` into `into`; 0 at or past the end.
  virtual size_t readAt(int64_t at, char* into, size_t n, Site where) = 0;
};

// Bytes held in memory.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t readAt(int64_t at, char* into, size_t n, Site where) override;

 private:
  std::string bytes_;
};

// Sequential text reader. A line ends at CR, an LF right after it belongs to
// the line end, a lone LF is an ordinary character; a Ctrl-Z byte ends the
// text. A text (the bytes before its first Ctrl-Z) that holds no CR at all is
// a Linux text file: its lines end at LF, and every other rule is the same.
// `name` is what the messages call the text.
class TextReader {
 public:
  TextReader(std::unique_ptr<ByteSource> source, std::string name, Site where = Site::current());
  // Over bytes in memory.
  static std::unique_ptr<TextReader> ofBytes(std::string bytes, std::string name);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // No byte left, or Ctrl-Z next.
  bool atEnd(Site where = Site::current());
  // The rest of the current line; error 62 at the end of the text.
  std::string readLine(Site where = Site::current());
  // Lets the source go (a file is closed); the text reads as ended.
  void close();
  const std::string& path() const { return name_; }
  // The number of the line the next read starts in, counting from 1.
  int64_t lineNumber() const { return lineEndsTaken_ + 1; }

 private:
  int peek(Site where);  // next byte, or -1 at the end (Ctrl-Z counts as the end)
  bool fill(Site where);
  void takeLineEnd(Site where);  // at a line end: past it
  bool textHoldsCr(Site where);

  std::unique_ptr<ByteSource> source_;
  std::string name_;
  int64_t sourceAt_ = 0;  // where the next fill reads
  std::string buffer_;
  size_t chunkBytes_ = 0;  // of the last fill
  size_t at_ = 0;
  bool ended_ = false;
  char lineEnd_ = '\r';  // '\n' in a Linux text file
  int64_t lineEndsTaken_ = 0;
};

}  // namespace torvane
