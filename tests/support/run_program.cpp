/*
 * Launches child processes and collects their output. runProgram makes two pipes and gives their
 * writing ends to startChild, which prepares arguments and environment, forks, and in the child
 * sets up group, streams, descriptors and directory, in that order, before exec. The parent then
 * reads both pipes together until they end or the deadline passes, and reaps the child last.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace torvane::testing {

double monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
  auto named = [](const std::string& entry, const std::string& name) {
    // The "=" is part of the comparison, so that removing PATH leaves an entry such as PATH_INFO
    // alone.
    return entry.compare(0, name.size() + 1, name + "=") == 0;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const std::string& name : unset) drop = drop || named(entry, name);
    // An inherited entry gives way to the new one; otherwise the child would get two entries of
    // the same name.
    for (const std::string& value : set) drop = drop || named(entry, value.substr(0, value.find('=')));
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

std::string programPath(const std::string& name) {
#ifdef TORVANE_BINARY_DIR
  return std::string(TORVANE_BINARY_DIR) + "/" + name;
#else
  return name;
#endif
}

namespace {

// Closes the descriptors from..to, in the child after fork.
void closeRange(unsigned from, unsigned to, unsigned most) {
  if (from > to) return;
  // Where the kernel refuses the call, descriptors are closed one by one, and `most` bounds that
  // loop because `to` may be the largest unsigned value.
  if (syscall(SYS_close_range, from, to, 0) == 0) return;
  for (unsigned fd = from; fd <= to && fd < most; ++fd) close(static_cast<int>(fd));
}

}  // namespace

pid_t startChild(const std::string& program, const std::vector<std::string>& args,
                 const ChildSetup& setup) {
  // Everything the child needs is made here: between fork and exec it makes
  // system calls only.
  std::vector<std::string> env = childEnvironment(setup.environment, setup.unset);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must stay unchanged until exec.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<int> keep = setup.keep;
  // The closing loop in the child walks the gaps between kept descriptors upwards, so it needs
  // them in order.
  std::sort(keep.begin(), keep.end());
  const long openMax = sysconf(_SC_OPEN_MAX);
  const unsigned most = openMax > 0 && openMax < 65536 ? static_cast<unsigned>(openMax) : 65536;
  const ChildStream* streams[3] = {&setup.in, &setup.out, &setup.err};

  // What is buffered here would otherwise be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  // Returns in the parent, and also when fork failed with -1; everything below runs in the child.
  if (pid != 0) return pid;

  switch (setup.group) {
    case ChildSetup::Group::Ours:
      break;
    case ChildSetup::Group::Own:
      // The new group's number is the child's own process id, which lets runProgram end the whole
      // group through -pid.
      setpgid(0, 0);
      break;
    case ChildSetup::Group::Session:
      setsid();
      if (setup.controllingTerminal >= 0) ioctl(setup.controllingTerminal, TIOCSCTTY, 0);
      break;
  }
  // Each stream is first copied above 2, so that one given as 0, 1 or 2 is
  // not overwritten before it is put in place.
  int sources[3];
  for (int i = 0; i < 3; ++i) {
    int fd = streams[i]->fd;
    if (fd < 0 && !streams[i]->path.empty()) {
      fd = open(streams[i]->path.c_str(), i == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
      // run and flush a second time.
      if (fd < 0) _exit(126);
    }
    // -1 marks a stream that stays as inherited. The copies made here are closed with the other
    // unkept descriptors below.
    sources[i] = fd < 0 ? -1 : fcntl(fd, F_DUPFD, 3);
    if (fd >= 0 && sources[i] < 0) _exit(126);
  }
  for (int i = 0; i < 3; ++i)
    if (sources[i] >= 0 && dup2(sources[i], i) < 0) _exit(126);
  // Only the three streams and the kept descriptors reach the program: a
  // background child of a step that kept a copy of a pipe would hold the
  // test's reading open until it ended.
  unsigned from = 3;
  for (int fd : keep) {
    // Skips negative numbers, the standard streams and repeats: once 7 is done `from` is 8, so a
    // second 7 falls below it.
    if (fd < 0 || static_cast<unsigned>(fd) < from) continue;
    // With 5 and 6 kept, this closes 3 to 4, then gets the empty range 6 to 5, and the call after
    // the loop closes from 7 up.
    closeRange(from, static_cast<unsigned>(fd) - 1, most);
    from = static_cast<unsigned>(fd) + 1;
  }
  closeRange(from, ~0U, most);
  // Stream paths were opened before this, so relative ones start from the caller's directory,
  // while a relative program path starts from the new one.
  if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(126);
  if (setup.searchPath)
    execvpe(program.c_str(), argv.data(), envp.data());
  else
    execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

int exitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

  ChildSetup setup;
  setup.in.path = options.stdinPath;
  setup.out.fd = outPipe[1];
  setup.err.fd = errPipe[1];
  setup.directory = options.directory;
  setup.environment = options.environment;
  setup.unset = options.unset;
  const pid_t pid = startChild(program, args, setup);
  if (pid < 0) throw std::runtime_error("fork failed");
  // While the parent held a writing end, its own reading could never come to the end of the pipe.
  close(outPipe[1]);
  close(errPipe[1]);

  ProgramRun run;
  double deadline = monotonicSeconds() + options.timeoutSeconds;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  // Ends when no process holds a writing end any more, which can be later than the child's own
  // exit if something it started still has one.
  while (open > 0) {
    // Worked out anew on each pass, so the limit covers the whole run and not each wait for
    // output.
    int wait = static_cast<int>((deadline - monotonicSeconds()) * 1000);
    if (wait <= 0) {
      run.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    // An interrupted poll is tried again with the time that is left.
    if (poll(fds, 2, wait) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as well, because a pipe whose writers are gone may report it without
      // POLLIN; the read then returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the other pipe can be read on in its own slot.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitStatus = exitStatusOf(status);
  return run;
}

}  // namespace torvane::testing
