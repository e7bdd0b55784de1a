#pragma once
// An image control: paints one picture inside its rectangle. Proportional pictures keep their
// aspect ratio; a picture larger than the control is scaled down to fit, a smaller one is shown
// at its own size unless Stretch is on, in which case it is scaled up to fill the control
// (still proportionally). Centred in both directions, inside a sunken frame, which turns the
// highlight colour while the control has the focus; the picture itself is never painted over.
// A short note can be drawn over the middle of the picture, e.g. while the picture is being
// made anew.

#include <QFrame>
#include <QImage>
#include <QString>

class QPainter;

namespace vellumo {

class TImageView : public QFrame {
  Q_OBJECT

 public:
  explicit TImageView(QWidget* parent = nullptr);

  const QImage& Picture() const { return fPicture; }
  void SetPicture(const QImage& APicture);
  // Shows nothing.
  void Clear();

  bool Stretch() const { return fStretch; }
  void SetStretch(bool AStretch);
  bool Proportional() const { return fProportional; }
  void SetProportional(bool AProportional);

  // Text drawn over the picture (or the empty control) in a box of its own; empty for none.
  const QString& Note() const { return fNote; }
  void SetNote(const QString& ANote);

  // Where the picture is painted inside the frame; empty without a picture.
  QRect PictureRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A new picture (or none) was set.
  void PictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintNote(QPainter& APainter) const;

  QImage fPicture;
  QString fNote;
  bool fStretch = false;
  bool fProportional = true;
};

}  // namespace vellumo
