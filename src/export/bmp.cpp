#include "export/bmp.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/file_names.h"
#include "export/save.h"
#include "raster/palette.h"

namespace torvane {

namespace {

constexpr int64_t kRowsPainted = 60;  // the screen turns grey in 8 steps
static_assert(kScreenHeight % kRowsPainted == 0);
constexpr int kLastNumber = 999;
constexpr int kGrey = kLightGrey;

void put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}

// The picture's temporary file while it is not in place (see
// pictureTemporaryFile); the name is copied into a buffer of its own so that
// a signal handler reads it without taking a lock or allocating. The disk
// makes it a cleanup file meanwhile, which a signal that ends the program at
// once removes too.
char temporaryName[64];
std::atomic<const char*> pendingTemporary{nullptr};

struct HeldTemporary {
  explicit HeldTemporary(const std::string& name) {
    if (name.size() >= sizeof temporaryName) return;
    std::memcpy(temporaryName, name.c_str(), name.size() + 1);
    pendingTemporary = temporaryName;
  }
  ~HeldTemporary() { pendingTemporary = nullptr; }
};

std::string pictureName(int n) { return "graph" + std::to_string(n) + ".bmp"; }

// n when the entry's name is "graph<n>.bmp" in any letter case, n from 1 to
// 999 as written, without leading zeros; otherwise 0.
int pictureNumber(std::string_view entry) {
  if (entry.size() < 10 || entry.size() > 12) return 0;
  std::string name(entry);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!name.starts_with("graph") || !name.ends_with(".bmp")) return 0;
  const std::string digits = name.substr(5, name.size() - 9);
  if (digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(digits);
}

// The numbers of the names in `taken` that are pictures' names in the
// current directory: the name as given, and through a link the file it
// leads to.
std::vector<bool> takenNumbers(Disk& disk, std::span<const std::string> taken) {
  std::vector<bool> numbers(kLastNumber + 1, false);
  for (const std::string& name : taken) {
    std::vector<std::string> paths = {name};
    int error = 0;
    if (const std::optional<std::string> target = disk.followLink(name, error))
      if (*target != name) paths.push_back(*target);
    for (const std::string& path : paths) {
      const std::string directory = directoryPart(path);
      if (!directory.empty() && !disk.sameFile(directory, ".")) continue;
      numbers[static_cast<size_t>(pictureNumber(std::string_view(path).substr(directory.size())))] = true;
    }
  }
  return numbers;
}

// The first number from `from` on whose name nothing at all is in the
// current directory, in any letter case, and that is not `taken`; 0 when
// they are all taken.
int firstFreeNumber(Disk& disk, int from, const std::vector<bool>& taken) {
  std::vector<bool> used = taken;
  for (const std::string& entry : disk.currentDirectoryNames())
    used[static_cast<size_t>(pictureNumber(entry))] = true;
  for (int n = from; n <= kLastNumber; ++n)
    if (!used[static_cast<size_t>(n)]) return n;
  return 0;
}

// The entry that holds the last name, as it is on disk: the exact name, else
// the first in sorted order that matches it ignoring case.
std::string lastName(Disk& disk) { return disk.resolvePath(pictureName(kLastNumber)); }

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

const char* pictureTemporaryFile() { return pendingTemporary.load(); }

std::string exportScreen(Disk& disk, FrameBuffer& screen, std::span<const std::string> taken) {
  screen.resetViewport();
  const std::vector<bool> exports = takenNumbers(disk, taken);
  int number = firstFreeNumber(disk, 1, exports);
  const std::string intended = number > 0 ? pictureName(number) : lastName(disk);

  // In the current directory, whatever the last name is.
  ExportFile file(disk, intended, "the picture " + intended, ExportFile::Beside::theName);
  const HeldTemporary held(file.temporaryName());

  // The whole file is gathered and goes out in one write: each write of its
  // own costs a file system such as ext4 about as much as the bytes do, so
  // eight pieces took twice as long as one. Sixty rows at a time, bottom up,
  // are packed straight from the frame buffer and then painted grey (one fill
  // for the sixty, which tells a window once rather than sixty times).
  std::vector<uint8_t> picture = startFile();
  for (int64_t bottom = kScreenHeight - 1; bottom >= 0; bottom -= kRowsPainted) {
    const int64_t top = bottom - kRowsPainted + 1;
    packRows(screen, bottom, top, picture);
    screen.fillRect(0, top, kScreenWidth - 1, bottom, kGrey);
  }
  file.write(std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
  file.close();

  // The picture is complete: from here on a failure leaves it in the
  // temporary file, and says so.
  const std::string temporary = file.temporaryName();
  for (;;) {
    const std::string name = number > 0 ? pictureName(number) : lastName(disk);
    const int e = file.placeAs(name, number > 0 ? Replacing::nothing : Replacing::aRegularFile);
    if (e == 0) return name;
    if (e == EEXIST && number > 0) {  // taken since the directory was read
      number = firstFreeNumber(disk, number + 1, exports);
      continue;
    }
    file.keep();
    if (e == EEXIST)
      fail(kAccessRefused, "cannot save the picture: graph1.bmp to graph999.bmp are all taken, and " + name +
                               " is not a regular file, so it is not written over; the picture is in " + temporary);
    failErrno(e, "cannot save the picture as " + name + " (it is in " + temporary + ")");
  }
}

}  // namespace torvane
