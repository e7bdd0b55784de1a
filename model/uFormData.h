#pragma once
// The main window's form-wide settings: the image settings the form shows (inherited) plus the
// directories, manifest name and prefix, switches, size filter, thumbnail size and panel widths.

#include <QString>
#include <cstdint>

#include "uImageConfig.h"

namespace vellumo {

class TFormData : public TImageConfig {
 public:
  TFormData();

  // Every value to its default, except the file name, the size filter and the switches for
  // replacing originals, deep scan, running the script and the automatic prefix.
  void Reset() override;

  bool CreateThumbnails() const { return fCreateThumbnails; }
  void SetCreateThumbnails(bool v) { fCreateThumbnails = v; }
  const QString& SourceDir() const { return fSourceDir; }
  void SetSourceDir(const QString& v) { fSourceDir = v; }
  const QString& OutputDir() const { return fOutputDir; }
  void SetOutputDir(const QString& v) { fOutputDir = v; }
  std::int64_t FilterSizeKB() const { return fFilterSizeKB; }
  void SetFilterSizeKB(std::int64_t v) { fFilterSizeKB = v; }
  bool ReplaceOriginals() const { return fReplaceOriginals; }
  void SetReplaceOriginals(bool v) { fReplaceOriginals = v; }
  bool DeepScan() const { return fDeepScan; }
  void SetDeepScan(bool v) { fDeepScan = v; }
  int PnlFilesWidth() const { return fPnlFilesWidth; }
  void SetPnlFilesWidth(int v) { fPnlFilesWidth = v; }
  int PnlOriginalWidth() const { return fPnlOriginalWidth; }
  void SetPnlOriginalWidth(int v) { fPnlOriginalWidth = v; }
  bool ApplyToAll() const { return fApplyToAll; }
  void SetApplyToAll(bool v) { fApplyToAll = v; }
  const QString& JSONFilename() const { return fJSONFilename; }
  void SetJSONFilename(const QString& v) { fJSONFilename = v; }
  const QString& SourcePrefix() const { return fSourcePrefix; }
  void SetSourcePrefix(const QString& v) { fSourcePrefix = v; }
  bool RunScript() const { return fRunScript; }
  void SetRunScript(bool v) { fRunScript = v; }
  bool AutoPrefix() const { return fAutoPrefix; }
  void SetAutoPrefix(bool v) { fAutoPrefix = v; }
  int ThumbnailSizePx() const { return fThumbnailSizePx; }
  void SetThumbnailSizePx(int v) { fThumbnailSizePx = v; }

  // The user's pictures folder, empty when the desktop has none. This layer cannot reach the
  // window's platform seam (it lives above us), so the program installs a provider that asks
  // the seam; tests install their own. Without one, Qt's standard pictures location is used.
  using TPicturesFolderProvider = QString (*)();
  static void SetPicturesFolderProvider(TPicturesFolderProvider AProvider);  // null: the default
  static QString PicturesFolder();
  // The output folder that goes with a source folder until the user chooses another one.
  static QString DefaultOutputDir(const QString& ASourceDir);

 private:
  bool fCreateThumbnails = false;
  QString fSourceDir;
  QString fOutputDir;
  std::int64_t fFilterSizeKB = 0;
  bool fReplaceOriginals = false;
  bool fDeepScan = false;
  int fPnlFilesWidth = 185;
  int fPnlOriginalWidth = 375;
  bool fApplyToAll = true;
  QString fJSONFilename;
  QString fSourcePrefix;
  bool fRunScript = false;
  bool fAutoPrefix = false;
  int fThumbnailSizePx = 160;
};

}  // namespace vellumo
