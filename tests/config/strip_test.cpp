/*
 * Runs stripConfiguration on texts held in a FakeDisk and compares both of its results, the
 * numbered lines in memory and the stripped copy on the disk, with what each text should leave.
 * Comments, blank lines and leading spaces go, labels stay uncounted, and an end line closes the
 * result. Further tests fix the errors for a NUL in the test specification and for a missing file,
 * and one runs refuseWorkFileAsConfiguration in a real directory, where links and letter case
 * decide the answer.
 */
#include "config/strip.h"

#include <gtest/gtest.h>

#include "support/fake_disk.h"
#include "support/fakes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace torvane {
namespace {

using testing::CaptureConsole;
using testing::FakeDisk;
using testing::ScopedTempDir;

struct StripCase {
  const char* name;
  std::string config;
  std::string stripped;  // without the end line
  // Counted lines less the eight head lines, so a short text gives a negative number: one line is
  // 1 - 8 = -7.
  int64_t commandCount;
};

std::string tenCountedLinesWithThreeLabels() {
  std::string text;
  for (int i = 1; i <= 10; ++i) {
    text += "line" + std::to_string(i) + "\r\n";
    // These two labels follow the first and second command line, since eight head lines come
    // before them; the count must stay 10 - 8 = 2.
    if (i == 9 || i == 10) text += ">label" + std::to_string(i) + "\r\n";
  }
  return ">first\r\n" + text;
}

TEST(StripConfiguration, KeepsMeaningfulLinesAndCountsCommands) {
  const std::string nine = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n";
  // Whether an LF ends a line depends on the whole text: without a CR, three LF lines give 3 - 8 =
  // -5, while a single CR LF elsewhere leaves the other LFs inside their lines, giving two lines
  // and -6. The text with NULs passes its length, 12, because construction from a bare literal
  // would stop at the first NUL.
  const std::vector<StripCase> cases = {
      {"empty file", "", "", -8},
      {"spaces only and spaces then #", "    \r\n   # note\r\nA\r\n", "A\r\n", -7},
      {"tab indentation is no indentation", "\t# not a comment\r\n", "\t# not a comment\r\n", -7},
      {"trailing spaces stay", "   x y  \r\n", "x y  \r\n", -7},
      {"Ctrl-Z ends the text", "a\r\nb\x1A\r\nc\r\n", "a\r\nb\r\n", -6},
      {"LF-only file: its lines end at LF", "a\nb\nc\n", "a\r\nb\r\nc\r\n", -5},
      {"LF-only file with comments, blanks and indentation",
       "# c\n\n   \n  A \n\t# B\n>l\n", "A \r\n\t# B\r\n>l\r\n", -6},
      {"one CR makes an LF an ordinary character", "a\nb\r\nc\n", "a\nb\r\nc\n\r\n", -6},
      {"last line without line end", "a\r\nb", "a\r\nb\r\n", -6},
      {"empty line between CR and CR LF", "a\r\r\nb\r\n", "a\r\nb\r\n", -6},
      {"label lines are kept, not counted", tenCountedLinesWithThreeLabels(),
       ">first\r\nline1\r\nline2\r\nline3\r\nline4\r\nline5\r\nline6\r\nline7\r\nline8\r\n"
       "line9\r\n>label9\r\nline10\r\n>label10\r\n",
       2},
      {"an end line inside is ordinary", nine + "<The End>\r\nz\r\n",
       nine + "<The End>\r\nz\r\n", 3},
      {"NUL and non-UTF-8 bytes are ordinary after the first line",
       std::string("t\r\n\0\0x\r\n\xff\xfe\r\n", 12), std::string("t\r\n\0\0x\r\n\xff\xfe\r\n", 12),
       -5},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisk disk;
    disk.write("my.cfg", c.config);
    // Longer than every expected result, so a copy written over it without truncation would leave
    // a tail and fail the comparison.
    disk.write("$$TEMP$$.$$$", std::string(5000, 'o'));  // left by an earlier run
    const StrippedConfiguration stripped = stripConfiguration(disk, "my.cfg");
    EXPECT_EQ(stripped.commandCount, c.commandCount);
    EXPECT_EQ(disk.read("$$TEMP$$.$$$"), c.stripped + "<The End>\r\n");
    // The lines in memory are the file's.
    std::string lines;
    for (const NumberedLine& line : stripped.lines) lines += line.text + "\r\n";
    EXPECT_EQ(lines, c.stripped + "<The End>\r\n");
    EXPECT_EQ(disk.read("my.cfg"), c.config);
  }
}

// A test specification cut at a NUL would name another file.
TEST(StripConfiguration, NulInTheTestSpecificationIsError5NamingTheLine) {
  FakeDisk disk;
  for (const char* lineEnd : {"\r\n", "\n"}) {
    const std::string e = lineEnd;
    disk.write("my.cfg", "# first a comment" + e + e + std::string("  in\0.bin", 9) + e + "64" + e);
    try {
      stripConfiguration(disk, "my.cfg");
      // Unlike FAIL, this does not return, so the second line ending is still tried.
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, kIllegalFunctionCall);
      EXPECT_EQ(error.reason,
                "line 3 of my.cfg, the test specification, holds a NUL byte, which no file name "
                "can hold");
    }
  }
}

