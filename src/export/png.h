// The chart as a PNG picture: the frame buffer's 640 x 480 colour indices
// and the 16-colour palette, 4 bits a pixel, as the saved BMP holds them.
// Encoding is pure (pixels in, bytes out); writing the file goes the way of
// the other exports (save.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/disk.h"
#include "raster/frame_buffer.h"
#include "raster/palette.h"

namespace torvane {

// A palette PNG of `width` x `height` colour indices (row by row, each below
// palette.size(), which is 1 to 16), 4 bits a pixel. A failure of the
// encoder throws FatalError.
std::vector<uint8_t> encodePng(std::span<const uint8_t> pixels, int64_t width, int64_t height,
                               std::span<const Rgb> palette, Site where = Site::current());

// The screen as it stands, in the screen's colours.
std::vector<uint8_t> encodeScreenPng(const FrameBuffer& screen, Site where = Site::current());

// Writes encoded PNG bytes as the file `name` (temporary name, then
// rename; see save.h).
void writePngExport(Disk& disk, std::span<const uint8_t> png, const std::string& name,
                    Site where = Site::current());

}  // namespace torvane
