// TMainController: the two image panes. The selected file is shown in both; with "Preview
// Compression" ticked a preview engine compresses it in memory with the form's settings and the
// preview pane shows the result, computed again only when the image or a setting that shapes the
// result changed.
//
// A result takes a large photo seconds of CPU, so it is computed off the UI thread: each request
// gets an engine of its own, configured here and then handed to a worker, which alone uses it.
// The workers are the preview's own: Qt's global pool also serves the painting of pictures,
// which waits for it, so a preview there would hold up every repaint on a one-core machine.
// A newer request starts at once beside the one being computed, which is abandoned: its result
// is dropped when it arrives. With both workers busy the newest request waits, replacing any
// request that waited before it. Meanwhile the preview pane shows the source with a note. The
// image objects of the long-lived engine fJPEGCompressor stay on the UI thread: its JPEG is what
// the preview pane shows, its JPEGOriginal the source.

#include <QCheckBox>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QPromise>
#include <QRunnable>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <utility>

#include "uApplication.h"
#include "uFileUtil.h"
#include "uHandOver.h"
#include "uMainView.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"
#include "uMainController.h"
#include "uPlatform.h"
#include "uRaster.h"

namespace vellumo {

namespace {

// The preview pane's size caption as the window makes it.
const char* const kSizeCaption = "Size (KB):";

}  // namespace

namespace {

// Preview results computed at once: the newest request's and one abandoned request still
// finishing. More would hold more whole pictures in memory for results nobody waits for.
constexpr int kPreviewWorkers = 2;

// One preview job on the preview's pool, with the future its watcher follows. The pool hands
// the task to its thread under Qt's own locking, which a race detector cannot see into: the
// starter marks the hand-over on the task, and run() takes it before it reads anything.
template <typename TJob>
class TPreviewTask final : public QRunnable {
 public:
  explicit TPreviewTask(std::shared_ptr<TJob> AJob) : fJob(std::move(AJob)) { fPromise.start(); }
  QFuture<void> Future() { return fPromise.future(); }
  void run() override {
    HandOverAcquire(this);
    fJob->Compute();
    fPromise.finish();
  }

 private:
  std::shared_ptr<TJob> fJob;
  QPromise<void> fPromise;
};

// How much larger than its image control a picture may be before a smaller scale is chosen.
constexpr int kBestFitSlackPx = 75;
constexpr int kSmallestScale = 3;  // 1/8

// Drawn over the source in the preview pane while its result is being computed.
const char* const kComputingNote = "computing\u2026";
// The preview's width and height while its result is computed.
const char* const kFigurePending = "\u2026";
// Drawn over the empty preview pane when no result could be made; the engine's message follows.
const char* const kPreviewFailedNote = "No preview: ";

std::string Utf8(const QString& AText) { return AText.toUtf8().toStdString(); }

std::uint64_t EncodedSizeKB(TJPEGImage& AImage) { return BytesToKB(AImage.EncodedSize()); }

// Wider or taller, at its current scale, than an area of AArea plus the slack.
bool Exceeds(const TJPEGImage& AImageObject, const QSize& AArea) {
  return AImageObject.Width() > AArea.width() + kBestFitSlackPx ||
         AImageObject.Height() > AArea.height() + kBestFitSlackPx;
}

// From 1/1 on: the largest of 1/1, 1/2 and 1/4 that fits AArea with the slack, else 1/8. The
// header's size at each scale decides; nothing is decoded until the choice is made.
void FitScale(TJPEGImage& AImageObject, const QSize& AArea) {
  for (int i = AImageObject.Scale(); i <= kSmallestScale && Exceeds(AImageObject, AArea); ++i) {
    AImageObject.SetScale(i);
  }
}

QImage ToQImage(const TRGBImage& APixels) {
  QImage picture(APixels.width, APixels.height, QImage::Format_RGB888);
  if (picture.isNull()) throw Exception("Not enough memory to show the picture");
  const std::size_t rowBytes = static_cast<std::size_t>(APixels.width) * 3;
  for (int y = 0; y < APixels.height; ++y) std::memcpy(picture.scanLine(y), APixels.Row(y), rowBytes);
  return picture;
}

void SetFigures(QLabel* ASize, QLabel* AWidth, QLabel* AHeight, std::uint64_t AKB, int AW, int AH) {
  ASize->setText(QString::number(AKB));
  AWidth->setText(QString::number(AW));
  AHeight->setText(QString::number(AH));
}

// Sets the preview flag for its lifetime and puts the earlier state back at its end, also when
// a step throws (scopes nest: a result shown again from memory inside a render).
class TLoadingPreviewScope {
 public:
  explicit TLoadingPreviewScope(bool& AFlag) : fFlag(AFlag), fBefore(AFlag) { fFlag = true; }
  ~TLoadingPreviewScope() { fFlag = fBefore; }
  TLoadingPreviewScope(const TLoadingPreviewScope&) = delete;
  TLoadingPreviewScope& operator=(const TLoadingPreviewScope&) = delete;

