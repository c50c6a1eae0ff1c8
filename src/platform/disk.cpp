#include "platform/disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/work_files.h"
#include "platform/fd_io.h"
#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "platform/signals.h"
#include "platform/work_files.h"

namespace torvane {

void Disk::removeWorkFiles(std::string_view keep, Site where) {
  std::optional<FatalError> first;
  for (std::string_view name : kWorkFileNames) {
    if (name == keep) continue;
    try {
      removeWorkFile(name, where);
    } catch (const FatalError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

std::vector<std::string> SystemDisk::findNormalFiles(std::string_view nameOrMask) {
  return torvane::findNormalFiles(nameOrMask);
}

bool SystemDisk::normalFileExists(std::string_view name) { return torvane::normalFileExists(name); }

std::string SystemDisk::resolvePath(std::string_view name) { return torvane::resolvePath(name); }

Entry SystemDisk::entryAt(std::string_view path) {
  struct stat st {};
  if (stat(std::string(path).c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {EntryKind::regular, static_cast<int64_t>(st.st_size)};
  if (S_ISDIR(st.st_mode)) return {EntryKind::directory, 0};
  if (S_ISFIFO(st.st_mode)) return {EntryKind::fifo, 0};
  return {EntryKind::other, 0};
}

bool SystemDisk::sameFile(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  return stat(std::string(a).c_str(), &sa) == 0 && stat(std::string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> SystemDisk::currentDirectoryNames() {
  return torvane::currentDirectoryNames();
}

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

std::string SystemDisk::writeHiddenFile(std::string_view directory, std::string_view prefix,
                                        std::string_view suffix, std::string_view bytes,
                                        const std::string& what,
                                        const std::function<void(const std::string&)>& created,
                                        Site where) {
  std::string name;
  const int fd = createUniqueFile(std::string(directory) + std::string(prefix), suffix, name);
  if (fd < 0) failErrno(errno, "cannot create " + what, where);
  if (created) created(name);
  int e = writeFully(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(name.c_str());
    failErrno(e, "cannot write " + what + " (as " + name + ")", where);
  }
  return name;
}

int SystemDisk::placeFile(const std::string& from, const std::string& to, Replacing replacing) {
  return torvane::placeFile(from, to, replacing);
}

void SystemDisk::removeFile(std::string_view path) { ::unlink(std::string(path).c_str()); }

}  // namespace torvane
