/*
 * Carries out the Disk operations on the real file system. Many SystemDisk methods pass straight
 * on to the free functions of the same name; the work done here is writing a work file, following
 * a link, creating a temporary file and locking the folder. A new file goes from createBeside()
 * through write() to placeAs(), and its name stays on the clean-up list until it is placed,
 * removed or kept. The folder's lock lives in one descriptor that the SystemDisk owns.
 */
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/work_files.h"
#include "platform/fd_io.h"
#include "platform/file_compare.h"
#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "platform/signals.h"
#include "platform/work_files.h"

namespace torvane {

namespace {

// The most of a file's name that its temporary name keeps, so that the
// additions stay within the longest name a directory takes.
constexpr size_t kLongestBase = 200;

// Owns the descriptor until close() and the temporary name until done_ is set. Copying is barred,
// since two owners would close and unlink twice.
class SystemNewFile : public NewFile {
 public:
  SystemNewFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    // A program ended at once by a signal removes it too.
    addCleanupFile(name_);
  }
  // Does nothing to a file that was placed or kept, as done_ is set by then.
  ~SystemNewFile() override { remove(); }
  SystemNewFile(const SystemNewFile&) = delete;
  SystemNewFile& operator=(const SystemNewFile&) = delete;

  const std::string& temporaryName() const override { return name_; }

  int write(std::string_view bytes) override {
    if (fd_ < 0) return EBADF;
    return writeFully(fd_, bytes.data(), bytes.size());
  }

  int close() override {
    if (fd_ < 0) return 0;
    // fd_ becomes -1 before the result is known, so a second close() returns 0 and cannot hit a
    // descriptor number that has since been given to another file.
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  }

  int placeAs(const std::string& to, Replacing replacing) override {
    // Closing comes first because a write failure may show only then; an incomplete file must not
    // take the final name.
    if (const int e = close()) return e;
    if (done_) return ENOENT;
    const int e = torvane::placeFile(name_, to, replacing);
    // Only success ends the clean-up duty; after a failure such as EEXIST the caller may try
    // another name.
    if (e == 0) keep();
    return e;
  }

  void remove() override {
    // The result is ignored, as the contents are thrown away.
    close();
    if (done_) return;
    ::unlink(name_.c_str());
    // Dropped from the clean-up list only after the unlink, so a signal between the two still
    // finds the name there.
    keep();
  }

  void keep() override {
    if (done_) return;
    done_ = true;
    dropCleanupFile(name_);
  }

 private:
  int fd_;
  std::string name_;
  bool done_ = false;  // placed, removed or kept: no longer a clean-up file
};

std::string currentDirectory() {
  // The error_code form reports a failure, such as a deleted current directory, without throwing.
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string(".") : path.string();
}

}  // namespace

