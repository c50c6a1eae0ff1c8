// A disk in memory: named entries (regular files, directories, FIFOs,
// symbolic links) with their bytes, by the rules of platform/disk.h, and any
// call made to fail with a chosen errno.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace torvane::testing {

enum class DiskCall {
  findNormalFiles,
  normalFileExists,
  resolvePath,
  entryAt,
  sameFile,
  currentDirectoryNames,
  openForReading,
  fileLength,
  workFileNamedBy,
  claimWorkFile,
  writeWorkFile,
  readWorkFile,
  workFileLength,
  refuseSpecialWorkFile,
  compareWorkFile,
  removeWorkFile,
  copyPrefix,
  joinFiles,
  followLink,
  createBeside,
  writeNewFile,  // a NewFile's write (on its temporary name, or any)
  closeNewFile,  // a NewFile's close
  placeFile,     // also a NewFile's placeAs (on the name it takes)
};

class FakeDisk : public Disk {
 public:
  enum class Kind { regular, directory, fifo, link };
  struct Node {
    Kind kind = Kind::regular;
    std::string bytes;   // a regular file's content
    std::string target;  // a link's, as written, from the link's directory
    bool readable = true;
    unsigned mode = 0644;  // the permission bits
  };

  // Paths are relative to the current directory, which is the root; "." and
  // ".." parts are resolved, and the directories on the way are made.
  void write(std::string_view path, std::string_view bytes);
  void makeDirectory(std::string_view path);
  void makeFifo(std::string_view path);
  void makeLink(std::string_view path, std::string_view target);
  bool exists(std::string_view path) const;  // any entry, a link not followed
  // A regular file's bytes (links followed); a test failure when there is none.
  std::string read(std::string_view path) const;

  // Every later call of `call` (on `path` only, when one is given) fails with
  // `errnoValue`: thrown as FatalError, or returned where the call returns an errno.
  void failOn(DiskCall call, int errnoValue, std::string_view path = {});

  std::map<std::string, Node> nodes;
  std::vector<std::string> claimed;  // claimWorkFile, in order
  // The temporary files of NewFiles not yet placed, removed or kept: what every way out of the
  // program would remove.
  std::vector<std::string> pendingTemporaries;
  // What lockFolder() answers; `locks` counts the calls.
  FolderHold folderHold{FolderHold::State::held, "/fake/folder", ""};
  int locks = 0;
  // "claim NAME", "write NAME", "remove NAME", "join NAME", "copy NAME", "create NAME",
  // "place NAME": what changed, in order.
  std::vector<std::string> journal;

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
  FolderHold lockFolder() override;

 private:
  friend class FakeNewFile;
  struct Failure {
    DiskCall call;
    int errnoValue;
    std::string path;
  };
  int failureFor(DiskCall call, std::string_view path) const;  // 0: none
  void throwIfFailing(DiskCall call, std::string_view path, Site where) const;
  const Node* lookUp(const std::string& key) const;  // no link followed
  // The key a path leads to with links followed; "" when it leads nowhere.
  std::string follow(std::string_view path) const;
  const Node* followed(std::string_view path) const;
  std::string resolveDirectory(std::string_view directory, bool& found) const;
  std::vector<std::string> entriesOf(const std::string& directoryKey) const;  // sorted bare names
  bool isNormal(const std::string& directoryKey, const std::string& name) const;
  std::vector<std::string> matchNormalFiles(std::string_view nameOrMask, bool wildcards) const;
  const Node& openRegular(std::string_view path, Site where);
  void writeWork(std::string_view name, std::string bytes, Site where);

  std::vector<Failure> failures_;
  int temporaries_ = 0;
};

}  // namespace torvane::testing
