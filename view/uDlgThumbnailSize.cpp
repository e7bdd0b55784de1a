/*
 * Edits one pixel size, fSizePx, which changes only through SetSizePx or an accepted OK. The
 * caller sets the size, runs the dialog and reads SizePx, with RecordModified telling a confirmed
 * value from a cancelled one. The value is checked on OK, not by the spin box: anything below 1
 * brings up an error box and keeps the dialog open.
 */
#include "uDlgThumbnailSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <climits>

#include "uFormFont.h"
#include "uPlatform.h"

namespace vellumo {

namespace {
constexpr int kClientWidth = 337;
constexpr int kClientHeight = 81;
const char* const kNotPositive = "The value must be positive";
}  // namespace

TDlgThumbnailSize::TDlgThumbnailSize(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("DlgThumbnailSize"));
  setWindowTitle(QStringLiteral("Thumbnail dimensions"));
  setFont(FormFont());

  Label1 = new QLabel(QStringLiteral("Max width and height (px):"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  seMaxDimensions = new QSpinBox(this);
  seMaxDimensions->setObjectName(QStringLiteral("seMaxDimensions"));
  // The full int range lets zero and negative numbers be entered, so that btnOKClick can answer
  // them with a message.
  seMaxDimensions->setRange(INT_MIN, INT_MAX);
  seMaxDimensions->setMinimumWidth(90);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  Label1->setBuddy(seMaxDimensions);
  seMaxDimensions->setAccessibleName(QStringLiteral("Max width and height (px)"));

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->setVerticalSpacing(10);
  layout->addWidget(Label1, 0, 0);
  layout->addWidget(seMaxDimensions, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons, 1, 0, 1, 2);

  connect(btnOK, &QPushButton::clicked, this, &TDlgThumbnailSize::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &TDlgThumbnailSize::btnCancelClick);

  const QSize hint = sizeHint();
  setFixedSize(std::max(kClientWidth, hint.width()), std::max(kClientHeight, hint.height()));
}

void TDlgThumbnailSize::SetSizePx(int ASizePx) {
  fSizePx = ASizePx;
  seMaxDimensions->setValue(ASizePx);
}

void TDlgThumbnailSize::btnOKClick() {
  // Commits text still being typed, so value() is not a stale number.
  seMaxDimensions->interpretText();
  const int value = seMaxDimensions->value();
  if (value < 1) {
    Platform().MessageDlg(QString::fromLatin1(kNotPositive), TMsgDlgType::mtError, mbOK, this);
    seMaxDimensions->setFocus();
    // Neither field changes on this path: entering 0 over a size of 200 leaves fSizePx at 200.
    return;
  }
  fRecordModified = true;
  fSizePx = value;
  accept();
}

void TDlgThumbnailSize::btnCancelClick() { reject(); }

void TDlgThumbnailSize::reject() {
  // fSizePx keeps its value, while the spin box holds the typed number until SetSizePx is called
  // again.
  fRecordModified = false;
  QDialog::reject();
}

}  // namespace vellumo
