// What the live window costs the program: the same sweep run by the same
// torvane with a display (a private Xvfb) and without one, and each run's
// own CPU time (user and system of all its threads, its children's left
// out) and wall time compared. Two sweeps where drawing is busiest: a mask
// of 100,000 files, each with its boundary line and its label, and 10,240
// block sizes of `true`, each with its point. The goal is a ratio of at
// most 1.05 for the CPU time and for the wall time.
//
// A spawn-heavy run's own CPU time moves by 10% or more from one run to the
// next with what the rest of the machine does, and one run after another
// meets a different machine. So the processors it is given are split in two
// halves, and each round runs the window's sweep on one half (the display
// server moved there too) and a headless one on the other, at the same
// time; then a headless sweep on each half at once, whose ratio, which
// should be 1, shows how finely the rounds can tell a cost at all. The
// halves swap from round to round. With `--in-turn`, or a single
// processor, the runs go one after another instead: the headless program
// twice a round, the window's run between or around them in turn.
//
// A run's own CPU time is read from /proc/PID/stat once it has ended and
// before it is reaped (waitid with WNOWAIT): the kernel has folded every
// thread's time into it by then, and its children's apart. The main
// thread's alone stays in /proc/PID/task/PID/stat, so the window's own
// thread is read directly too, without the rounds' spread.
//
// usage: window_cost [--in-turn] [TORVANE [ROUNDS]]   (torvane beside this program by default)
#include <dirent.h>
#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

using Processors = std::vector<int>;

// The processors this program may run on.
Processors ourProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  Processors list;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
  return list;
}

bool runOn(pid_t task, const Processors& processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : processors) CPU_SET(cpu, &set);
  return sched_setaffinity(task, sizeof set, &set) == 0;
}

// As taskset -c takes them: 0-6, or 0,2,5.
std::string describe(const Processors& processors) {
  std::string text;
  for (size_t i = 0; i < processors.size();) {
    size_t j = i;
    while (j + 1 < processors.size() && processors[j + 1] == processors[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(processors[i]);
    if (j > i) text += '-' + std::to_string(processors[j]);
    i = j + 1;
  }
  return text;
}

// Every thread of a running process onto `processors`.
void moveProcess(pid_t pid, const Processors& processors) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (!directory) return;
  while (const dirent* entry = readdir(directory))
    if (entry->d_name[0] != '.') runOn(static_cast<pid_t>(std::atol(entry->d_name)), processors);
  closedir(directory);
}

// One torvane on `config` in `directory`, with the display or without one,
// on `processors` (inherited from this thread at its start, so its steps
// and its step starter run there too; empty: ours).
class Sweep {
 public:
  Sweep(const std::string& torvane, const std::string& directory, const std::string& config,
        const std::string& display, const Processors& processors) {
    ChildSetup setup;
    setup.out.path = setup.err.path = "/dev/null";
    setup.group = ChildSetup::Group::Ours;
    setup.directory = directory;
    setup.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (display.empty())
      setup.unset.push_back("DISPLAY");
    else
      setup.environment = {"DISPLAY=" + display};
    directory_ = directory;
    const Processors ours = processors.empty() ? Processors{} : ourProcessors();
    if (!processors.empty()) runOn(0, processors);
    start_ = torvane::testing::monotonicSeconds();
    pid_ = torvane::testing::startChild(torvane, {config}, setup);
    if (!processors.empty()) runOn(0, ours);
    if (pid_ < 0) std::abort();
    // Whether the window library came into the run: without it there was
    // no window, and nothing was compared.
    if (!display.empty())
      watcher_ = std::thread([this] {
        const std::string maps = "/proc/" + std::to_string(pid_) + "/maps";
        while (!ended_ && !seen_) {
          if (torvane::testing::readFile(maps).find("libSDL2") != std::string::npos) seen_ = true;
          torvane::testing::sleepSeconds(0.05);
        }
      });
  }
  ~Sweep() {
    ended_ = true;
    if (watcher_.joinable()) watcher_.join();
  }
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  pid_t pid() const { return pid_; }

  // Once waitid has seen it end: its figures, read before it is reaped.
  Figures ended() {
    Figures figures;
    figures.wall = torvane::testing::monotonicSeconds() - start_;
    ended_ = true;
    if (watcher_.joinable()) watcher_.join();
    const std::string proc = "/proc/" + std::to_string(pid_);
    figures.cpu = cpuSeconds(proc + "/stat");
    figures.mainCpu = cpuSeconds(proc + "/task/" + std::to_string(pid_) + "/stat");
    figures.sawWindowLibrary = seen_;
    int status = 0;
    waitpid(pid_, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "window_cost: torvane ended with status %d\n", status);
      std::exit(1);
    }
    for (const char* picture : {"/graph1.bmp", "/graph2.bmp"}) std::remove((directory_ + picture).c_str());
    return figures;
  }

 private:
  pid_t pid_ = -1;
  std::string directory_;
  double start_ = 0;
  std::atomic<bool> ended_{false}, seen_{false};
  std::thread watcher_;
};

