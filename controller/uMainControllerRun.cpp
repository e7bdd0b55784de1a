// TMainController: the batch run behind "Start" — its checks and confirmations, the files with
// their settings resolved by the "Global" rule, the batch core working them off the UI thread
// while the window stays alive, the totals, the compression log block, the manifest and the
// deployment script — and the "Replace original images" toggle.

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
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QMenu>
#include <QSettings>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <QTimer>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "uAppFiles.h"
#include "uBatchRun.h"
#include "uDlgProgress.h"
#include "uDynamicScript.h"
#include "uHandOver.h"
#include "uMainView.h"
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
const QString kReplaceOriginalsWarning = QStringLiteral(
    "Replacing originals will disable the running of the deployment script. \r\n\r\nWould you "
    "like to continue?");
const QString kBoxLineBreak = QStringLiteral("\r\n");
const QString kProgressLine = QStringLiteral("%1 of %2: %3");
const char* const kParallelFilesKey = "ParallelFiles";
const char* const kMemoryBudgetKey = "MemoryBudgetMB";
const char* const kKeepMetadataKey = "KeepMetadata";
const char* const kEncodingKey = "Encoding";
const char* const kFormatsKey = "Formats";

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
bool OutputIsSource(const QString& ASource, const QString& AOutput) {
  if (IncludeTrailingPathDelimiter(ASource).compare(IncludeTrailingPathDelimiter(AOutput),
                                                     Qt::CaseInsensitive) == 0) {
    return true;
  }
  return SameFolder(ASource.toStdString(), AOutput.toStdString());
}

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

QString FromUtf8(const std::string& AText) { return QString::fromUtf8(AText.c_str()); }

// Receives the run thread's "something to take" events on the UI thread and calls AOnEvent.
class TRunRelay : public QObject {
 public:
  explicit TRunRelay(std::function<void()> AOnEvent) : fOnEvent(std::move(AOnEvent)) {}
  // From the run's thread; a post that fails (memory running out) is made up for by a timer.
  void Post() noexcept {
    try {
      auto* event = new QEvent(kEventType);
      HandOverRelease(this);
      QCoreApplication::postEvent(this, event);
    } catch (...) {
    }
  }

 protected:
  bool event(QEvent* AEvent) override {
    // Before the event is read: it was made on the run's thread.
    HandOverAcquire(this);
    if (AEvent->type() != kEventType) return QObject::event(AEvent);
    fOnEvent();
    return true;
  }

 private:
  static constexpr QEvent::Type kEventType = static_cast<QEvent::Type>(QEvent::User + 24);
  std::function<void()> fOnEvent;
};

}  // namespace

QString RunDurationLine(std::int64_t AElapsedMs) { return FromUtf8(DurationLine(AElapsedMs)); }

