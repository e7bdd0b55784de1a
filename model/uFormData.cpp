/*
 * Fills the form-wide defaults, taking the source and output folders from a single pictures folder
 * lookup. The lookup goes through one provider pointer shared by all records, so a provider must
 * be installed before the first record that should use it is built.
 */
#include "uFormData.h"

#include <QDir>
#include <QStandardPaths>

#include "uPathText.h"

namespace vellumo {

namespace {

QString StandardPicturesFolder() {
  const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
  return dirs.isEmpty() ? QString() : QDir::toNativeSeparators(dirs.first());
}

TFormData::TPicturesFolderProvider gPicturesFolderProvider = nullptr;

}  // namespace

// The qualified call names this class's Reset outright, without virtual dispatch; that Reset runs
// the base one first.
TFormData::TFormData() { TFormData::Reset(); }

void TFormData::Reset() {
  TImageConfig::Reset();
  const QString pictures = PicturesFolder();
  fThumbnailSizePx = 160;
  fApplyToAll = true;
  fCreateThumbnails = false;
  fJSONFilename = QStringLiteral("images.json");
  fSourceDir = pictures;
  fOutputDir = DefaultOutputDir(pictures);
  fSourcePrefix = QStringLiteral("images/");
  fPnlFilesWidth = 185;
  fPnlOriginalWidth = 375;
}

QString TFormData::DefaultOutputDir(const QString& ASourceDir) {
  return IncludeTrailingPathDelimiter(ASourceDir) + QStringLiteral("Compressed");
}

void TFormData::SetPicturesFolderProvider(TPicturesFolderProvider AProvider) {
  gPicturesFolderProvider = AProvider;
}

QString TFormData::PicturesFolder() {
  return gPicturesFolderProvider ? gPicturesFolderProvider() : StandardPicturesFolder();
}

}  // namespace vellumo