 private:
  bool& fFlag;
  bool fBefore;
};

// The engine settings that shape a preview result.
struct TPreviewSettings {
  bool compress = false;
  bool applyGraphics = false;
  int quality = 0;
  int targetKB = 0;
  bool shrinkByHeight = false;
  int shrinkByMaxPx = 0;
  TResampleMode resampleMode = rmNone;
  TRotateAmount rotateAmount = raNone;
  TEncoding encoding = ecSmaller;
  TImageFormat format = TImageFormat::Jpeg;  // the first a run writes, in picture order
  bool operator==(const TPreviewSettings&) const = default;
};

TPreviewSettings SettingsOf(const TImageConfig& ARecord) {
  TPreviewSettings settings;
  settings.compress = ARecord.Compress();
  settings.applyGraphics = ARecord.ApplyGraphics();
  settings.quality = ARecord.Quality();
  settings.targetKB = static_cast<int>(static_cast<std::uint32_t>(ARecord.TargetKB()));
  settings.shrinkByHeight = !ARecord.ShrinkByWidth();
  settings.shrinkByMaxPx = ARecord.ShrinkByValue();
  settings.resampleMode = ARecord.ResampleMode();
  settings.rotateAmount = ARecord.RotateAmount();
  settings.encoding = TMainController::Encoding();
  settings.format = TMainController::Formats().First();
  return settings;
}

}  // namespace

struct TMainController::TPreviewJob {
  // Set on the UI thread before the job starts; the worker reads only sourceUtf8 and engine.
  QString source;
  std::string sourceUtf8;
  TPreviewSettings settings;
  // Whether the quality controls take the quality a target-size search ended at.
  bool followQuality = false;
  std::unique_ptr<TJPEGCompressor> engine;
  // The preview pane's inner size and Auto Scale when asked: the worker decodes the result for
  // showing as well, so the UI thread need not when the pane still calls for that scale.
  QSize viewArea;
  bool applyBestFit = true;

  // Runs on the worker thread and touches nothing but this job.
  void Compute() noexcept;
  // The part of Compute for WebP and AVIF: their bytes decoded through their own library.
  void ComputeOtherFormat();

