/*
 * Checks numbers on their way to text and back, and the rounding to integers. The printed form
 * keeps 15 significant digits and a place for the sign; the console and bare forms differ from it
 * only in the blanks around the digits. Reading takes the longest number at the start of a text
 * and gives 0 where there is none.
 */
#include "core/number.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

struct PrintedCase {
  long double value;
  const char* text;
};

TEST(NumberText, PrintedForm) {
  // Rounding to 15 digits comes before the choice of form: 999999999999999.5 becomes a 16-digit
  // integer and so 1E+15. Below 1 the places decide: 1.2e-14 needs 15 and stays plain, 1.25e-14
  // needs 16 and does not.
  const PrintedCase cases[] = {
      {0.0L, " 0"},
      {-0.0L, " 0"},
      {5, " 5"},
      {-2.5L, "-2.5"},
      {0.05L, " .05"},
      {-0.5L, "-.5"},
      {100, " 100"},
      {-1234.5678L, "-1234.5678"},
      {12345678.9L, " 12345678.9"},
      {2893416789.5L, " 2893416789.5"},
      {1.0L / 3, " .333333333333333"},
      {2.0L / 3, " .666666666666667"},
      // Integers: digits up to 15 of them, E-form beyond.
      {1e14L, " 100000000000000"},
      {123456789012345.0L, " 123456789012345"},
      {999999999999999.0L, " 999999999999999"},
      {1e15L, " 1E+15"},
      {1234567890123456.0L, " 1.23456789012346E+15"},
      {123456789012345678.0L, " 1.23456789012346E+17"},
      {1e300L, " 1E+300"},
      // Exact ties on the 16th digit go up, not to even.
      {1234567890123445.0L, " 1.23456789012345E+15"},
      {123456789012344.5L, " 123456789012345"},
      {999999999999999.5L, " 1E+15"},
      // The 16th digit decides; a carry can reach the front.
      {0.1234567890123456L, " .123456789012346"},
      {9.9999999999999951L, " 10"},
      {9.9999999999999949L, " 9.99999999999999"},
      // Fractions below 1: at most 15 places after the point.
      {0.0001L, " .0001"},
      {1e-15L, " .000000000000001"},
      {1.2e-14L, " .000000000000012"},
      {1.25e-14L, " 1.25E-14"},
      {0.0123456789012345L, " 1.23456789012345E-2"},
      {1e-16L, " 1E-16"},
      {-1e-16L, "-1E-16"},
      {1.5e-20L, " 1.5E-20"},
      {1.5e-300L, " 1.5E-300"},
      {1e-4000L, " 1E-4000"},
  };
  for (const PrintedCase& c : cases) {
    // The cast serves the message alone; 1e-4000 is below the range of double and would show there
    // as 0.
    EXPECT_EQ(numberText(c.value), c.text) << "value " << static_cast<double>(c.value);
  }
}

TEST(NumberText, ConsoleAndBareForms) {
  EXPECT_EQ(consoleNumber(53), " 53 ");
  EXPECT_EQ(consoleNumber(-2.5L), "-2.5 ");
  EXPECT_EQ(consoleNumber(0), " 0 ");
  EXPECT_EQ(bareNumber(5), "5");
  EXPECT_EQ(bareNumber(-2.5L), "-2.5");
  EXPECT_EQ(bareNumber(0.5L), ".5");
  EXPECT_EQ(bareNumber(1e15L), "1E+15");
}

TEST(NumberNearest, HalfwayGoesToEven) {
  // 9007199254740993 is 2^53 + 1, which double cannot hold, so a detour through double would lose
  // the last unit.
  const std::pair<long double, int64_t> cases[] = {
      {0.5L, 0},  {1.5L, 2},   {2.5L, 2},   {-2.5L, -2},         {5.5L, 6},
      {6.5L, 6},  {3.5L, 4},   {-0.5L, 0},  {2.4999999L, 2},     {-1.7L, -2},
      {1e12L + 0.5L, 1000000000000}, {9007199254740993.0L, 9007199254740993},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(nearest(value), expected) << static_cast<double>(value);
  }
}

TEST(NumberTextToNumber, NumberAtTheStartElseZero) {
  // Blanks before the number are skipped but a tab is not, D marks an exponent as E does, and an
  // exponent without digits is dropped: "1e+" is 1.
  const std::pair<const char*, long double> cases[] = {
      {"", 0},          {"-", 0},         {"abc", 0},      {".", 0},
      {"1e3x", 1000},   {" 7", 7},        {".5", 0.5L},    {"1e", 1},
      {"1e+", 1},       {"2.5", 2.5L},    {"-3.25E+2", -325}, {"1D2", 100},
      {"1d-2", 1e-2L},  {"1.2.3", 1.2L},  {"+4", 4},       {"  -.5", -0.5L},
      {"12 3", 12},     {"\t5", 0},       {"0.1", 0.1L},   {"64 words", 64},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(textToNumber(text), expected) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace torvane