// Waits for every sweep to end, each read as it ends, and returns their
// figures in the order given.
std::vector<Figures> finish(const std::vector<Sweep*>& sweeps) {
  std::vector<Figures> figures(sweeps.size());
  for (size_t left = sweeps.size(); left > 0; --left) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) std::abort();
    const auto it = std::find_if(sweeps.begin(), sweeps.end(), [&](Sweep* s) { return s->pid() == info.si_pid; });
    if (it == sweeps.end()) {
      std::fprintf(stderr, "window_cost: the display server ended\n");
      std::exit(1);
    }
    figures[static_cast<size_t>(it - sweeps.begin())] = (*it)->ended();
  }
  return figures;
}

Figures runAlone(const std::string& torvane, const std::string& directory, const std::string& config,
                 const std::string& display) {
  Sweep sweep(torvane, directory, config, display, {});
  return finish({&sweep})[0];
}

// A round's figures: the window's run and the headless figures it is set
// against, and the control, two headless runs that should read the same.
struct Round {
  Figures window, headless;
  Figures again, other;  // the control: again / other
};

// The window on `first` beside a headless sweep on `second`, then a
// headless sweep on each at once: the control sets the window's half
// against the other.
Round roundAtOnce(const std::string& torvane, const std::string& config, const std::string& display,
                  pid_t server, const Processors& first, const Processors& second) {
  Round round;
  moveProcess(server, first);
  {
    Sweep window(torvane, "a", config, display, first), headless(torvane, "b", config, "", second);
    const std::vector<Figures> both = finish({&window, &headless});
    round.window = both[0], round.headless = both[1];
  }
  Sweep again(torvane, "a", config, "", first), other(torvane, "b", config, "", second);
  const std::vector<Figures> both = finish({&again, &other});
  round.again = both[0], round.other = both[1];
  return round;
}

// Headless twice and the window between or around them, one after another;
// the window is set against the mean of the two.
Round roundInTurn(const std::string& torvane, const std::string& config, const std::string& display, int r) {
  Round round;
  Figures first;
  if (r % 2 == 0) {
    first = runAlone(torvane, "a", config, "");
    round.window = runAlone(torvane, "a", config, display);
  } else {
    round.window = runAlone(torvane, "a", config, display);
    first = runAlone(torvane, "a", config, "");
  }
  round.again = runAlone(torvane, "a", config, "");
  round.other = first;
  const auto mean = [](double a, double b) { return (a + b) / 2; };
  round.headless.cpu = mean(first.cpu, round.again.cpu);
  round.headless.mainCpu = mean(first.mainCpu, round.again.mainCpu);
  round.headless.wall = mean(first.wall, round.again.wall);
  return round;
}

struct Case {
  const char* name;
  const char* config;
};

