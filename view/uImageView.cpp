/*
 * Paints in layers: the frame, the picture, an optional note box and, with focus, the frame again
 * in the highlight colour. Setters store their value and schedule a repaint; all but SetPicture
 * skip this when nothing changed. PictureRect works out the geometry on demand from the current
 * size and flags, so a resize leaves no stored rectangle to update.
 */
#include "uImageView.h"

#include <QPainter>
#include <QStyle>

namespace vellumo {

TImageView::TImageView(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TImageView::SetPicture(const QImage& APicture) {
  // QImage shares its data implicitly, so no pixels are copied here.
  fPicture = APicture;
  update();
  emit PictureChanged();
}

void TImageView::Clear() { SetPicture(QImage()); }

void TImageView::SetNote(const QString& ANote) {
  if (fNote == ANote) return;
  fNote = ANote;
  update();
}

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

QRect TImageView::PictureRect() const {
  if (fPicture.isNull()) return {};
  const QRect area = contentsRect();
  QSize size = fPicture.size();
  // One side too large is enough. In a 200 by 150 area a proportional 400 by 100 picture becomes
  // 200 by 50; one of 100 by 50 keeps its size, or becomes 200 by 100 with fStretch on.
  const bool larger = size.width() > area.width() || size.height() > area.height();
  if (fStretch || larger) {
    size.scale(area.size(), fProportional ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
  }
  QRect target(QPoint(0, 0), size);
  target.moveCenter(area.center());
  return target;
}

void TImageView::PaintNote(QPainter& APainter) const {
  // Dark glass under light text reads on any picture, light or dark.
  constexpr int kPadding = 8;
  const QRect area = contentsRect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
  if (area.isEmpty()) return;
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  QRect text = fontMetrics().boundingRect(area, flags, fNote);
  // Long text can outgrow the area, so the box is cut to the contents; that may shift its middle,
  // hence both rectangles are centred again.
  QRect box = text.adjusted(-kPadding, -kPadding / 2, kPadding, kPadding / 2).intersected(contentsRect());
  box.moveCenter(contentsRect().center());
  text.moveCenter(box.center());
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing);
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(QColor(0, 0, 0, 160));
  APainter.drawRoundedRect(box, 4, 4);
  APainter.setPen(Qt::white);
  APainter.drawText(text, flags, fNote);
  APainter.restore();
}

QSize TImageView::sizeHint() const { return {200, 150}; }

// Lets a layout or splitter shrink the view below its size hint.
QSize TImageView::minimumSizeHint() const { return {0, 0}; }

void TImageView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  if (!fPicture.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), fPicture);
  }
  if (!fNote.isEmpty()) PaintNote(painter);
  // The pixels are what the user judges a compression by, so focus never paints over them: it
  // shows as the frame around the picture drawn in the highlight colour.
  if (hasFocus() && frameWidth() > 0) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor highlight = palette().color(QPalette::Highlight);
    const QRect outer = rect();
    const QRect inner = contentsRect();
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()), highlight);
    // QRect's bottom() is the last row inside: with outer bottom 99 and inner bottom 97, this
    // strip covers rows 98 and 99.
    painter.fillRect(QRect(outer.left(), inner.bottom() + 1, outer.width(), outer.bottom() - inner.bottom()),
                     highlight);
    painter.fillRect(QRect(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()), highlight);
    painter.fillRect(QRect(inner.right() + 1, inner.top(), outer.right() - inner.right(), inner.height()),
                     highlight);
  }
}

}  // namespace vellumo
