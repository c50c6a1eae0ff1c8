// Saving the graphics screen as a 640 x 480, 4-bit, bottom-up BMP picture
// under the first free name graph1.bmp .. graph999.bmp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/disk.h"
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

// Saves the screen under the picture's name: the first "graph<n>.bmp", n
// from 1 to 999, under which nothing at all is in the current directory (no
// file, directory or link, dangling or not, no FIFO), in any letter case,
// and which is none of the files `taken` names (the exports, which may not
// be written yet); when all 999 are taken, the entry of the last one as it
// is on disk (graph999.bmp, or the same name in other letter case). The
// viewport becomes the whole screen, rows are read from the bottom up, sixty at a time, and
// painted light grey once read, so the user sees the progress. The picture
// is written as the exports are (save.h), under a fresh hidden name
// (".graph1.bmp.", eight letters and digits, ".tmp"), and then given its
// name without replacing anything: a name taken meanwhile passes the
// picture on to the next free one. Only
// when all 999 are taken is the last written over, and only when it is a
// regular file; anything else there is error 75, and the message names the
// temporary file, which keeps the picture. Returns the name as it is on
// disk ("graph1.bmp"). A failure throws FatalError (a full disk is 61);
// a failed write leaves no part of the picture. While the temporary file is
// not in place it is a cleanup file (NewFile in platform/disk.h), so that a
// program ended at once removes it too.
std::string exportScreen(Disk& disk, FrameBuffer& screen,
                         std::span<const std::string> taken = {});

// The temporary file of a picture being saved, while it is not in place
// yet; nullptr otherwise. Safe in a signal handler.
const char* pictureTemporaryFile();

}  // namespace torvane
