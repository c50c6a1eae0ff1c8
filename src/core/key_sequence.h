// Where one key ends in the bytes that a terminal sent: one press sends one
// byte, one whole escape sequence (ESC [ ... final byte, ESC O and one byte,
// the Linux console's ESC [ [ and one letter, and Alt+x: ESC and one
// character), or one whole UTF-8 character.
#pragma once

#include <cstddef>
#include <string_view>

namespace torvane {

struct KeySpan {
  size_t length = 0;      // bytes of the first key: at least 1
  bool cutShort = false;  // the bytes end inside the key; the rest may be on its way
};

// The first key of `bytes` (not empty). A byte that cannot continue the key
// (a control byte inside an escape sequence, a byte that is not a
// continuation in a UTF-8 character) ends it and starts the next one; an
// invalid UTF-8 byte is a key of its own.
KeySpan firstKey(std::string_view bytes);

}  // namespace torvane
