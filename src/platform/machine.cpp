/*
 * Gathers the machine's facts one by one into a single record, setting most fields only when their
 * call succeeds, so that one failure neither stops the others nor leaves a half-read value.
 */
#include "platform/machine.h"

#include <sched.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <string>

namespace torvane {

namespace {

// The whole of a small file of the kernel's; nothing when it cannot be read.
std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  // Read through to the end, because files in /proc report a size of 0.
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::optional<std::string> firstLine(const std::string& path) {
  const std::optional<std::string> text = readText(path);
  if (!text) return std::nullopt;
  // Without a newline, find gives npos and substr takes the whole text; "\n" alone leaves an empty
  // line, hence nothing.
  std::string line = text->substr(0, text->find('\n'));
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

MachineRecord SystemMachine::read() {
  MachineRecord machine;
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) == 0) machine.startedUtc = isoUtc(now.tv_sec);

  // The spare zero byte keeps a truncated name terminated, which gethostname does not promise.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') machine.hostName = host;
  struct utsname names {};
  if (uname(&names) == 0)
    machine.kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;

  if (const std::optional<std::string> cpuinfo = readText("/proc/cpuinfo"))
    machine.processorModel = processorModelFrom(*cpuinfo);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) machine.onlineProcessors = online;

  double loads[3] = {};
  // getloadavg may return fewer samples than asked; then none are recorded.
  if (getloadavg(loads, 3) == 3) machine.loadAverages = std::array<double, 3>{loads[0], loads[1], loads[2]};

  // Governors are set per processor, so the one running this thread now is asked: on processor 3,
  // cpu3/cpufreq/scaling_governor.
  const int cpu = sched_getcpu();
  if (cpu >= 0)
    machine.frequencyGovernor =
        firstLine("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
  return machine;
}

}  // namespace torvane
