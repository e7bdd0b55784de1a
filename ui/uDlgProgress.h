#pragma once
// The progress window shown without a frame while a batch run or a deep scan works. It shows
// the busy cursor for the whole application from its showing until it is closed or freed.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace vellumo {

class TDlgProgress : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgProgress(QWidget* AOwner = nullptr);
  // Closes first, so freeing the window always restores the cursor.
  ~TDlgProgress() override;

  QLabel* Label1 = nullptr;
  QProgressBar* pbProgress = nullptr;

  void SetText(const QString& AText);
  QProgressBar* ProgressBar() const { return pbProgress; }
  // Minimum 0, maximum 100, position 1.
  void ResetProgress();
  // Moves the bar on by one step.
  void StepIt();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Only its owner closes it: Escape does nothing.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void RestoreCursor();

  bool fBusy = false;
};

}  // namespace vellumo
