#pragma once
// A one-line label that never cuts its text at the edge: a text wider than the label is shown
// with its middle left out ("Selected: Elephan…3172.jpg"), and the whole text is its tool tip.
// text() stays the whole text, so whoever reads the label gets what was set.

#include <QLabel>

namespace vellumo {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(const QString& AText, QWidget* AParent = nullptr);

  // The text as it is shown at the label's current width.
  QString ShownText() const;
  bool Elided() const { return ShownText() != text(); }

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace vellumo
