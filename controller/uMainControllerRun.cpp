// TMainController: the batch run behind "Start" — its checks and confirmations, one fresh engine
// per checked image, the totals, the compression log block, the manifest and the deployment
// script — and the "Replace original images" toggle.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <exception>

#include "uAppFiles.h"
#include "uDlgProgress.h"
#include "uDynamicScript.h"
#include "uFrmMain.h"
#include "uJPEGCompressor.h"
#include "uMainController.h"
#include "uPathText.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const QString kStartLine = QStringLiteral("--------------------- Start ---------------------------");
const QString kEndLine = QStringLiteral("--------------------- End -------------------------");
const QString kOverwriteQuestion =
    QStringLiteral("Are you sure you want to overwrite the original images? ");
const QString kScriptQuestion = QStringLiteral(
    "You are configured to run the deployment script after the compression queue has "
    "finished.\r\n\r\nAre you sure you want to run the deployment script? ");
const QString kTargetSizeMissing = QStringLiteral("Please enter a target file size in kilobytes");
const QString kOutputDirMissing = QStringLiteral("Please enter an output directory");
const QString kSelectImages = QStringLiteral("Please select at least one image to process.");
const QString kNothingProcessed = QStringLiteral("No .jpg files processed");
const QString kFinished = QStringLiteral("Finished processing %1 .jpg files. ");
const QString kTotalSaved = QStringLiteral("Total saved (KB): %1");
const QString kDurationSeconds = QStringLiteral("Total duration (s): %1");
const QString kDurationMilliseconds = QStringLiteral("Total duration (ms): %1");
const QString kReplaceOriginalsWarning = QStringLiteral(
    "Replacing originals will disable the running of the deployment script. \r\n\r\nWould you "
    "like to continue?");
const QString kBoxLineBreak = QStringLiteral("\r\n");

// The part of APath after its last delimiter.
QString LastComponent(const QString& APath) { return APath.mid(ExtractFilePath(APath).size()); }

// The source field names one file rather than a folder when its last component has an
// extension. A folder whose name holds a dot (Holiday.2020) is still a folder.
bool NamesOneFile(const QString& ASource) {
  if (!LastComponent(ASource).contains(QLatin1Char('.'))) return false;
  return !QFileInfo(ASource).isDir();
}

// Whether saving into AOutput writes over the pictures in ASource: the same text ignoring case
// (as the file system compares names), or two spellings of one existing folder.
bool SameFolder(const QString& ASource, const QString& AOutput) {
  if (IncludeTrailingPathDelimiter(ASource).compare(IncludeTrailingPathDelimiter(AOutput),
                                                     Qt::CaseInsensitive) == 0) {
    return true;
  }
  if (ASource.isEmpty() || AOutput.isEmpty()) return false;
  const QString source = QFileInfo(ASource).canonicalFilePath();
  return !source.isEmpty() && source == QFileInfo(AOutput).canonicalFilePath();
}

// Suspends a widget's repainting until Resume or the end of its scope.
class TRepaintSuspension {
 public:
  explicit TRepaintSuspension(QWidget* AWidget) : fWidget(AWidget) {}
  ~TRepaintSuspension() { Resume(); }
  TRepaintSuspension(const TRepaintSuspension&) = delete;
  TRepaintSuspension& operator=(const TRepaintSuspension&) = delete;
  void Suspend() {
    fWidget->setUpdatesEnabled(false);
    fActive = true;
  }
  void Resume() {
    if (!fActive) return;
    fActive = false;
    fWidget->setUpdatesEnabled(true);
  }

 private:
  QWidget* fWidget;
  bool fActive = false;
};

// Keeps the first failure of several steps that must all run.
class TFirstFailure {
 public:
  template <typename F>
  void Run(F&& AStep) {
    try {
      AStep();
    } catch (...) {
      if (!fFailure) fFailure = std::current_exception();
    }
  }
  void Rethrow() const {
    if (fFailure) std::rethrow_exception(fFailure);
  }

 private:
  std::exception_ptr fFailure;
};

// The size in KB of what an image ends up as on disk: the result, or the original's bytes when
// the result was not smaller and was not written.
std::uint64_t ResultSizeKB(const TJPEGCompressor& AEngine) {
  return AEngine.Outcome() == TProcessOutcome::KeptOriginal ? AEngine.OriginalFilesize()
                                                            : AEngine.CompressedFilesize();
}

}  // namespace

QString RunDurationLine(std::int64_t AElapsedMs) {
  if (AElapsedMs >= 1000) return kDurationSeconds.arg(AElapsedMs / 1000);
  return kDurationMilliseconds.arg(AElapsedMs);
}

