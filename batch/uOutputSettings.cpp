/*
 * Writes the settings that shape a run's output as one text of name=value pairs and hashes it into
 * a key. A changed value, name or order of the pairs changes the text and so the key, which keeps
 * results made under other settings from matching.
 */
#include "uOutputSettings.h"

#include "uAvifEncoder.h"
#include "uContentHash.h"

#ifndef VELLUMO_VERSION
#define VELLUMO_VERSION "unknown"
#endif

namespace vellumo {

std::string OutputSettingsText(const TImageConfig& c, const TBatchSettings& s) {
  std::string text;
  auto put = [&](const char* name, const std::string& value) {
    text += name;
    text += '=';
    text += value;
    text += ';';
  };
  // Flags come out as 1 or 0 and enumerations as their number, so renumbering an enumeration
  // changes the key too.
  auto num = [](auto v) { return std::to_string(static_cast<long long>(v)); };
  put("version", VELLUMO_VERSION);
  put("compress", num(c.Compress()));
  put("quality", num(c.Quality()));
  put("targetKB", num(c.TargetKB()));
  put("graphics", num(c.ApplyGraphics()));
  put("shrinkByWidth", num(c.ShrinkByWidth()));
  put("shrinkBy", num(c.ShrinkByValue()));
  put("resample", num(c.ResampleMode()));
  put("rotate", num(c.RotateAmount()));
  put("thumbnails", num(s.createThumbnails));
  put("thumbnailPx", num(s.thumbnailSizePx));
  put("keepMetadata", num(s.keepMetadata));
  put("replace", num(s.replaceOriginals));
  put("encoding", num(s.encoding));
  // A smaller limit turns a picture the run wrote into a refusal.
  put("maxPixels", std::to_string(s.maxPixels));
  // A JPEG-only run keeps the key it had before other formats came, so its journal stays good.
  if (s.formats.IsJpegOnly()) return text;
  put("formats", s.formats.Names());
  for (TImageFormat f : s.formats.Others()) {
    const std::string name = FormatName(f);
    // The converted quality is recorded, so a change in the conversion changes the key even when
    // the setting stays the same.
    put((name + "Quality").c_str(), num(QualityOnFormatScale(f, c.Quality())));
    // Kept to runs that write AVIF, so new encoder tuning leaves the other runs' keys alone.
    if (f == TImageFormat::Avif) put("avifEncoder", TAvifTuning().Describe());
  }
  return text;
}

std::string OutputSettingsKey(const TImageConfig& config, const TBatchSettings& settings) {
  return Sha256Hex(OutputSettingsText(config, settings));
}

}  // namespace vellumo