  // Written by the worker; read on the UI thread only once the job's future has finished.
  bool made = false;
  TBytes encoded;
  int quality = 0;
  std::uint64_t originalKB = 0;
  std::uint64_t compressedKB = 0;
  int width = 0;
  int height = 0;
  // The source as the engine read it, so that a file rewritten since is noticed.
  TBytes sourceBytes;
  QString failure;
  // The result decoded for the pane, at scale index pictureScale; null when that failed.
  QImage picture;
  int pictureScale = 0;
  // Set last by the worker: everything above is complete and visible to whoever reads it true.
  std::atomic<bool> done{false};
};

struct TMainController::TPreviewState {
  // The preview's own workers.
  QThreadPool pool;
  // A job a worker is on, with the watcher that reports its end to the UI thread.
  struct TRunning {
    std::shared_ptr<TPreviewJob> job;
    QFuture<void> future;
    std::unique_ptr<QFutureWatcher<void>> watcher;
  };
  // The jobs being computed: at most one that a request still waits for, the others abandoned.
  std::vector<TRunning> running;
  // The newest request when it came while every worker was busy.
  std::shared_ptr<TPreviewJob> pending;
  // The request whose result the pane waits for (a running or the pending one); none when
  // the pane waits for nothing.
  std::shared_ptr<TPreviewJob> latest;
  // The last result made, shown again as long as neither the image nor its settings change.
  std::shared_ptr<const TPreviewJob> result;
  // Whether fJPEGCompressor's JPEG holds the source rather than a result.
  bool jpegIsSource = false;
  // Pictures decoded already, by scale index: of the source (for either pane, and for the
  // preview pane while a result is computed) and of the result in JPEG. Decoding a large photo
  // takes the UI thread a noticeable moment even at 1/8.
  std::array<QImage, kSmallestScale + 1> sourcePictures;
  std::array<QImage, kSmallestScale + 1> resultPictures;
  // The selected source as the jobs' engines decoded it (and the graphics step's last result),
  // shared by them in turn: a step of the quality then only encodes. One picture at most, let go
  // when the selection changes or the preview is unticked.
  std::shared_ptr<TDecodeCache> decodeCache;

  TPreviewState() { pool.setMaxThreadCount(kPreviewWorkers); }
  // A job not yet started is not started any more; the pool's end waits for those under way,
  // which touch nothing but their own job.
  ~TPreviewState() { pool.clear(); }
  TPreviewState(const TPreviewState&) = delete;
  TPreviewState& operator=(const TPreviewState&) = delete;
};

bool TMainController::PreviewShowsResult() {
  TMainView& view = View();
  return view.cbCompressPreview->isChecked() &&
         (view.cbCompress->isChecked() || view.cbApplyGraphics->isChecked());
}

void TMainController::LoadImagePreview(const QString& AFilename) {
  if (AFilename.isEmpty() || !fJPEGCompressor) return;
  TMainView& view = View();
  TBusyCursor busy;
  // A result still being computed belongs to what was shown before.
  DropPreviewRequests();
  fSelectedFilename = AFilename;
  const bool fit = view.miApplyBestFit->isChecked();

  if (!QFileInfo(AFilename).isFile()) {
    // Nothing to show: no picture and no figures of the file shown before.
    ClearImagePanes();
    return;
  }

  // Read once; both panes show these bytes.
  TBytes bytes;
  try {
    bytes = ReadFileBytes(PathFromUtf8(Utf8(AFilename)));
    // A result made from other bytes under this name (a run replaced the original) is not
    // shown again.
    TPreviewState& state = PreviewState();
    state.decodeCache.reset();
    if (state.result && state.result->source == AFilename && state.result->sourceBytes != bytes) {
      state.result.reset();
    }
    TJPEGImage& jpeg = fJPEGCompressor->JPEG();
    state.sourcePictures = {};
    state.resultPictures = {};
    jpeg.SetScale(0);
    jpeg.LoadFromBytes(bytes);
    state.jpegIsSource = true;
    // The original object follows the selection even while its pane is hidden, so the pane
    // shows the right picture once it comes back.
    TJPEGImage& original = fJPEGCompressor->JPEGOriginal();
    original.SetScale(0);
    original.LoadFromBytes(std::move(bytes));
  } catch (...) {
    // The caller reports it; the panes must not go on showing the file shown before.
    ClearImagePanes();
    throw;
  }

  LoadImage(true, view.imgHome, fit);

  TJPEGImage& original = fJPEGCompressor->JPEGOriginal();
  SetFigures(view.lbImgOrigSizeKBVal, view.lbImgOrigWidthVal, view.lbImgOrigHeightVal,
             SizeOfFileKB(AFilename), original.Width(), original.Height());
  if (fJPEGCompressor->JPEG().Empty()) {
    // The same bytes could not be shown in the preview pane; one message about them is enough.
    original = TJPEGImage();
    view.imgOriginal->Clear();
  } else if (view.imgOriginal->isVisibleTo(&view)) {
    LoadImage(false, view.imgOriginal, fit);
  }
}

void TMainController::ClearImagePanes() {
  TMainView& view = View();
  if (fJPEGCompressor) {
    fJPEGCompressor->JPEG() = TJPEGImage();
    fJPEGCompressor->JPEGOriginal() = TJPEGImage();
  }
  TPreviewState& state = PreviewState();
  state.jpegIsSource = false;
  state.decodeCache.reset();
  state.sourcePictures = {};
  state.resultPictures = {};
  view.imgHome->Clear();
  view.imgOriginal->Clear();
  ResetImageLabels();
}

void TMainController::LoadImage(bool ALoadCompressed, TImageView* AImage, bool AApplyBestFit) {
  TMainView& view = View();
  if (view.FormOpenClose()) return;
  if (!fJPEGCompressor || !AImage || view.FormCreating()) return;
  TJPEGImage& image = ALoadCompressed ? fJPEGCompressor->JPEG() : fJPEGCompressor->JPEGOriginal();
  if (image.Empty()) {
    AImage->Clear();
    return;
  }

  try {
    // An object that was encoded keeps the size it was loaded with, which a result made smaller
    // no longer has; reading its own bytes again gives the size they hold.
    TBytes encoded = image.Save();
    image.LoadFromBytes(std::move(encoded));
    // Leaving 1/1 and coming back drops whatever pixels the object holds, so the picture is
    // decoded afresh from its encoded bytes: a result is shown as its encoding looks, not as
    // the pixels it was encoded from.
    image.SetScale(1);
    ShowImageInfo(image, AImage);
    if (AApplyBestFit) FitScale(image, AImage->contentsRect().size());
    // A picture decoded from these bytes at this scale before is the same picture.
    TPreviewState& state = PreviewState();
    const bool source = !ALoadCompressed || state.jpegIsSource;
    QImage& decoded = (source ? state.sourcePictures : state.resultPictures)[image.Scale()];
    if (decoded.isNull()) decoded = ToQImage(image.Pixels());
    AImage->SetPicture(decoded);
  } catch (const std::exception& e) {
    // A picture that cannot be shown is not offered again by every later redraw.
    AImage->Clear();
    image = TJPEGImage();
    Platform().MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK | mbCancel, &view);
  }
}

