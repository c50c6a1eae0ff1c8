// The work files against what a user or a step leaves in the directory:
// files whose names differ only in letter case, links, FIFOs, directories,
// sockets and devices under the work files' names, a configuration that is a
// work file, and configurations that hold what no line may. The program
// (torvane-quick, whose calibration does not wait) runs on a pseudo-terminal
// each time; it must never touch a file of the user's, never write through a
// link, never wait on a FIFO, and end with the terminal as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_harness.h"
#include "support/fakes.h"

namespace torvane::testing {
namespace {

constexpr int64_t kInputBytes = 64 * 1024;
const std::set<std::string> kWorkFiles = {"$$TEMP$$.$$$", "TORVANE.INP", "TORVANE.LST",
                                          "TORVANE.TST", "TORVANE.OUT", "TORVANE.TIM",
                                          "TORVANE.DEC"};
const std::string kCopyStep = "cat TORVANE.TST >TORVANE.OUT";

// The directory without the work files, which each case looks at itself:
// whether a fatal error leaves them is not what these cases are about.
DirectoryRecord recordWithoutWorkFiles(const std::string& directory) {
  DirectoryRecord record = recordDirectory(directory);
  for (const std::string& name : kWorkFiles) record.erase(name);
  return record;
}

mode_t typeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

void makeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string caseNameOf(const char* text) {
  std::string name;
  bool upper = true;
  for (const char* p = text; *p && *p != ':'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

class WorkFileFault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(quickTorvanePath().c_str(), X_OK) != 0)
      GTEST_SKIP() << quickTorvanePath() << " is not built";
    ASSERT_EQ(mkdir("run", 0755), 0);
    writeFile("run/in.bin", pseudoRandom(kInputBytes, 9));
  }

  // Runs the configuration of `head` and `commands` as run/t.cfg.
  TerminalRun run(const Head& head, const std::vector<std::string>& commands) {
    writeConfig("run/t.cfg", configLines(head, commands));
    before = recordWithoutWorkFiles("run");
    TerminalRunOptions options;
    options.timeoutSeconds = 40;  // a wait on a FIFO would be for ever
    return runOnTerminal("run", "t.cfg", options);
  }

  std::string changes(const std::set<std::string>& added) const {
    return unexpectedChanges(before, recordWithoutWorkFiles("run"), added);
  }

  ScopedTempDir scratch;
  DirectoryRecord before;
};

// --- What is neither a file nor a link, at a name the program writes.

struct SpecialCase {
  const char* name;
  std::string entry;                              // the work file's name
  std::function<void(const std::string&)> make;   // makes it before the run, if set
  const char* kind;
  std::vector<std::string> commands = {kCopyStep};
  std::string testSpecification = "in.bin";
  bool needsRoot = false;
  // Made after a finished run: the picture of what was measured is saved.
  bool afterARun = false;
};

std::vector<SpecialCase> specialCases() {
  const auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
  return {
      {"a FIFO at $$TEMP$$.$$$", "$$TEMP$$.$$$", fifo, "Is a FIFO (named pipe)"},
      {"a directory at TORVANE.LST", "TORVANE.LST",
       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }, "Is a directory"},
      {"a socket at TORVANE.INP", "TORVANE.INP", makeSocket, "Is a socket", {kCopyStep}, "*.bin"},
      {"a FIFO at TORVANE.TST", "TORVANE.TST", fifo, "Is a FIFO (named pipe)"},
      {"a device at TORVANE.TST", "TORVANE.TST",
       [](const std::string& path) {
         ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       },
       "Is a device", {kCopyStep}, "in.bin", true},
      {"a FIFO that a step makes at TORVANE.TST", "TORVANE.TST", nullptr,
       "Is a FIFO (named pipe)", {"rm TORVANE.TST && mkfifo TORVANE.TST"}, "in.bin", false, true},
      {"a FIFO that a step makes at TORVANE.OUT", "TORVANE.OUT", nullptr,
       "Is a FIFO (named pipe)", {"mkfifo TORVANE.OUT"}},
      // The step would block opening it for writing, before Torvane saw it.
      {"a FIFO at TORVANE.OUT", "TORVANE.OUT", fifo, "Is a FIFO (named pipe)"},
      {"a FIFO at TORVANE.DEC", "TORVANE.DEC", fifo, "Is a FIFO (named pipe)"},
      {"a FIFO that a step makes at TORVANE.DEC", "TORVANE.DEC", nullptr,
       "Is a FIFO (named pipe)", {"cat TORVANE.TST >TORVANE.OUT; mkfifo TORVANE.DEC"}},
  };
}

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

