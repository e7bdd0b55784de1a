/*
 * Measuring and placing share one routine, DoLayout, so heightForWidth, RowCount and setGeometry
 * break rows at the same points for the same width. The layout owns the items in its list: takeAt
 * gives one up to the caller, and the destructor deletes the rest.
 */
#include "uFlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace vellumo {

TFlowLayout::TFlowLayout(QWidget* parent, int AHSpacing, int AVSpacing)
    : QLayout(parent), fHSpacing(AHSpacing), fVSpacing(AVSpacing) {}

TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { fItems.append(item); }

int TFlowLayout::count() const { return static_cast<int>(fItems.size()); }

QLayoutItem* TFlowLayout::itemAt(int index) const {
  return index >= 0 && index < fItems.size() ? fItems.at(index) : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index) {
  return index >= 0 && index < fItems.size() ? fItems.takeAt(index) : nullptr;
}

Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

// The zero height does no harm: DoLayout reads only the position and width.
int TFlowLayout::heightForWidth(int width) const { return DoLayout(QRect(0, 0, width, 0), true); }

int TFlowLayout::RowCount(int AWidth) const {
  int rows = 0;
  DoLayout(QRect(0, 0, AWidth, 0), true, &rows);
  return rows;
}

QSize TFlowLayout::minimumSize() const {
  // As narrow as the widest item: everything else wraps.
  QSize size;
  for (const QLayoutItem* item : fItems) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
  // One row of everything.
  int width = 0;
  int height = 0;
  int visible = 0;
  for (const QLayoutItem* item : fItems) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
    ++visible;
  }
  // Gaps lie only between visible items: three items have two.
  if (visible > 1) width += (visible - 1) * fHSpacing;
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  DoLayout(rect, false);
}

int TFlowLayout::DoLayout(const QRect& ARect, bool ATestOnly, int* ARows) const {
  const QMargins m = contentsMargins();
  const QRect area = ARect.marginsRemoved(m);
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  int rows = 0;
  for (QLayoutItem* item : fItems) {
    // Hidden items take neither width nor spacing; if all are hidden, the row count stays 0.
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    if (rows == 0) rows = 1;
    // The first item of a row never wraps, however wide, so no row stays empty. QRect::right() is
    // the last pixel inside, hence the + 1: at width 100, items of 48 and 48 with spacing 4 end at
    // exactly 100 and share a row.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + fVSpacing;
      rowHeight = 0;
      ++rows;
    }
    if (!ATestOnly) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + fHSpacing;
    rowHeight = std::max(rowHeight, hint.height());
  }
  if (ARows) *ARows = rows;
  // y already includes the top margin, so only the bottom one is added.
  return y + rowHeight - ARect.y() + m.bottom();
}

}  // namespace vellumo
