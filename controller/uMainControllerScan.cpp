// TMainController: scanning the source folder, building the checked file list, completing its
// entries to full paths, the add-files and folder dialogs, and loading the selected entry.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <exception>
#include <memory>
#include <vector>

#include "uApplication.h"
#include "uBatchRun.h"
#include "uDlgFilter.h"
#include "uDlgProgress.h"
#include "uEngineTypes.h"
#include "uMainView.h"
#include "uImageView.h"
#include "uMainController.h"
#include "uPathText.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const char* const kPathNotFound = "Path not found: %1";
const char* const kScanningDisk = "Scanning disk, please wait...";
const char* const kSelectedPrefix = "Selected: ";

// Changes to the file list are made with repainting suspended and without the list reporting
// them as the user's clicks and check-mark toggles; both come back at the end, in every case.
class TListChange {
 public:
  explicit TListChange(QListWidget* AList)
      : fList(AList), fUpdates(AList->updatesEnabled()), fBlocker(AList) {
    fList->setUpdatesEnabled(false);
  }
  ~TListChange() { fList->setUpdatesEnabled(fUpdates); }
  TListChange(const TListChange&) = delete;
  TListChange& operator=(const TListChange&) = delete;

 private:
  QListWidget* fList;
  bool fUpdates;
  QSignalBlocker fBlocker;
};

// The key under which names that are equal ignoring case meet.
QString CaseKey(const QString& AName) { return AName.toCaseFolded(); }

// The file-name part of a path: everything after its directory part.
QString ExtractFileName(const QString& APath) { return APath.mid(ExtractFilePath(APath).size()); }

