// Starting child programs from the tests and the benchmarks: one launcher,
// startChild, that every helper below and every test goes through; and
// runProgram, which runs a program of the build as a user would: in a
// directory, with arguments, standard input from a file (default /dev/null),
// and its output captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace torvane::testing {

// One of a child's standard streams: a descriptor of ours, or else a file the
// child opens (input read-only; output created or emptied). With neither the
// child keeps ours.
struct ChildStream {
  int fd = -1;
  std::string path;
};

struct ChildSetup {
  ChildStream in{-1, "/dev/null"};
  ChildStream out;
  ChildStream err;
  std::string directory;  // the child's working directory; "" keeps ours
  // Ours: our process group. Own: a group of its own, so that the child and
  // everything it starts can be ended together. Session: a session of its own.
  enum class Group { Ours, Own, Session } group = Group::Own;
  int controllingTerminal = -1;  // with Group::Session: the session's terminal
  bool searchPath = false;       // the program is looked up on PATH, as a shell does
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::vector<std::string> unset;        // names removed from the environment
  // Descriptors above 2 that the child keeps open; it gets no other one.
  std::vector<int> keep;
};

// Starts `program` with `args` (argv[1] on) and returns its process id, or -1
// when no process could be made. A stream or directory the child cannot open
// ends it with status 126, a program it cannot run with 127.
pid_t startChild(const std::string& program, const std::vector<std::string>& args,
                 const ChildSetup& setup = {});

// A wait status as a shell tells it: the exit code, or 128 + the signal.
int exitStatusOf(int waitStatus);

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
