// The filter, thumbnail-size and progress dialogs: their keys, RecordModified rules and the
// progress window's cursor.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "FakePlatform.h"
#include "uDlgFilter.h"
#include "uDlgProgress.h"
#include "uDlgThumbnailSize.h"

namespace vellumo::test {
namespace {

// Shows ADialog modelessly (a modal loop would wait for the user) and focuses AField.
void ShowAndFocus(QDialog& ADialog, QWidget* AField) {
  ADialog.show();
  ADialog.activateWindow();
  // Qt gives keyboard focus only inside the active window, so activation must be waited for before
  // setFocus(); otherwise the hasFocus() check below would fail.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&ADialog));
  AField->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(AField->hasFocus());
}

// Selecting everything first makes the typed text replace the old value instead of joining it.
// Real key clicks pass through the spin box's own input checks, which setValue() would bypass.
void TypeInto(QSpinBox* ASpin, const char* AText) {
  ASpin->selectAll();
  QTest::keyClicks(ASpin, AText);
}

// --- Filter -----------------------------------------------------------------------------------

TEST(DlgFilter, ShowsSizeAndEnterInTheFieldAccepts) {
  // Declared before the dialog so that it is destroyed after it, as locals go in reverse order.
  FakePlatform fake;
  TDlgFilter dlg;
  dlg.SetSize(250);
  ShowAndFocus(dlg, dlg.SpinEdit1);
  EXPECT_EQ(dlg.SpinEdit1->value(), 250);
  // Loading a value through SetSize() must not count as a change by the user.
  EXPECT_FALSE(dlg.RecordModified());

  TypeInto(dlg.SpinEdit1, "1200");
  QTest::keyClick(dlg.SpinEdit1, Qt::Key_Return);
  EXPECT_TRUE(dlg.RecordModified());
  EXPECT_EQ(dlg.Size(), 1200u);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(DlgFilter, ZeroIsAcceptedAndNegativeCannotBeEntered) {
  FakePlatform fake;
  TDlgFilter dlg;
  dlg.SetSize(100);
  ShowAndFocus(dlg, dlg.SpinEdit1);
  TypeInto(dlg.SpinEdit1, "-5");
  QTest::keyClick(dlg.SpinEdit1, Qt::Key_Enter);
  EXPECT_TRUE(dlg.RecordModified());
  EXPECT_EQ(dlg.Size(), 5u);  // the minus sign is refused as typed

  // Second round on the same dialog object: it is loaded and shown again after having been
  // accepted. Starting from 100 makes the 0 a real change, so Size() tells whether the button
  // stored it.
  dlg.SetSize(100);
  ShowAndFocus(dlg, dlg.SpinEdit1);
  TypeInto(dlg.SpinEdit1, "0");
  dlg.Button2->click();
  EXPECT_TRUE(dlg.RecordModified());
  EXPECT_EQ(dlg.Size(), 0u);
}

TEST(DlgFilter, EscapeCancelButtonAndEnterOnCancelDiscard) {
  FakePlatform fake;
  const std::function<void(TDlgFilter&)> cancels[] = {
      [](TDlgFilter& d) { QTest::keyClick(d.SpinEdit1, Qt::Key_Escape); },
      [](TDlgFilter& d) { d.Button1->click(); },
      [](TDlgFilter& d) {
        // Return accepts when pressed in the number field, but on the focused Button1 it has to
        // cancel.
        d.Button1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.Button1, Qt::Key_Return);
      },
  };
  for (const auto& cancel : cancels) {
    // A fresh dialog for each way of cancelling, so no flag or result carries over from the
    // previous one.
    TDlgFilter dlg;
    dlg.SetSize(64);
    ShowAndFocus(dlg, dlg.SpinEdit1);
    TypeInto(dlg.SpinEdit1, "999");
    cancel(dlg);
    EXPECT_FALSE(dlg.RecordModified());
    // The typed 999 stays in the spin box; Size() keeps the 64 loaded before, because only
    // accepting copies the field.
    EXPECT_EQ(dlg.Size(), 64u);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
  }
}

// --- Thumbnail size ---------------------------------------------------------------------------

TEST(DlgThumbnailSize, RefusesValuesBelowOneAndAcceptsOne) {
  FakePlatform fake;
  TDlgThumbnailSize dlg;
  dlg.SetSizePx(160);
  EXPECT_EQ(dlg.seMaxDimensions->value(), 160);
  ShowAndFocus(dlg, dlg.seMaxDimensions);

  // Unlike the filter's field, this one lets the minus sign in: were it dropped, "-20" would
  // become a valid 20. The range is therefore checked on OK, not while typing.
  for (const char* refused : {"0", "-20"}) {
    TypeInto(dlg.seMaxDimensions, refused);
    // The answer is queued before the click because the message box is raised and answered inside
    // click().
    fake.boxAnswers.push_back(TModalResult::mrOk);
    dlg.btnOK->click();
    // Must be an ASSERT: the back() calls below need an element.
    ASSERT_EQ(fake.boxes.size(), 1u) << refused;
    EXPECT_EQ(fake.boxes.back().text, "The value must be positive");
    EXPECT_EQ(fake.boxes.back().type, TMsgDlgType::mtError);
    EXPECT_EQ(fake.boxes.back().buttons, mbOK);
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
    EXPECT_FALSE(dlg.RecordModified());
    EXPECT_EQ(dlg.SizePx(), 160);
    // Emptied so that the next round counts one box again, and so that the check after the loop
    // proves that 1 raises none.
    fake.boxes.clear();
  }

  TypeInto(dlg.seMaxDimensions, "1");
  QTest::keyClick(dlg.seMaxDimensions, Qt::Key_Return);  // the default button
  EXPECT_TRUE(fake.boxes.empty());
  EXPECT_TRUE(dlg.RecordModified());
  EXPECT_EQ(dlg.SizePx(), 1);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(DlgThumbnailSize, CancelEscapeAndCloseBoxLeaveRecordModifiedFalse) {
  FakePlatform fake;
  const std::function<void(TDlgThumbnailSize&)> cancels[] = {
      [](TDlgThumbnailSize& d) { d.btnCancel->click(); },
      [](TDlgThumbnailSize& d) { QTest::keyClick(d.seMaxDimensions, Qt::Key_Escape); },
      [](TDlgThumbnailSize& d) { d.close(); },
  };
  for (const auto& cancel : cancels) {
    TDlgThumbnailSize dlg;
    dlg.SetSizePx(160);
    ShowAndFocus(dlg, dlg.seMaxDimensions);
    TypeInto(dlg.seMaxDimensions, "320");
    cancel(dlg);
    EXPECT_FALSE(dlg.RecordModified());
    EXPECT_EQ(dlg.SizePx(), 160);
    EXPECT_FALSE(dlg.isVisible());
  }
}

// --- Progress ---------------------------------------------------------------------------------

TEST(DlgProgress, BarStartsAtOneAndFillsWithItsSteps) {
  FakePlatform fake;
  TDlgProgress dlg;
  EXPECT_EQ(dlg.ProgressBar()->minimum(), 0);
  EXPECT_EQ(dlg.ProgressBar()->maximum(), 100);
  EXPECT_EQ(dlg.ProgressBar()->value(), 1);
  EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));