void TMainController::StartClick(QObject* Sender) {
  TMainView& view = View();
  fJSON.clear();
  view.btnStart->setEnabled(false);
  QElapsedTimer clock;
  clock.start();
  bool runScript = RunScript();
  const QString selectionAtStart = fSelectedFilename;
  // Set once the checks and questions let the run go ahead.
  bool ran = false;

  TFirstFailure failure;
  failure.Run([&] {
    if (!ValidSettings()) return;
    const bool replaceOriginals = fFormData->ReplaceOriginals();
    if (replaceOriginals || OutputIsSource(view.ebStartPath->text(), view.ebOutputDir->text())) {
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
    ran = true;
    // The run's duration is the run's own, not the time its questions were up.
    clock.restart();

    const TBusyCursor busy;
    auto dlg = std::make_unique<TDlgProgress>(&view);
    TFirstFailure closing;
    TBatchTotals totals;

    closing.Run([&] {
      dlg->SetCancellable(true);
      dlg->show();
      Platform().ProcessMessages();
      fOutputDir = IncludeTrailingPathDelimiter(view.ebOutputDir->text());
      fTotalSavedKB = 0;
      fNumProcessed = 0;
      fMessages.append(kStartLine);
      // The log stays live: the Logs page shows the run's lines as they come.
      fRunLogStart = -1;
      ShowRunLines(fMessages);
      fDlgProgress = dlg.get();
      // Every file's settings are taken from the form now, before any work starts; the inputs
      // stay locked until the run is over.
      const QString source = view.ebStartPath->text();
      std::vector<TBatchFile> files;
      if (NamesOneFile(source)) {
        files.push_back(ResolveBatchFile(source));
      } else {
        for (const QString& candidate : CheckedCandidates()) files.push_back(ResolveBatchFile(candidate));
      }
      dlg->ProgressBar()->setMaximum(static_cast<int>(files.size()));
      fAddedLines.clear();
      totals = RunBatch(std::move(files), BatchSettings(), *dlg);
      // A cancelled run leaves the manifest and the deployment as they were: neither would
      // describe the whole batch. Its log does not announce records that were not written.
      if (totals.cancelled) {
        for (auto it = fAddedLines.rbegin(); it != fAddedLines.rend(); ++it) fMessages.removeAt(*it);
        fAddedLines.clear();
        return;
      }
      if (view.cbIncludeInJSONFile->isChecked()) CreateJSONFile(fJSON);
      // A window closing now would end the script as soon as it started.
      if (runScript && !fFormData->ReplaceOriginals() && !fCloseAfterRun) RunDeploymentScript();
    });
    if (totals.cancelled) runScript = false;

    // Closing steps, whatever happened above.
    fDlgProgress = nullptr;
    dlg.reset();
    const QString duration = RunDurationLine(clock.elapsed());
    const QString finished = FromUtf8(FinishedLine(fNumProcessed));
    const QString cancelled =
        totals.cancelled ? FromUtf8(CancelledLine(totals.finished, totals.total)) : QString();
    // Closing the window cancelled the run: no box holds the window open.
    const bool quiet = fCloseAfterRun;
    if (!cancelled.isEmpty()) fMessages.append(cancelled);
    const QString boxCancelled = cancelled.isEmpty() ? QString() : cancelled + kBoxLineBreak;
    if (fNumProcessed == 0) {
      if (!quiet) {
        Platform().MessageDlg(boxCancelled + kNothingProcessed, TMsgDlgType::mtWarning, mbOK, &view);
      }
    } else if (view.cbApplyGraphics->isChecked() || view.cbCompress->isChecked()) {
      const QString total = FromUtf8(TotalSavedLine(fTotalSavedKB));
      fMessages.append(finished);
      fMessages.append(total);
      if (!quiet) {
        Platform().MessageDlg(boxCancelled + finished + kBoxLineBreak + total + kBoxLineBreak + duration,
                              TMsgDlgType::mtInformation, mbOK, &view);
      }
    } else {
      fMessages.append(finished);
      if (!quiet) {
        Platform().MessageDlg(boxCancelled + finished + kBoxLineBreak + duration,
                              TMsgDlgType::mtInformation, mbOK, &view);
      }
    }
    fMessages.append(duration);
    fMessages.append(kEndLine);
    // The run's block goes in whole, as the lines stand after a cancel took some back.
    RemoveRunLogSoFar();
    AppendPendingLog();
    if (fFormData->ReplaceOriginals()) closing.Run([&] { LoadImagePreview(fSelectedFilename); });
    if (runScript) {
      ToggleScriptLog(false);
      view.pcMain->setCurrentWidget(view.tsLogs);
    }
    closing.Rethrow();
  });

  // Final steps, always. A run that a check or a question stopped changed nothing, so the form
  // keeps what the user typed and has not applied yet; only a run that went ahead shows the
  // selection's record again.
  fJSON.clear();
  if (ran && !selectionAtStart.isEmpty()) {
    failure.Run([&] {
      fSelectedFilename = selectionAtStart;
      EnsureImageConfig();
      ObjToForm(nullptr, false);
      LoadImagePreview(fSelectedFilename);
    });
  }
  view.btnStart->setEnabled(true);
  if (fCloseAfterRun) {
    fCloseAfterRun = false;
    QMetaObject::invokeMethod(&view, [&view] { view.close(); }, Qt::QueuedConnection);
  }
  failure.Rethrow();
}

QStringList TMainController::CheckedCandidates() {
  TMainView& view = View();
  const QListWidget* list = view.cblFiles;
  const bool fullPaths = list->count() > 0 && !ExtractFilePath(list->item(0)->text()).isEmpty();
  // The first entry of a name governs, also for a second candidate with the same name; one
  // look-up per candidate keeps a long list linear.
  QHash<QString, const QListWidgetItem*> entries;
  entries.reserve(list->count());
  for (int i = 0; i < list->count(); ++i) {
    const QString key = list->item(i)->text().toCaseFolded();
    if (!entries.contains(key)) entries.insert(key, list->item(i));
  }
  QStringList checked;
  for (const QString& candidate : view.FilenameList) {
    const bool hasFolder = !ExtractFilePath(candidate).isEmpty();
    const QString key = hasFolder && !fullPaths ? LastComponent(candidate) : candidate;
    const QListWidgetItem* entry = entries.value(key.toCaseFolded());
    if (entry && entry->checkState() == Qt::Checked) checked.append(candidate);
  }
  return checked;
}

TBatchFile TMainController::ResolveBatchFile(const QString& AFilename) {
  fStartTime = QDateTime::currentDateTime();
  TBatchFile file;
  file.source = AFilename.toStdString();
  try {
    const TImageConfig* r = ConfigForRun(AFilename);
    if (r) {
      file.config = *r;
      file.recordName = r->Filename();
      if (const auto sub = fSubFolders.find(AFilename); sub != fSubFolders.end()) {
        file.relativeDir = sub->second.toStdString();
      }
    } else {
      // No record: the image is neither processed nor counted.
      file.config.SetCompress(false);
      file.config.SetApplyGraphics(false);
    }
  } catch (const std::exception& e) {
    file.setupFailure = std::string(ExceptionClassName(e)) + ": " + e.what();
  } catch (...) {
    file.setupFailure = "Exception: unknown failure";
  }
  return file;
}

TBatchSettings TMainController::BatchSettings() {
  TMainView& view = View();
  TBatchSettings settings;
  settings.outputDir = view.ebOutputDir->text().toStdString();
  settings.replaceOriginals = fFormData->ReplaceOriginals();
  settings.createThumbnails = view.cbCreateThumbnails->isChecked();
  settings.thumbnailSizePx = ThumbnailSizePx();
  // The prefix as the field shows it, untrimmed.
  settings.manifestPrefix = view.ebPrefix->text().toStdString();
  settings.jobs = ParallelFiles();
  settings.memoryBudgetMB = static_cast<std::uint64_t>(MemoryBudgetMB());
  settings.keepMetadata = KeepMetadata();
  settings.encoding = Encoding();
  settings.formats = Formats();
  // A run gets this far with the output folder equal to the source folder only once the user
  // said yes to overwriting the originals.
  settings.overwriteConfirmed = OutputIsSource(view.ebStartPath->text(), view.ebOutputDir->text());
  return settings;
}

void TMainController::ProcessFile(const QString& AFilename) {
  const TBatchFile file = ResolveBatchFile(AFilename);
  TBatchSettings settings;
  try {
    settings = BatchSettings();
  } catch (const std::exception& e) {
    fMessages.append(FromUtf8(std::string(ExceptionClassName(e)) + ": " + e.what()));
    return;
  }
  TBatchResult r = ProcessBatchFile(file, settings, 0);
  r.record = BatchManifestRecord(r, file, settings);
  TakeBatchResult(file, r);
}

QStringList TMainController::ResultLogLines(const TBatchFile& AFile, const TBatchResult& AResult) {
  QStringList lines;
  if (AResult.record) lines.append(FromUtf8(AddedToManifestLine(AFile.recordName)));
  QString log;
  for (const std::string& line : AResult.engineLog) log += FromUtf8(line) + '\n';
  if (!log.isEmpty()) lines.append(log);
  if (AResult.failure) lines.append(FromUtf8(*AResult.failure));
  return lines;
}

void TMainController::TakeBatchResult(const TBatchFile& AFile, const TBatchResult& AResult) {
  if (AResult.record) {
    fJSON.push_back(*AResult.record);
    fAddedLines.push_back(static_cast<int>(fMessages.size()));
  }
  fMessages.append(ResultLogLines(AFile, AResult));
  if (!AResult.counted) return;
  // A failed image saved nothing; a kept original saved nothing either.
  if (AResult.outcome != TBatchOutcome::Failed) fTotalSavedKB += AResult.originalKB - AResult.resultKB;
  fEndTime = QDateTime::currentDateTime();
  ++fNumProcessed;
}

TBatchTotals TMainController::RunBatch(std::vector<TBatchFile> AFiles, const TBatchSettings& ASettings,
                                       TDlgProgress& ADlg) {
  TBatchRun run(std::move(AFiles), ASettings);
  const TThreadStarter startThread = fStartThread ? fStartThread : DefaultThreadStarter();
  run.SetThreadStarter(startThread);
  const int total = static_cast<int>(run.Files().size());

  // What the workers hand over, taken by the UI thread.
  struct TShared {
    std::mutex mutex;
    std::deque<TBatchResult> results;
    std::optional<std::size_t> current;  // the file started last
    int started = 0;                     // files started, in whatever order they were taken
    int finished = 0;                    // files done, in whatever order they finished
    bool done = false;
    TBatchTotals totals;
    std::exception_ptr failure;
  } shared;

  // The results by their place in the list, taken into the log block and the manifest in list
  // order once the run is over.
  std::vector<std::optional<TBatchResult>> taken(run.Files().size());
  QEventLoop loop;
  auto drain = [&] {
    std::deque<TBatchResult> ready;
    std::optional<std::size_t> current;
    int started = 0;
    int finished = 0;
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      ready.swap(shared.results);
      current = shared.current;
      started = shared.started;
      finished = shared.finished;
      done = shared.done;
    }
    // Each file's lines are shown as soon as it is done, in the order files finish.
    QStringList lines;
    for (TBatchResult& r : ready) {
      lines.append(ResultLogLines(run.Files()[r.index], r));
      const std::size_t index = r.index;
      taken[index] = std::move(r);
    }
    ShowRunLines(lines);
    ADlg.SetFinished(finished);
    // How many files have started, and the one started last: workers take the largest files
    // first, so the count, not the file's place in the list, is what only goes forward. Together
    // with the bar it says how many are in progress.
    if (current && !done) {
      const QString name = LastComponent(FromUtf8(run.Files()[*current].source));
      ADlg.SetCurrent(kProgressLine.arg(started).arg(total).arg(name));
    }
    if (done && !fRunFilesDone) {
      fRunFilesDone = true;
      emit RunFilesDone();
    }
    // Quitting a loop that has returned already does nothing.
    if (done) loop.quit();
  };
  // Posted events go to this object, so none can arrive once this frame is left (the worker is
  // joined before it goes). One that cannot be posted is made up for by the timer below.
  TRunRelay relay(drain);
  auto post = [&relay]() noexcept { relay.Post(); };
  QTimer poll;
  poll.setInterval(250);
  QObject::connect(&poll, &QTimer::timeout, &relay, drain);
  QObject::connect(&ADlg, &TDlgProgress::Cancelled, &relay, [&run] { run.Cancel(); });

  auto body = [&] {
    TBatchTotals totals;
    std::exception_ptr failure;
    try {
      totals = run.Run(
          [&](const TBatchResult& r, const TBatchTotals&) {
            {
              std::lock_guard<std::mutex> lock(shared.mutex);
              shared.results.push_back(r);
            }
            post();
          },
          [&](std::size_t index) {
            {
              std::lock_guard<std::mutex> lock(shared.mutex);
              shared.current = index;
              ++shared.started;
            }
            post();
          },
          [&](std::size_t) {
            {
              std::lock_guard<std::mutex> lock(shared.mutex);
              ++shared.finished;
            }
            post();
          });
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.done = true;
      shared.totals = totals;
      shared.failure = failure;
    }
    post();
  };

  // A system out of threads or memory refuses the thread: the run fails with a message and the
  // window stays as it was, nothing locked.
  std::thread worker;
  try {
    worker = startThread(body);
  } catch (const std::exception& e) {
    throw Exception(std::string("The run could not start: ") + e.what());
  }
  // From here on the worker is cancelled and joined, and the window unlocked, whatever happens
  // (before relay, shared and loop go, which the worker uses).
  struct TRunScope {
    TMainController& controller;
    TBatchRun& run;
    std::thread& worker;
    ~TRunScope() {
      run.Cancel();
      if (worker.joinable()) worker.join();
      controller.fBatchRun = nullptr;
      controller.fRunFilesDone = false;
      try {
        controller.SetRunInputsEnabled(true);
      } catch (...) {
      }
    }
  } scope{*this, run, worker};
  fBatchRun = &run;
  fRunFilesDone = false;
  SetRunInputsEnabled(false);

  // The window repaints, resizes and answers "Cancel" meanwhile; what would change the run's
  // input is locked. Leaving the application also ends this loop: the run is then cancelled.
  poll.start();
  loop.exec();
  poll.stop();
  // Leaving the application left the loop early: nothing new starts.
  run.Cancel();
  worker.join();
  drain();  // results still queued when the loop was left early
  // The log block and the manifest in list order, whatever order the files finished in.
  for (const std::optional<TBatchResult>& r : taken) {
    if (r) TakeBatchResult(run.Files()[r->index], *r);
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.failure) std::rethrow_exception(shared.failure);
  // The batch core's own word: a cancel that came before its last file was done (also when
  // every file had started by then) is a cancel; one that came after is not, the run finished.
  return shared.totals;
}

