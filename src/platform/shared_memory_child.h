// Starting a process that shares its starter's memory until it execs
// (CLONE_VM | CLONE_VFORK, as posix_spawn does), on a stack the starter
// keeps: unlike posix_spawn, no stack is mapped and unmapped for each
// start. The starter waits until
// the new process has exec'd or ended.
//
// The code that runs in the new process makes plain system calls only and is
// kept out of the sanitizers' reach (their bookkeeping is the starter's
// memory too): mark it TORVANE_CHILD_CODE. Header only, for the programs
// built from one source file.
#pragma once

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#define TORVANE_CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

namespace torvane {

// Runs child(arg) in the new process, on the `size` bytes at `stack`, every
// signal blocked on entry, so that no handler of the starter runs in its
// memory; returns its pid, or -1 with errno set. `cloneFlags` adds to the
// clone flags.
inline pid_t startSharedMemoryChild(int (*child)(void*), void* arg, int cloneFlags, char* stack,
                                    size_t size) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  char* top = stack + (size & ~size_t{15});
  top -= reinterpret_cast<uintptr_t>(top) % 16;
  const pid_t pid = clone(child, top, CLONE_VM | CLONE_VFORK | SIGCHLD | cloneFlags, arg);
  const int cloneError = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = cloneError;
  return pid;
}

// The same on a stack of 16 KiB that lives as long as the program, for
// children that need little of it. Called by one thread at a time: the
// stack is this one buffer.
inline pid_t startSharedMemoryChild(int (*child)(void*), void* arg, int cloneFlags = 0) {
  alignas(16) static char stack[16384];
  return startSharedMemoryChild(child, arg, cloneFlags, stack, sizeof stack);
}

}  // namespace torvane
