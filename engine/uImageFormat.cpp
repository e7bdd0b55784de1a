/*
 * Translates the three formats between enum value, names and file extension, keeps sets of them as
 * one bit per ordinal, and passes encoding, decoding and recognition to the code for each format.
 * Names are looked up in one table through InfoOf. A typed list (Parse) or a stored number
 * (FromBits) becomes a TFormatSet, whose lists are built by InPictureOrder, so their order follows
 * kPictureOrder and not the order of entry.
 */
#include "uImageFormat.h"

#include <algorithm>
#include <cstring>

#include <avif/avif.h>

#include "uAvifEncoder.h"
#include "uJPEGImage.h"
#include "uJpegEncoder.h"
#include "uWebPEncoder.h"

namespace vellumo {

namespace {

struct TFormatInfo {
  TImageFormat format;
  const char* name;
  const char* label;
  const char* extension;
};
constexpr TFormatInfo kFormats[] = {
    {TImageFormat::Jpeg, "jpeg", "JPEG", ".jpg"},
    {TImageFormat::WebP, "webp", "WebP", ".webp"},
    {TImageFormat::Avif, "avif", "AVIF", ".avif"},
};

// A value outside the table falls back to the JPEG row, so there is a row to refer to whatever was
// cast to the enum.
const TFormatInfo& InfoOf(TImageFormat f) {
  for (const auto& i : kFormats)
    if (i.format == f) return i;
  return kFormats[0];
}

}  // namespace

const char* FormatName(TImageFormat AFormat) { return InfoOf(AFormat).name; }
const char* FormatLabel(TImageFormat AFormat) { return InfoOf(AFormat).label; }
const char* FormatExtension(TImageFormat AFormat) { return InfoOf(AFormat).extension; }

// Matching is case-sensitive: "JPEG" is refused, while "jpg" is taken as a second name for JPEG.
// AFormat is written only on success.
bool FormatFromName(const std::string& AName, TImageFormat& AFormat) {
  for (const auto& i : kFormats)
    if (AName == i.name) {
      AFormat = i.format;
      return true;
    }
  if (AName == "jpg") {
    AFormat = TImageFormat::Jpeg;
    return true;
  }
  return false;
}

bool TFormatSet::Parse(const std::string& AList, TFormatSet& out) {
  TFormatSet set;
  std::size_t start = 0;
  // The test is <= so that an empty last piece is still looked at: for "jpeg," start becomes 5,
  // the size, and the empty name refuses the list. For "jpeg,webp" the last piece ends at 9, start
  // becomes 10 and the loop stops.
  while (start <= AList.size()) {
    const std::size_t comma = std::min(AList.find(',', start), AList.size());
    TImageFormat f;
    if (!FormatFromName(AList.substr(start, comma - start), f) || set.Has(f)) return false;
    set = set.With(f);
    start = comma + 1;
  }
  if (set.Empty()) return false;
  out = set;
  return true;
}

TFormatSet TFormatSet::FromBits(unsigned ABits) {
  TFormatSet set;
  // 7 covers ordinals 0..2: 5 gives JPEG and AVIF, while 9 has the unknown bit 3 and gives the
  // empty set, not JPEG alone. A format with ordinal 3 would need a wider mask.
  if (ABits == 0 || (ABits & ~7u) != 0) return set;
  set.fBits = ABits;
  return set;
}

TFormatSet TFormatSet::With(TImageFormat f) const {
  TFormatSet s = *this;
  s.fBits |= Bit(f);
  return s;
}

std::vector<TImageFormat> TFormatSet::InPictureOrder() const {
  std::vector<TImageFormat> out;
  for (TImageFormat f : kPictureOrder)
    if (Has(f)) out.push_back(f);
  return out;
}

std::vector<TImageFormat> TFormatSet::Others() const {
  std::vector<TImageFormat> out = InPictureOrder();
  std::erase(out, TImageFormat::Jpeg);
  return out;
}

TImageFormat TFormatSet::First() const {
  const auto all = InPictureOrder();
  return all.empty() ? TImageFormat::Jpeg : all.front();
}

std::string TFormatSet::Names() const {
  std::string out;
  for (TImageFormat f : InPictureOrder()) {
    if (!out.empty()) out += ',';
    out += FormatName(f);
  }
  return out;
}

int QualityOnFormatScale(TImageFormat AFormat, int AQuality) {
  const int q = std::clamp(AQuality, 1, 100);
  return AFormat == TImageFormat::Avif ? AvifQuantizer(q) : q;
}

std::unique_ptr<TImageEncoder> MakeImageEncoder(TImageFormat AFormat, const TEncoderOptions& AOptions) {
  switch (AFormat) {
    case TImageFormat::WebP: return std::make_unique<TWebPEncoder>(AOptions);
    case TImageFormat::Avif: return std::make_unique<TAvifEncoder>(AOptions);
    // JPEG leaves the switch for the return below, which also serves a value that is no
    // enumerator.
    case TImageFormat::Jpeg: break;
  }
  return MakeJpegEncoder(AOptions.jpegEncoding);
}

TDecodedPicture DecodeImage(TImageFormat AFormat, const TBytes& ABytes, std::uint64_t AMaxPixels) {
  switch (AFormat) {
    case TImageFormat::WebP: return DecodeWebP(ABytes, AMaxPixels);
    case TImageFormat::Avif: return DecodeAvif(ABytes, AMaxPixels);
    case TImageFormat::Jpeg: break;
  }
  TJPEGImage jpeg;
  // Set before loading, because the limit is checked once the header is read.
  jpeg.SetMaxPixels(AMaxPixels);
  jpeg.LoadFromBytes(ABytes);
  TDecodedPicture out;
  out.pixels = jpeg.TakePixels();
  out.icc = jpeg.Metadata().icc;
  out.exif = jpeg.Metadata().exif;
  return out;
}

bool LooksLike(TImageFormat AFormat, const TBytes& b) {
  switch (AFormat) {
    case TImageFormat::WebP:
      // The size is tested first, since memcmp would read past the end of a short buffer. Bytes
      // 4..7 hold the RIFF length, which differs per file, so they are skipped.
      return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
    case TImageFormat::Avif: {
      const avifROData data{b.data(), b.size()};
      return avifPeekCompatibleFileType(&data) == AVIF_TRUE;
    }
    case TImageFormat::Jpeg: break;
  }
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

}  // namespace vellumo
