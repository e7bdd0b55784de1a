#pragma once
// For the benchmarks that drive the real main window: the Qt platform with its message boxes
// answered at once (a box would stop the benchmark) and a pictures folder of the bench's own.

#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "uPlatform.h"

namespace vellumo::bench {

class TQuietPlatform : public TQtPlatform {
 public:
  TModalResult MessageDlg(const QString&, TMsgDlgType, TMsgDlgButtons, QWidget*) override {
    ++boxes;
    return answer;
  }
  QString PicturesFolder() override { return pictures; }

  TModalResult answer = TModalResult::mrOk;
  int boxes = 0;
  QString pictures;
};

// Offscreen unless a platform is named, with settings and scripts in a scratch folder rather
// than the user's. Call before the QApplication is made.
inline void PrepareWindowBench() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
}

// A scratch folder and an empty pictures folder of the bench's own, with the quiet platform
// installed for as long as they exist.
class TBenchFolders {
 public:
  TBenchFolders() {
    platform.pictures = pictures.path();
    SetPlatform(&platform);
  }
  ~TBenchFolders() { SetPlatform(nullptr); }
  TBenchFolders(const TBenchFolders&) = delete;
  TBenchFolders& operator=(const TBenchFolders&) = delete;
  bool Valid() const { return pictures.isValid() && root.isValid(); }

  QTemporaryDir pictures;
  QTemporaryDir root;
  TQuietPlatform platform;
};

}  // namespace vellumo::bench
