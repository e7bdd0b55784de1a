// The smaller encoding of an engine built without libjpeg's private interfaces (as against a
// libjpeg-turbo outside the tested range): the standard picture, only with Huffman tables of its
// own, never more bytes than the standard encode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "uJPEGImage.h"
#include "uLibjpegPrivate.h"

using namespace vellumo;

namespace {

// Shading with an edge and some texture, from integers only.
TRGBImage Picture(int width, int height) {
  TRGBImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      const int edge = x > width / 2 ? 70 : 0;
      std::uint8_t* p = image.Row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(std::clamp(30 + x * 150 / width + edge + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(60 + y * 120 / height + ((x / 3 + y / 2) % 4) * 9 + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(200 - (x + y) * 100 / (width + height) + noise, 0, 255));
    }
  return image;
}

// A source file as a camera or an editor writes it (valid input: libjpeg's own error handling);
// with grey, its luma as one grey component.
TBytes Source(const TRGBImage& image, bool progressive, bool grey = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  TBytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

TBytes Encode(const TBytes& source, int quality, TEncoding encoding) {
  TJPEGImage image;
  image.LoadFromBytes(source);
  image.SetEncoding(encoding);
  image.SetQuality(quality);
  image.Compress();
  return image.Save();
}

// The payloads of the DQT segments before the first scan.
std::vector<TBytes> Tables(const TBytes& jpeg) {
  std::vector<TBytes> tables;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDB) tables.emplace_back(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length);
    i += 2 + length;
  }
  return tables;
}

}  // namespace

TEST(LibjpegPrivate, BuiltWithoutThemTheSelfTestSaysSo) {
  EXPECT_FALSE(kLibjpegPrivateBuilt);
  EXPECT_FALSE(LibjpegPrivateUsable());
  std::string why;
  EXPECT_FALSE(LibjpegPrivateSelfTest(why));
  EXPECT_NE(why.find("without"), std::string::npos) << why;
}

// Baseline and progressive sources, several sizes and qualities: the same pixels as the standard
// encode, the same tables, no more bytes. A grey source's smaller file is grey, with the luma
// table alone.
TEST(PublicSmallerEncoding, TheStandardPictureInNoMoreBytes) {
  for (const bool grey : {false, true}) {
    for (const bool progressive : {false, true}) {
      for (const auto& [w, h] : {std::pair{211, 97}, std::pair{64, 64}, std::pair{3, 5}}) {
        const TBytes original = Source(Picture(w, h), progressive, grey);
        for (int quality : {10, 50, 80, 95}) {
          SCOPED_TRACE((grey ? "grey " : "") + std::string(progressive ? "progressive " : "baseline ") +
                       std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(quality));
          const TBytes standard = Encode(original, quality, ecStandard);
          const TBytes smaller = Encode(original, quality, ecSmaller);
          EXPECT_LE(smaller.size(), standard.size());
          const std::vector<TBytes> standardTables = Tables(standard);
          ASSERT_EQ(standardTables.size(), 2u);
          EXPECT_EQ(Tables(smaller), grey ? std::vector<TBytes>{standardTables[0]} : standardTables);
          TJPEGImage a, b;
          a.LoadFromBytes(standard);
          b.LoadFromBytes(smaller);
          EXPECT_EQ(b.Progressive(), progressive);
          EXPECT_EQ(a.Pixels().pixels, b.Pixels().pixels);
        }
      }
    }
  }
}