void TMainController::CancelRun(bool ACloseAfter) {
  if (!fBatchRun) return;
  if (ACloseAfter) fCloseAfterRun = true;
  if (RunWorking()) fBatchRun->Cancel();
}

void TMainController::SetRunInputsEnabled(bool AEnabled) {
  TMainView& view = View();
  // Containers keep their children's own enabled states, which the settings rules decide.
  for (QWidget* w : {view.pnlConfig, view.pnlConfigFlow, view.pnlFiles, view.pnlBottom}) {
    w->setEnabled(AEnabled);
  }
  view.setAcceptDrops(AEnabled && !view.FormOpenClose());
  if (!AEnabled) {
    fRunLockedActions.clear();
    for (QAction* a : {view.mmiOpenFolder, view.mmiOpen, view.miSelectOutputDir, view.ClearImageList1,
                       view.miRefresh, view.miFilesSizeFilter, view.cbSetThumbnailSize,
                       view.miReplaceOriginals, view.miDeepScan, view.miAutoPrefix,
                       view.miRestoreDefaults, view.miDeploymentScript, view.miParallelFiles->menuAction(),
                       view.miMemoryBudget ? view.miMemoryBudget->menuAction() : nullptr, view.miKeepMetadata,
                       view.miEncoding ? view.miEncoding->menuAction() : nullptr,
                       view.miFormats ? view.miFormats->menuAction() : nullptr,
                       view.mniSelectAll, view.mniUnSelectAll, view.miClearFiles}) {
      if (a && a->isEnabled()) {
        fRunLockedActions.push_back(a);
        a->setEnabled(false);
      }
    }
  } else {
    for (QAction* a : fRunLockedActions) a->setEnabled(true);
    fRunLockedActions.clear();
  }
}

