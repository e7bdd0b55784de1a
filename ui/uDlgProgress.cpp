/*
 * Shows a frameless window with a caption and a bar that its owner moves on step by step. Showing
 * it starts the application's busy state and sets the bar back, while hiding, closing or
 * destroying it ends that state. These paths can overlap, so one flag keeps the begin and end
 * calls paired.
 */
#include "uDlgProgress.h"

#include <QKeyEvent>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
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

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBarMargin, kBarMargin, kBarMargin, kBarMargin);
  layout->addWidget(Label1, 1);
  layout->addWidget(pbProgress);

  ResetProgress();
}

// RestoreCursor after close() covers a close that delivered no event; if the state has already
// ended, it does nothing.
TDlgProgress::~TDlgProgress() {
  close();
  RestoreCursor();
}

void TDlgProgress::SetText(const QString& AText) { Label1->setText(AText); }

void TDlgProgress::ResetProgress() {
  pbProgress->setRange(0, 100);
  pbProgress->setValue(1);
}

// The cap keeps the bar full when there are more steps than room: from 1, the 99th step reaches
// 100 and later ones stay there.
void TDlgProgress::StepIt() {
  pbProgress->setValue(std::min(pbProgress->maximum(), pbProgress->value() + kStep));
}

void TDlgProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!fBusy) {
    Platform().BeginBusy();
    fBusy = true;
  }
  // Steps made before the window is shown are lost here; a text set earlier stays.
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

// QDialog would take Escape as a rejection and hide the window while the work goes on.
void TDlgProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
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
