#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "TestUtil.h"
#include "uJpegMemory.h"

namespace vellumo::test {
namespace {

struct TJumpError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJumpError*>(cinfo->err)->jump, 1); }

struct TReleasedDecode {
  bool ok = false;
  TRGBImage image;
  std::uint64_t released = 0;
  std::uint64_t coefficientBytes = 0;  // what the decoder's arrays hold in all
};

// Decodes as the engine's streamed path does: the coefficient rows go back behind the output.
TReleasedDecode DecodeReleasing(const TBytes& bytes) {
  TReleasedDecode result;
  TCoefficientRelease release;
  jpeg_decompress_struct d{};
  TJumpError err{};
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JumpOnError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return result;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), bytes.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  release.Watch(&d);
  jpeg_start_decompress(&d);
  release.StartReleasing();
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& info = d.comp_info[c];
    result.coefficientBytes += std::uint64_t{info.width_in_blocks} * info.height_in_blocks * sizeof(JBLOCK);
  }
  result.image.width = static_cast<int>(d.output_width);
  result.image.height = static_cast<int>(d.output_height);
  result.image.pixels.resize(std::size_t{d.output_width} * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = result.image.Row(static_cast<int>(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  result.released = release.ReleasedBytes();
  result.ok = true;
  return result;
}

// Sources whose coefficients libjpeg keeps whole until the output: the rows the output has
// passed are given back, and the pixels are exactly a plain decode's.
TEST(CoefficientRelease, GivesBackRowsBehindTheOutputAndChangesNoPixel) {
  TEncodeOptions progressive;
  progressive.progressive = true;
  TEncodeOptions perComponent;
  perComponent.scanPerComponent = true;
  const struct {
    const char* name;
    TBytes source;
    bool keepsCoefficients;
  } cases[] = {
      {"progressive", EncodeWithLibjpeg(MakePhoto(1024, 768, 3), progressive), true},
      {"one scan per component", EncodeWithLibjpeg(MakePhoto(1000, 750, 4), perComponent), true},
      {"baseline", EncodeWithLibjpeg(MakePhoto(1024, 768, 5), TEncodeOptions{}), false},
      {"small progressive", EncodeWithLibjpeg(MakePhoto(40, 30, 6), progressive), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TReleasedDecode decoded = DecodeReleasing(c.source);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.image.pixels, DecodeWithLibjpeg(c.source).pixels);
    if (!c.keepsCoefficients || decoded.coefficientBytes < 4 * 1024 * 1024 / 4) {
      // Nothing kept, or too little to be worth a step.
      EXPECT_EQ(decoded.released, 0u);
      continue;
    }
#if defined(__linux__)
    EXPECT_GT(decoded.released, decoded.coefficientBytes / 2);
    EXPECT_LE(decoded.released, decoded.coefficientBytes);
#endif
  }
}

}  // namespace
}  // namespace vellumo::test
