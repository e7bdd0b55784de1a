#pragma once
// An image control: paints one picture inside its rectangle. Proportional pictures keep their
// aspect ratio; a picture larger than the control is scaled down to fit, a smaller one is shown
// at its own size unless Stretch is on, in which case it is scaled up to fill the control
// (still proportionally). Centred in both directions, inside a sunken frame, which turns the
// highlight colour while the control has the focus; the picture itself is never painted over.

#include <QFrame>
#include <QImage>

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
  QImage fPicture;
  bool fStretch = false;
  bool fProportional = true;
};

}  // namespace vellumo
