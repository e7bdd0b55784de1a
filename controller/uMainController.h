#pragma once
// The program's controller: holds the working state (per-image settings records, the selection,
// the form-wide record, the run counters, the preview engine) and implements the main window's
// actions by reading and writing the window's controls by name, through the window's interface
// TMainView (view/), never the window itself.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "uEncoder.h"
#include "uEngineTypes.h"
#include "uFormData.h"
#include "uFormState.h"
#include "uImageConfig.h"
#include "uBatchRun.h"  // batch run: how its threads start
#include "uManifest.h"  // batch run and manifest: the manifest array

class QAction;
class QWidget;

namespace vellumo {

class TMainView;
class TJPEGCompressor;
// Compression preview.
class TImageView;
class TJPEGImage;
// Batch run and manifest.
class TDlgProgress;
class TDynamicScript;
class TBatchRun;
struct TBatchFile;
struct TBatchResult;
struct TBatchSettings;
struct TBatchTotals;
class TMainModel;

inline constexpr const char* kUnsupportedClassType = "Unsupported class type";

// An operation that needs the main window was given another object.
class EUnsupportedClassType : public Exception {
 public:
  EUnsupportedClassType() : Exception(kUnsupportedClassType) {}
  const char* ClassName() const override { return "EUnsupportedClassType"; }
};

class TMainController : public QObject {
  Q_OBJECT

 public:
  // AOwnerView must be the main window; anything else throws EUnsupportedClassType. The
  // controller does not parent itself to the view: the window owns it and frees it in its
  // destructor, after calling ClearConfigList.
  explicit TMainController(QObject* AOwnerView);
  ~TMainController() override;

  TMainController(const TMainController&) = delete;
  TMainController& operator=(const TMainController&) = delete;

  // Public operations, in their declared order.
  void ShowDlgThumbnailSize(QObject* Sender);
  void QualityRadioClick(QObject* Sender);
  void QualityChange(QObject* Sender);
  // Enables or disables the preview area (preview and original panels and their controls).
  void SetControlState(bool AEnabled);
  // Sets the enabled state of AParentControl and everything inside it, except images.
  void SetChildControlES(QWidget* AParentControl, bool AEnabled);
  void TargetFilesizeChange(QObject* Sender);
  void CompressClick(QObject* Sender);
  void IncludeInFileClick(QObject* Sender);
  void SetShrinkState(QObject* Sender);
  void ApplyClick(QObject* Sender);
  void ApplyGraphicsClick(QObject* Sender);
  // The preview refresh every preview-relevant control reports to; does nothing while the
  // window is loading a record.
  void CheckCompressPreviewLoad(QObject* Sender);
  // Frees every per-image record and forgets the current one.
  void ClearConfigList();
  // AStartup true hides the script log; false shows it exactly while RunScript is on.
  void ToggleScriptLog(bool AStartup);
  // Copies AImageConfig (the current record when null) into the controls; AOnlyFormData skips
  // the image settings. A TFormData also fills the form-wide controls.
  void ObjToForm(TImageConfig* AImageConfig, bool AOnlyFormData);
  // Copies the controls into AImageConfig, or into the current record (created and stored under
  // SelectedFilename when there is none). Returns the record written, or null when neither a
  // record nor a selection exists.
  TImageConfig* FormToObj(TImageConfig* AImageConfig);
  // Whether "Start" may be enabled.
  bool AllowStart();
  // Whether any file-list entry is checked.
  bool FileIsSelected();

