// The printed form of a number, nearest(), and text to number.
//
// Every number that becomes text goes through numberText: at most 15
// significant digits (the 15th rounded half up on the 16th), trailing
// fraction zeros dropped, a sign position (" " or "-"), no 0 before the point
// (" .05"), E-form for integers of more than 15 digits and for fractions that
// need more than 15 digits after the point (" 1E+15", " 1.5E-20"), zero " 0".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// Nearest integer, a value exactly halfway going to the even neighbour.
int64_t nearest(long double v);

// Printed form without the trailing blank ("number to text"): " 5", "-2.5".
std::string numberText(long double v);

// Printed form as the console prints it: numberText(v) + " ".
std::string consoleNumber(long double v);

// numberText(v) without its sign position blank: "5", "-2.5", ".5".
std::string bareNumber(long double v);

// The number at the start of the text, else 0 ("text to number"): leading
// blanks skipped, an optional sign, digits with at most one point, and an
// optional exponent (E or D, either case). "1e3x" is 1000, "-" is 0.
long double textToNumber(std::string_view text);

// kb x 1024, the bytes of a setting in KB; nothing when they do not fit 64
// bits.
std::optional<int64_t> kilobytesToBytes(int64_t kb);

}  // namespace torvane
