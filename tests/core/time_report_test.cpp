/*
 * Checks the time report's binary form in both directions: a tick count as eight bytes, lowest
 * first, in two's complement.
 */
#include "core/time_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace torvane {
namespace {

TEST(TimeReport, EightBytesSignedLittleEndian) {
  struct Case {
    int64_t ticks;
    // The lengths are given because a zero byte would otherwise end the literal: 0x0201 is 01 02
    // and six zeros.
    std::string bytes;
  } cases[] = {
      {0, std::string(8, '\0')},
      {0x0201, std::string("\x01\x02\0\0\0\0\0\0", 8)},
      {int64_t{1} << 31, std::string("\0\0\0\x80\0\0\0\0", 8)},
      {-1, std::string(8, '\xFF')},
      {INT64_MIN, std::string("\0\0\0\0\0\0\0\x80", 8)},
      {INT64_MAX, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)},
  };
  for (const Case& c : cases) {
    const auto encoded = encodeTimeReport(c.ticks);
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), c.bytes) << c.ticks;
    EXPECT_EQ(decodeTimeReport(c.bytes), c.ticks) << c.ticks;
  }
}

TEST(TimeReport, ShortReportHasNoCountAndBytesAfterTheEighthAreNotRead) {
  EXPECT_FALSE(decodeTimeReport(std::string(7, '\x01')).has_value());
  EXPECT_FALSE(decodeTimeReport("").has_value());
  // Eight bytes of count and the seven of "garbage" make 15; the count is still 5.
  EXPECT_EQ(decodeTimeReport(std::string("\x05\0\0\0\0\0\0\0garbage", 15)), 5);
}

}  // namespace
}  // namespace torvane
