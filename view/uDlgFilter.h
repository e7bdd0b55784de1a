#pragma once
// The size filter dialog: asks for the minimum file size, in KB, of the images to list.
// Keys reach the dialog before its controls: Enter accepts (Enter on the focused "Cancel" button
// cancels), Escape cancels.

#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;
class QSpinBox;

namespace vellumo {

class TDlgFilter : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgFilter(QWidget* AOwner = nullptr);

  QLabel* Label1 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QPushButton* Button2 = nullptr;  // "OK"
  QPushButton* Button1 = nullptr;  // "Cancel"

  // The size limit in KB; set before showing, read after.
  std::uint64_t Size() const { return fSize; }
  void SetSize(std::uint64_t ASize) { fSize = ASize; }
  // True when the dialog was closed by OK or Enter.
  bool RecordModified() const { return fRecordModified; }

  void Button2Click();
  void Button1Click();
  // Closing by any other way (close box) counts as Cancel.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Enter and Escape, wherever the focus is; true when the key was one of them.
  bool FormKeyDown(const QKeyEvent* AKey);

  std::uint64_t fSize = 0;
  bool fRecordModified = false;
};

}  // namespace vellumo
