// The graphics step and the thumbnail of TJPEGCompressor.
#include "uJPEGCompressor.h"

namespace vellumo {

void TJPEGCompressor::AlterGraphics() {
  if (!fApplyGraphics) return;
  // Shrinking and rotating are added with the raster layer.
}

bool TJPEGCompressor::MakeThumbnail() { return false; }

}  // namespace vellumo
