/*
 * Checks how firstKey finds the end of the first key press in a run of terminal input bytes, be it
 * a plain byte, a UTF-8 character or an escape sequence. Each case gives the bytes, the length of
 * that first key and whether the input stopped in the middle of it.
 */
#include "core/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane {
namespace {

TEST(FirstKey, OnePressIsOneKey) {
  struct Case {
    // Bytes after the first key, often an x, show that it does not swallow the start of the next
    // one.
    std::string bytes;
    size_t length;
    // True when the input ends before the key does; length then covers all the bytes present. A
    // lone Escape is complete, although more bytes could turn it into a sequence.
    bool cutShort;
    const char* what;
  } cases[] = {
      {"ab", 1, false, "a byte"},
      {"\x03", 1, false, "a control byte"},
      {"\x1b", 1, false, "the Escape key"},
      {"\x1b\x1b[A", 1, false, "Escape pressed twice: the second starts the next key"},
      {"\x1b[A\x1b[B", 3, false, "an arrow key"},
      {"\x1b[15~x", 5, false, "F5: parameters and a final byte"},
      {"\x1b[1;5Cx", 6, false, "Ctrl+Right: parameters with a separator"},
      {"\x1bOPx", 3, false, "F1 of xterm: ESC O and one byte"},
      {"\x1b[[Ax", 4, false, "F1 of the Linux console: ESC [ [ and a letter"},
      {"\x1b[\x03", 2, false, "a control byte ends the sequence and is the next key"},
      {"\x1bxy", 2, false, "Alt+x"},
      {"\x1b\x7f", 2, false, "Alt+Backspace"},
      {"\x1b\xc3\xa9x", 3, false, "Alt and a two-byte character"},
      {"\xc3\xa9x", 2, false, "a two-byte character"},
      {"\xe2\x82\xac", 3, false, "a three-byte character"},
      {"\xf0\x9f\x98\x80x", 4, false, "a four-byte character"},
      {"\xff\xfe", 1, false, "an invalid byte"},
      {"\x80\x80", 1, false, "a stray continuation byte"},
      {"\xc3x", 1, false, "a lead byte without its continuation"},
      {"\xc0\x80", 1, false, "an overlong form"},
      {"\xe2\x82", 2, true, "a character whose last byte has not come yet"},
      {"\xf0\x9f", 2, true, "a character whose last two bytes have not come yet"},
      {"\x1b\xe2\x82", 3, true, "Alt and a character cut short"},
      {"\x1b[", 2, true, "ESC [ without its final byte yet"},
      {"\x1b[15", 4, true, "a sequence cut short in its parameters"},
      {"\x1bO", 2, true, "ESC O without its byte yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeySpan key = firstKey(c.bytes);
    // Malformed UTF-8 must still advance by one byte: C3 followed by x gives 1, leaving x as a key
    // of its own.
    EXPECT_EQ(key.length, c.length);
    EXPECT_EQ(key.cutShort, c.cutShort);
  }
}

}  // namespace
}  // namespace torvane
