#pragma once
// The photo metadata a JPEG carries beside its pixels, and the EXIF edits a re-encoded picture
// needs. EXIF is read and written through libexif.

#include <cstdint>
#include <vector>

#include "uEngineTypes.h"

namespace vellumo {

struct TJpegMetadata {
  // How the stored pixels must be turned or mirrored to show upright (EXIF orientation 1..8).
  int orientation = 1;
  TBytes icc;                   // the ICC profile, its APP2 chunks joined
  TBytes exif;                  // the EXIF APP1 segment's payload, "Exif\0\0" included
  std::vector<TBytes> xmp;      // other APP1 payloads (XMP and extended XMP), as stored
  std::vector<TBytes> comments; // COM segments
};

// The EXIF orientation (1..8) of an EXIF payload; 1 when it has none or an unknown value.
int ExifOrientation(const TBytes& exif);

// The EXIF payload for a re-encoded, upright picture of width x height: orientation 1, no
// embedded thumbnail (it would show the old picture), the pixel dimensions of the new picture.
// Empty when the payload cannot be read or would not fit into one APP1 segment.
TBytes UprightExif(const TBytes& exif, int width, int height);

// The four-letter data colour space of an ICC profile ("RGB ", "CMYK", "GRAY"); empty when the
// profile is too short to have one.
std::string IccColourSpace(const TBytes& icc);

}  // namespace vellumo
