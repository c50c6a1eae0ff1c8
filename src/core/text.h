// Text helpers: letter case, and the code page 437 view of UTF-8 text.
//
// Text is UTF-8; a byte that is not part of valid UTF-8 stands for the code
// page 437 character of that byte value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// a-z/A-Z and the seven code page 437 pairs (Ç/ç, Ü/ü, É/é, Ä/ä, Å/å, Ñ/ñ,
// Ö/ö, in UTF-8 or as single invalid bytes 80/87, 9A/81, 90/82, 8E/84,
// 8F/86, A5/A4, 99/94). Everything else is unchanged.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

// The code page 437 character of each character of the text, for the chart
// font: a code point that code page 437 has maps to its byte, an invalid byte
// to itself, anything else to '?'. The control characters 0x01-0x1F and 0x7F
// keep their values (their glyphs are drawn, as the display does).
std::vector<uint8_t> toCodePage437(std::string_view text);

// Number of characters: code points, each invalid byte counting as one.
int64_t characterCount(std::string_view text);

// The first `count` characters of the text (all of it when it has fewer),
// counted as characterCount() counts them.
std::string_view firstCharacters(std::string_view text, int64_t count);

// Length in bytes of the character that starts at byte `at` of the text: the
// length of its UTF-8 sequence, 1 for an invalid byte (at < text.size()).
size_t characterLength(std::string_view text, size_t at);

// UTF-8 encoding of the code page 437 character `c` (used for 0x18 and 0x19,
// the arrows, when they go to a terminal).
std::string codePage437ToUtf8(uint8_t c);

}  // namespace torvane