class SpecialEntry : public WorkFileFault, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialEntry, EndsWithError75AtOnceAndLeavesIt) {
  const SpecialCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "making a device needs root";
  if (c.make) c.make("run/" + c.entry);
  const mode_t type = c.make ? typeOf("run/" + c.entry) : S_IFIFO;
  Head head;
  head.testSpecification = c.testSpecification;
  const TerminalRun r = run(head, c.commands);
  ASSERT_FALSE(r.timedOut) << "waited on it: " << r.out;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\nError 75  at pgm-ctr: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cannot open " + c.entry + ": " + c.kind), std::string::npos) << r.out;
  EXPECT_EQ(typeOf("run/" + c.entry), type);
  EXPECT_TRUE(r.terminalRestored) << r.terminalDifference;
  EXPECT_EQ(r.out.find("Look at graph1.bmp.") != std::string::npos, c.afterARun) << r.out;
  EXPECT_EQ(changes(c.afterARun ? std::set<std::string>{"graph1.bmp"} : std::set<std::string>{}), "");
}

std::string specialName(const ::testing::TestParamInfo<SpecialCase>& info) {
  return caseNameOf(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Faults, SpecialEntry, ::testing::ValuesIn(specialCases()), specialName);

// --- Links at the names the program writes: replaced, never written through.

struct LinkCase {
  const char* name;
  std::string entry;   // made a link to `target` before the run; "" for none
  std::string target;  // relative to run/
  std::vector<std::string> commands = {kCopyStep};
  std::string testSpecification = "in.bin";
};

std::vector<LinkCase> linkCases() {
  return {
      {"TORVANE.TST linked to a file outside", "TORVANE.TST", "../notes.txt"},
      {"TORVANE.LST linked to no file", "TORVANE.LST", "../made.txt"},
      {"$$TEMP$$.$$$ linked to a file outside", "$$TEMP$$.$$$", "../notes.txt"},
      {"TORVANE.INP linked to a file outside", "TORVANE.INP", "../notes.txt", {kCopyStep},
       "*.bin"},
      {"TORVANE.OUT linked to no file, with a step that leaves none", "TORVANE.OUT",
       "../made.txt", {"true"}},
      {"TORVANE.TST made a link by a step", "", "",
       {kCopyStep + " && rm TORVANE.TST && ln -s ../notes.txt TORVANE.TST"}},
  };
}

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkAtAWorkFile : public WorkFileFault, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkAtAWorkFile, IsReplacedNeverWrittenThrough) {
  const LinkCase& c = GetParam();
  writeFile("notes.txt", "the user's notes, outside the run's directory");
  if (!c.entry.empty()) {
    ASSERT_EQ(symlink(c.target.c_str(), ("run/" + c.entry).c_str()), 0);
  }
  Head head;
  head.testSpecification = c.testSpecification;
  const TerminalRun r = run(head, c.commands);
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile("notes.txt"), "the user's notes, outside the run's directory");
  EXPECT_FALSE(fileExists("made.txt"));
  EXPECT_TRUE(r.terminalRestored) << r.terminalDifference;
  EXPECT_EQ(changes({"graph1.bmp"}), "");
}

