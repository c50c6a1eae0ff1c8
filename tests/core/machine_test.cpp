/*
 * Checks two conversions that touch no system state: a count of seconds since 1970 into ISO 8601
 * UTC text, and the text of a processor listing into a model name. Both give an empty optional
 * when there is no answer.
 */
#include "core/machine.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(IsoUtc, DateAndTimeOfTheEpochsSeconds) {
  // Counts before 1970 have to round down to the day: -1 is second 86399 of the day before, hence
  // 23:59:59.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // a leap day of a year divisible by 400
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 has none: March 1st comes next
      {4107542400, "2100-03-01T00:00:00Z"},
      {1798241282, "2026-12-25T23:28:02Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(isoUtc(seconds), text) << seconds;
  EXPECT_EQ(isoUtc(253402300800), std::nullopt);  // year 10000
  EXPECT_EQ(isoUtc(-62167219201), std::nullopt);  // year -1
  EXPECT_EQ(isoUtc(INT64_MAX), std::nullopt);
  EXPECT_EQ(isoUtc(INT64_MIN), std::nullopt);
}

TEST(ProcessorModel, FromTheFirstLineThatNamesIt) {
  // A value is trimmed at both ends, an empty one passes the search on to a later key, and
  // lowercase "model" does not count as "Model".
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel\t\t: 1\n"
       "model name\t: AMD EPYC 7763 64-Core Processor  \nprocessor\t: 1\n"
       "model name\t: second\n",
       "AMD EPYC 7763 64-Core Processor"},
      {"processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\n"
       "Model\t\t: Raspberry Pi 4 Model B Rev 1.4\n",
       "Raspberry Pi 4 Model B Rev 1.4"},
      {"model name\t:\nModel\t: the next key's\n", "the next key's"},
      {"model\t\t: 1\n", std::nullopt},  // a number, not a name
      {"", std::nullopt},
  };
  for (const auto& [text, model] : cases) EXPECT_EQ(processorModelFrom(text), model) << text;
}

}  // namespace
}  // namespace torvane
