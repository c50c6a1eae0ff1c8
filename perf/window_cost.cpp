// What the live window costs the program: the same sweep run by the same
// torvane with a display (a private Xvfb) and without one, in turn, round by
// round, and each run's own CPU time (user and system of all its threads,
// its children's left out) and wall time compared. Two sweeps where drawing
// is busiest: a mask of 100,000 files, each with its boundary line and its
// label, and 10,240 block sizes of `true`, each with its point. The goal is
// a ratio of at most 1.05 for the CPU time and for the wall time.
//
// A spawn-heavy run's own CPU time moves by 10% or more from one run to the
// next, so each round runs the headless program twice, the window's run
// between or around them in turn, and sets the window against the mean of
// the two: the ratio of the two headless runs, which should be 1, shows how
// finely the rounds can tell a cost at all.
//
// A run's own CPU time is read from /proc/PID/stat once it has ended and
// before it is reaped (waitid with WNOWAIT): the kernel has folded every
// thread's time into it by then, and its children's apart. The main
// thread's alone stays in /proc/PID/task/PID/stat, so the window's own
// thread is read directly too, without the rounds' spread.
//
// usage: window_cost [TORVANE [ROUNDS]]   (torvane beside this program by default)
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "perf_support.h"
// Last: the X headers define macros with common names.
#include "app/live_program.h"

namespace {

using torvane::testing::ChildSetup;

struct Figures {
  double cpu = 0;   // the program's own user + system seconds
  double mainCpu = 0;  // its main thread's alone: the rest is the window's thread
  double wall = 0;  // seconds from its start to its end
  bool sawWindowLibrary = false;
};

// User and system time from a stat line of /proc: fields 14 and 15, after
// the parenthesised name. For an ended, unreaped process, /proc/PID/stat
// holds all its threads' time, /proc/PID/task/PID/stat its main thread's.
double cpuSeconds(const std::string& statFile) {
  std::ifstream in(statFile);
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) user = std::strtoull(field.c_str(), nullptr, 10);
    if (number == 15) {
      system = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs torvane on `config` in the current directory, with the display or
// without one.
Figures runOnce(const std::string& torvane, const std::string& config, const std::string& display) {
  ChildSetup setup;
  setup.out.path = setup.err.path = "/dev/null";
  setup.group = ChildSetup::Group::Ours;
  setup.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  if (display.empty())
    setup.unset.push_back("DISPLAY");
  else
    setup.environment = {"DISPLAY=" + display};
  Figures figures;
  const double start = torvane::testing::monotonicSeconds();
  const pid_t pid = torvane::testing::startChild(torvane, {config}, setup);
  if (pid < 0) std::abort();
  // Whether the window library came into the run: without it there was no
  // window, and nothing was compared.
  std::atomic<bool> ended{false}, seen{false};
  std::thread watcher;
  if (!display.empty())
    watcher = std::thread([&] {
      const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
      while (!ended && !seen) {
        if (torvane::testing::readFile(maps).find("libSDL2") != std::string::npos) seen = true;
        torvane::testing::sleepSeconds(0.05);
      }
    });
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  figures.wall = torvane::testing::monotonicSeconds() - start;
  ended = true;
  if (watcher.joinable()) watcher.join();
  const std::string proc = "/proc/" + std::to_string(pid);
  figures.cpu = cpuSeconds(proc + "/stat");
  figures.mainCpu = cpuSeconds(proc + "/task/" + std::to_string(pid) + "/stat");
  figures.sawWindowLibrary = seen;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "window_cost: torvane %s ended with status %d\n", config.c_str(), status);
    std::exit(1);
  }
  for (const char* picture : {"graph1.bmp", "graph2.bmp"}) std::remove(picture);
  return figures;
}

struct Case {
  const char* name;
  const char* config;
};

}  // namespace

