#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "TestUtil.h"
#include "uJpegGather.h"
#include "uJpegMemory.h"
#include "uLibjpegPrivate.h"

namespace vellumo::test {
namespace {

struct TJumpError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJumpError*>(cinfo->err)->jump, 1); }

struct TRecoded {
  bool ok = false;
  TRGBImage image;  // what the decoder gave
  TBytes encoded;   // empty when only decoded
  std::uint64_t recycled = 0;
  std::uint64_t encoderBytes = 0;  // what the encoder's coefficients take in all
  std::uint64_t compactBytes = 0;  // the most the encoder's packed coefficients took
  std::uint64_t visitPackedRows = 0;  // rows packed as the engine's statistics visited them
};

// Decodes with the coefficients served as the engine serves them and, with a quality, encodes
// the rows as they come (progressive when the source is), as the engine's streamed path does.
// compact: the encoder's arrays packed, as the smaller encoder asks; optimise: Huffman tables of
// the encode's own, which gathers a baseline result whole too; gather: their statistics gathered
// by the engine (where it may), as the smaller encoder does.
TRecoded Recode(const TBytes& source, int quality, bool compact = false, bool optimise = false, bool gather = false) {
  TRecoded result;
  TCoefficientMemory memory;
  THuffmanGather statistics;
  TJpegClient decoderClient;
  TJpegClient encoderClient;
  jpeg_decompress_struct d{};
  jpeg_compress_struct c{};
  TJumpError dErr{};
  TJumpError cErr{};
  d.err = jpeg_std_error(&dErr.mgr);
  c.err = jpeg_std_error(&cErr.mgr);
  dErr.mgr.error_exit = JumpOnError;
  cErr.mgr.error_exit = JumpOnError;
  d.client_data = &decoderClient;
  c.client_data = &encoderClient;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (setjmp(dErr.jump) || setjmp(cErr.jump)) {
    jpeg_destroy_decompress(&d);
    jpeg_destroy_compress(&c);
    std::free(out);
    return result;
  }
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, source.data(), source.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  memory.ServeDecoder(&d);
  jpeg_start_decompress(&d);
  memory.StartReleasing();
  if (quality > 0) {
    jpeg_mem_dest(&c, &out, &outSize);
    memory.ServeEncoder(&c, compact);
    c.image_width = d.output_width;
    c.image_height = d.output_height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (d.progressive_mode) jpeg_simple_progression(&c);
    if (optimise) c.optimize_coding = TRUE;
    jpeg_start_compress(&c, TRUE);
    if (gather && LibjpegPrivateUsable()) HookGather(&c, statistics);
    for (int ci = 0; ci < c.num_components; ++ci) {
      const jpeg_component_info& info = c.comp_info[ci];
      result.encoderBytes += std::uint64_t{info.width_in_blocks} * info.height_in_blocks * sizeof(JBLOCK);
    }
  }
  result.image.width = static_cast<int>(d.output_width);
  result.image.height = static_cast<int>(d.output_height);
  result.image.pixels.resize(std::size_t{d.output_width} * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = result.image.Row(static_cast<int>(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
    if (quality > 0) jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&d);
  if (quality > 0) {
    jpeg_finish_compress(&c);
    result.encoded.assign(out, out + outSize);
  }
  jpeg_destroy_decompress(&d);
  jpeg_destroy_compress(&c);
  std::free(out);
  result.recycled = memory.RecycledBytes();
  result.compactBytes = memory.PeakCompactBytes();
  result.visitPackedRows = memory.VisitPackedRows();
  result.ok = true;
  return result;
}

// The encoder's rows take the place of the decoder's rows the output has passed; neither the
// pixels nor the encoded bytes change.
TEST(CoefficientMemory, TheEncoderTakesThePlaceOfPassedDecoderRows) {
  TEncodeOptions progressive;
  progressive.progressive = true;
  TEncodeOptions perComponent;
  perComponent.scanPerComponent = true;
  const struct {
    const char* name;
    TBytes source;
    bool recycles;  // the decoder keeps coefficients and the encoder gathers them
  } cases[] = {
      {"progressive", EncodeWithLibjpeg(MakePhoto(1024, 768, 3), progressive), true},
      {"progressive, odd size", EncodeWithLibjpeg(MakePhoto(333, 517, 4), progressive), true},
      {"one scan per component: baseline result", EncodeWithLibjpeg(MakePhoto(640, 480, 5), perComponent), false},
      {"baseline", EncodeWithLibjpeg(MakePhoto(640, 480, 6), TEncodeOptions{}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRGBImage plain = DecodeWithLibjpeg(c.source);
    const TRecoded decoded = Recode(c.source, 0);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.image.pixels, plain.pixels);

    const TRecoded recoded = Recode(c.source, 80);
    ASSERT_TRUE(recoded.ok);
    EXPECT_EQ(recoded.image.pixels, plain.pixels);
    TEncodeOptions same;
    same.quality = 80;
    same.progressive = c.recycles;
    EXPECT_EQ(recoded.encoded, EncodeWithLibjpeg(plain, same));
#if defined(__linux__)
    if (c.recycles) {
      EXPECT_GT(recoded.recycled, recoded.encoderBytes / 2);
    } else {
      EXPECT_EQ(recoded.recycled, 0u);
    }
#endif
  }
}

}  // namespace
// Packed, the encoder's picture gives the same bytes as held in full, progressive (whose scans
// unpack only their bands) or baseline with its own Huffman tables, and takes a small part of
// the room.
TEST(CoefficientMemory, ACompactEncoderWritesTheSameBytesInLittleRoom) {
  TEncodeOptions progressive;
  progressive.progressive = true;
  const struct {
    const char* name;
    TBytes source;
    bool visits;  // rows are packed on the statistics' visits (a baseline result of more than one MCU row)
  } cases[] = {
      {"progressive", EncodeWithLibjpeg(MakePhoto(1024, 768, 3), progressive), false},
      {"progressive, odd size", EncodeWithLibjpeg(MakePhoto(333, 517, 4), progressive), false},
      // One row of MCUs: every scan reads the one window the first pass wrote.
      {"progressive, one MCU row", EncodeWithLibjpeg(MakePhoto(96, 16, 5), progressive), false},
      {"baseline", EncodeWithLibjpeg(MakePhoto(640, 480, 6), TEncodeOptions{}), true},
      {"baseline, odd size", EncodeWithLibjpeg(MakePhoto(333, 517, 8), TEncodeOptions{}), true},
      {"baseline, one block", EncodeWithLibjpeg(MakePhoto(8, 8, 7), TEncodeOptions{}), false},
  };
  for (const auto& c : cases) {
    for (int quality : {20, 80, 100}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(quality));
      const TRecoded full = Recode(c.source, quality, false, true);
      const TRecoded packed = Recode(c.source, quality, true, true);
      // The engine's statistics pack a baseline result's rows as they visit them.
      const TRecoded visited = Recode(c.source, quality, true, true, true);
      ASSERT_TRUE(full.ok);
      ASSERT_TRUE(packed.ok);
      ASSERT_TRUE(visited.ok);
      EXPECT_EQ(packed.encoded, full.encoded);
      EXPECT_EQ(visited.encoded, full.encoded);
      EXPECT_EQ(packed.visitPackedRows, 0u);
      if (c.visits && LibjpegPrivateUsable()) {
        EXPECT_GT(visited.visitPackedRows, 0u);
      }
      EXPECT_EQ(packed.image.pixels, full.image.pixels);
      EXPECT_EQ(packed.recycled, 0u);
      // A noisy picture keeps many values even at 80; at 100 every step is 1 and little is zero.
      if (packed.encoderBytes > 100000) {
        EXPECT_LT(packed.compactBytes, packed.encoderBytes / (quality == 100 ? 2 : 5));
      }
    }
  }
}

}  // namespace vellumo::test