void Disk::removeWorkFiles(std::string_view keep, Site where) {
  std::optional<FatalError> first;
  for (std::string_view name : kWorkFileNames) {
    if (name == keep) continue;
    // One failure must not leave the remaining files behind, so the first error is held back until
    // the loop ends and later ones are dropped.
    try {
      removeWorkFile(name, where);
    } catch (const FatalError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

std::vector<std::string> SystemDisk::findNormalFiles(std::string_view nameOrMask) {
  // The torvane:: prefix is needed here and in the methods like it: the bare name would find the
  // member and call itself without end.
  return torvane::findNormalFiles(nameOrMask);
}

bool SystemDisk::normalFileExists(std::string_view name) { return torvane::normalFileExists(name); }

std::string SystemDisk::resolvePath(std::string_view name) { return torvane::resolvePath(name); }

Entry SystemDisk::entryAt(std::string_view path) {
  struct stat st {};
  // An empty Entry has the kind none.
  if (stat(std::string(path).c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {EntryKind::regular, static_cast<int64_t>(st.st_size)};
  if (S_ISDIR(st.st_mode)) return {EntryKind::directory, 0};
  if (S_ISFIFO(st.st_mode)) return {EntryKind::fifo, 0};
  return {EntryKind::other, 0};
}

bool SystemDisk::sameFile(std::string_view a, std::string_view b) {
  return torvane::sameFile(a, b);
}

std::vector<std::string> SystemDisk::currentDirectoryNames() { return directoryNames(""); }

std::unique_ptr<ByteSource> SystemDisk::openForReading(std::string_view path, Site where) {
  return torvane::openForReading(path, where);
}

int64_t SystemDisk::fileLength(std::string_view path, Site where) {
  return torvane::fileLength(path, where);
}

std::optional<std::string_view> SystemDisk::workFileNamedBy(std::string_view path) {
  return torvane::workFileNamedBy(path);
}

void SystemDisk::claimWorkFile(std::string_view name) { addCleanupFile(name); }

void SystemDisk::writeWorkFile(std::string_view name, std::string_view bytes, Site where) {
  const std::string path(name);
  const int fd = createWorkFile(name, where);
  const int e = writeFully(fd, bytes.data(), bytes.size());
  // close() stands first in the condition so that the descriptor is closed even after a failed
  // write. Its own error is reported only if the write succeeded; otherwise the write's error, the
  // earlier cause, is.
  if (::close(fd) != 0 && e == 0) failOnFile(errno, path, "cannot write " + path, where);
  if (e != 0) failOnFile(e, path, "cannot write " + path, where);
}

std::optional<std::string> SystemDisk::readWorkFile(std::string_view name, int64_t maxBytes,
                                                    Site where) {
  return torvane::readWorkFile(name, maxBytes, where);
}

int64_t SystemDisk::workFileLength(std::string_view name, Site where) {
  return torvane::workFileLength(name, where);
}

void SystemDisk::refuseSpecialWorkFile(std::string_view name, Site where) {
  torvane::refuseSpecialWorkFile(name, where);
}

std::optional<WorkFileComparison> SystemDisk::compareWorkFile(std::string_view name,
                                                              std::string_view expected,
                                                              Site where) {
  return torvane::compareWorkFile(name, expected, where);
}

void SystemDisk::removeWorkFile(std::string_view name, Site where) {
  torvane::removeWorkFile(name, where);
}

void SystemDisk::copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                            Site where) {
  torvane::copyPrefix(source, target, bytes, where);
}

std::vector<int64_t> SystemDisk::joinFiles(std::string_view target,
                                           const std::vector<std::string>& sources, Site where) {
  return torvane::joinFiles(target, sources, where);
}

std::optional<std::string> SystemDisk::followLink(std::string_view path, int& error) {
  const std::string name(path);
  struct stat link {};
  // A path with nothing at it is returned as written and is no error, since a write there would
  // create the file.
  if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
  // Given a null buffer, realpath allocates the result, which must be freed here.
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (!resolved) {
    error = errno;
    return std::nullopt;
  }
  std::string target = resolved;
  std::free(resolved);
  return target;
}

std::unique_ptr<NewFile> SystemDisk::createBeside(std::string_view path, const std::string& what,
                                                  Site where) {
  const std::string directory = directoryPart(path);
  // For "out/chart.gif" the directory is "out/" and the base "chart.gif", so the name begins
  // "out/.chart.gif.". A base cut to 200 bytes grows to 214 with two dots, 8 random characters and
  // ".tmp".
  const std::string base(path.substr(directory.size(), kLongestBase));
  // Hidden, so that no mask of a configuration finds it.
  std::string name;
  const int fd = createUniqueFile(directory + "." + base + ".", ".tmp", name);
  if (fd < 0) failErrno(errno, "cannot create " + what + " (as " + name + ")", where);
  return std::make_unique<SystemNewFile>(fd, name);
}

int SystemDisk::placeFile(const std::string& from, const std::string& to, Replacing replacing) {
  return torvane::placeFile(from, to, replacing);
}

SystemDisk::~SystemDisk() {
  // Closing the descriptor also gives up the lock.
  if (folderFd_ >= 0) ::close(folderFd_);
}

FolderHold SystemDisk::lockFolder() {
  FolderHold result;
  result.directory = currentDirectory();
  // A later call uses the descriptor already open, so it never competes with a lock this object
  // holds.
  if (folderFd_ < 0) {
    do folderFd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folderFd_ < 0 && errno == EINTR);
  }
  if (folderFd_ < 0) {
    result.state = FolderHold::State::refused;
    result.reason = std::strerror(errno);
    return result;
  }
  int status;
  // Retried only when a signal interrupted the call; LOCK_NB makes a lock held elsewhere fail at
  // once.
  do status = flock(folderFd_, LOCK_EX | LOCK_NB);
  while (status != 0 && errno == EINTR);
  if (status == 0) return result;
  // EWOULDBLOCK means another holder; any other errno means that locking itself failed.
  result.state = errno == EWOULDBLOCK ? FolderHold::State::taken : FolderHold::State::refused;
  result.reason = std::strerror(errno);
  return result;
}

}  // namespace torvane
