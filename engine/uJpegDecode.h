#pragma once
// What the decode of a JPEG (uJpegSource.h) and the streamed re-encode (uJPEGImage.h) share:
// the conversion of CMYK rows.

#include <lcms2.h>

#include "uJpegMetadata.h"
#include "uJpegSession.h"

namespace vellumo {

inline // Converts one row of CMYK samples to RGB. Adobe applications store CMYK inverted (0 = full ink)
// and mark such files with their APP14 marker; other writers store plain CMYK.
void CmykRowToRgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? in[c] : 255u - in[c];
      out[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// How CMYK rows become RGB: through the picture's own CMYK profile with Little CMS (perceptual
// intent, as colour-managed viewers show such pictures) when there is one it can use, else by
// the plain formula. The same rule for a whole picture and for one streamed band by band.
// Start() and Row() call C only and may run inside a setjmp frame; the transform goes with
// the object.
struct TCmykConversion {
  cmsHTRANSFORM transform = nullptr;
  bool inverted = false;

  TCmykConversion() = default;
  TCmykConversion(const TCmykConversion&) = delete;
  TCmykConversion& operator=(const TCmykConversion&) = delete;
  ~TCmykConversion() {
    if (transform) cmsDeleteTransform(transform);
  }
  // icc: the picture's profile (used only when it describes CMYK); inverted: Adobe's CMYK.
  void Start(const TBytes& icc, bool AInverted) {
    inverted = AInverted;
    if (IccColourSpace(icc) != "CMYK") return;
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!input) return;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb && cmsGetColorSpace(input) == cmsSigCmykData)
      transform = cmsCreateTransform(input, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_RGB_8,
                                     INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(input);
    if (srgb) cmsCloseProfile(srgb);
  }
  void Row(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width) const {
    if (transform)
      cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(width));
    else
      CmykRowToRgb(in, out, width, inverted);
  }
};

}  // namespace vellumo
