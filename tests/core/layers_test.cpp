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
    {"core", 0},   {"raster", 1}, {"platform", 2}, {"timing", 3}, {"probe", 3},
    {"config", 3}, {"testinput", 3}, {"chart", 4}, {"export", 4}, {"bench", 5},
    {"app", 6},
};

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
