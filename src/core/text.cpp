/*
 * Walks text one character at a time through decode(), which yields either a whole UTF-8 sequence
 * or one invalid byte, and builds letter case, code page 437 conversion, counting and cutting on
 * it. The loops over text advance by the length it returns, at least 1, so they end and agree on
 * where characters start. An invalid byte is taken as a code page 437 byte, so text that mixes
 * both encodings passes through. The one thing built at run time is the lookup index, made at the
 * first conversion and only read afterwards.
 */
#include "core/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace torvane {
namespace {

// The character each code page 437 byte stands for. The control range
// 0x01-0x1F and 0x7F hold the glyphs the display shows for them.
constexpr std::array<char32_t, 256> kCodePage437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The letter pairs code page 437 has beyond a-z: upper and lower case as
// code points and as code page 437 bytes.
struct LetterPair {
  char32_t upper;
  char32_t lower;
  uint8_t upperByte;
  uint8_t lowerByte;
};
constexpr std::array<LetterPair, 7> kLetterPairs = {{
    {0x00C7, 0x00E7, 0x80, 0x87},  // Ç ç
    {0x00DC, 0x00FC, 0x9A, 0x81},  // Ü ü
    {0x00C9, 0x00E9, 0x90, 0x82},  // É é
    {0x00C4, 0x00E4, 0x8E, 0x84},  // Ä ä
    {0x00C5, 0x00E5, 0x8F, 0x86},  // Å å
    {0x00D1, 0x00F1, 0xA5, 0xA4},  // Ñ ñ
    {0x00D6, 0x00F6, 0x99, 0x94},  // Ö ö
}};

// The length is 1 to 4 and stays within the text; it is 1 whenever valid is false.
struct Character {
  char32_t codePoint;  // the byte value when !valid
  size_t length;
  bool valid;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Anything else is one invalid byte.
Character decode(std::string_view s, size_t i) {
  // Unsigned first: where char is signed, a byte such as 0xC3 would widen to a negative number and
  // fail the range tests.
  const auto b = static_cast<unsigned char>(s[i]);
  const Character invalid{b, 1, false};
  if (b < 0x80) return {b, 1, true};
  size_t length;
  char32_t cp;
  // The lowest code point that needs this many bytes; a lower result is an overlong form, as C0 80
  // would be for 0.
  char32_t smallest;
  if ((b & 0xE0) == 0xC0) {
    length = 2, cp = b & 0x1F, smallest = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, cp = b & 0x0F, smallest = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, cp = b & 0x07, smallest = 0x10000;
  } else {
    // A continuation byte (80-BF) with no lead before it, or F8-FF, which lead nothing.
    return invalid;
  }
  // A sequence cut off by the end of the text gives up its lead byte alone; the next call starts
  // at the byte after it.
  if (i + length > s.size()) return invalid;
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return invalid;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9, é.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, length, true};
}

// Appends without checking the code point, so callers must pass a real one; here they come from
// the two tables. U+2191 takes the three-byte branch and gives E2 86 91.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// toUpper: map lower to upper, else upper to lower.
std::string convertCase(std::string_view text, bool toUpper) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Character c = decode(text, i);
    bool done = false;
    if (c.valid && c.codePoint < 0x80) {
      char ch = static_cast<char>(c.codePoint);
      // Plain range tests, so the result does not depend on the locale.
      if (toUpper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (!toUpper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      out += ch;
      done = true;
    } else {
      // A letter keeps the form it came in: ü as C3 BC becomes C3 9C, while the single byte 81
      // becomes 9A. Mixing the two forms up would change the text's encoding.
      for (const LetterPair& p : kLetterPairs) {
        if (c.valid && c.codePoint == (toUpper ? p.lower : p.upper)) {
          encode(toUpper ? p.upper : p.lower, out);
          done = true;
        } else if (!c.valid && c.codePoint == (toUpper ? p.lowerByte : p.upperByte)) {
          out += static_cast<char>(toUpper ? p.upperByte : p.lowerByte);
          done = true;
        }
        if (done) break;
      }
    }
    // No pair matched: the source bytes are copied as they are, so an invalid byte survives too.
    if (!done) out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

// Code points of the upper half, sorted, each with its byte.
std::vector<std::pair<char32_t, uint8_t>> makeUpperHalfIndex() {
  // ASCII and 0 are left out, since toCodePage437() passes them on before it searches.
  std::vector<std::pair<char32_t, uint8_t>> index;
  for (int b = 0x80; b < 0x100; ++b) index.emplace_back(kCodePage437[b], static_cast<uint8_t>(b));
  // The control glyphs are found by their code points too.
  for (int b = 0x01; b < 0x20; ++b) index.emplace_back(kCodePage437[b], static_cast<uint8_t>(b));
  index.emplace_back(kCodePage437[0x7F], 0x7F);
  // The binary search in toCodePage437() relies on this order.
  std::sort(index.begin(), index.end());
  return index;
}

}  // namespace

std::string upperCase(std::string_view text) { return convertCase(text, true); }

std::string lowerCase(std::string_view text) { return convertCase(text, false); }

std::vector<uint8_t> toCodePage437(std::string_view text) {
  // Built once, on the first call, and shared by later ones.
  static const auto index = makeUpperHalfIndex();
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Character c = decode(text, i);
    if (!c.valid || c.codePoint < 0x80) {
      // ASCII, the raw control characters and invalid bytes keep their value.
      out.push_back(static_cast<uint8_t>(c.codePoint));
    } else {
      // Byte 0 makes the key the smallest pair for its code point, so the search lands on that
      // code point's entry if there is one. U+00E9 finds byte 82; U+20AC is not in the table and
      // becomes '?'.
      auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(c.codePoint, uint8_t{0}));
      out.push_back(it != index.end() && it->first == c.codePoint ? it->second : uint8_t{'?'});
    }
    i += c.length;
  }
  return out;
}

int64_t characterCount(std::string_view text) {
  int64_t count = 0;
  // The bytes C3 A9 80 count as two: é, then a stray byte.
  for (size_t i = 0; i < text.size(); i += decode(text, i).length) ++count;
  return count;
}

std::string_view firstCharacters(std::string_view text, int64_t count) {
  size_t end = 0;
  // A count of 0 or less gives an empty view. The end never splits a sequence or passes the text's
  // end, and the result points into the caller's text.
  for (int64_t n = 0; n < count && end < text.size(); ++n) end += decode(text, end).length;
  return text.substr(0, end);
}

size_t characterLength(std::string_view text, size_t at) { return decode(text, at).length; }

// Every byte value has an entry; 0 gives a string holding one zero byte, not an empty one.
std::string codePage437ToUtf8(uint8_t c) {
  std::string out;
  encode(kCodePage437[c], out);
  return out;
}

}  // namespace torvane