void TMainController::ShowImageInfo(TJPEGImage& AImageObject, const TImageView* AImage) {
  TMainView& view = View();
  // The figures always describe the full-size picture.
  AImageObject.SetScale(0);
  const std::uint64_t kb = EncodedSizeKB(AImageObject);
  const int width = AImageObject.Width();
  const int height = AImageObject.Height();
  const bool original = &AImageObject == &fJPEGCompressor->JPEGOriginal();
  if (original) {
    SetFigures(view.lbImgOrigSizeKBVal, view.lbImgOrigWidthVal, view.lbImgOrigHeightVal, kb, width, height);
  }
  // The preview pane's figures describe what that pane shows: they stay with the result while
  // the original is drawn into its own pane.
  if (!original || !view.cbCompressPreview->isChecked() || AImage == view.imgHome) {
    // A WebP or AVIF result is held as a JPEG for showing; its figures are the format's own.
    const TPreviewJob* shown = fPreview && !fPreview->jpegIsSource && !original ? fPreview->result.get() : nullptr;
    if (shown && shown->made && shown->settings.format != TImageFormat::Jpeg) {
      SetFigures(view.lbImgSizeKBVal, view.lbImgWidthVal, view.lbImgHeightVal, shown->compressedKB, shown->width,
                 shown->height);
    } else {
      SetFigures(view.lbImgSizeKBVal, view.lbImgWidthVal, view.lbImgHeightVal, kb, width, height);
      SetPreviewFormatCaption(TImageFormat::Jpeg);
    }
  }
}