  dlg.SetText("Scanning disk, please wait...");
  dlg.show();
  // With a maximum of 1 the starting value already fills the bar, so both steps below test the
  // upper limit.
  dlg.ProgressBar()->setMaximum(1);
  dlg.StepIt();
  EXPECT_EQ(dlg.ProgressBar()->value(), dlg.ProgressBar()->maximum());
  dlg.StepIt();
  EXPECT_EQ(dlg.ProgressBar()->value(), 1) << "never beyond full";
}

TEST(DlgProgress, FinishedFilesMoveTheBarForwardOnly) {
  FakePlatform fake;
  TDlgProgress dlg;
  dlg.show();
  dlg.ProgressBar()->setMaximum(48);
  dlg.SetFinished(0);
  EXPECT_EQ(dlg.ProgressBar()->value(), 1) << "the bar starts at one";
  dlg.SetFinished(20);
  EXPECT_EQ(dlg.ProgressBar()->value(), 20);
  // A lower count arriving after a higher one is ignored: 6 after 20 leaves the bar at 20.
  dlg.SetFinished(6);
  EXPECT_EQ(dlg.ProgressBar()->value(), 20);
  // A count past the end fills the bar: 60 of 48 shows 48. QProgressBar ignores a setValue()
  // outside its range, so passing 60 straight on would leave 20.
  dlg.SetFinished(60);
  EXPECT_EQ(dlg.ProgressBar()->value(), 48);
}

TEST(DlgProgress, OpensCentredOverItsOwnerAndStaysThereWhenARunNamesItsFiles) {
  FakePlatform fake;
  QWidget owner;
  owner.setGeometry(200, 150, 900, 600);
  owner.show();
  auto* dlg = new TDlgProgress(&owner);
  dlg->SetCancellable(true);
  dlg->show();
  // Taken once the dialog is shown, before any file is named, as the baseline for the size check
  // below.
  const QSize shown = dlg->size();
  EXPECT_EQ(dlg->frameGeometry().center(), owner.frameGeometry().center());
  dlg->SetCurrent("3 of 48: photo_03.jpg");
  EXPECT_EQ(dlg->size(), shown) << "the line has its row from the start";
  EXPECT_EQ(dlg->frameGeometry().center(), owner.frameGeometry().center());
  // The transient parent is what tells the window system to keep the dialog above its owner.
  EXPECT_EQ(dlg->windowHandle()->transientParent(), owner.windowHandle());
  // Deleting the child first also removes it from the owner's children, so the owner does not
  // delete it again.
  delete dlg;
}

TEST(DlgProgress, BusyCursorFromShowUntilClosedOrFreed) {
  FakePlatform fake;
  {
    TDlgProgress dlg;
    EXPECT_EQ(fake.busyDepth, 0);
    dlg.show();
    EXPECT_EQ(fake.busyDepth, 1);
    // A plain QDialog would reject and hide on Escape.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << "only its owner closes it";
    // Closing gives the busy cursor back, and the destructor at the end of this block must not do
    // so twice: the depth would drop below 0 and the next dialog's show() would not bring it to 1.
    dlg.close();
    EXPECT_EQ(fake.busyDepth, 0);
  }
  {
    auto dlg = std::make_unique<TDlgProgress>();
    dlg->show();
    EXPECT_EQ(fake.busyDepth, 1);
    dlg.reset();  // freed while still shown
    EXPECT_EQ(fake.busyDepth, 0);
  }
  EXPECT_EQ(fake.busyDepth, 0);
}

}  // namespace
}  // namespace vellumo::test
