/*
 * Locks the current directory with flock through a descriptor kept in the object, since closing it
 * gives the lock up, and reports failure as a state and reason instead of throwing.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace torvane {

namespace {

std::string currentDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string(".") : path.string();
}

}  // namespace

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);
}

FolderHold DirectoryLock::hold() {
  FolderHold result;
  result.directory = currentDirectory();
  // A repeated call reuses the open descriptor: flock counts a second open of the directory as a
  // rival, even within one process.
  if (fd_ < 0) {
    do fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
  }
  if (fd_ < 0) {
    result.state = FolderHold::State::refused;
    result.reason = std::strerror(errno);
    return result;
  }
  int status;
  do status = flock(fd_, LOCK_EX | LOCK_NB);
  while (status != 0 && errno == EINTR);
  if (status == 0) return result;
  // EWOULDBLOCK means a conflicting lock exists; other errors, such as ENOLCK, count as refused.
  result.state = errno == EWOULDBLOCK ? FolderHold::State::taken : FolderHold::State::refused;
  result.reason = std::strerror(errno);
  return result;
}

}  // namespace torvane