void TMainController::StartClick(QObject* Sender) {
  TFrmMain& view = View();
  fJSON.clear();
  view.btnStart->setEnabled(false);
  QElapsedTimer clock;
  clock.start();
  bool runScript = fRunScript;
  const QString selectionAtStart = fSelectedFilename;

  TFirstFailure failure;
  failure.Run([&] {
    if (!ValidSettings()) return;
    const bool replaceOriginals = fFormData->ReplaceOriginals();
    if (replaceOriginals || SameFolder(view.ebStartPath->text(), view.ebOutputDir->text())) {
      if (Platform().MessageDlg(kOverwriteQuestion, TMsgDlgType::mtWarning, mbYes | mbNo,
                                &view) != TModalResult::mrYes) {
        return;
      }
    }
    if (!ValidSelection(Sender)) return;
    if (runScript && !replaceOriginals) {
      if (Platform().MessageDlg(kScriptQuestion, TMsgDlgType::mtWarning, mbYes | mbNo, &view) !=
          TModalResult::mrYes) {
        runScript = false;
      }
    }

    const TBusyCursor busy;
    auto dlg = std::make_unique<TDlgProgress>(&view);
    TRepaintSuspension logRepaint(view.mmMessages);
    TFirstFailure closing;

    closing.Run([&] {
      dlg->show();
      Platform().ProcessMessages();  // the run's only yield: the dialog paints
      fOutputDir = IncludeTrailingPathDelimiter(view.ebOutputDir->text());
      fTotalSavedKB = 0;
      fNumProcessed = 0;
      logRepaint.Suspend();
      fMessages.append(kStartLine);
      fDlgProgress = dlg.get();
      const QString source = view.ebStartPath->text();
      if (NamesOneFile(source)) {
        dlg->ProgressBar()->setMaximum(1);
        ProcessFile(source);
        dlg->StepIt();
      } else {
        dlg->ProgressBar()->setMaximum(ProcessCheckedFiles(false));
        ProcessCheckedFiles(true);
      }
      if (view.cbIncludeInJSONFile->isChecked()) CreateJSONFile(fJSON);
      if (runScript && !fFormData->ReplaceOriginals()) RunDeploymentScript();
    });

    // Closing steps, whatever happened above.
    fDlgProgress = nullptr;
    dlg.reset();
    const QString duration = RunDurationLine(clock.elapsed());
    const QString finished = kFinished.arg(fNumProcessed);
    if (fNumProcessed == 0) {
      Platform().MessageDlg(kNothingProcessed, TMsgDlgType::mtWarning, mbOK, &view);
    } else if (view.cbApplyGraphics->isChecked() || view.cbCompress->isChecked()) {
      const QString total = kTotalSaved.arg(fTotalSavedKB);
      fMessages.append(finished);
      fMessages.append(total);
      Platform().MessageDlg(finished + kBoxLineBreak + total + kBoxLineBreak + duration,
                            TMsgDlgType::mtInformation, mbOK, &view);
    } else {
      fMessages.append(finished);
      Platform().MessageDlg(finished + kBoxLineBreak + duration, TMsgDlgType::mtInformation, mbOK,
                            &view);
    }
    fMessages.append(duration);
    fMessages.append(kEndLine);
    AppendPendingLog();
    logRepaint.Resume();
    if (fFormData->ReplaceOriginals()) closing.Run([&] { LoadImagePreview(fSelectedFilename); });
    if (runScript) {
      ToggleScriptLog(false);
      view.pcMain->setCurrentWidget(view.tsLogs);
    }
    closing.Rethrow();
  });

  // Final steps, always.
  fJSON.clear();
  if (!selectionAtStart.isEmpty()) {
    failure.Run([&] {
      fSelectedFilename = selectionAtStart;
      EnsureImageConfig();
      ObjToForm(nullptr, false);
      LoadImagePreview(fSelectedFilename);
    });
  }
  view.btnStart->setEnabled(true);
  failure.Rethrow();
}

int TMainController::ProcessCheckedFiles(bool AProcess) {
  TFrmMain& view = View();
  const QListWidget* list = view.cblFiles;
  const bool fullPaths = list->count() > 0 && !ExtractFilePath(list->item(0)->text()).isEmpty();
  const QStringList candidates = view.FilenameList;
  int count = 0;
  for (const QString& candidate : candidates) {
    const bool hasFolder = !ExtractFilePath(candidate).isEmpty();
    const QString key = hasFolder && !fullPaths ? LastComponent(candidate) : candidate;
    // The first entry of that name governs, also for a second candidate with the same name.
    const QListWidgetItem* entry = nullptr;
    for (int i = 0; i < list->count() && !entry; ++i) {
      if (list->item(i)->text().compare(key, Qt::CaseInsensitive) == 0) entry = list->item(i);
    }
    if (!entry || entry->checkState() != Qt::Checked) continue;
    if (AProcess) {
      ProcessFile(candidate);
      if (fDlgProgress) fDlgProgress->StepIt();
    }
    ++count;
  }
  return count;
}

