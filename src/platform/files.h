// Files and directory: directory search with masks and the case rules, text
// files with the CR / LF / Ctrl-Z rules, byte-access files, deletion, and the
// program's own file work (joining files, cutting a prefix).
//
// Names are resolved in their directory: the exact name first, otherwise the
// first entry in sorted order whose name matches ignoring case. A normal file
// is a regular file (or a symbolic link to one) whose name does not start with
// "." ; directories, devices, FIFOs and sockets are never found. Every failure
// throws FatalError with the error number of its errno (error.h), except that
// a missing entry whose directory does not exist is 76 (path not found).
// Directories on the way are resolved by the same case rules. The work files
// are not resolved so: what writes them goes through work_files.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace torvane {

// True when the text holds "?" or "*".
bool isMask(std::string_view nameOrMask);

// The directory part of a path, with its trailing "/" ("" for a bare name).
std::string directoryPart(std::string_view path);

// Normal files matching a name or mask, as bare names sorted by byte value.
// Only the last part of the path may hold wildcards; "*" matches any run of
// characters, dots included, "?" exactly one; both ignore case. A mask ending
// in ".*" also takes names without a dot ("*.*" is every name). A missing or
// unreadable directory matches nothing.
std::vector<std::string> findNormalFiles(std::string_view nameOrMask);

// True when a normal file of that name exists (case rules applied).
bool normalFileExists(std::string_view name);

// The path by which an existing entry of that name opens: the name itself
// when it exists, else the case-insensitive match in its directory, else the
// name as written (for creating a new file).
std::string resolvePath(std::string_view name);

// Sequential text reader. A line ends at CR, an LF right after it belongs to
// the line end, a lone LF is an ordinary character; a Ctrl-Z byte ends the
// text. A file whose text (the bytes before its first Ctrl-Z) holds no CR at
// all is a Linux text file: its lines end at LF, and every other rule is the
// same. The file must exist and be a regular file (anything else is refused,
// never waited on).
class TextReader {
 public:
  explicit TextReader(std::string_view path, Site where = Site::current());
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // No byte left, or Ctrl-Z next.
  bool atEnd(Site where = Site::current());
  // The rest of the current line; error 62 at the end of the text.
  std::string readLine(Site where = Site::current());
  // A number field: spaces skipped; the text runs to the first space, comma
  // or CR, tabs and LFs met on the way left out; then spaces, tabs and LFs
  // are skipped and a comma, or a CR with the LF right after it, is taken.
  // In a Linux text file the LF is the line end in the CR's place.
  // Error 62 when the text has ended before the field.
  std::string readField(Site where = Site::current());
  void close();
  const std::string& path() const { return path_; }
  // The number of the line the next read starts in, counting from 1.
  int64_t lineNumber() const { return lineEndsTaken_ + 1; }

 private:
  int peek(Site where);  // next byte, or -1 at the end (Ctrl-Z counts as the end)
  bool fill(Site where);
  void takeLineEnd(Site where);  // at a line end: past it

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  size_t at_ = 0;
  bool ended_ = false;
  char lineEnd_ = '\r';  // '\n' in a Linux text file
  int64_t lineEndsTaken_ = 0;
};

// Text writer: created or emptied; line ends are CR LF.
class TextWriter {
 public:
  explicit TextWriter(std::string_view path, Site where = Site::current());
  // Writes the work file `name` anew (createWorkFile in work_files.h).
  static TextWriter forWorkFile(std::string_view name, Site where = Site::current());
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write(std::string_view text, Site where = Site::current());
  void lineEnd(Site where = Site::current());
  void close(Site where = Site::current());

 private:
  TextWriter(int fd, std::string_view path) : path_(path), fd_(fd) {}
  void flush(Site where);
  std::string path_;
  int fd_ = -1;
  std::string pending_;
};

// Byte-access file: opened for reading and writing and created empty when
// missing; a refused open falls back to writing only, then reading only.
class ByteFile {
 public:
  explicit ByteFile(std::string_view path, Site where = Site::current());
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  int64_t length(Site where = Site::current());
  void close();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Joins the sources end to end, in their order, into the work file `target`,
// written anew (createWorkFile). Each source is taken at the length it has
// when its turn comes. Holes stay holes: a sparse source costs its data, not
// its length.
void joinFiles(std::string_view target, const std::vector<std::string>& sources,
               Site where = Site::current());

// Writes the work file `target` anew (createWorkFile) with the first `bytes`
// bytes of `source`, its length exactly `bytes`: past the end of the source
// it is extended, reading as zeros, without writing them. Costs in proportion
// to the data of those `bytes`, not to the source's length, and holes stay
// holes.
void copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                Site where = Site::current());

}  // namespace torvane
