/*
 * Edits one size limit, held in fSize. Showing the dialog copies fSize into the spin box,
 * accepting copies the box back, and cancelling leaves fSize alone, so a caller reads the result
 * after closing and checks RecordModified. Key presses on the three controls go through the same
 * handler as the dialog's own, and end in Button2Click or Button1Click.
 */
#include "uDlgFilter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <climits>

#include "uFormFont.h"

namespace vellumo {

namespace {
constexpr int kClientWidth = 312;
constexpr int kClientHeight = 80;
}  // namespace

TDlgFilter::TDlgFilter(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("DlgFilter"));
  setWindowTitle(QStringLiteral("Filter"));
  setFont(FormFont());

  Label1 = new QLabel(QStringLiteral("Images larger than (KB):"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
  // The size is unsigned: a negative limit means nothing, so the field stops at 0 (no filter).
  SpinEdit1->setRange(0, INT_MAX);
  SpinEdit1->setMinimumWidth(90);
  Button2 = new QPushButton(QStringLiteral("OK"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button1 = new QPushButton(QStringLiteral("Cancel"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Enter is ours, not the default button's.
  Button2->setAutoDefault(false);
  Button1->setAutoDefault(false);

  Label1->setBuddy(SpinEdit1);
  SpinEdit1->setAccessibleName(QStringLiteral("Images larger than (KB)"));

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->setVerticalSpacing(10);
  layout->addWidget(Label1, 0, 0);
  layout->addWidget(SpinEdit1, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  layout->addLayout(buttons, 1, 0, 1, 2);

  // An event filter sees a key press before the control does; without it the spin box or a focused
  // button could act on Enter first.
  for (QWidget* child : std::initializer_list<QWidget*>{SpinEdit1, Button2, Button1}) {
    child->installEventFilter(this);
  }
  connect(Button2, &QPushButton::clicked, this, &TDlgFilter::Button2Click);
  connect(Button1, &QPushButton::clicked, this, &TDlgFilter::Button1Click);

  // The design size is only a floor: a hint of 340 by 70 gives a window of 340 by 80.
  const QSize hint = sizeHint();
  setFixedSize(std::max(kClientWidth, hint.width()), std::max(kClientHeight, hint.height()));
}

void TDlgFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Compared in 64 bits before narrowing, so a limit of 3000000000 shows as 2147483647 rather than
  // wrapping to a negative number.
  SpinEdit1->setValue(static_cast<int>(std::min<std::uint64_t>(fSize, INT_MAX)));
  SpinEdit1->selectAll();
}

void TDlgFilter::Button2Click() {
  // Parses text still being typed, needed because Enter is taken before the spin box can commit
  // it.
  SpinEdit1->interpretText();
  fSize = static_cast<std::uint64_t>(std::max(0, SpinEdit1->value()));
  fRecordModified = true;
  accept();
}

void TDlgFilter::Button1Click() { reject(); }

void TDlgFilter::reject() {
  // Also clears a true left by an earlier accepted showing.
  fRecordModified = false;
  QDialog::reject();
}

bool TDlgFilter::FormKeyDown(const QKeyEvent* AKey) {
  switch (AKey->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused "Cancel" button does what it says.
      if (focusWidget() == Button1) {
        Button1Click();
      } else {
        Button2Click();
      }
      return true;
    case Qt::Key_Escape:
      Button1Click();
      return true;
    default:
      return false;
  }
}

bool TDlgFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void TDlgFilter::keyPressEvent(QKeyEvent* event) {
  if (!FormKeyDown(event)) QDialog::keyPressEvent(event);
}

}  // namespace vellumo
