// Writing all of a buffer to a descriptor. Header-only and plain system
// calls, so that torvane-spawn, which is built from its one source file,
// writes the same way.
#pragma once

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace torvane {

// Writes all n bytes to fd: at byte `at` of the file when at >= 0 (pwrite),
// else at its position. A write cut short, or interrupted by a signal, goes
// on. Returns 0, or the errno of the failure (ENOSPC for a write that took
// nothing).
inline int writeFully(int fd, const void* data, size_t n, int64_t at = -1) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = at >= 0 ? ::pwrite(fd, p, n, static_cast<off_t>(at)) : ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    p += put;
    n -= static_cast<size_t>(put);
    if (at >= 0) at += put;
  }
  return 0;
}

}  // namespace torvane
