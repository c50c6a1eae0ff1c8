#include "config/settings.h"

#include <gtest/gtest.h>

#include "config/strip.h"
#include "support/fake_disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

using testing::CaptureConsole;
using testing::FakeDisk;

const std::string kHead =
    "book.txt\r\n64\r\n0.5\r\n32\r\nFileSize\r\n32\r\n100\r\n0\r\n";

struct ReadResult {
  Settings settings;
  CommandTable table;
  std::string screen;
};

// Strips the configuration text, takes line 1 as the test file stage does,
// and reads the rest.
ReadResult readConfiguration(const std::string& config) {
  FakeDisk disk;
  disk.write("TORVANE.CFG", config);
  StrippedConfiguration configuration = stripConfiguration(disk, "TORVANE.CFG");
  LineReader stripped(std::move(configuration.lines), kStrippedName);
  stripped.readLine();
  ReadResult r;
  const std::optional<FatalError> faulty = readSettingsAndCommands(
      stripped, configuration.commandCount, "TORVANE.CFG", r.settings, r.table);
  CaptureConsole console;
  listCommandLines(r.table, console);
  r.screen = console.text;
  if (faulty) throw *faulty;
  return r;
}

FatalError errorOf(const std::string& config) {
  try {
    readConfiguration(config);
  } catch (const FatalError& e) {
    return e;
  }
  return FatalError(0, "no error", Site::current());
}

int errorNumberOf(const std::string& config) { return errorOf(config).number; }

TEST(Settings, ReadsTheSevenHeadLines) {
  ReadResult r = readConfiguration(
      "# my benchmark\r\n  book.txt\r\n  128\r\n  0.25\r\n 16 \r\n  1024 \r\n8\r\n50\r\n12\r\n");
  EXPECT_EQ(r.settings.gridKB, 128);
  EXPECT_EQ(r.settings.gridSeconds, 0.25);
  EXPECT_EQ(r.settings.startKB, 16);
  EXPECT_EQ(r.settings.maxSize, "1024 ");
  EXPECT_EQ(r.settings.stepKB, 8);
  EXPECT_EQ(r.settings.pxPerSecond, 50);
  EXPECT_EQ(r.settings.memStripHeight, 12);
  EXPECT_EQ(r.screen, "Command lines:\n");
  EXPECT_EQ(r.table.commandCount, 0);
  ASSERT_EQ(r.table.entries.size(), 1u);  // only the spare
}

struct FieldCase {
  std::string line2;  // the gridKB line
  int64_t gridKB;
  double gridSeconds;
  int64_t startKB;
  std::string maxSize;
};

TEST(Settings, NumberFields) {
  // Lines 3 to 5 read "0.25", "3" and "FileSize": a line 2 that holds more
  // than its number shifts them.
  const std::vector<FieldCase> cases = {
      {"2.5", 2, 0.25, 3, "FileSize"},
      {"3.5", 4, 0.25, 3, "FileSize"},
      {"-3.5", -4, 0.25, 3, "FileSize"},
      {"64 ", 64, 0.25, 3, "FileSize"},
      {"\t64", 64, 0.25, 3, "FileSize"},
      {"1e3", 1000, 0.25, 3, "FileSize"},
      {"abc", 0, 0.25, 3, "FileSize"},
      {"64,128", 64, 128, 0, "3"},
      {"64 words", 64, 0, 0, "3"},
      {",", 0, 0, 0, "3"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.line2);
    ReadResult r = readConfiguration("book.txt\r\n" + c.line2 +
                                     "\r\n0.25\r\n3\r\nFileSize\r\n32\r\n100\r\n0\r\n");
    EXPECT_EQ(r.settings.gridKB, c.gridKB);
    EXPECT_EQ(r.settings.gridSeconds, c.gridSeconds);
    EXPECT_EQ(r.settings.startKB, c.startKB);
    EXPECT_EQ(r.settings.maxSize, c.maxSize);
  }
  EXPECT_EQ(integerSetting(""), 0);
  EXPECT_EQ(realSetting(""), 0.0);
}

