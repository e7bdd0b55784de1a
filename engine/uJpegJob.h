#pragma once
// The JPEG result of one photo: load, alter graphics, compress at a quality or towards a target
// size, then save the result (or keep the original's bytes when the result is not smaller) plus
// an optional thumbnail, or keep the result in memory for the preview. Every encode goes through
// the job's JPEG encoder (uJpegEncoder.h).

#include <cstdint>

#include "uImageJob.h"

namespace vellumo {

// The JPEG part of AJob.
TJpegResult RunJpegJob(const TImageJob& AJob);

// Whether the JPEG path re-encodes a source with this EXIF orientation band by band, without
// its whole picture in memory: a fixed quality written to disk, with no graphics step (nothing
// else looks at the pixels: no search, no preview) and an orientation that allows it.
bool JpegStreams(bool ASaveToDisk, bool ACompress, bool AApplyGraphics, std::int64_t ATargetKB, int AOrientation);

}  // namespace vellumo
