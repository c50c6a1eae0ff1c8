// The disk as the program's logic sees it: every file operation of the
// configuration, the test files, the chart, the sweep, the exports and the
// picture goes through a Disk, and so does the folder's lock. SystemDisk is
// the real one (files.h, work_files.h and new_file.h behind it); the tests
// use an in-memory fake.
//
// Failures throw FatalError with the error number of the errno (error.h),
// naming the file, unless a method says it returns something instead. Names
// of the user's files are resolved by the case rules of files.h; work files
// (core/work_files.h) are taken by their exact names in the current
// directory, and never written through a link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/round_trip.h"
#include "core/text_reader.h"
#include "platform/replacing.h"

namespace torvane {

// What stands at a path, links followed.
enum class EntryKind { none, regular, directory, fifo, other };

struct Entry {
  EntryKind kind = EntryKind::none;
  int64_t length = 0;  // of a regular file
};

// A file being written under a hidden temporary name beside the one it is to
// become (Disk::createBeside). Until it is placed, every way out of the
// program removes it, and so does its end.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // "<directory>.<name>.<8 random letters and digits>.tmp".
  virtual const std::string& temporaryName() const = 0;
  // 0, or the errno of the write that failed.
  virtual int write(std::string_view bytes) = 0;
  // Ends the writing: 0, or the errno of a failure that shows only now (a full disk, say).
  virtual int close() = 0;
  // Closes the file (a failure to close is its errno) and gives it the name `to` as placeFile
  // does: 0, EEXIST when `to` is taken by what `replacing` leaves alone, or another failure's
  // errno. A file not placed stays under its temporary name, to be placed again or removed.
  virtual int placeAs(const std::string& to, Replacing replacing) = 0;
  // Removes the temporary file; nothing more is written.
  virtual void remove() = 0;
  // The file is the user's to keep under its temporary name: no way out removes it.
  virtual void keep() = 0;
};

// What holding the folder for the run came to (Disk::lockFolder).
struct FolderHold {
  enum class State {
    held,     // the folder is this run's until the process ends
    taken,    // another run holds it
    refused,  // the file system takes no such lock: the run goes on unguarded
  };
  State state = State::held;
  std::string directory;  // the current directory's path, for the messages
  std::string reason;     // why the lock was refused, in the system's words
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
  // The work file `name` a step may leave against the file `expected`, byte for byte, each read
  // once and only up to the first difference; nothing when no regular file is at `name`; error 75
  // for a directory, FIFO, device or socket at either.
  virtual std::optional<WorkFileComparison> compareWorkFile(std::string_view name,
                                                            std::string_view expected,
                                                            Site where = Site::current()) = 0;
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

  // --- Files added beside the user's: written under a temporary name, then renamed.
  // The file a write to `path` lands in: `path` itself, or when it is a symbolic link the file the
  // link leads to now (its whole path, links followed); nothing, with the errno in `error`, when
  // the link cannot be followed.
  virtual std::optional<std::string> followLink(std::string_view path, int& error) = 0;
  // A new, empty file beside `path` (in its directory) under the temporary name of NewFile, made
  // exclusively (never an entry that is there, never through a link), mode 0666 less the umask.
  // A failure throws "cannot create <what> (as <temporary name>)".
  virtual std::unique_ptr<NewFile> createBeside(std::string_view path, const std::string& what,
                                                Site where = Site::current()) = 0;
  // Gives `from` the name `to` when it is free or `replacing` allows what is there; 0, EEXIST when
  // taken, or another failure's errno.
  virtual int placeFile(const std::string& from, const std::string& to, Replacing replacing) = 0;

  // --- The folder: one sweep per folder.
  // Takes the current directory for this run, without waiting, until the process ends.
  virtual FolderHold lockFolder() = 0;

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
  std::optional<WorkFileComparison> compareWorkFile(std::string_view name, std::string_view expected,
                                                    Site where = Site::current()) override;
  void removeWorkFile(std::string_view name, Site where = Site::current()) override;
  void copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                  Site where = Site::current()) override;
  std::vector<int64_t> joinFiles(std::string_view target, const std::vector<std::string>& sources,
                                 Site where = Site::current()) override;
  std::optional<std::string> followLink(std::string_view path, int& error) override;
  std::unique_ptr<NewFile> createBeside(std::string_view path, const std::string& what,
                                        Site where = Site::current()) override;
  int placeFile(const std::string& from, const std::string& to, Replacing replacing) override;
  // flock(LOCK_EX | LOCK_NB) on the current directory, opened read-only and close-on-exec (so that
  // no step holds it on after the program), held until the disk goes or the process ends.
  FolderHold lockFolder() override;

  SystemDisk() = default;
  ~SystemDisk() override;
  SystemDisk(const SystemDisk&) = delete;
  SystemDisk& operator=(const SystemDisk&) = delete;

 private:
  int folderFd_ = -1;
};

}  // namespace torvane