TEST(Settings, TooShortConfigurations) {
  // Seven counted lines: the head is read (the end line fills it) but the
  // table cannot be sized.
  EXPECT_EQ(errorNumberOf("book.txt\r\n1\r\n2\r\n3\r\nFileSize\r\n5\r\n6\r\n"),
            kConfigurationTooShort);
  // Three counted lines: the head readings run past the end of the text.
  EXPECT_EQ(errorNumberOf("book.txt\r\n1\r\n2\r\n"), kInputPastEnd);
  // Labels do not count: eight lines, one a label.
  EXPECT_EQ(errorNumberOf("book.txt\r\n1\r\n2\r\n3\r\nFileSize\r\n5\r\n6\r\n>x\r\n"),
            kConfigurationTooShort);
}

// The messages name the user's file and the head line it lacks, never the
// stripped copy the reading is done from.
TEST(Settings, TooShortConfigurationsNameTheFileAndTheMissingLine) {
  const std::string lines[] = {"book.txt", "1", "2", "3", "FileSize", "5", "6"};
  const std::pair<int, std::string> cases[] = {
      {2, "input past end of TORVANE.CFG: it has 2 lines besides comments, blank lines and "
          "labels, so line 3 of the eight head lines (gridSeconds, the time grid) is missing"},
      {4, "input past end of TORVANE.CFG: it has 4 lines besides comments, blank lines and "
          "labels, so line 5 of the eight head lines (maxSize, the last block size) is missing"},
      {6, "the configuration TORVANE.CFG is too short: it has 6 lines besides comments, blank "
          "lines and labels, so line 7 of the eight head lines (pxPerSecond, the time scale) is "
          "missing"},
      {7, "the configuration TORVANE.CFG is too short: it has 7 lines besides comments, blank "
          "lines and labels, so line 8 of the eight head lines (memStripHeight, the memory "
          "strip's height) is missing"},
  };
  for (const auto& [count, reason] : cases) {
    SCOPED_TRACE(count);
    std::string config = "# a comment\r\n";
    for (int k = 0; k < count; ++k) config += lines[k] + "\r\n";
    const FatalError e = errorOf(config);
    EXPECT_EQ(e.number, count <= 5 ? kInputPastEnd : kConfigurationTooShort);
    EXPECT_EQ(e.reason, reason);
  }
}

// Cut at a NUL, a step would run as another command than the one listed.
TEST(Settings, NulInACommandLineIsError5NamingTheLine) {
  const std::string config = "# c\r\n" + kHead + "\r\ntrue\r\n>label\r\n" +
                             std::string("cat TORVANE.TST >TORVANE.OUT\0; rm -rf x", 40) + "\r\n";
  const FatalError e = errorOf(config);
  EXPECT_EQ(e.number, kIllegalFunctionCall);
  EXPECT_EQ(e.reason,
            "line 13 of TORVANE.CFG, a command line, holds a NUL byte, which no command can hold");
  // In a label it is only shown.
  EXPECT_EQ(errorNumberOf(kHead + "true\r\n" + std::string(">a\0b\r\n", 6)), 0);
}

// A quote left open in a command line is error 5 when the configuration is
// read: its step would otherwise run as another command than the one listed.
TEST(Settings, UnclosedQuoteInACommandLineIsError5NamingTheLine) {
  struct Case {
    std::string line, reason;
  } cases[] = {
      {"python3 -c \"a=1; print(a)",
       "line 13 of TORVANE.CFG, a command line, opens a quote with the \" at character 12 and "
       "does not close it: a ; inside '...' or \"...\" belongs to its step, so each quote must "
       "close on its line"},
      {"echo ä; sh -c 'it\\'s'; true",
       "line 13 of TORVANE.CFG, a command line, opens a quote with the ' at character 21 and "
       "does not close it: a ; inside '...' or \"...\" belongs to its step, so each quote must "
       "close on its line"},
  };
  for (const Case& c : cases) {
    const FatalError e = errorOf("# c\r\n" + kHead + "\r\ntrue\r\n>label\r\n" + c.line + "\r\n");
    EXPECT_EQ(e.number, kIllegalFunctionCall) << c.line;
    EXPECT_EQ(e.reason, c.reason);
  }
  // In a label it is only shown.
  EXPECT_EQ(errorNumberOf(kHead + "true\r\n>it's\r\n"), 0);
}