int main(int argc, char** argv) {
  char* found = realpath(argc > 1 ? argv[1] : perf::besideUs("torvane").c_str(), nullptr);
  if (!found) {
    std::fprintf(stderr, "usage: window_cost [TORVANE [ROUNDS]]: no program %s\n", argc > 1 ? argv[1] : "torvane");
    return 2;
  }
  const std::string torvane = found;
  std::free(found);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  torvane::testing::ScopedTempDir scratch;
  torvane::testing::XvfbServer server;
  if (server.display().empty()) {
    std::printf("Xvfb did not start (package xvfb): nothing to compare\n");
    return 0;
  }

  // 100,000 files of 32 bytes: one block size of 4 MiB takes them all in.
  mkdir("files", 0777);
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "files/f%06d.txt", i);
    torvane::testing::writeFile(name, std::string(31, 'a' + i % 26) + "\n");
  }
  torvane::testing::writeFile("mask.cfg", "files/*.txt\r\n64\r\n1\r\n4096\r\nFileSize\r\n4096\r\n100\r\n48\r\ntrue\r\n");
  // 10,240 block sizes of 1 KB up to an input of 10 MiB, of which only the
  // first 64 KiB are data: the cuts stay small.
  torvane::testing::writeFile("sizes.bin", perf::textLike(65536));
  if (truncate("sizes.bin", 10240 * 1024) != 0) return 1;
  torvane::testing::writeFile("sizes.cfg", "sizes.bin\r\n1024\r\n1\r\n1\r\nFileSize\r\n1\r\n100\r\n48\r\ntrue\r\n");

  const Case cases[] = {{"a mask of 100,000 files", "mask.cfg"}, {"10,240 block sizes of true", "sizes.cfg"}};
  for (const Case& c : cases) {
    std::vector<double> windowCpu, headlessCpu, againCpu, windowWall, headlessWall, cpuRatios, wallRatios,
        againRatios, painterShares, mainRatios;
    bool windowEveryTime = true;
    for (int r = 0; r < rounds; ++r) {
      // Turn about, so that none always comes first or after the same one.
      Figures window, headless, again;
      if (r % 2 == 0) {
        headless = runOnce(torvane, c.config, "");
        window = runOnce(torvane, c.config, server.display());
        again = runOnce(torvane, c.config, "");
      } else {
        window = runOnce(torvane, c.config, server.display());
        headless = runOnce(torvane, c.config, "");
        again = runOnce(torvane, c.config, "");
      }
      windowEveryTime = windowEveryTime && window.sawWindowLibrary;
      windowCpu.push_back(window.cpu), headlessCpu.push_back(headless.cpu), againCpu.push_back(again.cpu);
      windowWall.push_back(window.wall), headlessWall.push_back(headless.wall);
      const auto mean = [](double a, double b) { return (a + b) / 2; };
      const double bothCpu = mean(headless.cpu, again.cpu);
      cpuRatios.push_back(window.cpu / bothCpu);
      wallRatios.push_back(window.wall / mean(headless.wall, again.wall));
      againRatios.push_back(again.cpu / headless.cpu);
      painterShares.push_back((window.cpu - window.mainCpu) / bothCpu);
      mainRatios.push_back(window.mainCpu / mean(headless.mainCpu, again.mainCpu));
    }
    const double cpu = perf::median(cpuRatios), wall = perf::median(wallRatios);
    const auto low = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto high = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%s, medians of %d rounds:\n", c.name, rounds);
    std::printf("  with the window (Xvfb)   %8.3f s own CPU %8.3f s wall\n", perf::median(windowCpu),
                perf::median(windowWall));
    std::printf("  headless                 %8.3f s own CPU %8.3f s wall\n", perf::median(headlessCpu),
                perf::median(headlessWall));
    std::printf("  headless again           %8.3f s own CPU\n", perf::median(againCpu));
    if (!windowEveryTime) {
      std::printf("  the window did not open in every run (no libSDL2-2.0.so.0?): no verdict\n");
      continue;
    }
    std::printf("  window / headless (the mean of both runs): own CPU %.3f (%.3f-%.3f), wall %.3f (%.3f-%.3f)\n",
                cpu, low(cpuRatios), high(cpuRatios), wall, low(wallRatios), high(wallRatios));
    std::printf("  headless again / headless: own CPU %.3f (%.3f-%.3f), what the rounds can tell apart\n",
                perf::median(againRatios), low(againRatios), high(againRatios));
    std::printf("  of which the window's own thread %.3f of headless, the main thread %.3f of headless's\n",
                perf::median(painterShares), perf::median(mainRatios));
    std::printf("goal, window with %s: own CPU %.3f, wall %.3f of headless (at most 1.05: %s)\n", c.name, cpu,
                wall, cpu <= 1.05 && wall <= 1.05 ? "met" : "NOT met");
  }
  return 0;
}