// The inputs of both sweeps in `directory`: each half has its own, so the
// two sweeps of a round share no file.
bool writeInputs(const std::string& directory) {
  mkdir(directory.c_str(), 0777);
  // 100,000 files of 32 bytes: one block size of 4 MiB takes them all in.
  mkdir((directory + "/files").c_str(), 0777);
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/files/f%06d.txt", i);
    torvane::testing::writeFile(directory + name, std::string(31, 'a' + i % 26) + "\n");
  }
  torvane::testing::writeFile(directory + "/mask.cfg",
                              "files/*.txt\r\n64\r\n1\r\n4096\r\nFileSize\r\n4096\r\n100\r\n48\r\ntrue\r\n");
  // 10,240 block sizes of 1 KB up to an input of 10 MiB, of which only the
  // first 64 KiB are data: the cuts stay small.
  torvane::testing::writeFile(directory + "/sizes.bin", perf::textLike(65536));
  if (truncate((directory + "/sizes.bin").c_str(), 10240 * 1024) != 0) return false;
  torvane::testing::writeFile(directory + "/sizes.cfg",
                              "sizes.bin\r\n1024\r\n1\r\n1\r\nFileSize\r\n1\r\n100\r\n48\r\ntrue\r\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool inTurn = false;
  if (arg < argc && std::string(argv[arg]) == "--in-turn") {
    inTurn = true;
    ++arg;
  }
  char* found = realpath(arg < argc ? argv[arg] : perf::besideUs("torvane").c_str(), nullptr);
  if (!found) {
    std::fprintf(stderr, "usage: window_cost [--in-turn] [TORVANE [ROUNDS]]: no program %s\n",
                 arg < argc ? argv[arg] : "torvane");
    return 2;
  }
  const std::string torvane = found;
  std::free(found);
  const int rounds = arg + 1 < argc ? std::max(1, std::atoi(argv[arg + 1])) : 3;
  // Two halves of the same size; an odd processor out is left to this
  // program and the display server between rounds.
  const Processors processors = ourProcessors();
  const size_t half = processors.size() / 2;
  if (half == 0) inTurn = true;
  const Processors lower(processors.begin(), processors.begin() + static_cast<long>(half));
  const Processors upper(processors.begin() + static_cast<long>(half), processors.begin() + static_cast<long>(2 * half));

  torvane::testing::ScopedTempDir scratch;
  torvane::testing::XvfbServer server;
  if (server.display().empty()) {
    std::printf("Xvfb did not start (package xvfb): nothing to compare\n");
    return 0;
  }
  if (!writeInputs("a") || (!inTurn && !writeInputs("b"))) return 1;
  if (inTurn)
    std::printf("one run after another, on processors %s\n", describe(processors).c_str());
  else
    std::printf("the window's sweep and a headless one at once, on processors %s and %s, which swap each round\n",
                describe(lower).c_str(), describe(upper).c_str());

  const Case cases[] = {{"a mask of 100,000 files", "mask.cfg"}, {"10,240 block sizes of true", "sizes.cfg"}};
  for (const Case& c : cases) {
    std::vector<double> windowCpu, headlessCpu, againCpu, windowWall, headlessWall, cpuRatios, wallRatios,
        againRatios, painterShares, mainRatios;
    bool windowEveryTime = true;
    for (int r = 0; r < rounds; ++r) {
      const Round round = inTurn ? roundInTurn(torvane, c.config, server.display(), r)
                                 : roundAtOnce(torvane, c.config, server.display(), server.pid(),
                                               r % 2 == 0 ? lower : upper, r % 2 == 0 ? upper : lower);
      const Figures& window = round.window;
      const Figures& headless = round.headless;
      windowEveryTime = windowEveryTime && window.sawWindowLibrary;
      windowCpu.push_back(window.cpu), headlessCpu.push_back(headless.cpu), againCpu.push_back(round.again.cpu);
      windowWall.push_back(window.wall), headlessWall.push_back(headless.wall);
      cpuRatios.push_back(window.cpu / headless.cpu);
      wallRatios.push_back(window.wall / headless.wall);
      againRatios.push_back(round.again.cpu / round.other.cpu);
      painterShares.push_back((window.cpu - window.mainCpu) / headless.cpu);
      mainRatios.push_back(window.mainCpu / headless.mainCpu);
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
    std::printf("  window / headless (%s): own CPU %.3f (%.3f-%.3f), wall %.3f (%.3f-%.3f)\n",
                inTurn ? "the mean of both runs" : "the sweep beside it", cpu, low(cpuRatios), high(cpuRatios), wall,
                low(wallRatios), high(wallRatios));
    std::printf("  %s: own CPU %.3f (%.3f-%.3f), what the rounds can tell apart\n",
                inTurn ? "headless again / headless" : "headless on the window's half / on the other",
                perf::median(againRatios), low(againRatios), high(againRatios));
    std::printf("  of which the window's own thread %.3f of headless, the main thread %.3f of headless's\n",
                perf::median(painterShares), perf::median(mainRatios));
    std::printf("goal, window with %s: own CPU %.3f, wall %.3f of headless (at most 1.05: %s)\n", c.name, cpu,
                wall, cpu <= 1.05 && wall <= 1.05 ? "met" : "NOT met");
  }
  return 0;
}
