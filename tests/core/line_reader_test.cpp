#include "core/line_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/text_reader.h"

namespace torvane {
namespace {

using Names = std::vector<std::string>;

// The lines of a text as a TextReader splits them, numbered.
LineReader linesOf(const std::string& text) {
  const std::unique_ptr<TextReader> reader = TextReader::ofBytes(text, "T.TXT");
  std::vector<NumberedLine> lines;
  while (!reader->atEnd()) {
    const int64_t number = reader->lineNumber();
    lines.push_back({number, reader->readLine()});
  }
  return LineReader(std::move(lines), "T.TXT");
}

FatalError failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& e) {
    return e;
  }
  return FatalError(0, "no error", Site::current());
}

TEST(LineReader, NumberFields) {
  struct Case {
    std::string content;
    Names fields;
    const char* rest;  // the line read after the fields, nullptr: at the end
  };
  const Case cases[] = {
      {"2.5\r\n3.5\r\n0.25\r\n", {"2.5", "3.5", "0.25"}, nullptr},
      {" 64 \r\nnext\r\n", {"64"}, "next"},
      {"64,128\r\n", {"64", "128"}, nullptr},
      {"64 words\r\nnext\r\n", {"64"}, "words"},
      {"\r\nnext\r\n", {""}, "next"},
      {"abc\r\n", {"abc"}, nullptr},
      {"12\t3\r\n", {"123"}, nullptr},
      {"1\n2\r\n", {"12"}, nullptr},
      {"7 \t\n ,x\r\n", {"7"}, "x"},
      {"5\rnext", {"5"}, "next"},
      {"8\x1A" "9", {"8"}, nullptr},
      {"9", {"9"}, nullptr},
      {"64,\r\n5\r\n", {"64", "", "5"}, nullptr},
      // A Linux text file: the LF ends the field's line as CR LF does.
      {"2.5\n3.5\n", {"2.5", "3.5"}, nullptr},
      {" 64 \nnext\n", {"64"}, "next"},
      {"64,128\n", {"64", "128"}, nullptr},
      {"64 words\nnext\n", {"64"}, "words"},
      {"\nnext\n", {""}, "next"},
      {"12\t3\n", {"123"}, nullptr},
      {"1\n2\n", {"1", "2"}, nullptr},
      {"7 \t ,x\n", {"7"}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    LineReader reader = linesOf(c.content);
    for (const std::string& field : c.fields) EXPECT_EQ(reader.readField(), field);
    if (c.rest) {
      EXPECT_EQ(reader.readLine(), c.rest);
    } else {
      EXPECT_TRUE(reader.atEnd());
    }
  }
}

// The number is the one the line had in its text, wherever in the line the
// next read starts.
TEST(LineReader, LineNumbersAreTheTexts) {
  LineReader reader({{2, "one"}, {5, "64 words"}, {9, "7"}, {0, "end"}}, "T.TXT");
  EXPECT_EQ(reader.lineNumber(), 2);
  EXPECT_EQ(reader.readLine(), "one");
  EXPECT_EQ(reader.lineNumber(), 5);
  EXPECT_EQ(reader.readField(), "64");
  EXPECT_EQ(reader.lineNumber(), 5);  // "words" is still ahead on it
  EXPECT_EQ(reader.readLine(), "words");
  EXPECT_EQ(reader.readField(), "7");
  EXPECT_EQ(reader.lineNumber(), 0);
  EXPECT_EQ(reader.readLine(), "end");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.lineNumber(), 0);
}

TEST(LineReader, PastTheEndIsError62) {
  LineReader reader({{1, "only"}}, "t.txt");
  EXPECT_EQ(reader.readLine(), "only");
  EXPECT_TRUE(reader.atEnd());
  const FatalError e = failureOf([&] { reader.readLine(); });
  EXPECT_EQ(e.number, kInputPastEnd);
  EXPECT_EQ(e.reason, "input past end of t.txt");
  EXPECT_EQ(failureOf([&] { reader.readField(); }).number, kInputPastEnd);
}

}  // namespace
}  // namespace torvane
