#include "uPanelFiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QCheckBox>
#include <QSet>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "uApplication.h"
#include "uElidedLabel.h"
#include "uMainController.h"
#include "uMainView.h"
#include "uPanelUtil.h"
#include "uPathText.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const char* const kHintFiles = "Drag and drop images and directories";
const char* const kUnsupportedFiles = " unsupported files were not added";

// Start of the last component of a path.
qsizetype LastComponentStart(const QString& APath) {
  qsizetype start = APath.size();
  while (start > 0 && !IsPathDelimiter(APath.at(start - 1))) --start;
  return start;
}

// Whether the last component of a path has an extension (holds a dot).
bool HasExtension(const QString& APath) {
  return APath.indexOf(QLatin1Char('.'), LastComponentStart(APath)) >= 0;
}

// A dropped name as the list takes it: cut before a NUL (a name can arrive in a fixed-size
// buffer), then just after the first ".jpg" (else the first ".jpeg") of its last component; a
// name whose last component has another extension becomes empty (unsupported). Only the last
// component is looked at, so a folder named like "trip.jpgs" cannot turn its pictures into a
// name that does not exist. What is left without an extension is a folder.
QString NormaliseDroppedName(const QString& AName) {
  QString name = AName;
  const qsizetype nul = name.indexOf(QChar(u'\0'));
  if (nul >= 0) name.truncate(nul);
  const qsizetype start = LastComponentStart(name);
  qsizetype at = name.indexOf(QLatin1String(".jpg"), start, Qt::CaseInsensitive);
  if (at >= 0) return name.left(at + 4);
  at = name.indexOf(QLatin1String(".jpeg"), start, Qt::CaseInsensitive);
  if (at >= 0) return name.left(at + 5);
  if (HasExtension(name)) return {};
  return name;
}

// The local files of a drag, as native paths; empty when it carries none.
QStringList DroppedFiles(const QMimeData* AData) {
  QStringList names;
  if (!AData || !AData->hasUrls()) return names;
  for (const QUrl& url : AData->urls()) {
    if (url.isLocalFile()) names << QDir::toNativeSeparators(url.toLocalFile());
  }
  return names;
}

// Draws each entry as it fits the list's width: a path keeps its end (the file name and its
// nearest folders), a bare name its extension; the whole path is the entry's tool tip. The
// entries themselves stay as they are.
class TPathItemDelegate : public QStyledItemDelegate {
 public:
  TPathItemDelegate(const TFilesPanel& APanel, QObject* AParent)
      : QStyledItemDelegate(AParent), fPanel(APanel) {}

  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    // Rows are as wide as the list, never wider: no sideways scrolling to read a name.
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    size.setWidth(1);
    return size;
  }

  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    option.text = ShownText(option);
    option.textElideMode = Qt::ElideNone;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
  }

  bool helpEvent(QHelpEvent* AEvent, QAbstractItemView* AView, const QStyleOptionViewItem& AOption,
                 const QModelIndex& AIndex) override {
    if (AEvent->type() != QEvent::ToolTip || !AIndex.isValid()) {
      return QStyledItemDelegate::helpEvent(AEvent, AView, AOption, AIndex);
    }
    QToolTip::showText(AEvent->globalPos(), QDir::toNativeSeparators(fPanel.FullPath(AIndex.data().toString())),
                       AView, AOption.rect);
    return true;
  }

  // The text an entry shows in the row AOption describes (set up for the entry).
  static QString ShownText(const QStyleOptionViewItem& AOption) {
    const QWidget* widget = AOption.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem option = AOption;
    // The row never reaches past the visible part of the list.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
      option.rect.setWidth(std::min(option.rect.width(), view->viewport()->width() - option.rect.left()));
    }
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style keeps a margin on each side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return ElidePath(option.text, option.fontMetrics, std::max(0, textRect.width() - 2 * margin));
  }

  QString ShownText(const QModelIndex& AIndex, const QAbstractItemView& AView) const {
    QStyleOptionViewItem option;
    option.initFrom(&AView);
    option.widget = &AView;
    option.rect = AView.visualRect(AIndex);
    option.font = AView.font();
    option.fontMetrics = AView.fontMetrics();
    option.features |= QStyleOptionViewItem::HasDisplay;
    initStyleOption(&option, AIndex);
    return ShownText(option);
  }

 private:
  const TFilesPanel& fPanel;
};

}  // namespace

