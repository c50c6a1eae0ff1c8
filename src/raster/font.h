#pragma once

#include <cstdint>

namespace torvane {

// The chart font: the glyphs of the 256 code page 437 characters, 8 x 16, one
// byte per row, the leftmost pixel in the high bit.
extern const uint8_t kFont8x16[256][16];

}  // namespace torvane
