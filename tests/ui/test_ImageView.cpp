// The picture widget shows the pixels as they are, focused or not: the focus shows in the frame
// around the picture only.

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QRandomGenerator>

#include "FrmMainFixture.h"
#include "uImageView.h"

namespace vellumo::test {
namespace {

// A picture with every pixel different from its neighbours, so that any tint or blend shows.
QImage NoisePicture(int AWidth, int AHeight) {
  QImage picture(AWidth, AHeight, QImage::Format_RGB32);
  QRandomGenerator random(17);
  for (int y = 0; y < AHeight; ++y) {
    for (int x = 0; x < AWidth; ++x) picture.setPixel(x, y, random.generate() | 0xff000000u);
  }
  return picture;
}

TEST_F(FrmMainTest, APictureLooksTheSameFocusedAndUnfocused) {
  // The first show found no pictures and switched the preview area off.
  frm->SetControlState(true);
  for (TImageView* view : {frm->imgHome, frm->imgOriginal}) {
    SCOPED_TRACE(view->objectName().toStdString());
    // Smaller than the control, so it is shown pixel for pixel; and one larger, scaled down.
    for (const QSize size : {QSize(96, 64), view->contentsRect().size() * 2}) {
      SCOPED_TRACE(size.width());
      view->SetPicture(NoisePicture(size.width(), size.height()));
      Focus(frm->ebPrefix);
      const QImage unfocused = view->grab().toImage();
      Focus(view);
      const QImage focused = view->grab().toImage();

      const QRect inside = view->contentsRect();
      ASSERT_FALSE(view->PictureRect().isEmpty());
      EXPECT_EQ(focused.copy(inside), unfocused.copy(inside)) << "the pane's inside changed with the focus";
      // The focus still shows, around the picture.
      EXPECT_NE(focused, unfocused);
    }
  }
}

}  // namespace
}  // namespace vellumo::test
