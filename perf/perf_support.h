// What the benchmarks share: the floor (a bare posix_spawn + wait4 of
// /bin/sh -c), medians, a scratch directory, and running outside tools
// (hyperfine, /usr/bin/time) to compare with.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace perf {

// Runs argv to its end with standard output (and error) sent to `out`
// ("" keeps ours); returns the wait status, and the resource use in `usage`.
inline int spawnAndWait(const std::vector<std::string>& args, const std::string& out = "",
                        struct rusage* usage = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage ignored;
  wait4(pid, &status, 0, usage ? usage : &ignored);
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

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory of our own, the current one while the benchmark runs; removed
// at the end.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TORVANE_PERF_DIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/torvane-perf-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    if (chdir(path_.c_str()) != 0) std::abort();
  }
  ~Scratch() {
    if (chdir("/") == 0) spawnAndWait({"rm", "-rf", path_});
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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
  const std::string text = slurp(json);
  const size_t at = text.find("\"median\":");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + 9, nullptr);
}

}  // namespace perf