namespace {

// A count kept in the settings, never below 0 (0: chosen by the program).
int CountSetting(const char* AKey) {
  const QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  return std::max(0, settings.value(QString::fromLatin1(AKey), 0).toInt());
}

void SetCountSetting(const char* AKey, int AValue) {
  QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  settings.setValue(QString::fromLatin1(AKey), std::max(0, AValue));
}

}  // namespace

int TMainController::ParallelFiles() { return CountSetting(kParallelFilesKey); }

void TMainController::SetParallelFiles(int AJobs) { SetCountSetting(kParallelFilesKey, AJobs); }

int TMainController::MemoryBudgetMB() { return CountSetting(kMemoryBudgetKey); }

void TMainController::SetMemoryBudgetMB(int AMB) { SetCountSetting(kMemoryBudgetKey, AMB); }

bool TMainController::KeepMetadata() {
  const QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  return settings.value(QString::fromLatin1(kKeepMetadataKey), false).toBool();
}

void TMainController::SetKeepMetadata(bool AKeep) {
  QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  settings.setValue(QString::fromLatin1(kKeepMetadataKey), AKeep);
}

TEncoding TMainController::Encoding() {
  const QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  const QByteArray name = settings.value(QString::fromLatin1(kEncodingKey)).toString().toLatin1();
  TEncoding encoding = ecSmaller;
  // An unknown value keeps the default.
  if (!EncodingFromName(name.constData(), encoding)) encoding = ecSmaller;
  return encoding;
}

