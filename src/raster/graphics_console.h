#pragma once

#include <cstdint>
#include <string_view>

#include "core/console.h"
#include "raster/frame_buffer.h"
#include "raster/palette.h"

namespace torvane {

// The console of graphics mode: 80 x 30 cells of 8 x 16 pixels. A character
// rewrites its whole cell (glyph in the text colour, the rest colour 0); an
// item that would run past column 80 but fits a line goes to the next line
// first; a line end on row 29 or 30 scrolls rows 1-29 up by one text row,
// clears row 29, leaves row 30 and puts the cursor on row 29, column 1.
class GraphicsConsole : public Console {
 public:
  explicit GraphicsConsole(FrameBuffer& screen) : screen_(screen) {}
  void clear() override;
  void print(std::string_view text) override;
  void lineEnd() override;
  void locate(int64_t row, int64_t column, Site where = Site::current()) override;
  void setColour(int64_t colour) override { colour_ = colour; }
  int64_t row() const { return row_; }
  int64_t column() const { return column_; }

 private:
  void drawCell(uint8_t character);
  void advanceLine();

  FrameBuffer& screen_;
  int64_t row_ = 1, column_ = 1;
  int64_t colour_ = kLightGrey;
};

}  // namespace torvane
