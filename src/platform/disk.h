// The disk as the program's logic sees it: every file operation of the
// configuration, the test files, the chart, the sweep and the exports goes
// through a Disk. SystemDisk is the real one (files.h, work_files.h and
// new_file.h behind it); the tests use an in-memory fake.
//
// Failures throw FatalError with the error number of the errno (error.h),
// naming the file, unless a method says it returns something instead. Names
// of the user's files are resolved by the case rules of files.h; work files
// (core/work_files.h) are taken by their exact names in the current
// directory, and never written through a link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/text_reader.h"

namespace torvane {

// What stands at a path, links followed.
enum class EntryKind { none, regular, directory, fifo, other };

struct Entry {
  EntryKind kind = EntryKind::none;
  int64_t length = 0;  // of a regular file
};

// What placeFile may put its file in the place of.
enum class Replacing {
  nothing,       // `to` must be free
  aRegularFile,  // `to` may also be a regular file (not a link to one), which is replaced
};

class Disk {
 public:
  virtual ~Disk() = default;

  // --- The user's files, by the case rules.
  // Normal files matching a name or mask, bare names sorted by byte value; none when the directory
  // is missing or unreadable.
  virtual std::vector<std::string> findNormalFiles(std::string_view nameOrMask) = 0;
  // Whether a normal file of that name exists.
  virtual bool normalFileExists(std::string_view name) = 0;
  // The path an existing entry of that name opens by; the name as written when there is none.
  virtual std::string resolvePath(std::string_view name) = 0;
  // What stands at the path, links followed; kind none for nothing, a dangling link, or a failed
  // look.
  virtual Entry entryAt(std::string_view path) = 0;
  // True when both paths lead to one existing file (links followed).
  virtual bool sameFile(std::string_view a, std::string_view b) = 0;
  // Every entry of the current directory, of any kind, "." and ".." left out, in no order; none
  // when it cannot be read.
  virtual std::vector<std::string> currentDirectoryNames() = 0;
  // A regular file's bytes, read as they are asked for; missing is 53 (76 without its directory),
  // a directory EISDIR's number, a FIFO, device or socket 75, and none is waited on.
  virtual std::unique_ptr<ByteSource> openForReading(std::string_view path,
                                                     Site where = Site::current()) = 0;
  // A regular file's length, the file opened read-only as openForReading opens it.
  virtual int64_t fileLength(std::string_view path, Site where = Site::current()) = 0;

  // --- The work files, by their exact names.
  // The work file that `path` names, by its name in the current directory or as the same file;
  // nothing otherwise.
  virtual std::optional<std::string_view> workFileNamedBy(std::string_view path) = 0;
  // From now on every way out of the program removes the work file (the clean-up of signals.h).
  virtual void claimWorkFile(std::string_view name) = 0;
  // Creates or replaces the work file with `bytes`; a directory, FIFO, device or socket there is
  // error 75 and stays.
  virtual void writeWorkFile(std::string_view name, std::string_view bytes,
                             Site where = Site::current()) = 0;
  // Up to `maxBytes` bytes of a work file a step may leave; nothing when no regular file is there.
  virtual std::optional<std::string> readWorkFile(std::string_view name, int64_t maxBytes,
                                                  Site where = Site::current()) = 0;
  // The length of a step's output; an empty one is created when there is none; error 75 for a
  // special entry.
  virtual int64_t workFileLength(std::string_view name, Site where = Site::current()) = 0;
  // Error 75 when a directory, FIFO, device or socket stands at the name; nothing there or a
  // regular file is fine.
  virtual void refuseSpecialWorkFile(std::string_view name, Site where = Site::current()) = 0;
  // Removes a regular file or link at the name; nothing there is no error, anything else is left
  // alone.
  virtual void removeWorkFile(std::string_view name, Site where = Site::current()) = 0;
  // The work file `target` anew with the first `bytes` bytes of `source`, extended with zeros past
  // its end; holes stay holes.
  virtual void copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                          Site where = Site::current()) = 0;
  // The work file `target` anew with the sources end to end; returns each source's length as
  // joined.
  virtual std::vector<int64_t> joinFiles(std::string_view target,
                                         const std::vector<std::string>& sources,
                                         Site where = Site::current()) = 0;

  // --- Files added beside the user's, never in the place of one.
  // A new hidden file "<directory><prefix><8 random letters and digits><suffix>" with `bytes`, made
  // exclusively; `created` is told its name before the bytes go in (for the clean-up); a failure
  // removes it and throws, naming `what`.
  virtual std::string writeHiddenFile(std::string_view directory, std::string_view prefix,
                                      std::string_view suffix, std::string_view bytes,
                                      const std::string& what,
                                      const std::function<void(const std::string&)>& created,
                                      Site where = Site::current()) = 0;
  // Gives `from` the name `to` when it is free or `replacing` allows what is there; 0, EEXIST when
  // taken, or another failure's errno.
  virtual int placeFile(const std::string& from, const std::string& to, Replacing replacing) = 0;
  // Removes a file of the program's own, best effort (a temporary one left by a failure).
  virtual void removeFile(std::string_view path) = 0;

  // --- The folder: lockFolder(), one sweep per folder, takes the current
  // directory for the run. It is the FolderLock of platform/folder_lock.h
  // (flock on the directory), which comes in with that change and is joined
  // here then: no second lock is kept.

  // Removes every work file that exists, in the order of kWorkFileNames, all but `keep`; a failure
  // is reported after the others are removed.
  void removeWorkFiles(std::string_view keep = {}, Site where = Site::current());
};

// The disk of the operating system.
class SystemDisk : public Disk {
 public:
  std::vector<std::string> findNormalFiles(std::string_view nameOrMask) override;
  bool normalFileExists(std::string_view name) override;
  std::string resolvePath(std::string_view name) override;
  Entry entryAt(std::string_view path) override;
  bool sameFile(std::string_view a, std::string_view b) override;
  std::vector<std::string> currentDirectoryNames() override;
  std::unique_ptr<ByteSource> openForReading(std::string_view path,
                                             Site where = Site::current()) override;
  int64_t fileLength(std::string_view path, Site where = Site::current()) override;
  std::optional<std::string_view> workFileNamedBy(std::string_view path) override;
  void claimWorkFile(std::string_view name) override;
  void writeWorkFile(std::string_view name, std::string_view bytes,
                     Site where = Site::current()) override;
  std::optional<std::string> readWorkFile(std::string_view name, int64_t maxBytes,
                                          Site where = Site::current()) override;
  int64_t workFileLength(std::string_view name, Site where = Site::current()) override;
  void refuseSpecialWorkFile(std::string_view name, Site where = Site::current()) override;
  void removeWorkFile(std::string_view name, Site where = Site::current()) override;
  void copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                  Site where = Site::current()) override;
  std::vector<int64_t> joinFiles(std::string_view target, const std::vector<std::string>& sources,
                                 Site where = Site::current()) override;
  std::string writeHiddenFile(std::string_view directory, std::string_view prefix,
                              std::string_view suffix, std::string_view bytes,
                              const std::string& what,
                              const std::function<void(const std::string&)>& created,
                              Site where = Site::current()) override;
  int placeFile(const std::string& from, const std::string& to, Replacing replacing) override;
  void removeFile(std::string_view path) override;
};

}  // namespace torvane
