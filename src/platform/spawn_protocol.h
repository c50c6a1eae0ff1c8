// What SystemShell and torvane-spawn say to each other: fixed records over
// two pipes, the spawner's ends at descriptors 3 (requests) and 4 (replies).
// Private to shell.cpp and spawn_main.cpp.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace torvane::spawnwire {

constexpr int kRequestFd = 3;
constexpr int kReplyFd = 4;
constexpr uint32_t kHello = 0x31535654;  // written once, when the spawner is ready

// Followed by `length` bytes of the command line. `flags`: stepstart's
// kSilenced and kTerminal. `interruptNote`: the signal by which the spawner,
// which joins the step's process group, tells the caller that a Ctrl-C
// reached that group and that the step did not keep it; 0: none.
struct Request {
  uint32_t flags;
  uint32_t length;
  int32_t interruptNote;
};

// Sent as soon as the step exists, a child of the caller's (which waits
// for it). pid > 0: started, or, with `error`, the shell could not be
// started (the child has ended; the caller reaps it); pid 0: the process
// could not be made (`error`); pid -1: not started here (the caller starts
// it).
struct Started {
  int32_t pid;
  int32_t error;
};

// Whole records from the pipe, through interruptions; false at its end or
// on an error. Records are written with writeFully (fd_io.h).
inline bool readAll(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace torvane::spawnwire
