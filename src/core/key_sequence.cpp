#include "core/key_sequence.h"

#include "core/text.h"

namespace torvane {

namespace {

constexpr char kEscape = '\x1b';

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character at `at`: its whole UTF-8 sequence, or one byte. A sequence
// that is valid so far but runs past the end is cut short.
KeySpan character(std::string_view bytes, size_t at) {
  const size_t length = characterLength(bytes, at);
  if (length > 1) return {length, false};
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const size_t wanted = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 1;
  const size_t there = bytes.size() - at;
  if (wanted == 1 || there >= wanted) return {1, false};
  for (size_t k = 1; k < there; ++k)
    if (!isContinuation(bytes[at + k])) return {1, false};
  return {there, true};
}

// ESC [ : parameters and intermediates (0x20-0x3F), then the final byte
// (0x40-0x7E); the Linux console's function keys are ESC [ [ and a letter.
KeySpan controlSequence(std::string_view bytes) {
  size_t at = 2;
  if (at < bytes.size() && bytes[at] == '[') ++at;
  for (; at < bytes.size(); ++at) {
    const auto u = static_cast<unsigned char>(bytes[at]);
    if (u < 0x20 || u > 0x7E) return {at, false};  // not part of it: the next key's
    if (u >= 0x40) return {at + 1, false};
  }
  return {at, true};
}

}  // namespace

KeySpan firstKey(std::string_view bytes) {
  if (bytes[0] != kEscape) return character(bytes, 0);
  if (bytes.size() == 1) return {1, false};  // the Escape key itself
  switch (bytes[1]) {
    case '[':
      return controlSequence(bytes);
    case 'O':
      return bytes.size() > 2 ? KeySpan{3, false} : KeySpan{2, true};
    case kEscape:
      return {1, false};  // Escape pressed twice
    default: {
      // Alt and a key: ESC and one character.
      const KeySpan alt = character(bytes, 1);
      return {1 + alt.length, alt.cutShort};
    }
  }
}

}  // namespace torvane
