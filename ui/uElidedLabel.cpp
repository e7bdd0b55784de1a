#include "uElidedLabel.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "uPathText.h"

namespace vellumo {

namespace {

constexpr QChar kEllipsis(0x2026);

bool HoldsPathDelimiter(const QString& AText) {
  for (const QChar c : AText) {
    if (IsPathDelimiter(c)) return true;
  }
  return false;
}

// The rest of a text after its caption, as wide as AWidth at most.
QString ElideRest(const QString& AText, const QFontMetrics& AMetrics, int AWidth) {
  if (HoldsPathDelimiter(AText)) return ElidePath(AText, AMetrics, AWidth);
  return AMetrics.elidedText(AText, Qt::ElideMiddle, AWidth);
}

}  // namespace

QString ElidePath(const QString& APath, const QFontMetrics& AMetrics, int AWidth) {
  if (AMetrics.horizontalAdvance(APath) <= AWidth) return APath;
  // Cut only at path delimiters, from the left, so every folder shown is shown whole.
  qsizetype cut = 0;
  while (true) {
    qsizetype next = cut;
    while (next < APath.size() && !IsPathDelimiter(APath.at(next))) ++next;
    if (next >= APath.size()) break;  // no delimiter left: the file name alone
    // The delimiter stays, after the ellipsis.
    const QString shown = QString(kEllipsis) + APath.mid(next);
    cut = next + 1;
    if (next > 0 && AMetrics.horizontalAdvance(shown) <= AWidth) return shown;
  }
  // Not even the file name with an ellipsis before it fits: the name alone, losing its middle.
  return AMetrics.elidedText(APath.mid(cut), Qt::ElideMiddle, AWidth);
}

TElidedLabel::TElidedLabel(const QString& AText, QWidget* AParent) : QLabel(AText, AParent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString TElidedLabel::ShownText() const {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  const QString whole = text();
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  // The caption on its own line, the rest below it.
  const qsizetype colon = whole.indexOf(QLatin1String(": "));
  if (colon > 0 && metrics.horizontalAdvance(whole.left(colon + 1)) <= width) {
    const QString rest = whole.mid(colon + 2).trimmed();
    if (rest.isEmpty()) return whole.left(colon + 1);
    return whole.left(colon + 1) + QLatin1Char('\n') + ElideRest(rest, metrics, width);
  }
  return ElideRest(whole, metrics, width);
}

bool TElidedLabel::Elided() const {
  QString shown = ShownText();
  const QString whole = text();
  if (shown == whole) return false;
  // Only a line break in place of the caption's space leaves nothing out.
  const qsizetype colon = whole.indexOf(QLatin1String(": "));
  if (colon > 0) shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return shown != whole && shown != whole.trimmed();
}

QSize TElidedLabel::sizeHint() const {
  // Always room for two lines, so the list below does not jump when a long name is selected.
  const QMargins m = contentsMargins();
  return {QLabel::sizeHint().width(), 2 * fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const {
  // As narrow as a few letters and the ellipsis; the panel decides the width.
  return {fontMetrics().horizontalAdvance(QStringLiteral("Sel…jpg")), sizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(&painter);
  const int lineHeight = fontMetrics().lineSpacing();
  QRect line = contentsRect();
  line.setHeight(lineHeight);
  const int align = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine;
  const QStringList lines = ShownText().split(QLatin1Char('\n'));
  // One line sits at the bottom, beside what it names; two fill the label.
  if (lines.size() == 1) line.moveBottom(contentsRect().bottom());
  for (const QString& text : lines) {
    style()->drawItemText(&painter, line, align, palette(), isEnabled(), text, foregroundRole());
    line.translate(0, lineHeight);
  }
}

bool TElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    // The whole text, when some of it is left out.
    auto* help = static_cast<QHelpEvent*>(event);
    if (Elided()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QLabel::event(event);
}

}  // namespace vellumo