void TMainController::ProcessFile(const QString& AFilename) {
  fStartTime = QDateTime::currentDateTime();
  try {
    TFrmMain& view = View();
    const TImageConfig* r = ConfigForRun(AFilename);
    if (!r || (!r->Compress() && !r->ApplyGraphics())) return;

    const auto engine = std::make_unique<TJPEGCompressor>();
    engine->SetCreateThumbnail(view.cbCreateThumbnails->isChecked());
    engine->SetThumbnailSizePx(fThumbnailSizePx);
    ApplyImageConfig(*engine, *r);
    engine->SetOutputDir(view.ebOutputDir->text().toStdString());
    engine->SetReplaceOriginal(fFormData->ReplaceOriginals());

    engine->Process(AFilename.toStdString(), true);

    // A failed image saved nothing and has no result to list; its log lines tell what happened.
    const bool failed = engine->Outcome() == TProcessOutcome::Failed;
    if (!failed) fTotalSavedKB += engine->OriginalFilesize() - ResultSizeKB(*engine);
    if (!failed && r->AddToJSON() && QFileInfo(AFilename).isFile()) {
      AddJSONEntry(engine->OriginalFilesize(), ResultSizeKB(*engine),
                   QString::fromStdString(engine->ThumbnailFilename()));
    }
    QString log;
    for (const std::string& line : engine->Messages()) log += QString::fromStdString(line) + '\n';
    if (!log.isEmpty()) fMessages.append(log);

    fEndTime = QDateTime::currentDateTime();
    ++fNumProcessed;
  } catch (const std::exception& e) {
    fMessages.append(QString::fromUtf8(ExceptionClassName(e)) + QStringLiteral(": ") +
                     QString::fromUtf8(e.what()));
  } catch (...) {
    fMessages.append(QStringLiteral("Exception: unknown failure"));
  }
}

bool TMainController::ValidSettings() {
  TFrmMain& view = View();
  if (view.rbTarget->isChecked() && view.seTargetKBs->value() == 0) {
    Platform().MessageDlg(kTargetSizeMissing, TMsgDlgType::mtWarning, mbOK | mbCancel, &view);
    return false;
  }
  // The engine completes an empty folder to a lone delimiter, the root of the file system; the
  // start rule wants a folder part too, but "Start" is enabled again after every run.
  if (ExtractFilePath(view.ebOutputDir->text().trimmed()).isEmpty()) {
    Platform().MessageDlg(kOutputDirMissing, TMsgDlgType::mtWarning, mbOK, &view);
    return false;
  }
  return true;
}

bool TMainController::ValidSelection(QObject* Sender) {
  TFrmMain& view = View();
  if (Sender != view.miReplaceOriginals && !FileIsSelected()) {
    Platform().MessageDlg(kSelectImages, TMsgDlgType::mtError, mbOK | mbCancel, &view);
  }
  return true;
}

void TMainController::ReplaceOriginals(QObject* /*Sender*/) {
  TFrmMain& view = View();
  QAction* item = view.miReplaceOriginals;
  item->setChecked(!item->isChecked());
  // The switch as it stands now, which the script editor may have changed since the last load.
  if (fRunScript && item->isChecked()) {
    if (Platform().MessageDlg(kReplaceOriginalsWarning, TMsgDlgType::mtWarning, mbOK | mbCancel,
                              &view) != TModalResult::mrOk) {
      item->setChecked(false);
    }
  }
  fFormData->SetReplaceOriginals(item->isChecked());
}

void TMainController::AppendPendingLog() {
  QString text;
  for (const QString& line : fMessages) text += line + '\n';
  fMessages.clear();
  if (text.trimmed().isEmpty()) return;
  text.chop(1);  // the memo starts the block on a line of its own and ends it there
  View().mmMessages->appendPlainText(text);
}

void TMainController::RunDeploymentScript() {
  TFrmMain& view = View();
  if (!QFileInfo::exists(AppFilePath(kDeploymentScriptName))) return;
  fDynamicScript->SetOutputPath(view.ebOutputDir->text());
  fDynamicScript->SetSourcePrefix(view.ebPrefix->text());
  connect(fDynamicScript.get(), &TDynamicScript::OutputLinesAdded, this,
          &TMainController::ScriptOutputLinesAdded, Qt::UniqueConnection);
  // A refused start (script unreadable, an earlier run still going) would otherwise leave the
  // script log silent after the user asked for the script.
  if (!fDynamicScript->RunScript()) view.mmScript->appendPlainText(fDynamicScript->ErrorMsg());
}

void TMainController::ScriptOutputLinesAdded(const QStringList& ALines) {
  // Delivered from the event loop, where nothing may be thrown.
  if (auto* view = qobject_cast<TFrmMain*>(fMainView)) {
    view->mmScript->appendPlainText(ALines.join(QLatin1Char('\n')));
  }
}

}  // namespace vellumo
