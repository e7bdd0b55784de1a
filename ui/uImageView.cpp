/*
 * Paints one picture, scaled and centred inside a frame. The setters store their value and request
 * a repaint; paintEvent then asks PictureRect for the place afresh, so a resize leaves no stale
 * geometry.
 */
#include "uImageView.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace vellumo {

TImageView::TImageView(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TImageView::SetPicture(const QImage& APicture) {
  fPicture = APicture;
  update();
}

void TImageView::Clear() { SetPicture(QImage()); }

void TImageView::SetStretch(bool AStretch) {
  if (fStretch == AStretch) return;
  fStretch = AStretch;
  update();
}

void TImageView::SetProportional(bool AProportional) {
  if (fProportional == AProportional) return;
  fProportional = AProportional;
  update();
}

// In a 400 by 300 area, a proportional 800 by 400 picture becomes 400 by 200 with its top at 50. A
// 200 by 100 one keeps its size unless fStretch is on, which also makes it 400 by 200.
QRect TImageView::PictureRect() const {
  if (fPicture.isNull()) return {};
  const QRect area = contentsRect();
  QSize size = fPicture.size();
  const bool larger = size.width() > area.width() || size.height() > area.height();
  if (fStretch || larger) {
    size.scale(area.size(), fProportional ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
  }
  QRect target(QPoint(0, 0), size);
  target.moveCenter(area.center());
  return target;
}

QSize TImageView::sizeHint() const { return {200, 150}; }

// Lets a layout shrink the view to nothing, whatever the picture's size.
QSize TImageView::minimumSizeHint() const { return {0, 0}; }

void TImageView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  if (!fPicture.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), fPicture);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

}  // namespace vellumo
