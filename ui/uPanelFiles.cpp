#include "uPanelFiles.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QCheckBox>
#include <QSet>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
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
  layout->addWidget(lbFiles);
  layout->addWidget(cblFiles, 1);
  lbFiles->setBuddy(cblFiles);
  cblFiles->setAccessibleName(QStringLiteral("Image list"));
}

void TFilesPanel::SetController(TMainController* AController) {
  fController = AController;
  TMainController* c = AController;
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
