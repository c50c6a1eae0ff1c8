#include "raster/graphics_console.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "raster/font.h"

namespace torvane {

namespace {
constexpr int64_t kColumns = 80;
constexpr int64_t kRows = 30;
constexpr int64_t kCellWidth = 8;
constexpr int64_t kCellHeight = 16;
}  // namespace

void GraphicsConsole::clear() {
  for (int64_t y = 0; y < kScreenHeight; ++y)
    for (int64_t x = 0; x < kScreenWidth; ++x) screen_.set(x, y, 0);
  row_ = 1;
  column_ = 1;
  screen_.changed();
}

void GraphicsConsole::drawCell(uint8_t character) {
  const uint8_t colour = static_cast<uint8_t>(colour_ & 0x0F);
  const int64_t left = kCellWidth * (column_ - 1), top = kCellHeight * (row_ - 1);
  for (int64_t y = 0; y < kCellHeight; ++y) {
    const uint8_t bits = kFont8x16[character][y];
    for (int64_t x = 0; x < kCellWidth; ++x) screen_.set(left + x, top + y, (bits & (0x80 >> x)) ? colour : 0);
  }
}

void GraphicsConsole::print(std::string_view text) {
  const std::vector<uint8_t> characters = toCodePage437(text);
  const int64_t count = static_cast<int64_t>(characters.size());
  if (count == 0) return;
  // An item that fits on a line is not split across two.
  if (count <= kColumns && column_ + count - 1 > kColumns) advanceLine();
  for (uint8_t c : characters) {
    if (column_ > kColumns) advanceLine();
    drawCell(c);
    ++column_;  // may stand at 81: the wrap waits for the next character
  }
  screen_.changed();
}

void GraphicsConsole::lineEnd() {
  advanceLine();
  screen_.changed();
}

// The bottom row is kept out of scrolling: a line end on row 29 or 30 moves
// rows 1-29 up and leaves the cursor on row 29, so row 30 is never overwritten
// by the scroll and text printed there stays.
void GraphicsConsole::advanceLine() {
  column_ = 1;
  if (row_ >= kRows - 1) {
    screen_.scrollUp(0, kCellHeight * (kRows - 1) - 1, kCellHeight);
    row_ = kRows - 1;
  } else {
    ++row_;
  }
}

void GraphicsConsole::locate(int64_t row, int64_t column, Site where) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns)
    fail(kIllegalFunctionCall,
         "text position row " + std::to_string(row) + ", column " + std::to_string(column) +
             " is off the 80 x 30 graphics screen",
         where);
  row_ = row;
  column_ = column;
}

}  // namespace torvane
