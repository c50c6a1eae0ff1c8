// The source folders are layers: a folder includes only its own headers and
// those of the folders below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace torvane {
namespace {

const std::map<std::string, int> kLayer = {
    {"core", 0},   {"raster", 1}, {"platform", 2}, {"timing", 3},
    {"config", 3}, {"testinput", 3}, {"chart", 4}, {"export", 4}, {"bench", 5},
    {"app", 6},
};

// A module is a header and its source: "bench/sweep" for bench/sweep.h and
// bench/sweep.cpp. Each module's includes of other modules, and each
// folder's includes of other folders.
struct Includes {
  std::map<std::string, std::map<std::string, std::string>> modules;  // to -> where it is included
  std::map<std::string, std::map<std::string, int>> folders;  // folder -> folders it includes
};

Includes readIncludes() {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(TORVANE_SOURCE_DIR) / "src";
  const std::regex include(R"(^\s*#\s*include\s*"(([a-z_]+)/[^"]+)\.h")");
  Includes found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    const fs::path relative = fs::relative(entry.path(), src);
    const std::string module = (relative.parent_path() / relative.stem()).string();
    const std::string folder = relative.begin()->string();
    found.modules[module];
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      if (m[1] != module)
        found.modules[module][m[1]] = relative.string() + ":" + std::to_string(number);
      if (m[2] != folder) found.folders[folder][m[2]] = 1;
    }
  }
  return found;
}

// A path from `module` back to a module on `path` (the modules being
// followed), as "a -> b -> a"; "" when there is none. `done` holds the
// modules from which no cycle starts.
std::string cycleFrom(const Includes& found, const std::string& module, std::string path,
                      std::map<std::string, int>& onPath, std::map<std::string, int>& done) {
  if (onPath[module]) return path + module;
  if (done[module]) return "";
  onPath[module] = 1;
  path += module + " -> ";
  const auto to = found.modules.find(module);
  if (to != found.modules.end()) {
    for (const auto& [next, where] : to->second) {
      const std::string cycle = cycleFrom(found, next, path + "(" + where + ") ", onPath, done);
      if (!cycle.empty()) return cycle;
    }
  }
  onPath[module] = 0;
  done[module] = 1;
  return "";
}

TEST(Layers, NoModulesIncludeEachOtherInACircle) {
  const Includes found = readIncludes();
  std::map<std::string, int> onPath, done;
  for (const auto& [module, to] : found.modules) {
    const std::string cycle = cycleFrom(found, module, "", onPath, done);
    EXPECT_EQ(cycle, "") << "modules that include each other in a circle";
    if (!cycle.empty()) break;
  }
  EXPECT_GT(found.modules.size(), 20u);
}

// CMakeLists.txt declares, for each folder's library, every other folder's
// library that its headers and sources include, not only those that come
// along with another one.
TEST(Layers, EachLibraryDeclaresTheLibrariesItsFilesInclude) {
  const Includes found = readIncludes();
  std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string cmake((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex subsystem(R"(torvane_subsystem\(([a-z_]+)([^)]*)\))");
  std::map<std::string, std::string> declared;
  for (std::sregex_iterator it(cmake.begin(), cmake.end(), subsystem), end; it != end; ++it)
    declared[(*it)[1]] = std::regex_replace(std::string((*it)[2]), std::regex(R"(\s+)"), " ") + " ";
  for (const auto& [folder, includes] : found.folders) {
    ASSERT_TRUE(declared.count(folder)) << "no torvane_subsystem(" << folder << ")";
    for (const auto& [to, unused] : includes)
      EXPECT_NE(declared[folder].find(" torvane_" + to + " "), std::string::npos)
          << "torvane_" << folder << " does not declare torvane_" << to;
  }
}

TEST(Layers, NoFolderIncludesOneAboveOrBesideIt) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(TORVANE_SOURCE_DIR) / "src";
  const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string folder = fs::relative(entry.path(), src).begin()->string();
    ASSERT_TRUE(kLayer.count(folder)) << "a folder with no layer: " << folder;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = m[1];
      ASSERT_TRUE(kLayer.count(to)) << entry.path() << ":" << number << " includes " << to;
      EXPECT_TRUE(to == folder || kLayer.at(to) < kLayer.at(folder))
          << fs::relative(entry.path(), src) << ":" << number << " includes " << to << "/";
    }
  }
  EXPECT_GT(files, 20);
}

// The logic above the platform reaches the system only through its
// interfaces: the disk (platform/disk.h) and the shell (platform/shell.h);
// the console, the keyboard and the sweep's signals it takes as core/'s
// Console, Keyboard and SweepSignals.
TEST(Layers, LogicFoldersIncludeOnlyThePlatformsInterfaces) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(TORVANE_SOURCE_DIR) / "src";
  const std::set<std::string> interfaces = {"platform/disk.h", "platform/shell.h"};
  const std::regex include(R"re(^\s*#\s*include\s*"(platform/[^"]+)")re");
  int files = 0;
  for (const char* folder : {"config", "testinput", "chart", "bench", "export"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(src / folder)) {
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        EXPECT_TRUE(interfaces.count(m[1]))
            << fs::relative(entry.path(), src) << ":" << number << " includes " << m[1];
      }
    }
  }
  EXPECT_GT(files, 30);
}

}  // namespace
}  // namespace torvane
