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
#include "core/file_names.h"
#include "core/text_reader.h"

namespace torvane {

// Normal files matching a name or mask, as bare names sorted by byte value.
// Only the last part of the path may hold wildcards; "*" matches any run of
// characters, dots included, "?" exactly one; both ignore case. A mask ending
// in ".*" also takes names without a dot ("*.*" is every name). A missing or
// unreadable directory matches nothing.
std::vector<std::string> findNormalFiles(std::string_view nameOrMask);

// The names of all entries of the directory ("" is the current one), of any
// kind (files, directories, links, dangling or not, FIFOs ...), "." and ".."
// left out, sorted by byte value. None when the directory cannot be read.
std::vector<std::string> directoryNames(std::string_view directory);

// True when both paths lead to one existing file (links followed).
bool sameFile(std::string_view a, std::string_view b);

// True when a normal file of that name exists (case rules applied).
bool normalFileExists(std::string_view name);

// The path by which an existing entry of that name opens: the name itself
// when it exists, else the case-insensitive match in its directory, else the
// name as written (for creating a new file).
std::string resolvePath(std::string_view name);

// The file's bytes for a TextReader (core/text_reader.h), read as they are
// asked for. The file must exist and be a regular file (anything else is
// refused, never waited on).
std::unique_ptr<ByteSource> openForReading(std::string_view path, Site where = Site::current());

// A TextReader of the file (openForReading), its messages naming `path`.
std::unique_ptr<TextReader> openTextFile(std::string_view path, Site where = Site::current());

// The length of a regular file (or a link to one), opened read-only and
// never waited on; what refuses openForReading refuses it.
int64_t fileLength(std::string_view path, Site where = Site::current());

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
// Returns each source's length as it was joined.
std::vector<int64_t> joinFiles(std::string_view target, const std::vector<std::string>& sources,
                               Site where = Site::current());

// Writes the work file `target` anew (createWorkFile) with the first `bytes`
// bytes of `source`, its length exactly `bytes`: past the end of the source
// it is extended, reading as zeros, without writing them. Costs in proportion
// to the data of those `bytes`, not to the source's length, and holes stay
// holes.
void copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                Site where = Site::current());

}  // namespace torvane
