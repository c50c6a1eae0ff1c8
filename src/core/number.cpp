#include "core/number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace torvane {
namespace {

constexpr int kSignificantDigits = 15;

// The exact decimal expansion of a > 0: its digits (the first one not zero)
// and the power of ten of the first digit. A long double is M * 2^-k with M
// below 2^64, so M * 5^k / 10^k has at most 21 + 0.7k significant digits;
// asking printf for that many leaves nothing to its own rounding, which would
// go half to even on the exact value where the printed form wants half up.
void exactDigits(long double a, std::string& digits, int& exponent) {
  int binaryExponent = 0;
  std::frexp(a, &binaryExponent);  // a = f * 2^binaryExponent, f in [0.5, 1)
  const int fractionBits = 64 - binaryExponent;
  const int precision =
      fractionBits > 0 ? 22 + (fractionBits * 7 + 9) / 10 : binaryExponent * 31 / 100 + 2;
  std::vector<char> buffer(static_cast<size_t>(precision) + 32);
  std::snprintf(buffer.data(), buffer.size(), "%.*Le", precision, a);
  digits.clear();
  const char* p = buffer.data();
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  exponent = *p == 'e' ? std::atoi(p + 1) : 0;
}

std::string powerText(int exponent) {
  return std::string(exponent < 0 ? "E-" : "E+") + std::to_string(std::abs(exponent));
}

}  // namespace

// Values beyond the 64-bit range saturate (a "1e30" setting is as far as a
// 64-bit position can go, not the most negative one); NaN is 0.
int64_t nearest(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0L) return INT64_MAX;
  if (v <= -9223372036854775808.0L) return INT64_MIN;
  return static_cast<int64_t>(std::llrint(v));
}

// The layout, for the 15 significant digits S (trailing zeros dropped, n of
// them) with the first digit at 10^X:
//  - X >= n - 1, an integer: plain digits when it has at most 15 (X <= 14),
//    else E-form. So a value whose rounding is an integer below 1E+15 prints
//    as digits, and 999999999999999.5 rounds to " 1E+15".
//  - 0 <= X < n - 1: digits with a point inside (at most 14 after it).
//  - X < 0, below 1: the point, -X-1 zeros and S, when those -X-1+n places
//    are at most 15 (1E-15 is " .000000000000001"), else E-form (" 1E-16").
std::string numberText(long double v) {
  if (v == 0) return " 0";
  if (std::isnan(v)) return " NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : " Inf";
  std::string out = v < 0 ? "-" : " ";

  std::string digits;
  int exponent = 0;
  exactDigits(std::fabs(v), digits, exponent);
  digits.resize(std::max<size_t>(digits.size(), kSignificantDigits + 1), '0');
  const bool roundUp = digits[kSignificantDigits] >= '5';
  digits.resize(kSignificantDigits);
  if (roundUp) {
    int i = kSignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());

  if (exponent >= n - 1) {
    if (exponent < kSignificantDigits) return out + digits + std::string(exponent - (n - 1), '0');
  } else if (exponent >= 0) {
    return out + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
  } else if (-exponent - 1 + n <= kSignificantDigits) {
    return out + "." + std::string(-exponent - 1, '0') + digits;
  }
  out += digits[0];
  if (n > 1) out += "." + digits.substr(1);
  return out + powerText(exponent);
}

std::string consoleNumber(long double v) { return numberText(v) + " "; }

std::string bareNumber(long double v) {
  std::string text = numberText(v);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

long double textToNumber(std::string_view text) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool anyDigit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      anyDigit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += text[i];
  }
  if (!anyDigit) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    std::string power = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) power += text[j++];
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) power += text[j++];
      number += power;
    }
  }
  // The text handed over is plain decimal, so strtold reads it exactly (to
  // the nearest long double); the program keeps the "C" number locale.
  return std::strtold(number.c_str(), nullptr);
}

std::optional<int64_t> kilobytesToBytes(int64_t kb) {
  int64_t bytes = 0;
  if (__builtin_mul_overflow(kb, int64_t{1024}, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace torvane
