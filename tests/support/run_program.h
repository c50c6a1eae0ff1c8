// Runs a program of the build as a user would: in a directory, with
// arguments, standard input from a file (default /dev/null), and its output
// captured.
#pragma once

#include <string>
#include <vector>

namespace torvane::testing {

struct ProgramRun {
  int exitStatus = -1;  // exit code, or 128 + signal
  std::string out;      // standard output
  std::string err;      // standard error
  bool timedOut = false;
};

struct ProgramOptions {
  std::string directory = ".";
  std::string stdinPath = "/dev/null";
  double timeoutSeconds = 120;
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::vector<std::string> unset;        // names removed from the environment
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// Seconds on CLOCK_MONOTONIC.
double monotonicSeconds();

// This process's environment without the `unset` names and without the names
// that `set` (NAME=VALUE entries) gives, followed by the `set` entries.
std::vector<std::string> childEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset);

// Path of a program in the build directory, e.g. programPath("torvane").
std::string programPath(const std::string& name);

}  // namespace torvane::testing
