/*
 * Runs the program under awkward conditions and reports what it left behind. A run on a
 * pseudo-terminal starts the quick build in its own session, polls it until it ends or a deadline
 * passes, and returns its output, its status and whether the terminal's modes came back. Changes
 * in a directory are found by recording it before and after a run and comparing the two; both
 * records must come from one process, since they hold std::hash values. A size-limited tmpfs
 * supplies a disk that can fill up or turn read-only.
 */
#include "faults/fault_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane::testing {

namespace {

// A file that cannot be opened gives an empty string, which the polling callers take as nothing
// there yet.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty when the flags and control characters agree, which runOnTerminal takes as restored; line
// speeds are not compared.
std::string describeModeDifference(const termios& a, const termios& b) {
  std::ostringstream s;
  if (a.c_iflag != b.c_iflag) s << " iflag " << std::hex << a.c_iflag << "->" << b.c_iflag;
  if (a.c_oflag != b.c_oflag) s << " oflag " << std::hex << a.c_oflag << "->" << b.c_oflag;
  if (a.c_cflag != b.c_cflag) s << " cflag " << std::hex << a.c_cflag << "->" << b.c_cflag;
  if (a.c_lflag != b.c_lflag) s << " lflag " << std::hex << a.c_lflag << "->" << b.c_lflag;
  for (int i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) s << " cc[" << std::dec << i << "]";
  return s.str();
}

}  // namespace

std::string torvanePath() { return std::string(TORVANE_BINARY_DIR) + "/torvane"; }

std::string quickTorvanePath() { return std::string(TORVANE_BINARY_DIR) + "/torvane-quick"; }

void writeConfig(const std::string& path, const std::vector<std::string>& lines) {
  writeFile(path, crlf(lines));
}

std::vector<std::string> configLines(const Head& h, const std::vector<std::string>& commands) {
  std::vector<std::string> lines{h.testSpecification, h.gridKB,  h.gridSeconds,   h.startKB,
                                 h.maxSize,  h.stepKB, h.pxPerSecond, h.memStripHeight};
  lines.insert(lines.end(), commands.begin(), commands.end());
  return lines;
}

void TerminalControl::type(const std::string& keys) const {
  (void)!write(master, keys.data(), keys.size());
}

TerminalRun runOnTerminal(const std::string& directory, const std::string& config,
                          const TerminalRunOptions& options) {
  TerminalRun run;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    run.err = "openpty failed";
    return run;
  }
  termios before{};
  tcgetattr(slave, &before);
  // These lie beside the directory, not in it (/tmp/x gives /tmp/x.stdout), so a record of the
  // directory does not see them.
  const std::string outPath = directory + ".stdout", errPath = directory + ".stderr";
  const std::string program = quickTorvanePath();
  // What an earlier run printed must not answer this run's final wait.
  unlink(outPath.c_str());
  unlink(errPath.c_str());

  ChildSetup setup;
  setup.group = ChildSetup::Group::Session;
  if (options.terminal) {
    setup.controllingTerminal = slave;
    setup.in.fd = slave;
  }
  // With a descriptor of the caller's, the output is not sent to outPath, so it does not reach
  // run.out and the final wait is not recognised from it.
  if (options.outputOnTerminal) {
    setup.out.fd = slave;
  } else if (options.standardOutput >= 0) {
    setup.out.fd = options.standardOutput;
  } else {
    setup.out.path = outPath;
  }
  setup.err.path = errPath;
  setup.directory = directory;
  const pid_t pid =
      options.viaShell.empty()
          ? startChild(program, {config}, setup)
          : startChild("/bin/sh", {"-c", options.viaShell, "sh", program, config}, setup);
  // Without O_NONBLOCK the reads below would wait for terminal output, and the loop might not get
  // to waitpid or the deadline.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  TerminalControl control{master, pid};
  bool answered = !options.answerFinalWait && !options.atFinalWait;
  if (options.during) options.during(control);

  const double deadline = monotonicSeconds() + options.timeoutSeconds;
  int status = 0;
  std::string shown;  // what the terminal showed, when it is the output
  for (;;) {
    char sink[4096];
    // Drained even when the bytes are thrown away: a full terminal buffer would block the
    // program's writes.
    for (ssize_t n; (n = read(master, sink, sizeof sink)) > 0;)
      if (options.outputOnTerminal) shown.append(sink, static_cast<size_t>(n));
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (monotonicSeconds() > deadline) {
      run.timedOut = true;
      // The negative pid reaches the child's whole process group. The blocking waitpid then reaps
      // the child, so it does not stay a zombie.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    const std::string out = options.outputOnTerminal ? shown : contentOf(outPath);
    if (!answered && out.find("There must be something...") != std::string::npos) {
      if (options.atFinalWait) {
        options.atFinalWait(control);
      } else {
        control.type("q");
      }
      answered = true;
    }
    usleep(20000);
  }
  // Exit statuses end at 255, so a value above 1000 can only mean a signal: SIGKILL gives 1009.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  run.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
  if (options.outputOnTerminal) {
    // What was written between the loop's last read and the child's end is still waiting in the
    // terminal.
    char rest[4096];
    for (ssize_t n; (n = read(master, rest, sizeof rest)) > 0;)
      shown.append(rest, static_cast<size_t>(n));
    run.out = shown;
  } else {
    run.out = contentOf(outPath);
  }
  run.err = contentOf(errPath);
  termios after{};
  tcgetattr(slave, &after);
  run.terminalDifference = describeModeDifference(before, after);
  run.terminalRestored = run.terminalDifference.empty();
  close(master);
  close(slave);
  return run;
}