  // --- Source scanning and the file list (uMainControllerScan.cpp) ---
  // Refills the window's candidate list from the source field: the files matching "*.jp*" in
  // it, or in its whole tree with deep scan on.
  void ScanDisk();
  // Builds the file list from the candidate list (scanning the disk first unless a drop is being
  // merged); AClearItems starts afresh and discards every per-image record.
  void Scan(QObject* Sender, bool AClearItems);
  // Makes every entry a full path when the list starts with a bare name.
  void CheckAddPath();
  // Completes every bare entry; a record keyed by the bare name moves to the full path.
  void AddMissingPaths();
  // Rebuilds the list and selects the entry that was shown before.
  void Refresh(QObject* Sender);
  // Enables the file list menu's items (and "Apply") exactly when the list has entries.
  void CheckListPopup(QObject* Sender);
  void ClearFilesClick(QObject* Sender);
  void DeepScanClick(QObject* Sender);
  void ShowFileSizeFilter(QObject* Sender);
  // A click on a file-list entry: shows it and its settings unless it is shown already.
  void FilesClick(QObject* Sender);
  // Folder dialog for the source or the output field; returns the chosen folder or empty.
  QString ShowFolderSelect(QObject* Sender);
  // File dialog adding JPEG files to the list; the file shown becomes the selection, as after a
  // click on its entry. Returns it, or empty when nothing was added (a cancel keeps the
  // selection).
  QString ShowFileSelect(QObject* Sender);
  // Full path of the selected entry (or the first one); sets ImageChanged.
  QString GetSelectedFilename();
  // Shows the selected entry (and with ALoadForm its settings); true when its file exists.
  bool LoadSelectedFromFile(bool ALoadForm);
  // Size of a file in KB of 1024 bytes, rounded half to even; 0 for a missing file or a folder.
  std::uint64_t SizeOfFileKB(const QString& AFilename);
  // Full paths of the files matching "*.jp*" (ignoring case) in ADir, and with ADeep in all its
  // sub-folders; unreadable folders are skipped and each folder is visited once, so linked
  // folders that loop end. ASkipDir (with ADeep) is a folder below ADir that is left out.
  static QStringList FindJPEGFiles(const QString& ADir, bool ADeep, const QString& ASkipDir = QString());

  // Shows AFilename's compressed preview and original with their figures; copes with an empty
  // or missing name.
  void LoadImagePreview(const QString& AFilename);

  // Form settings file.
  void SaveFormSettings();
  void LoadFormSettings(bool ARestoreDefaults);
  // The form's state as the settings file keeps it: the current record with the form's values
  // copied in, and what the window shows beside it. Reads the widgets and changes nothing.
  TFormState GatherFormState();
  // Makes AState's record the current one and puts it, then the window's values beside it, into
  // the form; no image is selected afterwards.
  void ApplyFormState(const TFormState& AState);
  // Puts the defaults into the form after asking; rescans when the source or deep scan changed.
  void RestoreDefaults(QObject* Sender);
  TMainModel& MainModel() const { return *fMainModel; }

  // Properties.
  QObject* MainView() const { return fMainView; }
  void SetMainView(QObject* value) { fMainView = value; }
  bool DragAndDropping() const { return fDragAndDropping; }
  void SetDragAndDropping(bool value) { fDragAndDropping = value; }
  TFormData* FormData() const { return fFormData.get(); }
  void SetFormData(std::unique_ptr<TFormData> value);
  const QString& SelectedFilename() const { return fSelectedFilename; }
  void SetSelectedFilename(const QString& value) { fSelectedFilename = value; }
  // The size filter, the run-script switch and the thumbnail size have no control of their own:
  // the form-wide record holds them.
  std::uint64_t FilterSizeKB() const { return static_cast<std::uint64_t>(fFormData->FilterSizeKB()); }
  void SetFilterSizeKB(std::uint64_t value) { fFormData->SetFilterSizeKB(static_cast<std::int64_t>(value)); }
  TImageConfig* ImageConfig() const { return fImageConfig; }
  bool RunScript() const { return fFormData->RunScript(); }
  bool ImageChanged() const { return fImageChanged; }
  const QString& OutputDir() const { return fOutputDir; }
  const QString& WorkingDir() const { return fWorkingDir; }
  int ThumbnailSizePx() const { return fFormData->ThumbnailSizePx(); }
  // A file-list entry completed to a full path (bare names are relative to the source field).
  QString GetFullFilename(const QString& AEntry);

 private:
  friend struct TMainControllerTestAccess;

  // The main window, or EUnsupportedClassType.
  TMainView& View() const;
  // Makes the record stored under SelectedFilename current, creating it from the form-wide
  // record when none is stored.
  void EnsureImageConfig();
  // The record a run processes AFilename with: the stored one (or a new one from the form-wide
  // record); with "Global" ticked, overwritten with the form's values first.
  TImageConfig* ConfigForRun(const QString& AFilename);
  // Enabled states of the graphics group from "Alter Graphics" and the shrink direction.
  void ApplyGraphicsGroupRule();
  // Source scanning and the file list: the six value labels of both panes back to "0".
  void ResetImageLabels();
  // Shows the selected entry as a click on it does: its picture, its settings in the form and a
  // record of its own (a temporary one is let go again); true when its file exists.
  bool ShowSelectedEntry();

