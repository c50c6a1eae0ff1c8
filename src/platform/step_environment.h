// The environment the steps run with: the program's own, with the directory
// of the running torvane added at the end of PATH, so that torvane-tick
// built or installed beside it is found without setting PATH, and no program
// of the user's is shadowed.
#pragma once

#include <string>
#include <vector>

namespace torvane {

// The steps' PATH: `path` (nullptr when unset) with `directory` added at its
// end. An unset or empty PATH is the system's `defaultPath` first, so that no
// empty entry (which would mean the current directory) is made. Without a
// directory, `path` as it is ("" when unset).
std::string stepSearchPath(const char* path, const std::string& directory,
                           const std::string& defaultPath);

// The directory of the running program ("" when it cannot be told).
std::string programDirectory();

// The environment as execve takes it: every entry of this process's, PATH as
// stepSearchPath() makes it from the program's directory and confstr's
// default path. Built once; the steps share it.
class StepEnvironment {
 public:
  StepEnvironment();
  StepEnvironment(const StepEnvironment&) = delete;
  StepEnvironment& operator=(const StepEnvironment&) = delete;
  char** entries() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;  // into entries_, ended by nullptr
};

}  // namespace torvane
