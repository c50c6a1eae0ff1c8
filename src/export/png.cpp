/*
 * Encodes rows of palette indices as a PNG held in memory, and passes finished bytes to saveFile.
 * encodePng checks its arguments and owns everything with a destructor; encodeInto makes the
 * libpng calls, and libpng calls back appendBytes for output and onError on failure. A failure
 * returns as false, its cause left in Output::outOfMemory or failureText, and encodePng turns that
 * into an exception. failureText is one buffer shared by every call, so encodings must run one at
 * a time.
 */
#include "export/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string_view>

#include "export/save.h"

namespace torvane {

namespace {

struct Output {
  std::vector<uint8_t>* bytes;
  bool outOfMemory;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  // A C++ exception must not unwind through libpng's C frames, so a failed insert becomes a flag
  // and a libpng error. The flag is set first because png_error does not return.
  try {
    out->bytes->insert(out->bytes->end(), data, data + length);
  } catch (...) {
    out->outOfMemory = true;
    png_error(png, "out of memory");
  }
}

// Given a null flush function, libpng may fall back on its own, which takes the io pointer for a
// FILE*; here it is an Output.
void flushNothing(png_structp) {}

// libpng's message of the failure that ended the encoding.
char failureText[200];

void onError(png_structp png, png_const_charp message) {
  // Copied because the message need not outlive the jump; text beyond 199 characters is cut.
  std::snprintf(failureText, sizeof failureText, "%s", message ? message : "unknown");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The libpng calls, in a function that holds no object with a destructor,
// since a failure leaves it by longjmp. Returns false on a failure.
bool encodeInto(Output* out, const uint8_t* pixels, png_uint_32 width, png_uint_32 height,
                const png_color* colours, int colourCount) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // setjmp returns 0 at first and 1 when onError jumps back. png and info are not changed after
  // this, so both still hold good values for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendBytes, flushNothing);
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, colourCount);
  png_write_info(png, info);
  png_set_packing(png);  // one index a byte in, two a byte out
  for (png_uint_32 y = 0; y < height; ++y)
    png_write_row(png, pixels + static_cast<size_t>(y) * width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> encodePng(std::span<const uint8_t> pixels, int64_t width, int64_t height,
                               std::span<const Rgb> palette, Site where) {
  // Sixteen colours is the most that 4-bit indices can address.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width * height) ||
      palette.empty() || palette.size() > 16)
    fail(kIllegalFunctionCall, "cannot encode the picture as PNG: " + std::to_string(width) +
                                   " x " + std::to_string(height) + " pixels, " +
                                   std::to_string(pixels.size()) + " given", where);
  png_color colours[16];
  for (size_t i = 0; i < palette.size(); ++i)
    colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  std::vector<uint8_t> bytes;
  Output out{&bytes, false};
  // Cleared so that a failure without a message is not reported with the text of an earlier call.
  failureText[0] = '\0';
  if (!encodeInto(&out, pixels.data(), static_cast<png_uint_32>(width),
                  static_cast<png_uint_32>(height), colours, static_cast<int>(palette.size()))) {
    // Tested before failureText, which holds a message in this case too.
    if (out.outOfMemory) throw std::bad_alloc();
    fail(kIllegalFunctionCall,
         std::string("cannot encode the picture as PNG: ") +
             (failureText[0] ? failureText : "libpng could not start"),
         where);
  }
  return bytes;
}

std::vector<uint8_t> encodeScreenPng(const FrameBuffer& screen, Site where) {
  return encodePng(screen.pixels(), kScreenWidth, kScreenHeight, kPalette, where);
}

void writePngExport(Disk& disk, std::span<const uint8_t> png, const std::string& name,
                    Site where) {
  saveFile(disk, name, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
           "the PNG export " + name, where);
}

}  // namespace torvane