struct SplitCase {
  std::string line;
  std::vector<std::string> steps;  // all eight
  std::string label;
  std::optional<size_t> openQuote = std::nullopt;
};

TEST(CommandLines, Splitting) {
  const std::string many(100000, ';');
  const std::vector<SplitCase> cases = {
      {"gzip -9 <TORVANE.TST >TORVANE.OUT", {"gzip -9 <TORVANE.TST >TORVANE.OUT"},
       "gzip -9 <TORVANE.TST >TORVANE.OUT"},
      {"a;b", {"a", "b"}, "a"},
      {"a;", {"a"}, "a"},
      {"a;;b", {"a", "", "b"}, "a"},
      {"a ; b;   c", {"a ", "b", "c"}, "a "},
      {"  a;b", {"a", "b"}, "  a"},
      {";x", {"", "x"}, ""},
      {"", {}, ""},
      {"1;2;3;4;5;6;7;8;9;10", {"1", "2", "3", "4", "5", "6", "7", "8"}, "1"},
      {many, {}, ""},
      // Quotes and backslashes keep a ";" in its step, as the shell does.
      {"python3 -c \"a=1; print(a)\"", {"python3 -c \"a=1; print(a)\""},
       "python3 -c \"a=1; print(a)\""},
      {"sh -c 'x=1; echo $x' ; cat TORVANE.TST", {"sh -c 'x=1; echo $x' ", "cat TORVANE.TST"},
       "sh -c 'x=1; echo $x' "},
      {"echo a\\; b;c", {"echo a\\; b", "c"}, "echo a\\; b"},
      {"echo \"a\\\"; b\";c", {"echo \"a\\\"; b\"", "c"}, "echo \"a\\\"; b\""},
      {"echo \"a\\\\\";c", {"echo \"a\\\\\"", "c"}, "echo \"a\\\\\""},
      {"echo 'a\\';c", {"echo 'a\\'", "c"}, "echo 'a\\'"},
      {"echo \"it's; here\";c", {"echo \"it's; here\"", "c"}, "echo \"it's; here\""},
      {"echo '\"';c", {"echo '\"'", "c"}, "echo '\"'"},
      {"echo \\\";c", {"echo \\\"", "c"}, "echo \\\""},
      {"echo \\", {"echo \\"}, "echo \\"},
      // Nothing else is looked at.
      {"echo $(a; b)", {"echo $(a", "b)"}, "echo $(a"},
      {"echo `a; b`", {"echo `a", "b`"}, "echo `a"},
      // An open quote runs to the end of the line.
      {"echo \"a; b", {"echo \"a; b"}, "echo \"a; b", 5},
      {"a; echo 'x;y", {"a", "echo 'x;y"}, "a", 8},
      {"1;2;3;4;5;6;7;8;'9", {"1", "2", "3", "4", "5", "6", "7", "8"}, "1"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    Command entry;
    EXPECT_EQ(splitCommandLine(c.line, entry), c.openQuote);
    std::vector<std::string> expected = c.steps;
    expected.resize(kMaxSteps);
    EXPECT_EQ(std::vector<std::string>(entry.steps.begin(), entry.steps.end()), expected);
    EXPECT_EQ(entry.label, c.label);
  }
}

TEST(CommandLines, ListingLabelsAndColours) {
  ReadResult r = readConfiguration(kHead +
                                   ">before the first\r\n"
                                   "gzip -c TORVANE.TST >TORVANE.OUT\r\n"
                                   "  bzip2 -k TORVANE.TST ; mv TORVANE.TST.bz2 TORVANE.OUT;\r\n"
                                   ">one\r\n"
                                   ">  two\r\n"
                                   "xz -k TORVANE.TST;;echo never\r\n"
                                   ">\r\n");
  EXPECT_EQ(r.screen,
            "Command lines:\n"
            "  \"gzip -c TORVANE.TST >TORVANE.OUT\"\n"
            "  \"bzip2 -k TORVANE.TST \"\n"
            "  + \"mv TORVANE.TST.bz2 TORVANE.OUT\"\n"
            "  \"xz -k TORVANE.TST\"\n");
  ASSERT_EQ(r.table.commandCount, 3);
  ASSERT_EQ(r.table.entries.size(), 4u);
  const auto& e = r.table.entries;
  EXPECT_EQ(e[0].label, "gzip -c TORVANE.TST >TORVANE.OUT");
  EXPECT_EQ(e[1].label, "two");
  EXPECT_EQ(e[1].steps[1], "mv TORVANE.TST.bz2 TORVANE.OUT");
  EXPECT_EQ(e[1].steps[2], "");
  EXPECT_EQ(e[2].label, "");
  EXPECT_EQ(e[2].steps[2], "echo never");  // stored, neither listed nor run
  EXPECT_EQ(e[3].label, "before the first");
  EXPECT_EQ(e[3].steps[0], "");
  EXPECT_EQ(e[0].colour, 9);
  EXPECT_EQ(e[1].colour, 10);
  EXPECT_EQ(e[2].colour, 12);
  EXPECT_EQ(e[3].colour, 0);
}

TEST(CommandLines, ColoursCycleAfterTheFourteenth) {
  std::string config = kHead;
  for (int i = 0; i < 16; ++i) config += "cmd" + std::to_string(i) + "\r\n";
  ReadResult r = readConfiguration(config);
  std::vector<int64_t> colours;
  for (int64_t c = 0; c < r.table.commandCount; ++c) colours.push_back(r.table.entries[c].colour);
  EXPECT_EQ(colours,
            (std::vector<int64_t>{9, 10, 12, 15, 11, 13, 14, 1, 2, 4, 3, 5, 6, 7, 9, 10}));
}

TEST(CommandLines, EndLineInsideStopsTheCommands) {
  ReadResult r = readConfiguration(kHead + "one\r\n<The End>\r\ntwo\r\n");
  EXPECT_EQ(r.screen, "Command lines:\n  \"one\"\n");
  ASSERT_EQ(r.table.commandCount, 3);
  EXPECT_EQ(r.table.entries[0].steps[0], "one");
  for (int c = 1; c < 3; ++c) {
    EXPECT_EQ(r.table.entries[c].steps[0], "");
    EXPECT_EQ(r.table.entries[c].label, "");
    EXPECT_EQ(r.table.entries[c].colour, 0);
  }
}

TEST(CommandLines, ShiftedHeadFillsTheSpareAndIgnoresTheRest) {
  // Lines 2 and 3 each hold two numbers: the head takes six lines of the
  // file, so two lines meant for the head are read as command lines.
  ReadResult r = readConfiguration(
      "book.txt\r\n64,128\r\n1,2\r\nFileSize\r\n4\r\n5\r\n6\r\n7\r\nfirst\r\nsecond\r\n>late\r\n");
  EXPECT_EQ(r.settings.gridSeconds, 128);
  EXPECT_EQ(r.settings.maxSize, "2");
  EXPECT_EQ(r.settings.memStripHeight, 5);
  ASSERT_EQ(r.table.commandCount, 2);
  EXPECT_EQ(r.screen, "Command lines:\n  \"6\"\n  \"7\"\n  \"first\"\n");
  EXPECT_EQ(r.table.entries[2].label, "first");  // the spare; "second" and its label dropped
}

TEST(CommandLines, HugeLines) {
  const std::string longStep(10 * 1024 * 1024, 'x');
  ReadResult r = readConfiguration(kHead + longStep + "\r\n" + std::string(100000, ';') + "\r\n");
  ASSERT_EQ(r.table.commandCount, 2);
  EXPECT_EQ(r.table.entries[0].label.size(), longStep.size());
  EXPECT_EQ(r.table.entries[1].steps[0], "");
  EXPECT_EQ(r.screen.size(), std::string("Command lines:\n  \"\"\n").size() + longStep.size());
}

}  // namespace
}  // namespace torvane
