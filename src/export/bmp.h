// Saving the graphics screen as a 640 x 480, 4-bit, bottom-up BMP picture
// under the first free name graph1.bmp .. graph999.bmp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/frame_buffer.h"

namespace torvane {

constexpr int64_t kBmpHeaderBytes = 118;
constexpr int64_t kBmpRowBytes = kScreenWidth / 2;                  // two pixels a byte, no padding
constexpr int64_t kBmpFileBytes = kBmpHeaderBytes + kBmpRowBytes * kScreenHeight;  // 153718

// The 118 bytes in front of the pixel data: file header, information header
// and the 16-colour table. The same for every picture.
std::array<uint8_t, kBmpHeaderBytes> bmpHeader();

// The 320 bytes of a row of 640 colour indices: 16 x left pixel + right
// pixel. The picture file is made of these rows and nothing else packs one.
void packRow(const uint8_t* pixels, uint8_t* out);

// The whole picture file of the screen as it stands.
std::vector<uint8_t> encodeScreen(const FrameBuffer& screen);

// The first n in 1..999 for which no normal file "graph<n>.bmp" exists in the
// current directory (case rules applied); 999 when all are taken.
std::string freePictureName();

// Saves the screen under freePictureName(): the viewport becomes the whole
// screen, rows are read from the bottom up, sixty at a time, and painted
// light grey once read, so the user sees the progress. The picture is written under a
// hidden temporary name and renamed when complete, so a failed write never
// leaves a partial picture under a graphN.bmp name. Returns the name as it is
// on disk ("graph1.bmp"). A failure throws FatalError (a full disk is 61).
std::string exportScreen(FrameBuffer& screen);

}  // namespace torvane
