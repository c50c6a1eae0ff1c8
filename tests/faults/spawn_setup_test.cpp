// The set-up calls of posix_spawn, made to fail: the one that fails names
// itself and stops the program with the error number of its errno (57 for
// ENOMEM). This test program's own definitions of the calls stand in for the
// C library's (an executable's symbol comes first) and pass every call on
// to it but the one told to fail.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/shell.h"

namespace {

const char* failingCall = nullptr;  // the call that answers ENOMEM, else none

template <typename Function, typename... Args>
int passOn(const char* name, Args... args) {
  if (failingCall && std::strcmp(failingCall, name) == 0) return ENOMEM;
  static_assert(sizeof(void*) == sizeof(Function));
  auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return real ? real(args...) : ENOSYS;
}

}  // namespace

extern "C" {

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) {
  return passOn<int (*)(posix_spawn_file_actions_t*)>("posix_spawn_file_actions_init", actions);
}

int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int newFd) {
  return passOn<int (*)(posix_spawn_file_actions_t*, int, int)>("posix_spawn_file_actions_adddup2",
                                                                  actions, fd, newFd);
}

int posix_spawnattr_init(posix_spawnattr_t* attr) {
  return passOn<int (*)(posix_spawnattr_t*)>("posix_spawnattr_init", attr);
}

int posix_spawnattr_setflags(posix_spawnattr_t* attr, short flags) {
  return passOn<int (*)(posix_spawnattr_t*, short)>("posix_spawnattr_setflags", attr, flags);
}

int posix_spawnattr_setsigmask(posix_spawnattr_t* attr, const sigset_t* mask) {
  return passOn<int (*)(posix_spawnattr_t*, const sigset_t*)>("posix_spawnattr_setsigmask", attr,
                                                              mask);
}

}  // extern "C"

namespace torvane {
namespace {

TEST(SpawnSetup, AFailingCallStopsTheProgramNamingItself) {
  for (const char* call : {"posix_spawn_file_actions_init", "posix_spawn_file_actions_adddup2",
                           "posix_spawnattr_init", "posix_spawnattr_setflags",
                           "posix_spawnattr_setsigmask"}) {
    SCOPED_TRACE(call);
    failingCall = call;
    SystemShell shell;
    try {
      shell.run("true", true);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.number, 57);
      EXPECT_NE(e.reason.find(call), std::string::npos) << e.reason;
      EXPECT_NE(e.reason.find(std::strerror(ENOMEM)), std::string::npos) << e.reason;
    }
    failingCall = nullptr;
  }
  // Nothing is left broken: the next shell starts its steps.
  SystemShell shell;
  EXPECT_EQ(shell.run("exit 3", true).exitStatus, 3);
  EXPECT_TRUE(shell.lastRunUsedSpawner());
}

}  // namespace
}  // namespace torvane