std::string linkName(const ::testing::TestParamInfo<LinkCase>& info) {
  return caseNameOf(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkAtAWorkFile, ::testing::ValuesIn(linkCases()), linkName);

// --- Names are exact.

TEST_F(WorkFileFault, FilesOfTheUsersInAnotherCaseAreNeitherUsedNorRemoved) {
  for (const char* name : {"torvane.tst", "torvane.inp", "torvane.lst", "torvane.out",
                           "Torvane.Tim", "torvane.dec", "$$temp$$.$$$"})
    writeFile(std::string("run/") + name, std::string("the user's ") + name);
  const TerminalRun r = run({}, {kCopyStep});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Look at graph1.bmp."), std::string::npos) << r.out;
  // The steps found TORVANE.TST, and the look-alikes were there before.
  EXPECT_EQ(r.out.find("exit status"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("A step left"), std::string::npos) << r.out;
  EXPECT_EQ(changes({"graph1.bmp"}), "");
}

TEST_F(WorkFileFault, MaskTakesInAUsersTorvaneInp) {
  writeFile("run/a.inp", std::string(8 * 1024, 'a'));
  writeFile("run/torvane.inp", std::string(8 * 1024, 't'));
  Head head;
  head.testSpecification = "*.inp";
  head.startKB = head.stepKB = "16";
  head.maxSize = "FileSize";
  const TerminalRun r = run(head, {kCopyStep + " && cp TORVANE.TST seen.bin"});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile("run/seen.bin"), std::string(8 * 1024, 'a') + std::string(8 * 1024, 't'));
  EXPECT_EQ(changes({"graph1.bmp", "seen.bin"}), "");
}

TEST_F(WorkFileFault, LookAlikeThatAStepLeftIsNamedAfterTheFailures) {
  writeFile("run/torvane.tim", "there before the sweep");
  const TerminalRun r = run({}, {"cat TORVANE.TST >torvane.out", "false"});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << r.out << r.err;
  const std::string line =
      "A step left torvane.out, not TORVANE.OUT: names are exact, so that file was not read.\n";
  EXPECT_EQ(occurrences(r.out, line), 1u) << r.out;
  EXPECT_EQ(occurrences(r.out, "A step left"), 1u) << r.out;
  EXPECT_GT(r.out.find(line), r.out.find("\"false\" at block size 16K")) << r.out;
  EXPECT_EQ(changes({"graph1.bmp", "torvane.out"}), "");
}

// --- A configuration that is a work file.

struct ConfigurationCase {
  const char* name;
  std::string configuration;  // as named on the command line
  std::string file;           // the work file it opens, made before the run
  std::string link;           // made a link to `file`, when set
};

void PrintTo(const ConfigurationCase& c, std::ostream* os) { *os << c.name; }

class WorkFileAsConfiguration : public WorkFileFault,
                                public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(WorkFileAsConfiguration, IsRefusedRightAfterTheConfigLine) {
  const ConfigurationCase& c = GetParam();
  writeConfig("run/" + c.file, configLines({}, {kCopyStep}));
  if (!c.link.empty()) {
    ASSERT_EQ(symlink(c.file.c_str(), ("run/" + c.link).c_str()), 0);
  }
  const DirectoryRecord whole = recordDirectory("run");
  const TerminalRun r = runOnTerminal("run", c.configuration);
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Config: " + c.configuration + "\nCannot use " + c.configuration +
                       " as the configuration: it is a work file that the run writes over or "
                       "removes. Sorry.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(unexpectedChanges(whole, recordDirectory("run"), {}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WorkFileAsConfiguration,
    ::testing::Values(ConfigurationCase{"by its name", "TORVANE.TST", "TORVANE.TST", ""},
                      ConfigurationCase{"by a path", "../run/$$TEMP$$.$$$", "$$TEMP$$.$$$", ""},
                      ConfigurationCase{"by a link", "mine.cfg", "TORVANE.LST", "mine.cfg"},
                      ConfigurationCase{"in another case", "torvane.out", "TORVANE.OUT", ""},
                      ConfigurationCase{"the decompressed output", "TORVANE.DEC", "TORVANE.DEC",
                                        ""}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) {
      return caseNameOf(info.param.name);
    });

// --- Configurations that hold what no line may, or too little.

struct ConfigurationFault {
  const char* name;
  std::vector<std::string> lines;
  int status;
  std::string says;  // in standard output
  std::string tells = "";  // in standard error, once
  std::string input = std::string(kInputBytes, 'i');
};

std::vector<std::string> headWith(const std::string& command) {
  return configLines({}, {command});
}

std::vector<ConfigurationFault> configurationFaults() {
  std::vector<std::string> nulInSpecification = headWith(kCopyStep);
  nulInSpecification[0] = std::string("in.bin\0 other.bin", 17);
  return {
      {"four lines", {"# only the start", "in.bin", "16", "1", "16"}, 1,
       "input past end of t.cfg: it has 4 lines besides comments, blank lines and labels, so "
       "line 5 of the eight head lines (maxSize, the last block size) is missing"},
      {"a NUL in a command line", headWith(kCopyStep + std::string("\0; echo never", 13)), 1,
       "line 9 of t.cfg, a command line, holds a NUL byte"},
      {"a NUL in the test specification", nulInSpecification, 1,
       "line 1 of t.cfg, the test specification, holds a NUL byte"},
      {"an empty input", headWith(kCopyStep), 0, "Look at graph1.bmp.",
       "The test input in.bin is empty", ""},
  };
}

void PrintTo(const ConfigurationFault& c, std::ostream* os) { *os << c.name; }

class BadConfiguration : public WorkFileFault,
                         public ::testing::WithParamInterface<ConfigurationFault> {};

TEST_P(BadConfiguration, IsToldOnceNamingTheUsersFile) {
  const ConfigurationFault& c = GetParam();
  writeFile("run/in.bin", c.input);
  writeConfig("run/t.cfg", c.lines);
  before = recordWithoutWorkFiles("run");
  const TerminalRun r = runOnTerminal("run", "t.cfg");
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("$$TEMP$$"), std::string::npos) << r.out;
  if (!c.tells.empty()) {
    EXPECT_EQ(occurrences(r.err, c.tells), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, "empty"), 1u) << r.err;
  }
  // An error in the configuration stops the program before the chart.
  EXPECT_EQ(changes(c.status == 0 ? std::set<std::string>{"graph1.bmp"} : std::set<std::string>{}),
            "");
}

INSTANTIATE_TEST_SUITE_P(Faults, BadConfiguration, ::testing::ValuesIn(configurationFaults()),
                         [](const ::testing::TestParamInfo<ConfigurationFault>& info) {
                           return caseNameOf(info.param.name);
                         });

}  // namespace
}  // namespace torvane::testing
