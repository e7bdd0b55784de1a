#include <gtest/gtest.h>

#include <cstdlib>

#include "TestUtil.h"
#include "uJPEGImage.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

bool IsProgressive(const TBytes& jpeg) {
  try {
    FindMarker(jpeg, 0xC2);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TEST(JPEGImage, ScaledDecodeIsLibjpegsWithSizesRoundedUp) {
  const TBytes source = EncodeWithLibjpeg(MakePhoto(101, 37, 3), 90);
  const struct {
    int scale, width, height;
  } cases[] = {{0, 101, 37}, {1, 51, 19}, {2, 26, 10}, {3, 13, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    TJPEGImage image;
    image.LoadFromBytes(source);
    image.SetScale(c.scale);
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.Width(), c.width);  // from the header, before decoding
    EXPECT_EQ(image.Height(), c.height);
    const TRGBImage expected = DecodeWithLibjpeg(source, 1 << c.scale);
    const TRGBImage& pixels = image.Pixels();
    EXPECT_EQ(pixels.width, c.width);
    EXPECT_EQ(pixels.height, c.height);
    EXPECT_EQ(pixels.pixels, expected.pixels);
  }
}

// What libjpeg itself produces: decode with defaults to RGB, encode with jpeg_set_defaults +
// jpeg_set_quality(q, TRUE), progressive only for a progressive source. Repeated Compress calls
// encode the same retained pixels, so an earlier quality leaves no trace.
TEST(JPEGImage, CompressIsByteIdenticalToPlainLibjpeg) {
  const TRGBImage photo = MakePhoto(160, 120, 5);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const TBytes source = EncodeWithLibjpeg(photo, 92, progressive);
    const TRGBImage decoded = DecodeWithLibjpeg(source);

    TJPEGImage image;
    image.LoadFromBytes(source);
    EXPECT_EQ(image.Progressive(), progressive);
    image.SetQuality(40);
    image.Compress();
    EXPECT_EQ(image.Save(), EncodeWithLibjpeg(decoded, 40, progressive));
    image.SetQuality(80);
    image.Compress();
    EXPECT_EQ(image.Save(), EncodeWithLibjpeg(decoded, 80, progressive));
    EXPECT_EQ(IsProgressive(image.Save()), progressive);
  }
}

// The band-by-band re-encode must write exactly what decoding the whole picture and encoding it
// writes, whatever the source's sampling, size or scan layout.
TEST(JPEGImage, StreamedCompressWritesTheWholePicturesBytes) {
  std::vector<std::uint8_t> gray(41 * 29);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>((i * 37) % 251);
  TEncodeOptions restarts;
  restarts.restartRows = 2;
  TEncodeOptions perComponent;
  perComponent.scanPerComponent = true;
  const struct {
    const char* name;
    TBytes source;
  } cases[] = {
      {"baseline", EncodeWithLibjpeg(MakePhoto(160, 120, 5), 92)},
      {"progressive", EncodeWithLibjpeg(MakePhoto(160, 120, 5), 92, true)},
      {"odd size", EncodeWithLibjpeg(MakePhoto(97, 61, 3), 95)},
      {"odd size, progressive", EncodeWithLibjpeg(MakePhoto(33, 117, 4), 95, true)},
      {"one pixel", EncodeWithLibjpeg(MakePhoto(1, 1, 2), 90)},
      {"taller than a band", EncodeWithLibjpeg(MakePhoto(9, 203, 6), 90)},
      {"grayscale", EncodeGrayWithLibjpeg(gray, 41, 29, TEncodeOptions{})},
      {"restart markers", EncodeWithLibjpeg(MakePhoto(80, 70, 8), restarts)},
      {"one scan per component", EncodeWithLibjpeg(MakePhoto(80, 70, 9), perComponent)},
      // Large enough for the decoder's coefficient rows to be given back behind the output.
      {"large progressive", EncodeWithLibjpeg(MakePhoto(1024, 768, 10), 90, true)},
      {"large, one scan per component", EncodeWithLibjpeg(MakePhoto(1000, 750, 11), perComponent)},
  };
  for (const auto& c : cases) {
    for (const auto& [encoding, quality] : {std::pair{ecStandard, 80}, {ecStandard, 25}, {ecSmaller, 80}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + EncodingName(encoding) + ", quality " + std::to_string(quality));
      TJPEGImage whole;
      whole.LoadFromBytes(c.source);
      whole.SetEncoding(encoding);
      whole.SetQuality(quality);
      whole.Compress();

      TJPEGImage streamed;
      streamed.LoadFromBytes(c.source);
      streamed.SetEncoding(encoding);
      streamed.SetQuality(quality);
      ASSERT_TRUE(streamed.CompressStreamed());
      EXPECT_FALSE(streamed.HasPixels());
      EXPECT_EQ(streamed.Save(), whole.Save());
      EXPECT_EQ(streamed.Width(), whole.Width());
      EXPECT_EQ(streamed.Height(), whole.Height());
    }
  }
}

// Where the picture is not decoded at full size from its bytes, it declines and changes nothing.
TEST(JPEGImage, StreamedCompressDeclinesWhatItCannotStream) {
  const TBytes plain = EncodeWithLibjpeg(MakePhoto(32, 16, 1), 90);
  TJPEGImage scaled;
  scaled.LoadFromBytes(plain);
  scaled.SetScale(1);
  EXPECT_FALSE(scaled.CompressStreamed());
  EXPECT_EQ(scaled.Save(), plain);

  TJPEGImage decoded;
  decoded.LoadFromBytes(plain);
  decoded.Pixels();
  EXPECT_FALSE(decoded.CompressStreamed());

  // Turned sources: StreamedCompress.CmykAndMirroredSourcesGiveTheWholePicturesBytes.
}

TEST(JPEGImage, LoadScaleAndAssignFollowTheirRules) {
  const TRGBImage photo = MakePhoto(64, 48, 9);
  const TBytes progressive = EncodeWithLibjpeg(photo, 90, true);
  TJPEGImage image;
  EXPECT_EQ(image.Quality(), 90);
  EXPECT_THROW(image.Save(), EJPEG);

  image.LoadFromBytes(progressive);
  EXPECT_EQ(image.Save(), progressive);  // saving writes the loaded bytes unchanged
  image.Pixels();
  image.SetScale(0);  // same scale: pixels stay
  EXPECT_TRUE(image.HasPixels());
  image.SetScale(1);
  EXPECT_FALSE(image.HasPixels());
  image.LoadFromBytes(progressive);
  EXPECT_EQ(image.Scale(), 1);  // the scale is a setting, kept across loads
  EXPECT_EQ(image.Width(), 32);

  // An assigned bitmap replaces the bytes; its encode follows the last loaded stream.
  const TRGBImage small = MakePhoto(20, 10, 2);
  image.Assign(small);
  EXPECT_FALSE(image.HasEncoded());
  EXPECT_EQ(image.Width(), 20);
  EXPECT_EQ(image.Height(), 10);
  image.SetScale(2);  // nothing to decode again from: the pixels stay
  EXPECT_EQ(image.Width(), 20);
  image.SetQuality(70);
  EXPECT_EQ(image.Save(), EncodeWithLibjpeg(small, 70, true));

  // A failed load leaves nothing that could pass for a picture.
  EXPECT_THROW(image.LoadFromBytes(TBytes{1, 2, 3}), EJPEG);
  EXPECT_TRUE(image.Empty());
}

TEST(JPEGImage, AfterAnEncodeTheSizesAreTheNewStreams) {
  // Encoded at half scale, the bytes hold a 50x20 picture; once its pixels are dropped the
  // object must report (and decode) that picture, not the 100x40 one it was loaded with.
  TJPEGImage image;
  image.LoadFromBytes(EncodeWithLibjpeg(MakePhoto(100, 40, 5), 90));
  image.SetScale(1);
  image.Compress();
  image.SetScale(0);
  EXPECT_FALSE(image.HasPixels());
  EXPECT_EQ(image.Width(), 50);
  EXPECT_EQ(image.Height(), 20);
  EXPECT_EQ(image.Pixels().width, 50);
}

// A picture comes out of a decode cache only for the very stream, scale and orientation it was
// decoded with; anything else is decoded anew (and the cache then holds the new picture only).
TEST(JPEGImage, ADecodeCacheSharesOnlyTheSamePicture) {
  const TBytes stream = EncodeWithLibjpeg(MakePhoto(64, 48, 3), 90);
  // The same size, other pixels: one quantisation value differs.
  TBytes requantised = stream;
  requantised[FindMarker(stream, 0xDB) + 5] += 1;
  auto cache = std::make_shared<TDecodeCache>();
  auto withCache = [&](const TBytes& bytes, int scale = 0, int orientation = 0) {
    TJPEGImage image;
    image.SetDecodeCache(cache);
    image.SetScale(scale);
    image.LoadFromBytes(bytes);
    if (orientation) image.SetDecodeOrientation(orientation);
    return image;
  };
  auto uncached = [](TJPEGImage image) {
    image.SetDecodeCache(nullptr);
    TJPEGImage fresh;
    fresh.SetScale(image.Scale());
    fresh.LoadFromBytes(image.Save());
    fresh.SetDecodeOrientation(image.Metadata().orientation);
    return fresh.TakePixels();
  };

  TJPEGImage first = withCache(stream);
  const TRGBImage* decoded = &first.Pixels();
  EXPECT_FALSE(cache->Empty());
  TJPEGImage again = withCache(stream);
  EXPECT_EQ(&again.Pixels(), decoded) << "the same stream is not decoded twice";

  const struct {
    const char* name;
    TJPEGImage image;
  } others[] = {{"other bytes of the same size", withCache(requantised)},
                {"half scale", withCache(stream, 1)},
                {"turned on decode", withCache(stream, 0, 6)}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    TJPEGImage image = other.image;
    const TRGBImage& pixels = image.Pixels();
    EXPECT_NE(&pixels, decoded);
    const TRGBImage expected = uncached(image);
    EXPECT_EQ(pixels.width, expected.width);
    EXPECT_EQ(pixels.height, expected.height);
    EXPECT_EQ(pixels.pixels, expected.pixels);
    // The cache now holds this picture and no other.
    EXPECT_EQ(&withCache(image.Save(), image.Scale(), image.Metadata().orientation).Pixels(), &pixels);
    EXPECT_NE(&withCache(stream).Pixels(), decoded);
  }

  // Letting go leaves the pictures with whoever holds them.
  cache->Clear();
  EXPECT_TRUE(cache->Empty());
  EXPECT_EQ(first.Pixels().pixels, uncached(first).pixels);
  EXPECT_EQ(first.TakePixels().width, 64);
}

TEST(JPEGImage, BadDataFailsWithAClearMessage) {
  for (const TBadJpeg& bad : BadJpegs()) {
    SCOPED_TRACE(bad.name);
    TJPEGImage image;
    try {
      image.LoadFromBytes(bad.bytes);
      EXPECT_FALSE(bad.failsAtLoad) << "the header was accepted";
      image.Pixels();
      ADD_FAILURE() << "decoded without a failure";
    } catch (const EJPEG& e) {
      EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(image.HasPixels());
  }
}

TEST(JPEGImage, ExtraneousBytesAloneLeaveThePictureIntact) {
  const TBytes source = EncodeWithLibjpeg(MakePhoto(48, 32, 4), 85);
  const TBytes withJunk = WithExtraneousBytes(source);
  TJPEGImage image;
  image.LoadFromBytes(withJunk);
  EXPECT_EQ(image.Pixels().pixels, DecodeWithLibjpeg(source).pixels);
}

TEST(JPEGImage, PixelAndScanLimits) {
  const TBytes source = EncodeWithLibjpeg(MakePhoto(40, 25, 1), 80);
  TJPEGImage image;
  EXPECT_EQ(image.MaxPixels(), 250'000'000u);
  image.SetMaxPixels(1000);
  EXPECT_NO_THROW(image.LoadFromBytes(source));
  image.SetMaxPixels(999);
  EXPECT_THROW(image.LoadFromBytes(source), EJPEG);

  std::vector<std::uint8_t> gray(16 * 16, 128);
  for (int scans : {500, 501}) {
    TEncodeOptions options;
    options.scanCount = scans;
    TJPEGImage many;
    many.LoadFromBytes(EncodeGrayWithLibjpeg(gray, 16, 16, options));
    if (scans <= TJPEGImage::kMaxScans)
      EXPECT_NO_THROW(many.Pixels()) << scans;
    else
      EXPECT_THROW(many.Pixels(), EJPEG) << scans;
  }
}

TEST(JPEGImage, GrayscaleDecodesToRGB) {
  std::vector<std::uint8_t> gray(40 * 30);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>((i * 37) % 251);
  TEncodeOptions options;
  const TBytes source = EncodeGrayWithLibjpeg(gray, 40, 30, options);
  TJPEGImage image;
  image.LoadFromBytes(source);
  const TRGBImage& pixels = image.Pixels();
  EXPECT_EQ(pixels.pixels, DecodeWithLibjpeg(source).pixels);
  for (std::size_t i = 0; i < pixels.pixels.size(); i += 3) {
    ASSERT_EQ(pixels.pixels[i], pixels.pixels[i + 1]);
    ASSERT_EQ(pixels.pixels[i], pixels.pixels[i + 2]);
  }
}

// Four flat colour blocks stored as CMYK the ways writers store it; each must decode to its colour.
TEST(JPEGImage, CmykAndYcckDecodeToTheRightColours) {
  const std::uint8_t colours[4][3] = {{200, 30, 30}, {40, 160, 90}, {128, 128, 128}, {250, 220, 60}};
  const int w = 64, h = 64;
  auto cmykOf = [](const std::uint8_t* rgb, bool inverted, std::uint8_t* out) {
    const int mx = std::max({rgb[0], rgb[1], rgb[2]});
    out[3] = static_cast<std::uint8_t>(255 - mx);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(mx ? (mx - rgb[c]) * 255 / mx : 0);
    if (inverted)
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(255 - out[c]);
  };
  const struct {
    const char* name;
    bool adobe, ycck;
  } cases[] = {{"plain CMYK", false, false}, {"Adobe inverted CMYK", true, false}, {"Adobe YCCK", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> cmyk(w * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) cmykOf(colours[(y / 32) * 2 + x / 32], c.adobe, &cmyk[(y * w + x) * 4]);
    TEncodeOptions options;
    options.quality = 100;
    options.adobeMarker = c.adobe;
    options.ycck = c.ycck;
    TJPEGImage image;
    image.LoadFromBytes(EncodeCmykWithLibjpeg(cmyk, w, h, options));
    const TRGBImage& pixels = image.Pixels();
    for (int block = 0; block < 4; ++block) {
      const std::uint8_t* p = pixels.Row(16 + (block / 2) * 32) + (16 + (block % 2) * 32) * 3;
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], colours[block][ch], 4) << "block " << block;
    }
  }
}
