#pragma once
// Texts that never lose their important end at a narrow edge.
// - ElidePath: a path as wide as AWidth at most, keeping its end: the file name and as many of
//   its nearest folders as fit, the rest left out at the left ("…/Beach/IMG_0001.jpg"); a file
//   name too wide for that is shown alone and loses its middle, so its extension stays.
// - TElidedLabel: a label of at most two lines. A text that fits is shown whole; a longer one
//   puts its caption ("Selected:", "Folder not found:") on the first line and the rest on the
//   second, a path keeping its end as above, a name losing its middle. The whole text is the
//   tool tip when some of it is left out; text() stays the whole text, so whoever reads the
//   label gets what was set.

#include <QLabel>

class QFontMetrics;

namespace vellumo {

QString ElidePath(const QString& APath, const QFontMetrics& AMetrics, int AWidth);

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(const QString& AText, QWidget* AParent = nullptr);

  // The text as it is shown at the label's current width, its lines joined by "\n".
  QString ShownText() const;
  bool Elided() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace vellumo
