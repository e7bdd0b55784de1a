#pragma once
// The thumbnail size dialog: asks for the largest width and height of the thumbnails.

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

namespace vellumo {

class TDlgThumbnailSize : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgThumbnailSize(QWidget* AOwner = nullptr);

  QLabel* Label1 = nullptr;
  QSpinBox* seMaxDimensions = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // True when the dialog was closed by OK with a valid value.
  bool RecordModified() const { return fRecordModified; }
  int SizePx() const { return fSizePx; }
  // Stores the size and shows it in the spin edit.
  void SetSizePx(int ASizePx);

  void btnOKClick();
  void btnCancelClick();
  // Closing by any other way (close box, Escape) counts as Cancel.
  void reject() override;

 private:
  bool fRecordModified = false;
  int fSizePx = 0;
};

}  // namespace vellumo
