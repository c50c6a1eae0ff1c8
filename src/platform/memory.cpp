#include "platform/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/error.h"

namespace torvane {

namespace {

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A byte count written as decimal digits; "max" and anything else that is
// not a number is no limit.
std::optional<int64_t> byteCount(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const char* start = text->c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(start, &end, 10);
  if (end == start || errno != 0 || value < 0) return std::nullopt;
  return static_cast<int64_t>(value);
}

int64_t memAvailableBytes() {
  std::ifstream in("/proc/meminfo");
  if (!in) failErrno(errno, "cannot read the available memory from /proc/meminfo");
  std::string key;
  int64_t kib = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024;
  }
  fail(kDeviceIoError, "cannot read the available memory: /proc/meminfo has no MemAvailable line");
}

// What the cgroups of this process still allow: the least, over the process's
// cgroup and the ones above it, of the limit less the current use. The
// version 2 hierarchy, or the version 1 memory controller.
std::optional<int64_t> cgroupRoomBytes() {
  auto table = readSmallFile("/proc/self/cgroup");
  if (!table) return std::nullopt;
  std::optional<int64_t> room;
  auto lower = [&room](std::optional<int64_t> limit, std::optional<int64_t> used) {
    // A version 1 group without a limit shows a number near 2^63.
    if (!limit || !used || *limit >= (int64_t{1} << 62)) return;
    int64_t left = std::max<int64_t>(0, *limit - *used);
    room = room ? std::min(*room, left) : left;
  };
  std::istringstream lines(*table);
  std::string line;
  while (std::getline(lines, line)) {
    std::string root, limitName, usedName, path;
    if (line.rfind("0::", 0) == 0) {
      root = "/sys/fs/cgroup";
      limitName = "/memory.max";
      usedName = "/memory.current";
      path = line.substr(3);
    } else {
      size_t colon = line.find(':');
      size_t second = line.find(':', colon + 1);
      if (colon == std::string::npos || second == std::string::npos) continue;
      std::string controllers = "," + line.substr(colon + 1, second - colon - 1) + ",";
      if (controllers.find(",memory,") == std::string::npos) continue;
      root = "/sys/fs/cgroup/memory";
      limitName = "/memory.limit_in_bytes";
      usedName = "/memory.usage_in_bytes";
      path = line.substr(second + 1);
    }
    // From the process's own group up to the top of the hierarchy as this
    // process sees it.
    for (;;) {
      std::string dir = root + (path == "/" ? "" : path);
      lower(byteCount(readSmallFile(dir + limitName)), byteCount(readSmallFile(dir + usedName)));
      if (path.empty() || path == "/") break;
      size_t slash = path.rfind('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return room;
}

}  // namespace

int64_t availableMemoryBytes() {
  int64_t bytes = memAvailableBytes();
  if (auto room = cgroupRoomBytes()) bytes = std::min(bytes, *room);
  return bytes;
}

void SystemMemoryProbe::run() { available_ = availableMemoryBytes() / 4; }

}  // namespace torvane