void TMainController::CheckCompressPreviewLoad(QObject* Sender) {
  TMainView& view = View();
  if (view.Loading()) return;
  QCheckBox* const previewBox = view.cbCompressPreview;

  if (Sender != previewBox) {
    auto it = fImageConfigList.find(fSelectedFilename);
    if (it != fImageConfigList.end()) it->second->SetPreviewModified(true);
  }

  if (Sender == previewBox && !previewBox->isChecked()) {
    TBusyCursor busy;
    DropPreviewRequests();
    PreviewState().decodeCache.reset();
    LoadImage(false, view.imgHome, view.miApplyBestFit->isChecked());
  } else if (previewBox->isChecked()) {
    TBusyCursor busy;
    if (view.cbCompress->isChecked() || view.cbApplyGraphics->isChecked()) {
      RenderCompressedPreview(Sender);
    } else {
      // Nothing to apply: the preview is the source.
      DropPreviewRequests();
      LoadImage(false, view.imgHome, view.miApplyBestFit->isChecked());
    }
    view.cbStretch->setEnabled(previewBox->isEnabled());
  }

  if (Sender != view.cblFiles && Sender != previewBox) view.btnApply->setEnabled(true);
}

void TMainController::EncodingChanged() {
  TMainView& view = View();
  if (view.Loading() || !view.cbCompressPreview->isChecked()) return;
  if (!view.cbCompress->isChecked() && !view.cbApplyGraphics->isChecked()) return;
  TBusyCursor busy;
  RenderCompressedPreview(nullptr);
}

void TMainController::RenderCompressedPreview(QObject* Sender) {
  TMainView& view = View();
  if (!view.cbCompress->isChecked() && !view.cbApplyGraphics->isChecked()) return;
  if (fSelectedFilename.isEmpty() || !fJPEGCompressor) return;

  TBusyCursor busy;
  TLoadingPreviewScope loading(fLoadingPreview);

  auto it = fImageConfigList.find(fSelectedFilename);
  TImageConfig* record = nullptr;
  if (it == fImageConfigList.end()) {
    auto created = std::make_unique<TImageConfig>();
    record = created.get();
    fImageConfigList[fSelectedFilename] = std::move(created);
  } else {
    record = it->second.get();
  }
  fImageConfig = record;
  FormToObj(record);
  record->SetPreviewModified(false);

  const TPreviewSettings wanted = SettingsOf(*record);
  // A fixed quality is the user's own value and stays; the quality controls themselves never
  // move under the user's hand.
  const bool followQuality = view.cbCompress->isChecked() && view.seTargetKBs->value() > 0 &&
                             Sender != view.seQuality && Sender != view.tbQuality;
  TPreviewState& state = PreviewState();
  auto producesWanted = [&](const auto& AJob) {
    return AJob && AJob->source == fSelectedFilename && AJob->settings == wanted;
  };

  // Recomputed only when something that shapes the result differs from what produced the
  // result in memory: a field left without a change, or the box ticked again, shows that
  // result once more.
  if (producesWanted(state.result)) {
    DropPreviewRequests();
    ShowPreviewResult(*state.result, followQuality);
    return;
  }

  // The same request again (or back to the one the worker is on): nothing new to compute.
  std::shared_ptr<TPreviewJob> same;
  if (producesWanted(state.pending)) {
    same = state.pending;
  } else {
    for (const TPreviewState::TRunning& r : state.running) {
      if (producesWanted(r.job)) same = r.job;
    }
    if (same) state.pending.reset();
  }
  if (!same) {
    same = std::make_shared<TPreviewJob>();
    same->source = fSelectedFilename;
    same->sourceUtf8 = Utf8(fSelectedFilename);
    same->settings = wanted;
    same->engine = std::make_unique<TJPEGCompressor>();
    same->engine->SetOutputDir(Utf8(view.ebOutputDir->text()));
    same->engine->SetKeepMetadata(KeepMetadata());  // the size shown is the run's
    same->engine->SetEncoding(wanted.encoding);
    same->engine->SetFormats(TFormatSet().With(wanted.format));
    // The preview's own worker threads share the machine with nothing else of ours.
    same->engine->SetEncoderThreads(std::max(1, QThread::idealThreadCount() / kPreviewWorkers));
    ApplyImageConfig(*same->engine, *record);
    if (!state.decodeCache) state.decodeCache = std::make_shared<TDecodeCache>();
    same->engine->SetDecodeCache(state.decodeCache);
    same->viewArea = view.imgHome->contentsRect().size();
    same->applyBestFit = view.miApplyBestFit->isChecked();
    // A job under way for an older request is abandoned, not waited for.
    if (state.running.size() < static_cast<std::size_t>(kPreviewWorkers)) {
      state.pending.reset();
      StartPreviewJob(same);
    } else {
      state.pending = same;
    }
  }
  // Only the worker reads the job meanwhile, and never this field.
  same->followQuality = followQuality;
  state.latest = same;
  ShowSourceWhileComputing();
}