TFilesPanel::TFilesPanel(TMainView& AView, QWidget* AParent) : QWidget(AParent), fView(AView) {
  setObjectName(QStringLiteral("pnlFiles"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // Long names lose their middle rather than their end, where the extension is.
  lbFiles = Named(new TElidedLabel(QStringLiteral("Selected:"), this), "lbFiles");
  cblFiles = Named(new QListWidget(this), "cblFiles");
  cblFiles->setToolTip(QString::fromLatin1(kHintFiles));
  cblFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  cblFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  // Entries are one line each; this keeps long lists quick to lay out.
  cblFiles->setUniformItemSizes(true);
  fDelegate = new TPathItemDelegate(*this, cblFiles);
  cblFiles->setItemDelegate(fDelegate);
  cblFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(lbFiles);
  layout->addWidget(cblFiles, 1);
  lbFiles->setBuddy(cblFiles);
  cblFiles->setAccessibleName(QStringLiteral("Image list"));
}

QString TFilesPanel::ShownEntryText(int ARow) const {
  const QModelIndex index = cblFiles->model()->index(ARow, 0);
  return static_cast<const TPathItemDelegate*>(fDelegate)->ShownText(index, *cblFiles);
}

QString TFilesPanel::FullPath(const QString& AEntry) const {
  return fController ? fController->GetFullFilename(AEntry) : AEntry;
}

void TFilesPanel::SetController(TMainController* AController) {
  fController = AController;
  TMainController* c = AController;
  TMainView& v = fView;
  auto handler = [](auto&& AFunction) {
    return [fn = std::forward<decltype(AFunction)>(AFunction)](auto&&...) { RunHandler(fn); };
  };
  // The menus that fill, filter and clear the list.
  connect(v.mmiOpenFolder, &QAction::triggered, this, handler([&v, c] { c->ShowFolderSelect(v.mmiOpenFolder); }));
  connect(v.mmiOpen, &QAction::triggered, this, handler([&v, c] { c->ShowFileSelect(v.mmiOpen); }));
  connect(v.miSelectOutputDir, &QAction::triggered, this,
          handler([&v, c] { c->ShowFolderSelect(v.miSelectOutputDir); }));
  connect(v.ClearImageList1, &QAction::triggered, this, handler([&v, c] { c->ClearFilesClick(v.ClearImageList1); }));
  connect(v.miClearFiles, &QAction::triggered, this, handler([&v, c] { c->ClearFilesClick(v.miClearFiles); }));
  connect(v.miRefresh, &QAction::triggered, this, handler([&v, c] { c->Refresh(v.miRefresh); }));
  connect(v.miFilesSizeFilter, &QAction::triggered, this,
          handler([&v, c] { c->ShowFileSizeFilter(v.miFilesSizeFilter); }));
  connect(v.miDeepScan, &QAction::triggered, this, handler([&v, c] { c->DeepScanClick(v.miDeepScan); }));
  connect(v.mniSelectAll, &QAction::triggered, this, handler([this] { SelectAllClick(); }));
  connect(v.mniUnSelectAll, &QAction::triggered, this, handler([this] { UnSelectAllClick(); }));
  connect(v.pmCheckBoxList, &QMenu::aboutToShow, this, handler([&v, c] { c->CheckListPopup(v.pmCheckBoxList); }));
  // A changed selection is a click on an entry; a changed entry is a check-mark toggle (entries
  // change their text only from code, with the list's signals blocked).
  connect(cblFiles, &QListWidget::itemSelectionChanged, this,
          [this, c] { RunHandler([&] { c->FilesClick(cblFiles); }); });
  connect(cblFiles, &QListWidget::itemChanged, this,
          [this, c] { RunHandler([&] { fView.btnStart->setEnabled(c->FileIsSelected()); }); });
}

void TFilesPanel::CheckAll(Qt::CheckState AState) {
  const QSignalBlocker blocker(cblFiles);
  cblFiles->setUpdatesEnabled(false);
  for (int i = 0; i < cblFiles->count(); ++i) cblFiles->item(i)->setCheckState(AState);
  cblFiles->setUpdatesEnabled(true);
}

void TFilesPanel::SelectAllClick() {
  CheckAll(Qt::Checked);
  fView.btnStart->setEnabled(cblFiles->count() > 0 &&
                             (fView.cbIncludeInJSONFile->isChecked() || fView.cbCompress->isChecked() ||
                              fView.cbApplyGraphics->isChecked()));
}

void TFilesPanel::UnSelectAllClick() {
  CheckAll(Qt::Unchecked);
  fView.btnStart->setEnabled(false);
}

void TFilesPanel::AcceptFiles(const QStringList& ANames) {
  TMainController& c = *fController;
  c.SetDragAndDropping(true);
  try {
    // From the first drop on, the list is a collection of files rather than a view of one folder.
    if (fView.DirectoryScanned()) {
      c.CheckAddPath();
      fView.ebStartPath->clear();
      fView.SetDirectoryScanned(false);
    }

    QSet<QString> known;
    known.reserve(fView.FilenameList.size());
    for (const QString& name : std::as_const(fView.FilenameList)) known.insert(name.toCaseFolded());
    auto addCandidate = [&](const QString& AName) {
      const QString key = AName.toCaseFolded();
      if (known.contains(key)) return;
      known.insert(key);
      fView.FilenameList.prepend(AName);
    };

    int unsupported = 0;
    QString last;
    for (const QString& dropped : ANames) {
      const QString name = NormaliseDroppedName(dropped);
      if (name.isEmpty()) {
        ++unsupported;
        last.clear();
      } else if (HasExtension(name)) {
        addCandidate(name);
        last = name;
      } else {
        last.clear();
        for (const QString& file : TMainController::FindJPEGFiles(name, true)) {
          const QString found = NormaliseDroppedName(file);
          if (!found.isEmpty()) addCandidate(found);
          last = file;
        }
      }
    }
    if (unsupported > 0) {
      Platform().MessageDlg(QString::number(unsupported) + QString::fromLatin1(kUnsupportedFiles),
                            TMsgDlgType::mtError, mbOK, &fView);
    }

    c.AddMissingPaths();
    c.Scan(nullptr, false);
    {
      const QSignalBlocker blocker(cblFiles);
      int row = -1;
      for (int i = 0; i < cblFiles->count() && row < 0 && !last.isEmpty(); ++i) {
        if (cblFiles->item(i)->text() == last) row = i;
      }
      cblFiles->clearSelection();
      cblFiles->setCurrentRow(row);
      if (row >= 0) cblFiles->scrollToItem(cblFiles->item(row));
    }
    c.LoadSelectedFromFile(true);
    cblFiles->setFocus();
  } catch (const std::exception& e) {
    ShowExceptionWithType(e);
  } catch (...) {
    ShowUnknownException();
  }
  c.SetDragAndDropping(false);
}

bool TFilesPanel::FileDragEvent(QEvent* AEvent) {
  const QEvent::Type type = AEvent->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(AEvent);
  // Closing stops the window taking drops.
  if (!fView.acceptDrops()) return false;
  const QStringList names = DroppedFiles(drop->mimeData());
  if (names.isEmpty()) return false;
  drop->acceptProposedAction();
  if (type == QEvent::Drop) {
    // Merged once the drop is over, so the program the files came from is not kept waiting
    // while a folder is searched or a message is shown.
    QMetaObject::invokeMethod(this, [this, names] { AcceptFiles(names); }, Qt::QueuedConnection);
  }
  return true;
}

void TFilesPanel::Publish(TMainView& AView) {
  AView.pnlFiles = this;
  AView.lbFiles = lbFiles;
  AView.cblFiles = cblFiles;
}

}  // namespace vellumo
