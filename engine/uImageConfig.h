#pragma once
// The settings of one image, with change tracking.

#include <cstdint>
#include <string>

#include "uEngineTypes.h"

namespace vellumo {

class TJPEGCompressor;

class TImageConfig {
 public:
  TImageConfig();
  virtual ~TImageConfig() = default;
  TImageConfig(const TImageConfig&) = default;
  TImageConfig& operator=(const TImageConfig&) = default;

  // Every field back to its default, except the file name.
  virtual void Reset();

  // Plain properties.
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& v) { fFilename = v; }
  bool PreviewCompression() const { return fPreviewCompression; }
  void SetPreviewCompression(bool v) { fPreviewCompression = v; }
  bool Stretch() const { return fStretch; }
  void SetStretch(bool v) { fStretch = v; }
  bool AddToJSON() const { return fAddToJSON; }
  void SetAddToJSON(bool v) { fAddToJSON = v; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  const std::string& Description() const { return fDescription; }
  void SetDescription(const std::string& v) { fDescription = v; }
  bool FreeOnChange() const { return fFreeOnChange; }
  void SetFreeOnChange(bool v) { fFreeOnChange = v; }

  // Tracked properties: a changed value raises RecordModified (and with it PreviewModified).
  bool Compress() const { return fCompress; }
  void SetCompress(bool v);
  int Quality() const { return fQuality; }
  void SetQuality(int v);
  std::int64_t TargetKB() const { return fTargetKB; }
  void SetTargetKB(std::int64_t v);
  bool ApplyGraphics() const { return fApplyGraphics; }
  void SetApplyGraphics(bool v);
  bool ShrinkByWidth() const { return fShrinkByWidth; }
  void SetShrinkByWidth(bool v);
  int ShrinkByValue() const { return fShrinkByValue; }
  void SetShrinkByValue(int v);
  TResampleMode ResampleMode() const { return fResampleMode; }
  void SetResampleMode(TResampleMode v);
  TRotateAmount RotateAmount() const { return fRotateAmount; }
  void SetRotateAmount(TRotateAmount v);

  bool RecordModified() const { return fRecordModified; }
  void SetRecordModified(bool v);
  bool PreviewModified() const { return fPreviewModified; }
  void SetPreviewModified(bool v) { fPreviewModified = v; }

 private:
  template <typename T>
  void Track(T& field, const T& value) {
    SetRecordModified(fRecordModified || value != field);
    field = value;
  }

  bool fFreeOnChange = true;
  bool fPreviewModified = false;
  bool fPreviewCompression = false;
  bool fStretch = false;
  std::string fFilename;
  bool fAddToJSON = true;
  std::string fTitle;
  std::string fDescription;
  bool fCompress = true;
  bool fApplyGraphics = false;
  int fQuality = 80;
  std::int64_t fTargetKB = 0;
  bool fShrinkByWidth = true;
  int fShrinkByValue = 2560;
  bool fRecordModified = false;
  TResampleMode fResampleMode = rmRecommended;
  TRotateAmount fRotateAmount = raNone;
};

// Sets an engine's image settings from a record: Compress, ApplyGraphics, Quality as the
// compression quality, the low 32 bits of TargetKB, ShrinkByHeight as the negation of
// ShrinkByWidth, ShrinkByValue as the maximum, ResampleMode and RotateAmount.
void ApplyImageConfig(TJPEGCompressor& AEngine, const TImageConfig& AConfig);

}  // namespace vellumo
