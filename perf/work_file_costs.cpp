// Two costs of a run that must not depend on anything but the run itself:
//  1. the directory around it: a 200-run sweep of `true` (the real program,
//     calibration included) in a directory that holds 20,000 other files,
//     against the same sweep in an otherwise empty one; the work files are
//     looked up under their exact names, so the goal is a ratio of at most
//     1.05;
//  2. a block past the end of the input: cutting TORVANE.TST 8 MiB longer
//     than a 64 KiB input against cutting it to the input's own length; the
//     rest is a length, not written zeros, so the goal is at most 1.05.
// Rounds alternate, so that a change in the machine's load hits both alike.
//
// usage: work_file_costs TORVANE [ROUNDS [OTHER_FILES]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "perf_support.h"
#include "platform/files.h"

extern char** environ;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The program in `directory`, with no terminal: standard input from
// /dev/null, so that it never waits for a key, and its output discarded.
double secondsOfRun(const std::string& torvane, const std::string& directory) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (chdir(directory.c_str()) != 0) std::abort();
  char config[] = "t.cfg";
  char* argv[] = {const_cast<char*>(torvane.c_str()), config, nullptr};
  pid_t pid = 0;
  const double start = now();
  if (posix_spawn(&pid, torvane.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (chdir("..") != 0) std::abort();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "torvane ended with status %d in %s\n", status, directory.c_str());
    std::exit(1);
  }
  // The pictures are not what is measured; each run finds graph1.bmp free.
  std::remove((directory + "/graph1.bmp").c_str());
  return seconds;
}

void prepareSweep(const std::string& directory, int otherFiles) {
  mkdir(directory.c_str(), 0755);
  torvane::testing::writeFile(directory + "/in.bin", perf::textLike(200 * 1024));
  // 200 block sizes of 1 KB to 200 KB, one `true` each.
  torvane::testing::writeFile(directory + "/t.cfg",
                   "in.bin\r\n64\r\n1\r\n1\r\n200\r\n1\r\n100\r\n0\r\ntrue\r\n");
  for (int i = 0; i < otherFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/other%05d.txt", i);
    const int fd = open((directory + name).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) std::abort();
    close(fd);
  }
}

double secondsOfCuts(int64_t bytes, int cuts) {
  const double start = now();
  for (int i = 0; i < cuts; ++i) torvane::copyPrefix("in.bin", "TORVANE.TST", bytes);
  return (now() - start) / cuts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TORVANE [ROUNDS [OTHER_FILES]]\n", argv[0]);
    return 2;
  }
  const std::string torvane = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int otherFiles = argc > 3 ? std::atoi(argv[3]) : 20000;
  torvane::testing::ScopedTempDir scratch;

  prepareSweep("empty", 0);
  prepareSweep("full", otherFiles);
  std::vector<double> empty, full;
  for (int round = 0; round < rounds; ++round) {
    empty.push_back(secondsOfRun(torvane, "empty"));
    full.push_back(secondsOfRun(torvane, "full"));
  }
  const double e = perf::median(empty), f = perf::median(full);
  std::printf("200-run sweep of true (calibration included), median of %d:\n", rounds);
  std::printf("  directory with %d other files %8.3f s\n", otherFiles, f);
  std::printf("  otherwise empty directory        %8.3f s\n", e);
  // The difference spread over the runs, the program's own directory reads
  // (the look-alikes, a free picture name) included.
  std::printf("  ratio: %.3f (goal: at most 1.05: %s), %+.3f ms a run\n", f / e,
              f / e <= 1.05 ? "met" : "NOT met", (f - e) / 200 * 1000);

  const int64_t input = 64 * 1024, past = input + (8 << 20);
  torvane::testing::writeFile("in.bin", perf::textLike(static_cast<size_t>(input)));
  std::vector<double> exact, beyond;
  for (int round = 0; round < 9; ++round) {
    exact.push_back(secondsOfCuts(input, 200));
    beyond.push_back(secondsOfCuts(past, 200));
  }
  const double x = perf::median(exact), b = perf::median(beyond);
  std::printf("cutting TORVANE.TST from a 64 KiB input, median of 9 rounds of 200 cuts:\n");
  std::printf("  to 64 KiB + 8 MiB (past the end) %8.1f us a cut\n", b * 1e6);
  std::printf("  to 64 KiB (the input's length)   %8.1f us a cut\n", x * 1e6);
  std::printf("  ratio: %.3f (goal: at most 1.05: %s)\n", b / x, b / x <= 1.05 ? "met" : "NOT met");
  return 0;
}
