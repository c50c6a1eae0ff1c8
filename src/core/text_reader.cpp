#include "core/text_reader.h"

#include <algorithm>

namespace torvane {
namespace {

// Reads go in pieces of at most this size, so a file of any length, or a
// single line of many megabytes, never has to be held whole. They start
// small and double: most texts read are a few lines, and a piece is
// zeroed before it is read into.
constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kFirstChunkBytes = 1024;
constexpr char kCtrlZ = 0x1A;

}  // namespace

size_t StringSource::readAt(int64_t at, char* into, size_t n, Site) {
  if (at < 0 || static_cast<uint64_t>(at) >= bytes_.size()) return 0;
  const size_t got = std::min(n, bytes_.size() - static_cast<size_t>(at));
  bytes_.copy(into, got, static_cast<size_t>(at));
  return got;
}

TextReader::TextReader(std::unique_ptr<ByteSource> source, std::string name, Site where)
    : source_(std::move(source)), name_(std::move(name)) {
  if (!textHoldsCr(where)) lineEnd_ = '\n';
}

std::unique_ptr<TextReader> TextReader::ofBytes(std::string bytes, std::string name) {
  return std::make_unique<TextReader>(std::make_unique<StringSource>(std::move(bytes)),
                                      std::move(name));
}

// Whether the text, the bytes before the first Ctrl-Z, holds a CR.
bool TextReader::textHoldsCr(Site where) {
  std::string piece;
  for (int64_t at = 0;;) {
    piece.resize(std::min(kChunkBytes, std::max(kFirstChunkBytes, 2 * piece.size())));
    const size_t got = source_->readAt(at, piece.data(), piece.size(), where);
    if (got == 0) return false;
    const size_t stop =
        std::string_view(piece.data(), got).find_first_of(std::string_view("\r\x1A", 2));
    if (stop != std::string_view::npos) return piece[stop] == '\r';
    at += static_cast<int64_t>(got);
  }
}

bool TextReader::fill(Site where) {
  at_ = 0;
  if (!source_) {
    buffer_.clear();
    return false;
  }
  chunkBytes_ = std::min(kChunkBytes, std::max(kFirstChunkBytes, 2 * chunkBytes_));
  buffer_.resize(chunkBytes_);
  size_t got = 0;
  try {
    got = source_->readAt(sourceAt_, buffer_.data(), buffer_.size(), where);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  buffer_.resize(got);
  sourceAt_ += static_cast<int64_t>(got);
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
  if (peek(where) < 0) fail(kInputPastEnd, "input past end of " + name_, where);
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

void TextReader::close() {
  source_.reset();
  buffer_.clear();
  at_ = 0;
  ended_ = true;
}

}  // namespace torvane
