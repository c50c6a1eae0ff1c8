#include "export/bmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "platform/files.h"
#include "raster/palette.h"

namespace torvane {

namespace {

constexpr int64_t kRowsPainted = 60;  // the screen turns grey in 8 steps
static_assert(kScreenHeight % kRowsPainted == 0);
constexpr int kLastNumber = 999;
constexpr int kGrey = 7;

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
  while (n > 0) {
    ssize_t done = ::write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      int e = done < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(temporary.c_str());
      failErrno(e, "cannot write the picture " + name);
    }
    bytes += done;
    n -= static_cast<size_t>(done);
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
  for (size_t i = 0; i < kPalette.size(); ++i) {  // blue, green, red, 0
    h[54 + 4 * i] = kPalette[i].blue;
    h[55 + 4 * i] = kPalette[i].green;
    h[56 + 4 * i] = kPalette[i].red;
  }
  return h;
}

// Thirty-two pixels at a time, as sixteen 16-bit lanes of one (left,
// right) pair each: the lanes become 16 x left + right, and then bytes. The
// compiler makes a few vector instructions of it, where the loop over single
// pairs stayed one pair at a time.
void packRow(const uint8_t* pixels, uint8_t* out) {
  typedef uint16_t Pairs __attribute__((vector_size(32)));
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  static_assert(kScreenWidth % 32 == 0);
  for (int64_t i = 0; i < kScreenWidth; i += 32, out += sizeof(Bytes)) {
    Pairs lanes;
    std::memcpy(&lanes, pixels + i, sizeof lanes);
    Pairs left = lanes & 0xFF, right = lanes >> 8;  // the first byte is the low one
    if constexpr (std::endian::native == std::endian::big) std::swap(left, right);
    const Bytes packed = __builtin_convertvector((left << 4) | right, Bytes);
    std::memcpy(out, &packed, sizeof packed);
  }
}

namespace {

// The picture file's bytes with the header in place and the pixel data to
// come.
std::vector<uint8_t> startFile() {
  const auto header = bmpHeader();
  std::vector<uint8_t> file(header.begin(), header.end());
  file.resize(kBmpFileBytes);
  return file;
}

// Screen rows bottom down to top into their places in the file: screen row
// y is file row 479 - y.
void packRows(const FrameBuffer& screen, int64_t bottom, int64_t top, std::vector<uint8_t>& file) {
  for (int64_t y = bottom; y >= top; --y)
    packRow(screen.pixels().data() + y * kScreenWidth,
            file.data() + kBmpHeaderBytes + (kScreenHeight - 1 - y) * kBmpRowBytes);
}

}  // namespace

std::vector<uint8_t> encodeScreen(const FrameBuffer& screen) {
  std::vector<uint8_t> file = startFile();
  packRows(screen, kScreenHeight - 1, 0, file);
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

  // The whole file is gathered and goes out in one write: each write of its
  // own costs a file system such as ext4 about as much as the bytes do, so
  // eight pieces took twice as long as one. Sixty rows at a time, bottom up,
  // are packed straight from the frame buffer and then painted grey (one fill
  // for the sixty, which tells a window once rather than sixty times).
  std::vector<uint8_t> file = startFile();
  for (int64_t bottom = kScreenHeight - 1; bottom >= 0; bottom -= kRowsPainted) {
    const int64_t top = bottom - kRowsPainted + 1;
    packRows(screen, bottom, top, file);
    screen.fillRect(0, top, kScreenWidth - 1, bottom, kGrey);
  }
  writeAll(fd, file.data(), file.size(), temporary, name);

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
