// A JPEG read through the source interface: its header facts, its pixels upright at every
// scale exactly as libjpeg decodes them, and a source cut short.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "uImageSource.h"
#include "uJPEGImage.h"
#include "uRaster.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

constexpr std::uint64_t kLimit = 250'000'000;

TBytes IccPayload(const TBytes& profile) {
  static constexpr char kId[] = "ICC_PROFILE";  // with its terminator
  TBytes payload(kId, kId + sizeof kId);
  payload.push_back(1);  // chunk 1 of 1
  payload.push_back(1);
  payload.insert(payload.end(), profile.begin(), profile.end());
  return payload;
}

}  // namespace

// Odd sizes, so that the scaled sizes round up; the turns that swap the sides and one that does
// not; progressive and baseline.
TEST(ImageSource, HeaderFactsAndUprightPixelsAtEveryScaleAreLibjpegs) {
  const TBytes profile(300, 7);  // read as a profile, never used: the picture is not CMYK
  const struct {
    int width, height, orientation;
    bool progressive;
  } cases[] = {{341, 203, 6, true}, {190, 77, 3, false}, {64, 129, 2, true}, {97, 50, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    TExifFields fields;
    fields.orientation = c.orientation;
    const TBytes exif = MakeExif(fields);
    const TBytes bytes =
        WithSegments(EncodeWithLibjpeg(MakePhoto(c.width, c.height, 4), 88, c.progressive),
                     {{0xE1, exif}, {0xE2, IccPayload(profile)}, {0xFE, TBytes{'h', 'i'}}});
    const auto shared = std::make_shared<const TBytes>(bytes);
    const std::shared_ptr<const TImageSource> source = OpenImageSource(shared, kLimit);

    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(source->Width(), swapped ? c.height : c.width);
    EXPECT_EQ(source->Height(), swapped ? c.width : c.height);
    EXPECT_EQ(source->Progressive(), c.progressive);
    EXPECT_EQ(source->Orientation(), c.orientation);
    EXPECT_EQ(source->Metadata().exif, exif);
    EXPECT_EQ(source->Metadata().icc, profile);
    EXPECT_EQ(source->Metadata().comments, std::vector<TBytes>{TBytes({'h', 'i'})});
    EXPECT_EQ(source->Bytes(), shared);  // the very bytes, not a copy
    EXPECT_TRUE(source->CopyEnding().empty());
    EXPECT_NO_THROW(source->Check());

    for (int scale = 0; scale <= 3; ++scale) {
      SCOPED_TRACE(scale);
      const TRGBImage expected = Orient(DecodeWithLibjpeg(bytes, 1 << scale), c.orientation);
      const TRGBImage decoded = source->Decode(scale);
      EXPECT_EQ(decoded.width, expected.width);
      EXPECT_EQ(decoded.height, expected.height);
      EXPECT_TRUE(decoded.pixels == expected.pixels);
    }

    // The JPEG result's working picture holds the same bytes with the same facts.
    TJPEGImage picture;
    source->LoadPicture(picture, 0);
    EXPECT_EQ(picture.SaveShared(), shared);
    EXPECT_EQ(picture.Width(), source->Width());
    EXPECT_EQ(picture.Height(), source->Height());
    EXPECT_EQ(picture.Progressive(), c.progressive);
    EXPECT_EQ(picture.Metadata().orientation, c.orientation);
    EXPECT_EQ(picture.Metadata().icc, profile);
  }
}

// Cut inside a scan, a source still opens (its header is whole) but neither decodes nor passes
// the check; one that lacks only its end marker is a whole picture whose copy gets the marker.
// A header over the size limit is refused when the source is opened.
TEST(ImageSource, ACutShortSourceFailsItsDecodeAndAMissingEndMarkerIsGivenToItsCopy) {
  const TBytes whole = EncodeWithLibjpeg(MakePhoto(300, 180, 9), 85, true);
  const TBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
  const auto cutSource = OpenImageSource(std::make_shared<const TBytes>(cut), kLimit);
  EXPECT_EQ(cutSource->Width(), 300);
  EXPECT_THROW(cutSource->Decode(0), EJPEG);
  EXPECT_THROW(cutSource->Decode(3), EJPEG);
  EXPECT_THROW(cutSource->Check(), EJPEG);

  const TBytes noEnd(whole.begin(), whole.end() - 2);
  const auto endless = OpenImageSource(std::make_shared<const TBytes>(noEnd), kLimit);
  EXPECT_TRUE(endless->Decode(0).pixels == DecodeWithLibjpeg(whole).pixels);
  EXPECT_NO_THROW(endless->Check());
  EXPECT_EQ(endless->CopyEnding(), TBytes({0xFF, 0xD9}));

  EXPECT_THROW(OpenImageSource(std::make_shared<const TBytes>(whole), 300 * 180 - 1), EJPEG);
  EXPECT_THROW(OpenImageSource(std::make_shared<const TBytes>(TBytes{'n', 'o'}), kLimit), EJPEG);
}
