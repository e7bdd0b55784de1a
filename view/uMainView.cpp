/*
 * Counts the ticked file-list entries, reading their check states afresh on each call.
 */
#include "uMainView.h"

#include <QListWidget>

namespace vellumo {

TMainView::TMainView(QWidget* parent) : QMainWindow(parent) {}

TMainView::~TMainView() = default;

int TMainView::SelectedFileCount() const {
  // cblFiles starts out null and must be filled in first.
  int count = 0;
  for (int i = 0; i < cblFiles->count(); ++i) {
    if (cblFiles->item(i)->checkState() == Qt::Checked) ++count;
  }
  return count;
}

}  // namespace vellumo
