// The PNG encoder: what ImageMagick, an independent reader, decodes from it
// is the pixels and colours handed in.
#include "export/png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/image_magick.h"

namespace torvane {
namespace {

// An odd width, so that the last byte of each row holds one pixel, and every
// colour of the screen's palette.
TEST(Png, DecodesToThePixelsAndColoursGiven) {
  testing::ScopedTempDir dir;
  const int64_t width = 7, height = 3;
  std::vector<uint8_t> pixels;
  for (int64_t k = 0; k < width * height; ++k) pixels.push_back(static_cast<uint8_t>((k * 5) % 16));
  const std::vector<uint8_t> png = encodePng(pixels, width, height, kPalette);
  ASSERT_GT(png.size(), 8u);
  SystemDisk disk;
  writePngExport(disk, png, "small.png");
  EXPECT_EQ(testing::readFile("small.png"), std::string(png.begin(), png.end()));

  const std::string convert = testing::imageMagick();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string rgb = testing::decodedRgb(convert, "small.png");
  ASSERT_EQ(rgb.size(), pixels.size() * 3);
  for (size_t k = 0; k < pixels.size(); ++k) {
    const Rgb& c = kPalette[pixels[k]];
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * k]), c.red) << k;
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * k + 1]), c.green) << k;
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * k + 2]), c.blue) << k;
  }
}

TEST(Png, PixelsThatDoNotFitTheSizeAreRefused) {
  const std::vector<uint8_t> pixels(10, 1);
  const FatalError e = testing::failureOf([&] { encodePng(pixels, 4, 3, kPalette); });
  EXPECT_EQ(e.number, 5);
  EXPECT_EQ(e.reason, "cannot encode the picture as PNG: 4 x 3 pixels, 10 given");
}

}  // namespace
}  // namespace torvane
