#pragma once
// The raster layer of the graphics step: stretching, resampling and exact turns of packed RGB
// pictures. Plain C++; every function reads only inside its source and returns a new picture.

#include <cstdint>

#include "uEngineTypes.h"

namespace vellumo {

// Resampling kernels. Each target pixel maps back to a source position (pixel centres aligned)
// and is computed from the source pixels around it; a shrink averages nothing beyond the
// kernel's own neighbours. Neighbours beyond an edge repeat the edge pixel.
enum class TResampler : std::uint8_t {
  Nearest,   // the source pixel nearest to the position
  Bilinear,  // linear in x and y over the 2 x 2 neighbours
  Bicubic,   // Catmull-Rom cubic over the 4 x 4 neighbours, results clamped to 0..255
};

// A plain point-sampled stretch: target pixel (x, y) copies source pixel (x * W / w, y * H / h),
// so rows and columns are dropped or repeated and nothing is averaged.
TRGBImage StretchPoint(const TRGBImage& src, int width, int height);

// Scales src to exactly width x height with the given kernel.
TRGBImage Resample(const TRGBImage& src, int width, int height, TResampler resampler);

// Exact turns, no resampling: ra90 a quarter turn counter-clockwise (the top-right corner
// moves to the top-left), ra180 a half turn, ra270 a quarter turn clockwise (the top-left
// corner moves to the top-right). raNone returns a copy.
TRGBImage Rotate(const TRGBImage& src, TRotateAmount amount);

// Turns and mirrors stored pixels so that they show upright, by their EXIF orientation (1..8);
// 5 to 8 swap width and height. Orientation 1 (or an unknown value) returns a copy.
TRGBImage Orient(const TRGBImage& src, int orientation);

// Puts stored row sy (of a picture stored sw x sh pixels) where the EXIF orientation shows it in
// the upright picture `out` (already sized: 5 to 8 swap width and height). A decode places its
// rows this way as they come, so it never holds the stored picture beside the upright one.
void PlaceOrientedRow(TRGBImage& out, const std::uint8_t* row, int sy, int sw, int sh, int orientation);

// A shrink to a maximum side and a turn, as the graphics step asks for them.
struct TShrinkTurn {
  int maxPx = 0;          // 0 or less: no shrink
  bool byHeight = false;  // the maximum applies to the height
  bool byBoth = false;    // ... to the longer side (wins over byHeight)
  TResampleMode mode = rmRecommended;
  TRotateAmount turn = raNone;
};

// The kernel a resample mode shrinks with (rmNone point-samples with StretchPoint instead; as a
// kernel it counts as bilinear).
TResampler ResamplerFor(TResampleMode mode);
// A side shrunk by a factor: rounded half to even, never below one pixel.
int ShrunkSide(int side, double factor);
// The shrink (when the compared side is larger than the maximum; never an enlargement) and then
// the turn; false when neither applies, with `out` untouched.
bool ShrinkAndTurn(const TRGBImage& src, const TShrinkTurn& step, TRGBImage& out);

// The one orientation (1..8) that does what Orient(orientation) followed by Rotate(turn) does,
// so a decode can turn a picture by both at once.
int ComposeOrientation(int orientation, TRotateAmount turn);

}  // namespace vellumo
