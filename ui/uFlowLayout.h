#pragma once
// Lays its items out left to right at their preferred widths and wraps onto a further row when
// the next item does not fit. The height follows the width, so a parent layout gives the panel
// exactly the rows it needs.

#include <QLayout>
#include <QList>

namespace vellumo {

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent = nullptr, int AHSpacing = 4, int AVSpacing = 4);
  ~TFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // Number of rows the items take at AWidth.
  int RowCount(int AWidth) const;

 private:
  // Places the items inside ARect (only measures when ATestOnly); returns the height used.
  int DoLayout(const QRect& ARect, bool ATestOnly, int* ARows = nullptr) const;

  QList<QLayoutItem*> fItems;
  int fHSpacing;
  int fVSpacing;
};

}  // namespace vellumo
