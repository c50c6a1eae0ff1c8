#include "export/bmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/error.h"
#include "platform/fd_io.h"
#include "platform/files.h"

namespace torvane {

namespace {

constexpr int64_t kRowsPerWrite = 60;  // 19,200 bytes: the picture goes out in 8 writes
constexpr int kLastNumber = 999;
constexpr int kGrey = 7;

// The 16 screen colours as blue, green, red: the adapter's 6-bit levels
// 0x15, 0x2A and 0x3F times 4.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0xA8, 0x00, 0x00}, {0x00, 0xA8, 0x00}, {0xA8, 0xA8, 0x00},
    {0x00, 0x00, 0xA8}, {0xA8, 0x00, 0xA8}, {0x00, 0x54, 0xA8}, {0xA8, 0xA8, 0xA8},
    {0x54, 0x54, 0x54}, {0xFC, 0x54, 0x54}, {0x54, 0xFC, 0x54}, {0xFC, 0xFC, 0x54},
    {0x54, 0x54, 0xFC}, {0xFC, 0x54, 0xFC}, {0x54, 0xFC, 0xFC}, {0xFC, 0xFC, 0xFC},
};

void put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}

// Writes all of the bytes, or throws after removing the unfinished file.
void writeAll(int fd, const uint8_t* bytes, size_t n, const std::string& temporary,
              const std::string& name) {
  if (const int e = writeFully(fd, bytes, n)) {
    ::close(fd);
    ::unlink(temporary.c_str());
    failErrno(e, "cannot write the picture " + name);
  }
}

}  // namespace

std::array<uint8_t, kBmpHeaderBytes> bmpHeader() {
  std::array<uint8_t, kBmpHeaderBytes> h{};
  h[0] = 'B';
  h[1] = 'M';
  put32(&h[2], static_cast<uint32_t>(kBmpFileBytes));
  put32(&h[10], static_cast<uint32_t>(kBmpHeaderBytes));
  put32(&h[14], 40);
  put32(&h[18], static_cast<uint32_t>(kScreenWidth));
  put32(&h[22], static_cast<uint32_t>(kScreenHeight));  // positive: bottom row first
  put16(&h[26], 1);
  put16(&h[28], 4);
  put32(&h[34], static_cast<uint32_t>(kBmpRowBytes * kScreenHeight));
  for (int i = 0; i < 16; ++i) {
    h[54 + 4 * i] = kPalette[i][0];
    h[55 + 4 * i] = kPalette[i][1];
    h[56 + 4 * i] = kPalette[i][2];
  }
  return h;
}

void encodeRow(const FrameBuffer& screen, int64_t y, uint8_t* out) {
  for (int64_t x = 0; x < kScreenWidth; x += 2)
    *out++ = static_cast<uint8_t>(16 * screen.at(x, y) + screen.at(x + 1, y));
}

std::vector<uint8_t> encodeScreen(const FrameBuffer& screen) {
  const auto header = bmpHeader();
  std::vector<uint8_t> file(header.begin(), header.end());
  file.resize(kBmpFileBytes);
  uint8_t* row = file.data() + kBmpHeaderBytes;
  for (int64_t y = kScreenHeight - 1; y >= 0; --y, row += kBmpRowBytes) encodeRow(screen, y, row);
  return file;
}

std::string freePictureName() {
  for (int n = 1; n <= kLastNumber; ++n) {
    std::string name = "graph" + std::to_string(n) + ".bmp";
    if (!normalFileExists(name)) return name;
  }
  return "graph" + std::to_string(kLastNumber) + ".bmp";
}

std::string exportScreen(FrameBuffer& screen) {
  screen.resetViewport();
  // The last name may be taken under other letter case; that file is the
  // one written over, and the one named back.
  const std::string name = resolvePath(freePictureName());
  const std::string temporary = "." + name + ".tmp";  // hidden: never a normal file

  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) failErrno(errno, "cannot create the picture " + name + " (as " + temporary + ")");
  const auto header = bmpHeader();
  writeAll(fd, header.data(), header.size(), temporary, name);

  std::vector<uint8_t> buffer;
  buffer.reserve(static_cast<size_t>(kBmpRowBytes * kRowsPerWrite));
  for (int64_t y = kScreenHeight - 1; y >= 0; --y) {
    const size_t used = buffer.size();
    buffer.resize(used + static_cast<size_t>(kBmpRowBytes));
    uint8_t* out = buffer.data() + used;
    for (int64_t x = 0; x < kScreenWidth; x += 2)
      *out++ = static_cast<uint8_t>(16 * screen.pixel(x, y) + screen.pixel(x + 1, y));
    screen.line(0, y, kScreenWidth - 1, y, kGrey);
    if (buffer.size() == static_cast<size_t>(kBmpRowBytes * kRowsPerWrite)) {
      writeAll(fd, buffer.data(), buffer.size(), temporary, name);
      buffer.clear();
    }
  }

  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temporary.c_str());
    failErrno(e, "cannot write the picture " + name);
  }
  if (::rename(temporary.c_str(), name.c_str()) != 0) {
    int e = errno;
    ::unlink(temporary.c_str());
    failErrno(e, "cannot save the picture as " + name);
  }
  return name;
}

}  // namespace torvane