TMainController::TPreviewState& TMainController::PreviewState() {
  if (!fPreview) fPreview = std::make_shared<TPreviewState>();
  return *fPreview;
}

void TMainController::TPreviewJob::Compute() noexcept {
  try {
    const bool ok = engine->Process(sourceUtf8, false);
    made = ok && engine->Outcome() == TProcessOutcome::Compressed;
    if (settings.format != TImageFormat::Jpeg) {
      ComputeOtherFormat();
      engine.reset();
      done.store(true, std::memory_order_release);
      return;
    }
    originalKB = engine->OriginalFilesize();
    compressedKB = engine->CompressedFilesize();
    width = engine->ImageWidth();
    height = engine->ImageHeight();
    quality = engine->JPEG().Quality();
    if (made) {
      encoded = engine->MemoryStream();
      sourceBytes = engine->MemoryStreamOrig();
    } else if (!engine->Messages().empty()) {
      failure = QString::fromStdString(engine->Messages().back());
    }
  } catch (const std::exception& e) {
    // Out of memory while copying the result out, at worst.
    made = false;
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    made = false;
  }
  if (made) {
    try {
      // As LoadImage would show it; the UI thread decodes it itself if this fails.
      TJPEGImage shown;
      shown.LoadFromBytes(encoded);
      if (applyBestFit) FitScale(shown, viewArea);
      picture = ToQImage(shown.Pixels());
      pictureScale = shown.Scale();
    } catch (...) {
      picture = QImage();
    }
  }
  // The pictures' memory goes as soon as the work is done, not when the result is read.
  engine.reset();
  done.store(true, std::memory_order_release);
}

void TMainController::TPreviewJob::ComputeOtherFormat() {
  originalKB = engine->OriginalFilesize();
  compressedKB = engine->CompressedFilesize();
  width = engine->ImageWidth();
  height = engine->ImageHeight();
  const std::vector<TFormatResult>& results = engine->FormatResults();
  made = made && !results.empty() && results.front().outcome == TFormatOutcome::InMemory;
  if (!made) {
    if (!engine->Messages().empty()) failure = QString::fromStdString(engine->Messages().back());
    return;
  }
  quality = results.front().quality;
  sourceBytes = engine->MemoryStreamOrig();
  // What the pane shows is the format's own decode; the pane's picture object holds it as a
  // near-lossless JPEG only for the scales not decoded here.
  TDecodedPicture back = DecodeImage(settings.format, results.front().bytes, TJPEGImage::kDefaultMaxPixels);
  TJPEGImage shown;
  shown.SetEncoding(ecStandard);
  shown.SetQuality(100);
  shown.Assign(back.pixels);
  encoded = shown.Save();
  shown.LoadFromBytes(encoded);
  if (applyBestFit) FitScale(shown, viewArea);
  pictureScale = shown.Scale();
  const int divisor = 1 << pictureScale;
  const TRGBImage& pixels = back.pixels;
  picture = pictureScale == 0 ? ToQImage(pixels)
                              : ToQImage(Resample(pixels, (pixels.width + divisor - 1) / divisor,
                                                  (pixels.height + divisor - 1) / divisor, TResampler::Bilinear));
}