  std::unique_ptr<TMainModel> fMainModel;
  QObject* fMainView = nullptr;
  bool fLoadingPreview = false;
  QStringList fMessages;
  std::int32_t fNumProcessed = 0;
  std::uint64_t fTotalSavedKB = 0;
  QDateTime fStartTime;
  QDateTime fEndTime;
  QString fOutputDir;
  QString fWorkingDir;
  bool fImageChanged = true;
  bool fDragAndDropping = false;
  std::unique_ptr<TFormData> fFormData;
  // Never refers to a record outside fImageConfigList.
  TImageConfig* fImageConfig = nullptr;
  // Keys are full paths, compared case-sensitively.
  std::map<QString, std::unique_ptr<TImageConfig>> fImageConfigList;
  QString fSelectedFilename;
  std::unique_ptr<TJPEGCompressor> fJPEGCompressor;
  std::int32_t fOrigPnlGlobalsWidth = 0;
  std::int32_t fOrigPnlIncludeFileWidth = 0;
  std::int32_t fOrigPnlCompressionWidth = 0;
  QString fPersistFilename;
  // The sub-folder ("/" between its parts) of each candidate a deep scan found below the source
  // folder; its result goes to the same sub-folder of the output folder. Candidates that are
  // not here (a plain scan, the add-files dialog, drops) are written straight into it.
  std::map<QString, QString> fSubFolders;

  // --- Batch run and manifest (uMainControllerRun.cpp, uMainControllerManifest.cpp) ---
 public:
  // "Start": checks, confirmations, every checked image (or the one file the source field
  // names), the manifest, the deployment script and the totals. Failures that end the
  // processing early (the manifest cannot be written) are rethrown after the closing steps.
  void StartClick(QObject* Sender);
  // Processes one image on this thread with the settings the "Global" rule gives it; a failure
  // outside the engine becomes one pending log line and the image is not counted.
  void ProcessFile(const QString& AFilename);
  // Whether a run is under way (from its first file until its closing steps).
  bool RunActive() const { return fBatchRun != nullptr; }
  // Whether the run's files are still being worked: false once all are done (or a cancel let
  // the last ones in progress finish), while the run may still wait for a question to close.
  bool RunWorking() const { return fBatchRun != nullptr && !fRunFilesDone; }
  // Asks the run to stop: files in progress finish, no new one starts. With ACloseAfter the
  // window closes once the run has ended, without a summary box. A run whose files are all done
  // is a finished run: it is not cancelled, and its manifest is written.
  void CancelRun(bool ACloseAfter = false);

 signals:
  // The run's files are all done (RunWorking turned false); its closing steps follow.
  void RunFilesDone();

 public:
  // How a run starts its threads (the window's worker and the batch core's); tests put in one
  // that fails as a system out of threads does. Empty: std::thread.
  void SetRunThreadStarter(TThreadStarter AStarter) { fStartThread = std::move(AStarter); }
  // Files worked on at once (Settings > "Parallel files"); 0: one per core.
  static int ParallelFiles();
  static void SetParallelFiles(int AJobs);
  // Megabytes the pictures of a run may take together (Settings > "Memory for pictures"); 0:
  // half the machine's memory.
  static int MemoryBudgetMB();
  static void SetMemoryBudgetMB(int AMB);
  // Form-wide "Keep metadata", remembered in QSettings like the parallel files (settings.json
  // keeps its keys). Off by default: web pictures should not carry GPS positions unasked.
  static bool KeepMetadata();
  static void SetKeepMetadata(bool AKeep);
  // Form-wide "Encoding" (Settings > "Encoding"), remembered in QSettings: how runs, the preview
  // and its sizes encode. "Smaller files" by default.
  static TEncoding Encoding();
  static void SetEncoding(TEncoding AEncoding);
  // After the encoding or the formats changed: a preview on show is made again with them. Not a per-image
  // setting, so "Apply" stays as it is.
  void EncodingChanged();
  // Form-wide "Formats" (Settings > "Formats"), remembered in QSettings: the formats a run writes
  // each photo in; never empty, JPEG alone by default. The preview shows the first of them in
  // the order AVIF, WebP, JPEG.
  static TFormatSet Formats();
  static void SetFormats(const TFormatSet& AFormats);
  // Warns when no file-list entry is checked (unless Sender is "Replace original images");
  // the run goes on either way, so the result is always true.
  bool ValidSelection(QObject* Sender);
  // Settings > "Replace original images".
  void ReplaceOriginals(QObject* Sender);
  // Removes an earlier manifest and writes AJSON when "Include in JSON file" is ticked and it
  // holds records; an empty file name does nothing.
  void CreateJSONFile(const std::vector<TManifestRecord>& AJSON);
  // Runs the user's deployment script with the window's output folder and source prefix; its
  // output goes to the script log. Does nothing when there is no script.
  void RunDeploymentScript();

