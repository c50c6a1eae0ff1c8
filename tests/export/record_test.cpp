// The record the exports write, built from the run's own values.
#include "export/record.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "testinput/file_set.h"

namespace torvane {
namespace {

TEST(ExportRecord, TextsBecomeUtf8ByteForByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},          // valid UTF-8 stays
      {"caf\x82", "caf\xC3\xA9"},              // code page 437 é
      {"\xDB-\xB0", "\xE2\x96\x88-\xE2\x96\x91"},  // a lone lead byte, a lone continuation
      {"\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},    // an overlong form is two bytes
      {"\xE2\x82", "\xCE\x93\xC3\xA9"},        // a sequence cut short
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [text, utf8] : cases) EXPECT_EQ(exportText(text), utf8) << text;
}

TEST(ExportRecord, TestInputAndCommandLinesFromTheRunsValues) {
  FileSet files;
  files.testSpecification = "data/*.TXT";
  files.testInputPath = "TORVANE.INP";
  files.fileCount = 2;
  files.fileNames = {"a.txt", "B.TXT", ""};
  files.fileStarts = {0, 10, 15};
  const TestInputRecord input = testInputRecord(files);
  EXPECT_EQ(input.specification, "data/*.TXT");
  ASSERT_EQ(input.files.size(), 2u);
  EXPECT_EQ(input.files[0].name, "data/a.txt");
  EXPECT_EQ(input.files[0].length, 10);
  EXPECT_EQ(input.files[0].start, 0);
  EXPECT_EQ(input.files[1].name, "data/B.TXT");
  EXPECT_EQ(input.files[1].length, 5);
  EXPECT_EQ(input.files[1].start, 10);
  EXPECT_EQ(input.totalLength, 15);

  CommandTable table;
  table.commandCount = 2;
  table.entries.resize(3);
  table.entries[0].steps[0] = "gzip -9 <TORVANE.TST >TORVANE.OUT";
  table.entries[0].label = "gzip -9";
  table.entries[1].steps = {"a", "b", "", "c"};  // the steps end at the first empty one
  table.entries[1].label = "two steps";
  table.entries[2].steps[0] = "the spare";
  const std::vector<CommandRecord> commands = commandRecords(table);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].label, "gzip -9");
  EXPECT_EQ(commands[0].steps, std::vector<std::string>{"gzip -9 <TORVANE.TST >TORVANE.OUT"});
  EXPECT_EQ(commands[1].label, "two steps");
  EXPECT_EQ(commands[1].steps, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace torvane