void TMainController::StartPreviewJob(const std::shared_ptr<TPreviewJob>& AJob) {
  TPreviewState& state = PreviewState();
  TPreviewState::TRunning entry;
  entry.job = AJob;
  entry.watcher = std::make_unique<QFutureWatcher<void>>();
  // The watcher goes with the controller's preview state, and with it any result still on its
  // way; the job holds a reference to itself only in the task.
  connect(entry.watcher.get(), &QFutureWatcherBase::finished, this,
          [this, job = AJob] { RunHandler([&] { PreviewJobFinished(job); }); });
  // The task holds its own reference, so it may outlive the controller without touching it.
  auto task = std::make_unique<TPreviewTask<TPreviewJob>>(AJob);
  entry.future = task->Future();
  HandOverRelease(task.get());
  state.pool.start(task.release());
  entry.watcher->setFuture(entry.future);
  state.running.push_back(std::move(entry));
}

void TMainController::PreviewJobFinished(const std::shared_ptr<TPreviewJob>& AJob) {
  if (!fPreview) return;
  TPreviewState& state = *fPreview;
  // A finished signal may still come for a job that WaitForPreview has taken already.
  const auto it = std::find_if(state.running.begin(), state.running.end(),
                               [&](const TPreviewState::TRunning& r) { return r.job == AJob; });
  if (it == state.running.end() || !AJob->done.load(std::memory_order_acquire)) return;
  // This may run inside the watcher's own signal: it goes once the signal is over.
  it->watcher.release()->deleteLater();
  state.running.erase(it);
  if (state.pending) StartPreviewJob(std::exchange(state.pending, nullptr));
  const std::shared_ptr<TPreviewJob> done = AJob;
  if (done != state.latest) return;  // abandoned: a newer request, or none, wants the pane now

  state.latest.reset();
  if (done->made) {
    state.result = done;
  } else {
    state.result.reset();
  }
  TMainView& view = View();
  if (view.FormOpenClose()) return;
  // Not every way of leaving the picture (the list cleared, the box unticked while a record
  // was loaded into the form) gives up the request; a result for a pane that moved on is
  // not shown.
  if (done->source != fSelectedFilename || !PreviewShowsResult()) {
    view.imgHome->SetNote({});
    return;
  }
  ShowPreviewResult(*done, done->followQuality);
}