pid_t childOf(pid_t parent, double seconds) {
  const std::string children =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  const double deadline = monotonicSeconds() + seconds;
  for (;;) {
    // The file lists pids with spaces between them; atoi takes the first, and its 0 for an empty
    // list keeps the wait going.
    const pid_t child = std::atoi(contentOf(children).c_str());
    if (child > 0) return child;
    if (monotonicSeconds() > deadline) return -1;
    usleep(10000);
  }
}

bool waitForFile(const std::string& path, double seconds) {
  const double deadline = monotonicSeconds() + seconds;
  while (access(path.c_str(), F_OK) != 0) {
    if (monotonicSeconds() > deadline) return false;
    usleep(10000);
  }
  return true;
}

bool processGone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  // A zombie waits for a parent that is not us; it runs no more.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter follows the last ')', because the name in parentheses may hold one itself: in
  // "12 (a) b) Z 1" it is the Z.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool groupGone(pid_t group) {
  // Signal 0 also succeeds for a group of nothing but zombies, so the members are then looked at
  // one by one.
  if (kill(-group, 0) != 0) return errno == ESRCH;
  DIR* proc = opendir("/proc");
  bool live = false;
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    const pid_t p = std::atoi(e->d_name);
    if (p > 0 && getpgid(p) == group && !processGone(p)) live = true;
  }
  if (proc) closedir(proc);
  return !live;
}

Picture::Picture(const std::string& path) : bytes(contentOf(path)) {
  // 118 bytes come before the pixels, then 480 rows of 320 bytes: 118 + 153600 = 153718.
  valid = bytes.size() == 153718 && bytes.compare(0, 2, "BM") == 0;
}

int Picture::at(int64_t x, int64_t y) const {
  if (!valid || x < 0 || x > 639 || y < 0 || y > 479) return -1;
  // Rows are stored from the bottom up, two pixels to a byte with the left one in the high half:
  // (5, 478) is in row 1, byte 118 + 320 + 2 = 440, low half.
  const size_t row = static_cast<size_t>(479 - y);
  const unsigned char b = static_cast<unsigned char>(bytes[118 + row * 320 + x / 2]);
  return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

std::vector<int64_t> Picture::rowsInColumn(int64_t x, int colour) const {
  std::vector<int64_t> rows;
  for (int64_t y = 0; y < 480; ++y)
    if (at(x, y) == colour) rows.push_back(y);
  return rows;
}

long double printedRate(const std::string& out) {
  const size_t at = out.find("CPU Clock:");
  return at == std::string::npos ? 0 : std::strtold(out.c_str() + at + 10, nullptr);
}

DirectoryRecord recordDirectory(const std::string& directory) {
  DirectoryRecord record;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    DIR* dir = opendir((directory + "/" + relative).c_str());
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      struct stat st {};
      // lstat does not follow links, so a link is recorded as itself and the walk cannot circle
      // through one.
      if (lstat((directory + "/" + path).c_str(), &st) != 0) continue;
      std::ostringstream id;
      if (S_ISDIR(st.st_mode)) {
        id << "directory";
        pending.push_back(path);
      } else if (S_ISREG(st.st_mode) && st.st_size <= (32 << 20)) {
        // The time is left out, so rewriting a file with the same bytes is no change. Files above
        // 32 MiB are not read; the next branch records their mode, size and time.
        id << "file " << st.st_size << " "
           << std::hash<std::string>{}(contentOf(directory + "/" + path));
      } else {
        id << "entry " << std::oct << st.st_mode << std::dec << " " << st.st_size << " "
           << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
      }
      record[path] = id.str();
    }
    closedir(dir);
  }
  return record;
}

// An empty report means all is as expected. Names in added must be there afterwards and names in
// gone must not; those in changed may differ but need not.
std::string unexpectedChanges(const DirectoryRecord& before, const DirectoryRecord& after,
                              const std::set<std::string>& added, const std::set<std::string>& gone,
                              const std::set<std::string>& changed) {
  std::string report;
  for (const auto& [name, id] : before) {
    const auto now = after.find(name);
    if (gone.count(name)) {
      if (now != after.end()) report += name + " is still there; ";
    } else if (now == after.end()) {
      report += name + " disappeared; ";
    } else if (!changed.count(name) && now->second != id) {
      report += name + " changed; ";
    }
  }
  for (const auto& [name, id] : after)
    if (!before.count(name) && !added.count(name)) report += name + " appeared; ";
  for (const std::string& name : added)
    if (!after.count(name)) report += name + " is missing; ";
  return report;
}

TmpfsMount::TmpfsMount(const std::string& path, int64_t kilobytes) : path_(path) {
  // The result is not checked, so a directory that exists already serves too. A failed mount is no
  // error here: the reason is kept for the test to skip with.
  mkdir(path.c_str(), 0755);
  const std::string size = "size=" + std::to_string(kilobytes) + "k";
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, size.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
           "), so a small or read-only file system cannot be made";
  }
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH takes the mount out of the tree even while something still uses it, where a plain
  // unmount would fail as busy.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool TmpfsMount::makeReadOnly() {
  return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

int64_t TmpfsMount::freeBytes() const {
  struct statvfs st {};
  if (statvfs(path_.c_str(), &st) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes, not of f_bsize.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace torvane::testing
