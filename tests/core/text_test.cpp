#include "core/text.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(TextCase, LettersAndCodePage437Pairs) {
  struct Case {
    const char* lower;
    const char* upper;
  };
  const Case pairs[] = {
      {"abc xyz 09!", "ABC XYZ 09!"},
      {"\xC3\xA7\xC3\xBC\xC3\xA9\xC3\xA4\xC3\xA5\xC3\xB1\xC3\xB6",   // çüéäåñö
       "\xC3\x87\xC3\x9C\xC3\x89\xC3\x84\xC3\x85\xC3\x91\xC3\x96"},  // ÇÜÉÄÅÑÖ
      {"\x87\x81\x82\x84\x86\xA4\x94", "\x80\x9A\x90\x8E\x8F\xA5\x99"},  // the same as bytes
      {"torvane.inp", "TORVANE.INP"},
  };
  for (const Case& c : pairs) {
    EXPECT_EQ(upperCase(c.lower), c.upper);
    EXPECT_EQ(lowerCase(c.upper), c.lower);
  }
}

TEST(TextCase, EverythingElseUnchanged) {
  const char* unchanged[] = {
      "\xC3\xA0\xC3\x80",  // àÀ: not a code page 437 pair
      "\xC3\x9F",          // ß
      "\xFF\xE0\xC3",      // invalid bytes that are no pair
      "\xE2\x82\xAC",      // €
      "\xCE\xB1",          // α
  };
  for (const char* text : unchanged) {
    EXPECT_EQ(upperCase(text), text);
    EXPECT_EQ(lowerCase(text), text);
  }
  EXPECT_EQ(upperCase("stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9"), "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89");
}

TEST(TextCodePage437, CharactersToBytes) {
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"A", {0x41}},
      {"\xC3\xA9", {0x82}},                 // é
      {"\xE2\x86\x91\xE2\x86\x93", {0x18, 0x19}},  // ↑↓
      {"\xE2\x82\xAC", {'?'}},              // € is not in code page 437
      {"\x01\x1F\x7F", {0x01, 0x1F, 0x7F}}, // raw control characters keep their value
      {"\xE2\x98\xBA\xE2\x8C\x82", {0x01, 0x7F}},  // ☺⌂, their glyphs
      {"\xE2\x96\x88", {0xDB}},             // █
      {"\xC2\xA0\xC3\xBF", {0xFF, 0x98}},   // no-break space, ÿ
      {"\xFE\x82", {0xFE, 0x82}},           // invalid bytes stand for themselves
      {"a\xC3\xA9\xE2\x82\xAC", {0x61, 0x82, '?'}},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(toCodePage437(text), bytes) << text;
}

TEST(TextCodePage437, EveryByteRoundTrips) {
  for (int c = 0; c < 256; ++c) {
    const std::string utf8 = codePage437ToUtf8(static_cast<uint8_t>(c));
    EXPECT_EQ(toCodePage437(utf8), std::vector<uint8_t>{static_cast<uint8_t>(c)}) << c;
  }
  EXPECT_EQ(codePage437ToUtf8(0x18), "\xE2\x86\x91");
  EXPECT_EQ(codePage437ToUtf8(0x19), "\xE2\x86\x93");
  EXPECT_EQ(codePage437ToUtf8('A'), "A");
}

TEST(TextCount, CodePointsAndInvalidBytes) {
  EXPECT_EQ(characterCount(""), 0);
  EXPECT_EQ(characterCount("abc"), 3);
  EXPECT_EQ(characterCount("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4);  // aé€😀
  EXPECT_EQ(characterCount("\xFF\xE2\x82"), 3);        // cut sequence: each byte counts
  EXPECT_EQ(characterCount("\xC0\xAF\xED\xA0\x80"), 5);  // overlong, surrogate
  struct Prefix {
    const char* text;
    int64_t count;
    const char* first;
  } prefixes[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3, "a\xC3\xA9\xE2\x82\xAC"},  // aé€ of aé€😀
      {"\xFF\xE2\x82x", 2, "\xFF\xE2"},  // invalid bytes one each
  };
  for (const Prefix& p : prefixes) EXPECT_EQ(firstCharacters(p.text, p.count), p.first) << p.text;
  EXPECT_EQ(characterLength("\xE2\x82\xAC", 0), 3u);
  EXPECT_EQ(characterLength("\xE2\x82\xAC", 1), 1u);
}

}  // namespace
}  // namespace torvane
