/*
 * Runs a frameless window with a text row, a bar and two optional rows, for the current file and
 * the cancel button. Changing which rows show refits the fixed height and, if the window is
 * visible, centres it again. The platform's busy state begins on showing and ends on whichever of
 * hiding, closing or destruction comes first, with fBusy pairing the calls. Cancelling raises a
 * flag and emits a signal but leaves the window open.
 */
#include "uDlgProgress.h"

#include <QKeyEvent>
#include <algorithm>
#include <QLabel>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "uFormFont.h"
#include "uPlatform.h"

namespace vellumo {

namespace {
constexpr int kClientWidth = 341;
constexpr int kClientHeight = 101;
constexpr int kBarHeight = 17;
constexpr int kBarMargin = 6;
constexpr int kStep = 1;
const char* const kCancel = "Cancel";
const char* const kCancelling = "Stopping...";
}  // namespace

TDlgProgress::TDlgProgress(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("DlgProgress"));
  setWindowTitle(QStringLiteral("Compressing Images"));
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);

  Label1 = new QLabel(QStringLiteral("Compressing images, please wait..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setFixedHeight(kBarHeight);
  pbProgress->setTextVisible(false);
  pbProgress->setAccessibleName(QStringLiteral("Progress"));
  lbCurrent = new QLabel(this);
  lbCurrent->setObjectName(QStringLiteral("lbCurrent"));
  lbCurrent->setAlignment(Qt::AlignCenter);
  // A long file name must not widen the fixed window.
  lbCurrent->setMinimumWidth(0);
  lbCurrent->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lbCurrent->hide();
  btnCancel = new QPushButton(QString::fromLatin1(kCancel), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAccessibleName(QStringLiteral("Cancel the run"));
  btnCancel->setAutoDefault(false);
  btnCancel->hide();
  connect(btnCancel, &QPushButton::clicked, this, &TDlgProgress::CancelClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBarMargin, kBarMargin, kBarMargin, kBarMargin);
  layout->addWidget(Label1, 1);
  layout->addWidget(lbCurrent);
  layout->addWidget(pbProgress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  ResetProgress();
}

TDlgProgress::~TDlgProgress() {
  // Virtual calls in a destructor body still reach this class, so its own closeEvent can run here;
  // RestoreCursor afterwards does nothing if the busy state has already ended.
  close();
  RestoreCursor();
}

void TDlgProgress::SetText(const QString& AText) { Label1->setText(AText); }

void TDlgProgress::SetCurrent(const QString& AText) {
  // The room inside the margins is 341 - 2 * 6 = 329 pixels. Cutting the middle keeps the start of
  // the text and the file's extension readable.
  lbCurrent->setText(fontMetrics().elidedText(AText, Qt::ElideMiddle, kClientWidth - 2 * kBarMargin));
  lbCurrent->setToolTip(AText);
  // isHidden is the row's own state; isVisible would also be false whenever the window itself is
  // not shown.
  if (lbCurrent->isHidden()) {
    lbCurrent->show();
    FitHeight();
  }
}

void TDlgProgress::SetCancellable(bool AValue) {
  fCancellable = AValue;
  btnCancel->setVisible(AValue);
  // A run names its files on the line above the bar: the row is there from the start, so the
  // window keeps one size (and its place) while it is shown.
  lbCurrent->setVisible(AValue || !lbCurrent->text().isEmpty());
  FitHeight();
}

void TDlgProgress::FitHeight() {
  // The fixed design size, grown by the rows a run adds.
  int extra = 0;
  if (!lbCurrent->isHidden()) extra += lbCurrent->sizeHint().height();
  // The button brings a gap as well: a 15-pixel line and a 23-pixel button give 101 + 15 + 23 + 6
  // = 145.
  if (!btnCancel->isHidden()) extra += btnCancel->sizeHint().height() + kBarMargin;
  setFixedSize(kClientWidth, kClientHeight + extra);
  if (isVisible()) CentreOnOwner();
}

void TDlgProgress::CentreOnOwner() {
  // Placed by the program, not left to the window manager: with no frame it could not be
  // moved off the menus it lands on.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner || !owner->isVisible()) return;
  QRect area(QPoint(0, 0), frameGeometry().size());
  area.moveCenter(owner->frameGeometry().center());
  move(area.topLeft());
}

void TDlgProgress::CancelClick() {
  // Nothing resets fCancelRequested, so Cancelled is emitted at most once in the dialog's life,
  // however often the button or Escape is pressed.
  if (!fCancellable || fCancelRequested) return;
  fCancelRequested = true;
  btnCancel->setEnabled(false);
  btnCancel->setText(QString::fromLatin1(kCancelling));
  emit Cancelled();
}

void TDlgProgress::ResetProgress() {
  pbProgress->setRange(0, 100);
  pbProgress->setValue(1);
}

void TDlgProgress::StepIt() {
  pbProgress->setValue(std::min(pbProgress->maximum(), pbProgress->value() + kStep));
}

void TDlgProgress::SetFinished(int AFinished) {
  // QProgressBar ignores values above its maximum, hence the clamp. With the bar at 40 of 100, 30
  // changes nothing, 55 moves it to 55 and 130 fills it.
  const int value = std::min(pbProgress->maximum(), AFinished);
  if (value > pbProgress->value()) pbProgress->setValue(value);
}

void TDlgProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnOwner();
  // A repeated show event must not begin the busy state twice, as RestoreCursor ends it just once.
  if (!fBusy) {
    Platform().BeginBusy();
    fBusy = true;
  }
  // Puts range and position back on every showing, so a caller's own maximum has to be set after
  // the window is shown.
  ResetProgress();
}

void TDlgProgress::closeEvent(QCloseEvent* event) {
  RestoreCursor();
  QDialog::closeEvent(event);
}

void TDlgProgress::hideEvent(QHideEvent* event) {
  RestoreCursor();
  QDialog::hideEvent(event);
}

void TDlgProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Handled before QDialog sees it, whose Escape would reject the dialog and hide the window.
    event->accept();
    if (fCancellable) CancelClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDlgProgress::RestoreCursor() {
  if (!fBusy) return;
  fBusy = false;
  Platform().EndBusy();
}

}  // namespace vellumo
