// What the benchmarks share beyond the tests' support (a scratch directory,
// file helpers and the program launcher, in tests/support): the floor (a bare
// posix_spawn + wait4 of /bin/sh -c), medians, and running outside tools
// (hyperfine, /usr/bin/time) to compare with.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/run_program.h"

extern char** environ;

namespace perf {

// Runs args (the program looked up on PATH) to its end with standard output
// (and error) sent to `out` ("" keeps ours); returns the wait status, or -1
// when it could not be started.
inline int spawnAndWait(const std::vector<std::string>& args, const std::string& out = "") {
  torvane::testing::ChildSetup setup;
  setup.in = {};
  setup.group = torvane::testing::ChildSetup::Group::Ours;
  setup.searchPath = true;
  if (!out.empty()) {
    setup.out.path = out;
    setup.err.path = "/dev/null";
  }
  const pid_t pid =
      torvane::testing::startChild(args[0], std::vector<std::string>(args.begin() + 1, args.end()), setup);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The floor of one step: /bin/sh -c LINE, spawned and waited for, nothing else.
inline void bareShell(const std::string& line) {
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(line.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
}

// bareShell with what a step gets besides: a process group of its own,
// /dev/null for its input, output and errors, the terminal's signals at
// their default and none blocked.
inline void setUpShell(const std::string& line) {
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(line.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, byDefault;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigemptyset(&byDefault);
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGCONT, SIGPIPE, SIGTERM, SIGHUP})
    sigaddset(&byDefault, s);
  posix_spawnattr_setsigdefault(&attributes, &byDefault);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) != 0) std::abort();
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

template <typename T>
T median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A program in the directory of the running one.
inline std::string besideUs(const std::string& name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Text-like bytes that compress as real files do (about 3:1 with gzip -1).
inline std::string textLike(size_t length, unsigned seed = 7) {
  static const char* words[] = {"block ", "size ", "curve ", "time ", "the ", "of ", "data\n",
                                "sweep ", "chart ", "42 ", "compressor ", "memory ", "Torvane "};
  std::string text;
  text.reserve(length + 16);
  while (text.size() < length) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % 13];
    if ((seed >> 8) % 7 == 0) text += std::to_string(seed % 100000) + " ";
  }
  text.resize(length);
  return text;
}

// hyperfine's median, in seconds, of `command` (split by hyperfine's own
// rules, -N: no shell between), or a negative value without hyperfine.
inline double hyperfineMedian(const std::string& command, int runs, int warmup = 3) {
  const std::string json = "hyperfine.json";
  const int status = spawnAndWait({"hyperfine", "-N", "--style", "none", "--warmup",
                                   std::to_string(warmup), "--runs", std::to_string(runs),
                                   "--export-json", json, command},
                                  "/dev/null");
  if (status != 0) return -1;
  const std::string text = torvane::testing::readFile(json);
  const size_t at = text.find("\"median\":");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + 9, nullptr);
}

}  // namespace perf