// The list keeps only names ending in ".jpg" or ".jpeg"; a "!" anywhere rules a name out.
bool IsSupportedName(const QString& AName) {
  if (AName.contains(QLatin1Char('!'))) return false;
  return AName.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
         AName.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

// What "*.jp*" matches: a name with ".jp" somewhere in it.
bool MatchesJPEGPattern(const QString& AFileName) {
  return AFileName.contains(QLatin1String(".jp"), Qt::CaseInsensitive);
}

// A new file-list entry: checkable, unchecked.
QListWidgetItem* NewFileItem(const QString& AText) {
  auto* item = new QListWidgetItem(AText);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  return item;
}

// Row of the first selected entry, or -1.
int SelectedRow(const QListWidget* AList) {
  int row = -1;
  for (const QListWidgetItem* item : AList->selectedItems()) {
    const int r = AList->row(item);
    if (row < 0 || r < row) row = r;
  }
  return row;
}

// Selects ARow (nothing for -1) as code, not as a click.
void SelectRow(QListWidget* AList, int ARow) {
  const QSignalBlocker blocker(AList);
  if (ARow < 0) {
    AList->clearSelection();
    AList->setCurrentRow(-1);
    return;
  }
  AList->setCurrentRow(ARow);
  AList->scrollToItem(AList->item(ARow));
}

// The pending log lines go into the compression log as one block, when they hold any text.
void FlushPendingLog(QStringList& AMessages, QPlainTextEdit* ALog) {
  const QString text = AMessages.join(QLatin1Char('\n'));
  if (text.trimmed().isEmpty()) return;
  ALog->appendPlainText(text);
  AMessages.clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files on disk

std::uint64_t TMainController::SizeOfFileKB(const QString& AFilename) {
  if (AFilename.isEmpty()) return 0;
  const QFileInfo info(AFilename);
  // A folder has no size of its own; what the file system reports for it is bookkeeping.
  if (!info.exists() || info.isDir()) return 0;
  return BytesToKB(static_cast<std::uint64_t>(info.size()));
}

QStringList TMainController::FindJPEGFiles(const QString& ADir, bool ADeep, const QString& ASkipDir) {
  QStringList found;
  const QString skip = ASkipDir.isEmpty() ? QString() : QFileInfo(ASkipDir).canonicalFilePath();
  // Folders are walked depth first, each folder's own files before its sub-folders, by name. Linked folders are followed, but every folder is read
  // once (by its canonical path), so a link that points back up the tree ends the walk there.
  QSet<QString> visited;
  std::vector<QString> pending{IncludeTrailingPathDelimiter(ADir)};
  while (!pending.empty()) {
    const QString dir = std::move(pending.back());
    pending.pop_back();
    if (ADeep) {
      const QString canonical = QFileInfo(dir).canonicalFilePath();
      if (canonical.isEmpty() || visited.contains(canonical)) continue;
      visited.insert(canonical);
      if (!skip.isEmpty() && canonical == skip) continue;
    }
    // A folder that cannot be read lists nothing; the walk goes on with the others.
    QDirIterator it(dir, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    QStringList files;
    QStringList subDirs;
    while (it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      const QString name = info.fileName();
      if (info.isDir()) {
        if (ADeep) subDirs << name;
      } else if (MatchesJPEGPattern(name)) {
        files << name;
      }
    }
    // By name, ignoring case, as the desktop's file manager lists them; many file systems list
    // a folder in an order of their own (by hash, by creation).
    files.sort(Qt::CaseInsensitive);
    subDirs.sort(Qt::CaseInsensitive);
    for (const QString& name : files) found << dir + name;
    for (auto sub = subDirs.crbegin(); sub != subDirs.crend(); ++sub) {
      pending.push_back(dir + *sub + QDir::separator());
    }
  }
  return found;
}

void TMainController::ScanDisk() {
  TMainView& view = View();
  // Owned here as well as by the window, so it goes in every case.
  std::unique_ptr<TDlgProgress> progress = std::make_unique<TDlgProgress>(&view);
  view.FilenameList.clear();
  fSubFolders.clear();
  try {
    const QString path = view.ebStartPath->text();
    const QFileInfo info(path);
    if (!path.isEmpty() && !info.exists()) {
      Platform().MessageDlg(QString::fromLatin1(kPathNotFound).arg(path), TMsgDlgType::mtError, mbOK, &view);
      view.SetDirectoryScanned(true);
      return;
    }
    if (path.isEmpty()) {
      view.SetDirectoryScanned(true);
      return;
    }
    const bool deep = fFormData->DeepScan();
    if (deep) {
      progress->SetText(QString::fromLatin1(kScanningDisk));
      progress->show();
      Platform().ProcessMessages();
    }
    if (!info.isDir()) {
      throw Exception(QStringLiteral("%1 is a file, not a folder").arg(path).toStdString());
    }
    if (!info.isReadable() || !info.isExecutable()) {
      throw Exception(QStringLiteral("The folder %1 cannot be read").arg(path).toStdString());
    }
    // Results written into a folder below the source are not sources of the next run.
    const QString output = view.ebOutputDir->text();
    const bool skipOutput =
        deep && QFileInfo(output).isDir() && FolderInside(output.toStdString(), path.toStdString());
    if (skipOutput) fMessages.append(QString::fromStdString(SkippedOutputFolderLine(output.toStdString())));
    view.FilenameList = FindJPEGFiles(path, deep, skipOutput ? output : QString());
    if (deep) {
      const std::string root = path.toStdString();
      for (const QString& file : view.FilenameList) {
        const std::string sub = RelativeSubFolder(root, file.toStdString());
        if (!sub.empty()) fSubFolders[file] = QString::fromStdString(sub);
      }
    }
    view.SetDirectoryScanned(true);
  } catch (const std::exception& e) {
    view.FilenameList.clear();
    progress->hide();
    Platform().MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK | mbCancel, &view);
  }
}

// ---------------------------------------------------------------------------------------------
// Building the list

void TMainController::Scan(QObject* /*Sender*/, bool AClearItems) {
  TMainView& view = View();
  if (!fDragAndDropping) ScanDisk();

  fPersistFilename = fSelectedFilename;
  QListWidget* const list = view.cblFiles;
  std::exception_ptr failure;
  {
    TBusyCursor busy;
    TListChange change(list);
    try {
      fWorkingDir = view.ebStartPath->text();
      // The list now shows this source; leaving the field only rescans when it says otherwise.
      view.SetPrevScanPath(fWorkingDir);
      if (AClearItems) {
        list->clear();
        ClearConfigList();
      }

      const bool fullPaths = fFormData->DeepScan() || fDragAndDropping;
      QSet<QString> listed;
      listed.reserve(list->count() + view.FilenameList.size());
      for (int i = 0; i < list->count(); ++i) listed.insert(CaseKey(list->item(i)->text()));

      QStringList unsupported;
      for (const QString& candidate : std::as_const(view.FilenameList)) {
        if (!IsSupportedName(candidate)) {
          unsupported << candidate;
          continue;
        }
        if (FilterSizeKB() > 0 && SizeOfFileKB(candidate) < FilterSizeKB()) continue;
        const QString entry = fullPaths ? candidate : ExtractFileName(candidate);
        const QString key = CaseKey(entry);
        if (listed.contains(key)) continue;
        listed.insert(key);
        list->insertItem(0, NewFileItem(entry));
      }

      // Unsupported names leave the candidate list: the first equal one (ignoring case) for each.
      if (!unsupported.isEmpty()) {
        QHash<QString, int> toRemove;
        for (const QString& name : std::as_const(unsupported)) ++toRemove[CaseKey(name)];
        QStringList kept;
        kept.reserve(view.FilenameList.size());
        for (const QString& candidate : std::as_const(view.FilenameList)) {
          auto it = toRemove.find(CaseKey(candidate));
          if (it != toRemove.end() && it.value() > 0) {
            --it.value();
            continue;
          }
          kept << candidate;
        }
        view.FilenameList = kept;
      }

      const bool ok = LoadSelectedFromFile(true);
      view.cbApplyToAll->setChecked(true);
      SetControlState(ok);
    } catch (...) {
      failure = std::current_exception();
    }

    // These run whatever happened above.
    try {
      if (list->count() == 0) {
        view.imgHome->Clear();
        view.imgOriginal->Clear();
        ResetImageLabels();
      }
      view.btnApply->setEnabled(!fSelectedFilename.isEmpty());
      FlushPendingLog(fMessages, view.mmMessages);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Full paths

QString TMainController::GetFullFilename(const QString& AEntry) {
  if (!ExtractFilePath(AEntry).isEmpty()) return AEntry;
  return IncludeTrailingPathDelimiter(View().ebStartPath->text()) + AEntry;
}

void TMainController::CheckAddPath() {
  QListWidget* const list = View().cblFiles;
  if (list->count() == 0 || !ExtractFilePath(list->item(0)->text()).isEmpty()) return;
  TListChange change(list);
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    item->setText(GetFullFilename(item->text()));
  }
}

void TMainController::AddMissingPaths() {
  QListWidget* const list = View().cblFiles;
  TListChange change(list);
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const QString entry = item->text();
    if (!ExtractFilePath(entry).isEmpty()) continue;
    const QString full = GetFullFilename(entry);
    item->setText(full);

    // A record kept under the bare name moves to the full path; one already there gives way.
    auto bare = fImageConfigList.find(entry);
    if (bare == fImageConfigList.end()) continue;
    std::unique_ptr<TImageConfig> record = std::move(bare->second);
    fImageConfigList.erase(bare);
    auto existing = fImageConfigList.find(full);
    if (existing != fImageConfigList.end() && existing->second.get() == fImageConfig) {
      fImageConfig = nullptr;
    }
    fImageConfigList[full] = std::move(record);
  }
}

// ---------------------------------------------------------------------------------------------
// The selection

QString TMainController::GetSelectedFilename() {
  const QListWidget* const list = View().cblFiles;
  QString result;
  if (list->count() > 0) {
    const int row = SelectedRow(list);
    result = GetFullFilename(list->item(row < 0 ? 0 : row)->text());
  }
  fImageChanged = result != fSelectedFilename;
  return result;
}

bool TMainController::LoadSelectedFromFile(bool ALoadForm) {
  try {
    TMainView& view = View();
    TBusyCursor busy;
    fSelectedFilename = GetSelectedFilename();
    view.lbFiles->setText(QString::fromLatin1(kSelectedPrefix) + ExtractFileName(fSelectedFilename));
    const bool exists = !fSelectedFilename.isEmpty() && QFileInfo(fSelectedFilename).isFile();
    if (fImageChanged || !exists) LoadImagePreview(fSelectedFilename);
    if (ALoadForm && fImageChanged) {
      EnsureImageConfig();
      if (!fSelectedFilename.isEmpty()) ObjToForm(nullptr, false);
    }
    return exists;
  } catch (const std::exception& e) {
    ShowExceptionWithType(e);
  } catch (...) {
    ShowUnknownException();
  }
  return false;
}

void TMainController::FilesClick(QObject* /*Sender*/) {
  const QString name = GetSelectedFilename();
  // Clicking the entry that is shown already changes nothing.
  if (name.isEmpty() || !fImageChanged) return;
  ShowSelectedEntry();
}

bool TMainController::ShowSelectedEntry() {
  TMainView& view = View();
  view.cbCompressPreview->setChecked(false);
  const bool exists = LoadSelectedFromFile(true);
  if (!view.Loading()) CompressClick(view.cbCompress);
  ApplyGraphicsClick(view.cbApplyGraphics);

  // A record that was never applied does not outlive the click that showed it.
  auto it = fImageConfigList.find(fSelectedFilename);
  if (it != fImageConfigList.end() && it->second->FreeOnChange()) {
    fImageConfig = nullptr;
    fImageConfigList.erase(it);
  }

  view.btnApply->setEnabled(true);
  view.btnStart->setEnabled(FileIsSelected());
  return exists;
}

void TMainController::Refresh(QObject* Sender) {
  TMainView& view = View();
  if (fSelectedFilename.isEmpty()) {
    Scan(Sender, true);
    return;
  }
  Scan(Sender, true);
  if (!fPersistFilename.isEmpty()) {
    QListWidget* const list = view.cblFiles;
    const QString persistName = ExtractFileName(fPersistFilename);
    int found = -1;
    for (int i = 0; i < list->count() && found < 0; ++i) {
      const QString entry = list->item(i)->text();
      const bool bare = ExtractFilePath(entry).isEmpty();
      if ((bare && entry == persistName) || (!bare && entry == fPersistFilename)) found = i;
    }
    SelectRow(list, found);
    if (found >= 0) {
      // The rebuild showed the first entry and made its record current; show the entry that is
      // selected again, with its own record, so the preview, the selection and "Apply" agree.
      LoadSelectedFromFile(true);
      return;
    }
    fSelectedFilename = fPersistFilename;
  }
  LoadSelectedFromFile(false);
}

void TMainController::ClearFilesClick(QObject* /*Sender*/) {
  TMainView& view = View();
  view.lbFiles->setText(QString::fromLatin1(kSelectedPrefix));
  view.ebStartPath->clear();
  view.FilenameList.clear();
  fSubFolders.clear();
  {
    TListChange change(view.cblFiles);
    view.cblFiles->clear();
  }
  fSelectedFilename.clear();
  view.imgHome->Clear();
  view.imgOriginal->Clear();
  ClearConfigList();
  SetControlState(false);
  ResetImageLabels();
}

void TMainController::ResetImageLabels() {
  TMainView& view = View();
  for (QLabel* label : {view.lbImgOrigWidthVal, view.lbImgOrigHeightVal, view.lbImgOrigSizeKBVal,
                        view.lbImgWidthVal, view.lbImgHeightVal, view.lbImgSizeKBVal}) {
    label->setText(QStringLiteral("0"));
  }
}

void TMainController::CheckListPopup(QObject* /*Sender*/) {
  TMainView& view = View();
  const bool any = view.cblFiles->count() > 0;
  for (QAction* item : {view.mniSelectAll, view.mniUnSelectAll, view.miHideSelectedImages,
                        view.miClearFiles, view.miOpenWithPaint, view.miShowInGallery,
                        view.miShowInExplorer}) {
    item->setEnabled(any);
  }
  view.btnApply->setEnabled(any);
}

// ---------------------------------------------------------------------------------------------
// Filter, deep scan and the dialogs

void TMainController::ShowFileSizeFilter(QObject* Sender) {
  TMainView& view = View();
  // Owned here as well as by the window, so it goes whatever happens below.
  std::unique_ptr<TDlgFilter> dlg = std::make_unique<TDlgFilter>(&view);
  dlg->SetSize(FilterSizeKB());
  dlg->exec();
  if (!dlg->RecordModified()) return;
  SetFilterSizeKB(dlg->Size());
  dlg.reset();
  Scan(Sender, true);
}

void TMainController::DeepScanClick(QObject* Sender) {
  TMainView& view = View();
  // The menu item toggles its own check mark when it is picked.
  if (Sender != view.miDeepScan) view.miDeepScan->setChecked(!view.miDeepScan->isChecked());
  fFormData->SetDeepScan(view.miDeepScan->isChecked());
  Scan(Sender, true);
}

QString TMainController::ShowFolderSelect(QObject* Sender) {
  QString result;
  try {
    TMainView& view = View();
    QString start = view.ebStartPath->text();
    if (Sender == view.ebOutputDir) {
      start = view.ebOutputDir->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(Sender)) {
      start = edit->text();
    }
    const QString chosen = Platform().SelectFolder(start, &view);
    if (!chosen.isEmpty()) {
      result = chosen;
      if (Sender == view.ebOutputDir || Sender == view.miSelectOutputDir) {
        view.ebOutputDir->setText(result);
      } else {
        view.ebStartPath->setText(result);
        Scan(Sender, true);
      }
      view.cblFiles->setFocus();
    }
  } catch (const std::exception& e) {
    result.clear();
    ShowExceptionWithType(e);
  }
  return result;
}

QString TMainController::ShowFileSelect(QObject* /*Sender*/) {
  QString result;
  try {
    TMainView& view = View();
    TFileDialogOptions options;
    options.directory = view.ebStartPath->text();
    options.nameFilters = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")};
    options.multiSelect = true;
    const QStringList chosen = Platform().OpenFiles(options, &view);
    // Cancelled: the selection stays the entry the list shows, so the panes, the settings and
    // the shell actions keep working on it.
    if (chosen.isEmpty()) return result;
    // The dialog takes existing files only; one that went in the meantime adds nothing.
    if (!QFileInfo(chosen.first()).isFile()) return result;

    fWorkingDir = QDir::toNativeSeparators(QFileInfo(chosen.first()).absolutePath());
    CheckAddPath();
    QListWidget* const list = view.cblFiles;
    QListWidgetItem* shown = nullptr;
    {
      TListChange change(list);
      QHash<QString, QListWidgetItem*> entries;
      entries.reserve(list->count() + chosen.size());
      // The first of equal entries is the one found.
      for (int i = list->count() - 1; i >= 0; --i) {
        entries.insert(CaseKey(list->item(i)->text()), list->item(i));
      }
      for (const QString& file : chosen) {
        const QString key = CaseKey(file);
        QListWidgetItem* item = entries.value(key);
        if (!item) {
          item = NewFileItem(file);
          list->insertItem(0, item);
          entries.insert(key, item);
          view.FilenameList.append(file);
        }
        // The file that becomes the selection is the one shown and selected.
        if (!shown) shown = item;
      }
    }
    SelectRow(list, list->row(shown));
    // The shown file becomes the selection with a record of its own, as after a click on its
    // entry: the form's edits and "Apply" go to it, never to the picture shown before.
    SetControlState(ShowSelectedEntry());
    result = fSelectedFilename;
    view.btnStart->setEnabled(view.cbCompress->isChecked() || view.cbApplyGraphics->isChecked() ||
                              view.cbIncludeInJSONFile->isChecked());
    view.cblFiles->setFocus();
  } catch (const std::exception& e) {
    result.clear();
    ShowExceptionWithType(e);
  }
  return result;
}

}  // namespace vellumo