  // --- Deployment script editor (uMainControllerScript.cpp) ---
  // Advanced > "Deployment Script Editor": opens the editor modally with the output folder and
  // source prefix of this moment; OK there sets the run-script switch and the script log panel.
  void ShowDeploymentScript();

 private:
  // Refuses a run whose settings cannot work (target size 0, no output folder).
  bool ValidSettings();
  // The candidates whose file-list entry is checked, in candidate order.
  QStringList CheckedCandidates();
  // AFilename with the settings the "Global" rule gives it, taken now.
  TBatchFile ResolveBatchFile(const QString& AFilename);
  // What holds for every file of the run, from the form.
  TBatchSettings BatchSettings();
  // Works AFiles off the UI thread, showing each file's log lines as soon as it is done and
  // taking the results into the manifest array and the pending log in input order at the end;
  // the event loop runs meanwhile, with the run's inputs locked.
  TBatchTotals RunBatch(std::vector<TBatchFile> AFiles, const TBatchSettings& ASettings,
                        TDlgProgress& ADlg);
  // One file's result into the manifest array, the pending log and the counters.
  void TakeBatchResult(const TBatchFile& AFile, const TBatchResult& AResult);
  // The pending log entries a file's result adds (its manifest line, its engine block, its
  // failure).
  static QStringList ResultLogLines(const TBatchFile& AFile, const TBatchResult& AResult);
  // Locks (or unlocks) what would change a run's input: the settings, the list, the fields,
  // "Start", "Apply", drops and the menu items that rescan or change the form.
  void SetRunInputsEnabled(bool AEnabled);
  // Appends the manifest record of the current image to fJSON.
  void AddJSONEntry(std::uint64_t AOriginalKB, std::uint64_t ACompressedKB,
                    const QString& AThumbnailFilename);
  // Moves the pending log lines into the compression log as one block.
  void AppendPendingLog();
  // Shows ALines at the end of the compression log while the run works, so the Logs page
  // follows the run; the closing block replaces them.
  void ShowRunLines(const QStringList& ALines);
  // Takes the lines ShowRunLines put into the log out again.
  void RemoveRunLogSoFar();
  void ScriptOutputLinesAdded(const QStringList& ALines);

  // The manifest records of the run in progress.
  std::vector<TManifestRecord> fJSON;
  // Parented to the window as well; freed here first.
  std::unique_ptr<TDynamicScript> fDynamicScript;
  // The run's progress dialog while it is open.
  TDlgProgress* fDlgProgress = nullptr;
  // The run working its files, while it does.
  TBatchRun* fBatchRun = nullptr;
  // Menu items the run disabled, enabled again at its end.
  std::vector<QAction*> fRunLockedActions;
  // Where the run's "Added ... to JSON file" lines stand in the pending log.
  std::vector<int> fAddedLines;
  // Closing the window cancelled the run; the window closes when it has ended.
  bool fCloseAfterRun = false;
  // The run's files are all done.
  bool fRunFilesDone = false;
  // Where the lines shown while the run works begin in the compression log (-1: none shown).
  int fRunLogStart = -1;
  TThreadStarter fStartThread;

  // --- Compression preview (uMainControllerPreview.cpp) ---
 public:
  // Puts the preview engine's result (ALoadCompressed) or its original into AImage and writes
  // the figures. AApplyBestFit decodes at the largest of 1/1, 1/2 and 1/4 that is at most 75 px
  // wider and taller than AImage, else at 1/8. A picture that cannot be shown is reported in an
  // error box and the pane is left empty.
  void LoadImage(bool ALoadCompressed, TImageView* AImage, bool AApplyBestFit);
  // Handler of both "Stretch" boxes.
  void StretchClick(QObject* Sender);
  // Shows the panes' figures only where the panes are wide enough for them.
  void CheckHideLabels();
  // Whether the preview pane shows the engine's result rather than the source: "Preview
  // Compression" is ticked and there is something to apply.
  bool PreviewShowsResult();
  // Whether the preview pane is waiting for a result computed in the background.
  bool PreviewComputing() const;
  // Blocks until no preview is computing any more and the newest result is shown. For callers
  // that need the final picture at once (tests, benchmarks); the window itself never waits.
  void WaitForPreview();

