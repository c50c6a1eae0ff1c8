/*
 * Works out two facts of the machine record from plain values: a UTC timestamp from a count of
 * seconds, and a processor name from text already read. Each returns nothing when it has no usable
 * result.
 */
#include "core/machine.h"

namespace torvane {

namespace {

// The civil date (proleptic Gregorian calendar) of a day counted from
// 1970-01-01, by whole 400-year eras: exact for every day count whose year
// fits.
void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Moves day 0 to 0000-03-01. Years then start in March, so a leap day is the last day of its
  // year and shifts no month.
  days += 719468;
  // Division truncates towards zero; the offset makes it round down for negative days, so day -1
  // falls in era -1 and dayOfEra stays within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March take 153 days. For 1970-01-01 dayOfYear is 306, which gives monthIndex
  // 10, so month 1 and day 1.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::string twoDigits(int64_t n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> isoUtc(int64_t secondsSinceEpoch) {
  constexpr int64_t kDay = 86400;
  int64_t days = secondsSinceEpoch / kDay, rest = secondsSinceEpoch % kDay;
  // Before the epoch the remainder is negative: -1 second becomes day -1 with 86399 seconds,
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  int64_t year = 0;
  int month = 0, day = 0;
  civilFromDays(days, year, month, day);
  if (year < 0 || year > 9999) return std::nullopt;
  std::string text = std::to_string(year);
  text.insert(0, 4 - text.size(), '0');
  return text + "-" + twoDigits(month) + "-" + twoDigits(day) + "T" + twoDigits(rest / 3600) +
         ":" + twoDigits(rest / 60 % 60) + ":" + twoDigits(rest % 60) + "Z";
}

std::optional<std::string> processorModelFrom(std::string_view cpuinfo) {
  // The keys form the outer loop, so an earlier key wins wherever its line stands in the text.
  for (std::string_view key : {"model name", "Model", "cpu model"}) {
    for (size_t at = 0; at < cpuinfo.size();) {
      size_t end = cpuinfo.find('\n', at);
      if (end == std::string_view::npos) end = cpuinfo.size();
      const std::string_view line = cpuinfo.substr(at, end - at);
      at = end + 1;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != key) continue;
      const std::string_view value = trimmed(line.substr(colon + 1));
      if (!value.empty()) return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace torvane
