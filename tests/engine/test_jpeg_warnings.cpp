// How libjpeg's warnings are judged: damage inside a scan fails the decode, header oddities and
// a missing end marker after complete data do not.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "TestUtil.h"
#include "uJPEGImage.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Copies all but the last `bytes` bytes, which must not exceed the stream's size. Dropping 2 takes
// away just the end marker (FF D9), while 3 also takes the last byte of the scan's data. That one
// byte separates the cases that must decode from those that must fail.
TBytes WithoutEnd(const TBytes& jpeg, std::size_t bytes) { return TBytes(jpeg.begin(), jpeg.end() - static_cast<std::ptrdiff_t>(bytes)); }

// Works on a copy, with `what` placed before index `at`; `at` may equal the size, which appends.
TBytes Insert(const TBytes& jpeg, std::size_t at, const TBytes& what) {
  TBytes out = jpeg;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end());
  return out;
}

// The warnings plain libjpeg gives for the file read whole from memory (jpeg_mem_src).
std::vector<int> MemorySourceWarnings(const TBytes& bytes) {
  // `mgr` has to stay the first member: libjpeg hands the callbacks only `c->err`, and they cast
  // that pointer back to State to reach the jump buffer and the list.
  struct State {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    std::vector<int> warnings;
  } state;
  jpeg_decompress_struct cinfo;
  // A jump can come from jpeg_create_decompress itself; with the memory manager pointer still
  // null, jpeg_destroy_decompress then has nothing to release.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&state.mgr);
  // libjpeg requires that error_exit never return, so control goes back to the setjmp below.
  state.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<State*>(c->err)->jump, 1); };
  // Warnings arrive with level -1 and trace messages with 0 or more, so only warnings are kept, in
  // the order given. Nothing is printed.
  state.mgr.emit_message = [](j_common_ptr c, int level) {
    if (level < 0) reinterpret_cast<State*>(c->err)->warnings.push_back(c->err->msg_code);
  };
  // Declared ahead of setjmp so that a longjmp does not leave the scope of a vector without
  // running its destructor.
  std::vector<std::uint8_t> row;
  if (setjmp(state.jump)) {
    jpeg_destroy_decompress(&cinfo);
    ADD_FAILURE() << "libjpeg failed";
    return state.warnings;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output size is settled by jpeg_start_decompress, so the row cannot be sized earlier. Every
  // scanline overwrites it, since the pixels don't matter here.
  row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  // Finishing reads on to the end marker, so warnings about what follows the last scanline are
  // collected too.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return state.warnings;
}

}  // namespace

