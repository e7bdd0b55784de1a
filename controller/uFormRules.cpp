/*
 * Turns the form-wide record into two answers: whether a run may begin, and the settings a new
 * image record starts with. Neither function keeps state; the controller's EnsureImageConfig uses
 * the second one.
 */
#include "uFormRules.h"

#include "uPathText.h"

namespace vellumo {

bool StartAllowed(const TFormState& AState, int ACheckedFiles) {
  const TFormData& f = AState.record;
  const bool anyStep = f.AddToJSON() || f.Compress() || f.ApplyGraphics();
  // All conditions must hold: with Compress on and a folder given, 0 checked files still yields
  // false.
  return anyStep && !ExtractFilePath(AState.outputDir).isEmpty() && ACheckedFiles > 0;
}

TImageConfig ImageConfigFromFormData(const TFormData& AFormData, const QString& AFilename) {
  TImageConfig r;
  r.SetFilename(AFilename.toStdString());
  r.SetQuality(AFormData.Quality());
  r.SetCompress(AFormData.Compress());
  r.SetApplyGraphics(AFormData.ApplyGraphics());
  r.SetTargetKB(AFormData.TargetKB());
  r.SetShrinkByWidth(AFormData.ShrinkByWidth());
  r.SetShrinkByValue(AFormData.ShrinkByValue());
  r.SetResampleMode(AFormData.ResampleMode());
  r.SetRotateAmount(AFormData.RotateAmount());
  r.SetAddToJSON(AFormData.AddToJSON());
  r.SetDescription(AFormData.Description());
  r.SetTitle(AFormData.Title());
  return r;
}

}  // namespace vellumo
