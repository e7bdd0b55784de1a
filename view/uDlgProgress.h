#pragma once
// The progress window shown without a frame while a batch run or a deep scan works. It shows
// the busy cursor for the whole application from its showing until it is closed or freed. A
// batch run makes it cancellable: a "Cancel" button (and Escape) then asks the run to stop.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vellumo {

class TDlgProgress : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgProgress(QWidget* AOwner = nullptr);
  // Closes first, so freeing the window always restores the cursor.
  ~TDlgProgress() override;

  QLabel* Label1 = nullptr;
  // "n of N: name" while a run works; hidden until set.
  QLabel* lbCurrent = nullptr;
  QProgressBar* pbProgress = nullptr;
  QPushButton* btnCancel = nullptr;

  void SetText(const QString& AText);
  // The line under the text: which file of how many is being worked on.
  void SetCurrent(const QString& AText);
  // Shows the "Cancel" button and lets Escape press it.
  void SetCancellable(bool AValue);
  bool Cancellable() const { return fCancellable; }
  // Whether "Cancel" was pressed; the button then says the run is stopping.
  bool CancelRequested() const { return fCancelRequested; }
  QProgressBar* ProgressBar() const { return pbProgress; }
  // Minimum 0, maximum 100, position 1.
  void ResetProgress();
  // Moves the bar on by one step.
  void StepIt();
  // Shows AFinished files done (of the bar's maximum); the bar never moves back.
  void SetFinished(int AFinished);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Only its owner closes it: Escape does nothing, or presses "Cancel" when there is one.
  void keyPressEvent(QKeyEvent* event) override;

 signals:
  void Cancelled();

 private:
  void RestoreCursor();
  void CancelClick();
  void FitHeight();
  // Centres the window over its owner's window.
  void CentreOnOwner();

  bool fBusy = false;
  bool fCancellable = false;
  bool fCancelRequested = false;
};

}  // namespace vellumo
