/*
 * Holds one image's settings with their defaults and copies them into an engine. Tracked setters
 * compare old and new values through Track and raise the modified flags, while Reset assigns
 * fields directly, so a reset record counts as unmodified.
 */
#include "uImageConfig.h"

#include "uJPEGCompressor.h"

namespace vellumo {

// The qualified call runs this class's Reset, not an override, since derived members do not exist
// yet.
TImageConfig::TImageConfig() { TImageConfig::Reset(); }

void TImageConfig::Reset() {
  fFreeOnChange = true;
  fPreviewModified = false;
  fPreviewCompression = false;
  fStretch = false;
  fAddToJSON = true;
  fTitle.clear();
  fDescription.clear();
  fCompress = true;
  fApplyGraphics = false;
  fQuality = 80;
  fTargetKB = 0;
  fShrinkByWidth = true;
  fShrinkByValue = 2560;
  fRecordModified = false;
  fResampleMode = rmRecommended;
  fRotateAmount = raNone;
}

void TImageConfig::SetCompress(bool v) { Track(fCompress, v); }
void TImageConfig::SetQuality(int v) { Track(fQuality, v); }
void TImageConfig::SetTargetKB(std::int64_t v) { Track(fTargetKB, v); }
void TImageConfig::SetApplyGraphics(bool v) { Track(fApplyGraphics, v); }
void TImageConfig::SetShrinkByWidth(bool v) { Track(fShrinkByWidth, v); }
void TImageConfig::SetShrinkByValue(int v) { Track(fShrinkByValue, v); }
void TImageConfig::SetResampleMode(TResampleMode v) { Track(fResampleMode, v); }
void TImageConfig::SetRotateAmount(TRotateAmount v) { Track(fRotateAmount, v); }

// Clearing the record flag leaves the preview flag alone. While the record is modified, Track
// passes true even for an equal value, which raises a cleared preview flag again.
void TImageConfig::SetRecordModified(bool v) {
  fRecordModified = v;
  if (v) fPreviewModified = true;
}

void ApplyImageConfig(TJPEGCompressor& AEngine, const TImageConfig& AConfig) {
  AEngine.SetCompress(AConfig.Compress());
  AEngine.SetApplyGraphics(AConfig.ApplyGraphics());
  AEngine.SetCompressionQuality(AConfig.Quality());
  // Only the low 32 bits survive: 4294967396 (2^32 + 100) arrives as 100.
  AEngine.SetTargetKB(static_cast<int>(static_cast<std::uint32_t>(AConfig.TargetKB())));
  AEngine.SetShrinkByHeight(!AConfig.ShrinkByWidth());
  AEngine.SetShrinkByMaxPx(AConfig.ShrinkByValue());
  AEngine.SetResampleMode(AConfig.ResampleMode());
  AEngine.SetRotateAmount(AConfig.RotateAmount());
}

}  // namespace vellumo
