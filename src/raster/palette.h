// The 16 colours of the graphics screen, by colour index: what the live
// window shows and what the saved picture's colour table holds.
#pragma once

#include <array>
#include <cstdint>

namespace torvane {

// The colour indices by name.
enum Colour : int {
  kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
  kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};

struct Rgb {
  uint8_t red, green, blue;
};

// The graphics adapter's default colours: its 6-bit levels 0x15, 0x2A and
// 0x3F times 4. Index 6 is brown (red and half green), not dark yellow.
inline constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xA8}, {0x00, 0xA8, 0x00}, {0x00, 0xA8, 0xA8},
    {0xA8, 0x00, 0x00}, {0xA8, 0x00, 0xA8}, {0xA8, 0x54, 0x00}, {0xA8, 0xA8, 0xA8},
    {0x54, 0x54, 0x54}, {0x54, 0x54, 0xFC}, {0x54, 0xFC, 0x54}, {0x54, 0xFC, 0xFC},
    {0xFC, 0x54, 0x54}, {0xFC, 0x54, 0xFC}, {0xFC, 0xFC, 0x54}, {0xFC, 0xFC, 0xFC},
}};

}  // namespace torvane