// Each damaged stream is decoded whole and then re-encoded in bands. A null `failure` means both
// must succeed and the decoded pixels must equal those of the undamaged stream; otherwise both
// must throw EJPEG with that text somewhere in the message.
TEST(JpegWarnings, EachWarningPassesOrFailsByWhatItMeansForThePixels) {
  const TRGBImage photo = MakePhoto(96, 64, 7);
  const TBytes baseline = EncodeWithLibjpeg(photo, 90);
  const TBytes progressive = EncodeWithLibjpeg(photo, 90, true);
  TEncodeOptions perComponent;
  perComponent.scanPerComponent = true;
  const TBytes threeScans = EncodeWithLibjpeg(photo, perComponent);
  TEncodeOptions withRestarts;
  withRestarts.restartRows = 1;
  const TBytes restarts = EncodeWithLibjpeg(photo, withRestarts);

  TBytes jfix201 = baseline;  // APP0 "JFIF\0" then the version bytes
  // The identifier follows SOI (2 bytes), the APP0 marker (2) and the segment length (2), hence
  // index 6. Its five bytes with the terminator put the major version at 11 and the minor at 12.
  ASSERT_EQ(std::memcmp(&jfix201[6], "JFIF", 4), 0);
  jfix201[11] = 2;
  jfix201[12] = 1;

  // An Adobe marker with a colour transform code no one defined.
  const TBytes adobe = Insert(baseline, FindMarker(baseline, 0xDB),
                              {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 7});

  TBytes wrongRestart = restarts;  // RST1 where RST0 belongs: a stretch of blocks is dropped
  // The marker's offset is that of its FF byte, so the code to change is one further on.
  wrongRestart[FindAllMarkers(restarts, 0xD0).at(0) + 1] = 0xD1;

  TBytes notSequential = baseline;  // Al = 1 in a baseline scan
  // The byte just before the entropy-coded data ends the scan header and holds Ah in its high four
  // bits and Al in its low four. A sequential scan must have both zero.
  notSequential[EntropyStart(baseline) - 1] = 0x01;

  TBytes bogusProgression = progressive;  // the first DC scan claims full precision; its refinement follows
  // With Al now 0, the decoder expects no further DC bits, so the later scan that refines from Ah
  // = 1 contradicts what it has recorded.
  bogusProgression[EntropyStart(progressive) - 1] = 0x00;

  // Cutting at this offset keeps the earlier scans whole, so the loss shows only as a missing
  // scan, not as a broken one.
  const std::size_t lastScan = FindAllMarkers(progressive, 0xDA).back();
  const std::size_t secondScan = FindAllMarkers(threeScans, 0xDA).at(1);

  const struct {
    const char* name;
    TBytes bytes;
    const char* failure;   // nullptr: decodes to every pixel of `intact`
    const TBytes* intact;
  } cases[] = {
      {"JFIF 2.01", jfix201, nullptr, &baseline},
      {"unknown Adobe transform", adobe, nullptr, &baseline},
      {"stray bytes between header segments", WithExtraneousBytes(baseline), nullptr, &baseline},
      {"no end marker after the last scan", WithoutEnd(baseline, 2), nullptr, &baseline},
      {"progressive, no end marker after the last scan", WithoutEnd(progressive, 2), nullptr, &progressive},
      {"one scan per component, no end marker", WithoutEnd(threeScans, 2), nullptr, &threeScans},
      {"cut inside the scan", WithoutEnd(baseline, 3), "Premature end of JPEG file", nullptr},
      {"progressive, cut before the last scan", TBytes(progressive.begin(), progressive.begin() + lastScan),
       "Premature end of JPEG file", nullptr},
      {"one scan per component, cut after the first", TBytes(threeScans.begin(), threeScans.begin() + secondScan),
       "Premature end of JPEG file", nullptr},
      {"stray bytes after the scan's data", Insert(baseline, baseline.size() - 2, TBytes(8, 0x12)),
       "extraneous bytes before marker 0xd9", nullptr},
      {"bad Huffman code", ReadFile(TestDataPath("bad_huffman_fast_path.jpg")), "bad Huffman code", nullptr},
      {"wrong restart marker", wrongRestart, "instead of RST0", nullptr},
      {"sequential scan with progressive parameters", notSequential, "Invalid SOS parameters for sequential JPEG", nullptr},
      {"refinement of a coefficient sent in full", bogusProgression, "Inconsistent progression sequence", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage image;
    try {
      image.LoadFromBytes(c.bytes);
      const TRGBImage& pixels = image.Pixels();
      if (c.failure)
        ADD_FAILURE() << "decoded without a failure";
      else
        EXPECT_EQ(pixels.pixels, DecodeWithLibjpeg(*c.intact).pixels);
    } catch (const EJPEG& e) {
      // Tested first because a null `failure` must not reach std::string::find.
      if (!c.failure)
        ADD_FAILURE() << "refused: " << e.what();
      else
        EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
    // The band-by-band re-encode judges the data by the same rules.
    TJPEGImage streamed;
    // A fresh object is needed, as CompressStreamed declines once pixels have been decoded.
    try {
      streamed.LoadFromBytes(c.bytes);
      streamed.SetQuality(80);
      // A declined call returns false without throwing, so it must be told apart from a stream
      // that was read and accepted.
      EXPECT_TRUE(streamed.CompressStreamed());
      if (c.failure) ADD_FAILURE() << "streamed without a failure";
    } catch (const EJPEG& e) {
      if (!c.failure)
        ADD_FAILURE() << "streamed refused: " << e.what();
      else
        EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
  }
}

// The whole-file memory source lets libjpeg-turbo's fast Huffman decoder run, which reads a bad
// code as zeros without a word; the fixture is such a file. Our decode must still see it.
TEST(JpegWarnings, BadHuffmanCodeIsFoundWhereTheFastDecoderIsSilent) {
  const TBytes bytes = ReadFile(TestDataPath("bad_huffman_fast_path.jpg"));
  // Guards the fixture: if plain libjpeg warned about this file, the decodes below would no longer
  // show that the silent case is caught.
  EXPECT_TRUE(MemorySourceWarnings(bytes).empty()) << "the fixture no longer shows the silent fast path";
  // Scales 0 to 3 decode at 1/1, 1/2, 1/4 and 1/8, and the bad code must be found at each of them.
  for (int scale = 0; scale <= 3; ++scale) {
    SCOPED_TRACE(scale);
    TJPEGImage image;
    image.LoadFromBytes(bytes);
    image.SetScale(scale);
    try {
      image.Pixels();
      ADD_FAILURE() << "decoded without a failure";
    } catch (const EJPEG& e) {
      // The whole message is compared here, where the table above looks for a part of it.
      EXPECT_STREQ(e.what(), "Corrupt JPEG data: bad Huffman code");
    }
  }
}

// The list is kept by hand, so a warning code that a newer libjpeg adds is checked only once it is
// entered here.
TEST(JpegWarnings, EveryLibjpegWarningHasARule) {
  const int codes[] = {JWRN_ADOBE_XFORM,   JWRN_ARITH_BAD_CODE, JWRN_BOGUS_PROGRESSION, JWRN_EXTRANEOUS_DATA,
                       JWRN_HIT_MARKER,    JWRN_HUFF_BAD_CODE,  JWRN_JFIF_MAJOR,        JWRN_JPEG_EOF,
                       JWRN_MUST_RESYNC,   JWRN_NOT_SEQUENTIAL, JWRN_TOO_MUCH_DATA,     JWRN_BOGUS_ICC};
  for (int code : codes) {
    bool listed = false;
    for (const TJpegWarningPolicy& p : JpegWarningPolicies()) listed = listed || p.code == code;
    EXPECT_TRUE(listed) << code;
  }
  // A code without an entry falls back to Fail, so an unknown warning refuses the picture.
  EXPECT_EQ(JpegWarningRule(-12345), TJpegWarningRule::Fail);
}
