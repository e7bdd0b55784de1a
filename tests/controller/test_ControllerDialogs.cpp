// The thumbnail size dialog as the controller drives it.

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "ControllerFixture.h"
#include "uDlgThumbnailSize.h"

namespace vellumo::test {
namespace {

// Runs AStep on the thumbnail dialog once it is shown modally.
void WhenDialogShows(std::function<void(TDlgThumbnailSize&)> AStep) {
  QTimer::singleShot(0, [AStep] {
    auto* dlg = qobject_cast<TDlgThumbnailSize*>(QApplication::activeModalWidget());
    if (!dlg) {
      ADD_FAILURE() << "no thumbnail dialog";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    AStep(*dlg);
  });
}

TEST_F(ControllerTest, ThumbnailSizeIsTakenOnlyWhenAccepted) {
  int shown = 0;
  WhenDialogShows([&](TDlgThumbnailSize& dlg) {
    shown = dlg.seMaxDimensions->value();
    dlg.seMaxDimensions->setValue(90);
    dlg.btnOK->click();
  });
  c->ShowDlgThumbnailSize(form->cbSetThumbnailSize);
  EXPECT_EQ(shown, 160);
  EXPECT_EQ(c->ThumbnailSizePx(), 90);

  // 0 is refused and the dialog stays open; cancelling then keeps the size.
  platform.boxAnswers.push_back(TModalResult::mrOk);
  WhenDialogShows([&](TDlgThumbnailSize& dlg) {
    shown = dlg.seMaxDimensions->value();
    dlg.seMaxDimensions->setValue(0);
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    dlg.btnCancel->click();
  });
  c->ShowDlgThumbnailSize(form->cbSetThumbnailSize);
  EXPECT_EQ(shown, 90);
  EXPECT_EQ(c->ThumbnailSizePx(), 90);
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text, "The value must be positive");

  // Used once and freed.
  EXPECT_TRUE(form->findChildren<TDlgThumbnailSize*>().isEmpty());
}

}  // namespace
}  // namespace vellumo::test
