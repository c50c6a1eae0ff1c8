// One sweep per folder: two runs in one directory would share its work
// files, each cutting over the other's TORVANE.TST and removing the other's
// TORVANE.OUT. A run holds the current directory for itself with an
// exclusive flock(2) on the directory itself: no file of its own is made,
// and the kernel drops the lock when the process ends, however it ends, so
// a killed run never keeps the next one out.
#pragma once

#include <string>

namespace torvane {

// What holding the folder came to.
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

class FolderLock {
 public:
  virtual ~FolderLock() = default;
  // Takes the current directory for this run without waiting for it.
  virtual FolderHold hold() = 0;
};

// flock(LOCK_EX | LOCK_NB) on the current directory, opened read-only and
// close-on-exec (so that no step holds it on after the program), held until
// the object goes or the process ends.
class DirectoryLock : public FolderLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock() override;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  FolderHold hold() override;

 private:
  int fd_ = -1;
};

}  // namespace torvane
