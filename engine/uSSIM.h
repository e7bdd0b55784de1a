#pragma once
// Structural similarity of two pictures' brightness (Wang, Bovik, Sheikh and Simoncelli 2004):
// an 11x11 Gaussian window with sigma 1.5, K1 = 0.01, K2 = 0.03, L = 255, averaged over every
// position where the window lies wholly inside the picture. The measure the encoder is judged by.

#include "uEngineTypes.h"

namespace vellumo {

// Luma of an RGB picture as JPEG defines it (0.299 R + 0.587 G + 0.114 B), unrounded.
std::vector<float> LumaPlane(const TRGBImage& AImage);

// SSIM of two planes of AWidth x AHeight samples (0..255). A plane smaller than the window in
// either direction is compared as one window of equal weights.
double PlaneSSIM(const float* A, const float* B, int AWidth, int AHeight);

// SSIM of the two pictures' luma; they must have the same size (EJPEG otherwise).
double LumaSSIM(const TRGBImage& A, const TRGBImage& B);

}  // namespace vellumo