void TMainController::ShowPreviewResult(const TPreviewJob& AJob, bool AFollowQuality) {
  TMainView& view = View();
  TLoadingPreviewScope loading(fLoadingPreview);
  TPreviewState& state = PreviewState();
  TJPEGImage& jpeg = fJPEGCompressor->JPEG();
  state.resultPictures = {};
  if (AJob.made) {
    jpeg.SetScale(0);
    jpeg.LoadFromBytes(AJob.encoded);
    jpeg.SetQuality(AJob.quality);
    state.resultPictures[static_cast<std::size_t>(AJob.pictureScale)] = AJob.picture;
    view.imgHome->SetNote({});
  } else {
    // Nothing to show but why.
    jpeg = TJPEGImage();
    view.imgHome->SetNote(QString::fromLatin1(kPreviewFailedNote) + AJob.failure);
  }
  state.jpegIsSource = false;

  const bool stretch = view.cbStretch->isChecked();
  std::exception_ptr failure;
  try {
    view.cbStretch->setChecked(false);
    LoadImage(true, view.imgHome, view.miApplyBestFit->isChecked());
    SetFigures(view.lbImgSizeKBVal, view.lbImgWidthVal, view.lbImgHeightVal, AJob.compressedKB,
               AJob.width, AJob.height);
    SetPreviewFormatCaption(AJob.made ? AJob.settings.format : TImageFormat::Jpeg);
    view.FitPaneFigures();
    if (AJob.made && AFollowQuality) {
      view.seQuality->setValue(AJob.quality);
      // The track bar's change handler ignores this while the preview is loading.
      view.tbQuality->setValue(view.seQuality->value());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    view.cbStretch->setChecked(stretch);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TMainController::SetPreviewFormatCaption(TImageFormat AFormat) {
  // The pane's size names the format it shows when that is not JPEG.
  TMainView& view = View();
  view.lbImgSizeKB->setText(AFormat == TImageFormat::Jpeg
                                ? QString::fromLatin1(kSizeCaption)
                                : QStringLiteral("%1 size (KB):").arg(QString::fromLatin1(FormatLabel(AFormat))));
}

bool TMainController::PreviewKeepsOriginal(std::uint64_t& AOriginalKB) {
  if (!fPreview || fPreview->jpegIsSource || !PreviewShowsResult()) return false;
  const std::shared_ptr<const TPreviewJob>& shown = fPreview->result;
  if (!shown || !shown->made || shown->source != fSelectedFilename) return false;
  AOriginalKB = shown->originalKB;
  // A run writes a result only when it is smaller; otherwise it keeps the original's bytes.
  return shown->compressedKB >= shown->originalKB;
}

void TMainController::DropPreviewRequests() {
  if (!fPreview) return;
  fPreview->pending.reset();
  fPreview->latest.reset();
  View().imgHome->SetNote({});
}

void TMainController::ShowSourceWhileComputing() {
  TMainView& view = View();
  TPreviewState& state = PreviewState();
  TJPEGImage& jpeg = fJPEGCompressor->JPEG();
  // Already there after a selection or an earlier request: no decode on the UI thread again.
  if (!state.jpegIsSource || jpeg.Empty()) {
    TJPEGImage& original = fJPEGCompressor->JPEGOriginal();
    if (original.Empty()) {
      jpeg = TJPEGImage();
    } else {
      jpeg.SetScale(0);
      jpeg.LoadFromBytes(original.Save());
    }
    state.jpegIsSource = true;
    state.resultPictures = {};
    LoadImage(true, view.imgHome, view.miApplyBestFit->isChecked());
  }
  view.imgHome->SetNote(QString::fromUtf8(kComputingNote));
  SetPreviewFormatCaption(TImageFormat::Jpeg);
  // The pane shows the source, but its figures are the result's to come: no size of one
  // picture beside the dimensions of another.
  view.lbImgSizeKBVal->setText(QString::fromUtf8(kComputingNote));
  view.lbImgWidthVal->setText(QString::fromUtf8(kFigurePending));
  view.lbImgHeightVal->setText(QString::fromUtf8(kFigurePending));
  view.lbImgKeptNote->hide();
  view.FitPaneFigures();
}

bool TMainController::PreviewComputing() const { return fPreview && fPreview->latest; }

void TMainController::WaitForPreview() {
  while (fPreview && !fPreview->running.empty()) {
    const std::shared_ptr<TPreviewJob> job = fPreview->running.front().job;
    QFuture<void> future = fPreview->running.front().future;
    future.waitForFinished();
    PreviewJobFinished(job);
  }
}

void TMainController::StretchClick(QObject* Sender) {
  TMainView& view = View();
  if (view.FormOpenClose()) return;
  TBusyCursor busy;
  const bool fit = view.miApplyBestFit->isChecked();
  if (Sender == view.cbStretchOriginal) {
    view.imgOriginal->SetStretch(view.cbStretchOriginal->isChecked());
    LoadImage(false, view.imgOriginal, fit);
  } else {
    view.imgHome->SetStretch(view.cbStretch->isChecked());
    LoadImage(PreviewShowsResult(), view.imgHome, fit);
  }
}

void TMainController::CheckHideLabels() {
  // A figure is shown whole or not at all: what fits is measured from the labels' own text
  // beside each pane's caption and boxes, so no number runs into another.
  View().FitPaneFigures();
}

}  // namespace vellumo
