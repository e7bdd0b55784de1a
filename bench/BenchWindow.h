#pragma once
// For the benchmarks that drive the real main window: the Qt platform with its message boxes
// answered at once (a box would stop the benchmark) and a pictures folder of the bench's own.

#include <QString>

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

}  // namespace vellumo::bench