TEST(StripConfiguration, StrippedLinesKeepTheConfigurationsLineNumbers) {
  FakeDisk disk;
  for (const char* lineEnd : {"\r\n", "\n"}) {
    const std::string e = lineEnd;
    disk.write("my.cfg",
              "# c" + e + "name" + e + e + "  2" + e + "   # c" + e + ">label" + e + "\t3" + e + "4");
    std::vector<int64_t> numbers;
    // The loop binds to a data member of the temporary result, which keeps the whole result alive
    // until the loop ends.
    for (const NumberedLine& line : stripConfiguration(disk, "my.cfg").lines)
      numbers.push_back(line.number);
    EXPECT_EQ(numbers, (std::vector<int64_t>{2, 4, 6, 7, 8, 0}));
  }
}

// On the real disk: links, ".." and absolute paths are the file system's.
TEST(StripConfiguration, WorkFileAsTheConfigurationIsRefused) {
  ScopedTempDir dir;
  SystemDisk disk;
  mkdir("sub", 0755);
  testing::writeFile("TORVANE.TIM", "x");
  // Differs from a work file's name only in case, but exists under its own spelling, so it must be
  // accepted.
  testing::writeFile("torvane.out", "a user's file");
  ASSERT_EQ(symlink("TORVANE.TIM", "link.cfg"), 0);
  // The flag tells whether the name must be refused. Most refused names have no file behind them
  // here, so refusal cannot depend on the file existing.
  const std::pair<std::string, bool> cases[] = {
      {"TORVANE.TST", true},        {"./TORVANE.LST", true},
      {"sub/../$$TEMP$$.$$$", true}, {dir.path() + "/TORVANE.INP", true},
      {"link.cfg", true},           {"torvane.tim", true},  // opens TORVANE.TIM by the case rules
      {"torvane.out", false},       {"TORVANE.CFG", false},
      {"sub/TORVANE.TST", false},
  };
  for (const auto& [name, refused] : cases) {
    SCOPED_TRACE(name);
    CaptureConsole console;
    bool ended = false;
    try {
      refuseWorkFileAsConfiguration(disk, name, console);
    } catch (const ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(ended, refused);
    EXPECT_EQ(console.text, refused ? "Cannot use " + name +
                                          " as the configuration: it is a work file that the run "
                                          "writes over or removes. Sorry.\n"
                                    : "");
  }
  // Refusing the link and the lower-case name must leave the file they lead to untouched.
  EXPECT_EQ(testing::readFile("TORVANE.TIM"), "x");
}

TEST(StripConfiguration, MissingFileIsFileNotFound) {
  FakeDisk disk;
  try {
    stripConfiguration(disk, "absent.cfg");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kFileNotFound);
  }
}

}  // namespace
}  // namespace torvane