 private:
  // One request for a preview result: the settings it is made with, the engine that makes it
  // and, once the work is done, what came out. Defined with the preview's code.
  struct TPreviewJob;
  // The work in the background, the requests waiting for it and the last result made.
  struct TPreviewState;
  // Shows the result in memory again when neither the image nor a setting that shapes it
  // changed; otherwise asks for a new one to be computed off the UI thread and shows the source
  // with a note until it arrives.
  void RenderCompressedPreview(QObject* Sender);
  // Writes the full-size figures of AImageObject into the panes that show it.
  void ShowImageInfo(TJPEGImage& AImageObject, const TImageView* AImage);
  // Empty panes, empty image objects, figures 0.
  void ClearImagePanes();
  TPreviewState& PreviewState();
  void StartPreviewJob(const std::shared_ptr<TPreviewJob>& AJob);
  // A worker finished AJob: its result is shown when it is still the newest request, else
  // dropped; a request that waited starts.
  void PreviewJobFinished(const std::shared_ptr<TPreviewJob>& AJob);
  // Puts a finished job's result (or its failure) into the preview pane; with AFollowQuality
  // the quality controls take the quality the result was encoded at.
  void ShowPreviewResult(const TPreviewJob& AJob, bool AFollowQuality);
  // Forgets every request: a result still being computed is dropped when it arrives.
  void DropPreviewRequests();
  // The preview pane shows the source, with the "computing" note.
  void ShowSourceWhileComputing();
  // "Size (KB):", or "AVIF size (KB):" / "WebP size (KB):" while the pane shows such a result.
  void SetPreviewFormatCaption(TImageFormat AFormat);
  // Whether the result the preview pane shows is not smaller than its source, so that a run
  // would keep the original (of AOriginalKB).
  bool PreviewKeepsOriginal(std::uint64_t& AOriginalKB);

  // Shared only so that this header needs no complete type; the controller is its one owner,
  // while a job in the background holds just its own job.
  std::shared_ptr<TPreviewState> fPreview;

  // --- Views and shell actions (uMainControllerViews.cpp) ---
 public:
  // View > "Hide selected images" and the menus' "Hide" items: toggles the file panel.
  void HideFilesClick(QObject* Sender);
  // View > "Hide original image" and the views menu's "Hide Original": toggles the item's check
  // mark and shows the original panel exactly when it is unticked.
  void HideOriginalClick(QObject* Sender);
  // Full view: hides (or shows again) the file, original, directory and settings panels.
  void FullScreenClick(QObject* Sender);
  // Check marks and enabled state of the views menu, just before it opens.
  void ViewsPopup(QObject* Sender);
  // Re-layout after a size change: the settings groups, the figures and both pictures.
  void ResizeEvent(QObject* Sender);
  // File list menu: the selected image in the file manager, in the default viewer, in the
  // image editor.
  void OpenSelectedExplorer(QObject* Sender);
  void OpenSelectedImage(QObject* Sender);
  void OpenWithPaint(QObject* Sender);
  // Opens a web address (double quotes become "%22") or, given an absolute path, a file with
  // the desktop's default handler; false when nothing took it.
  bool OpenURL(const QString& AURL);
  // Help > "Contact support", Product > "Download latest version": opens the page, or says in
  // a box that no web browser could open it, with its address.
  void OpenWebPage(const QString& AURL);
  // The original panel's width after "Split": half of both panels' widths, halves to even.
  static int SplitWidth(int APreviewWidth, int AOriginalWidth);
  // The preview pane's note that a run would keep the original: shown while the pane shows a
  // result of the selected image that is not smaller than its source.
  void ShowKeptOriginalNote();
  // Settings (QSettings "Halvorn"/"Vellumo"), each with a default: the maker's contact page, the
  // download (the installer on Windows, the download page elsewhere) and the image editor.
  static QString ContactURL();
  static QString DownloadURL();
  static QString ImageEditor();

 private:
  // The JSON group's width for the client width, and the 1-pixel edge of a panel dragged shut.
  void ArrangeConfigPanels(QObject* Sender);
  // The two warnings before a shell action on the selection; true when there is a file to act on.
  bool CheckSelectedImageExists();
};

// Batch run: the summary's duration line for a run of AElapsedMs milliseconds.
QString RunDurationLine(std::int64_t AElapsedMs);

}  // namespace vellumo