void TMainController::SetEncoding(TEncoding AEncoding) {
  QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  settings.setValue(QString::fromLatin1(kEncodingKey), QString::fromLatin1(EncodingName(AEncoding)));
}

TFormatSet TMainController::Formats() {
  const QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  // "avif,jpeg"; a settings file written by hand without quotes reads back as a list of names.
  const QVariant value = settings.value(QString::fromLatin1(kFormatsKey));
  const QString names = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
  TFormatSet formats;
  // An unknown or empty value keeps the default.
  if (!TFormatSet::Parse(names.toStdString(), formats)) formats = TFormatSet::Jpeg();
  return formats;
}

void TMainController::SetFormats(const TFormatSet& AFormats) {
  QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  settings.setValue(QString::fromLatin1(kFormatsKey),
                    QString::fromStdString((AFormats.Empty() ? TFormatSet::Jpeg() : AFormats).Names()));
}

bool TMainController::ValidSettings() {
  TMainView& view = View();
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
  TMainView& view = View();
  if (Sender != view.miReplaceOriginals && !FileIsSelected()) {
    Platform().MessageDlg(kSelectImages, TMsgDlgType::mtError, mbOK | mbCancel, &view);
  }
  return true;
}

void TMainController::ReplaceOriginals(QObject* /*Sender*/) {
  TMainView& view = View();
  QAction* item = view.miReplaceOriginals;
  item->setChecked(!item->isChecked());
  // The switch as it stands now, which the script editor may have changed since the last load.
  if (RunScript() && item->isChecked()) {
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

void TMainController::ShowRunLines(const QStringList& ALines) {
  QPlainTextEdit* memo = View().mmMessages;
  const int end = memo->document()->characterCount() - 1;
  // "Clear" on the log during the run took the shown lines with it.
  if (fRunLogStart > end) fRunLogStart = end;
  if (ALines.isEmpty()) return;
  if (fRunLogStart < 0) fRunLogStart = end;
  // The memo starts each addition on a line of its own; an engine block's closing line break
  // leaves the empty line the finished log has after it.
  memo->appendPlainText(ALines.join(QLatin1Char('\n')));
}

void TMainController::RemoveRunLogSoFar() {
  if (fRunLogStart < 0) return;
  QPlainTextEdit* memo = View().mmMessages;
  const int end = memo->document()->characterCount() - 1;
  QTextCursor cursor(memo->document());
  cursor.setPosition(std::min(fRunLogStart, end));
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  fRunLogStart = -1;
}

void TMainController::RunDeploymentScript() {
  TMainView& view = View();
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
  if (auto* view = qobject_cast<TMainView*>(fMainView)) {
    view->mmScript->appendPlainText(ALines.join(QLatin1Char('\n')));
  }
}

}  // namespace vellumo
