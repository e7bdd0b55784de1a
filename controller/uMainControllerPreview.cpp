// TMainController: the two image panes. The selected file is shown in both; with "Preview
// Compression" ticked the long-lived preview engine compresses it in memory with the form's
// settings and the preview pane shows the result, computed again only when the image or a
// setting that shapes the result changed.

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "uFileUtil.h"
#include "uFrmMain.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"
#include "uMainController.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

// How much larger than its image control a picture may be before a smaller scale is chosen.
constexpr int kBestFitSlackPx = 75;
constexpr int kSmallestScale = 3;  // 1/8

std::string Utf8(const QString& AText) { return AText.toUtf8().toStdString(); }

std::uint64_t EncodedSizeKB(TJPEGImage& AImage) { return BytesToKB(AImage.EncodedSize()); }

// Wider or taller, at its current scale, than the control plus the slack.
bool ExceedsView(const TJPEGImage& AImageObject, const TImageView* AImage) {
  const QRect area = AImage->contentsRect();
  return AImageObject.Width() > area.width() + kBestFitSlackPx ||
         AImageObject.Height() > area.height() + kBestFitSlackPx;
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

// Clears the preview flag for its lifetime's end, also when a step throws.
class TLoadingPreviewScope {
 public:
  explicit TLoadingPreviewScope(bool& AFlag) : fFlag(AFlag) { fFlag = true; }
  ~TLoadingPreviewScope() { fFlag = false; }
  TLoadingPreviewScope(const TLoadingPreviewScope&) = delete;
  TLoadingPreviewScope& operator=(const TLoadingPreviewScope&) = delete;

 private:
  bool& fFlag;
};

}  // namespace

bool TMainController::PreviewShowsResult() {
  TFrmMain& view = View();
  return view.cbCompressPreview->isChecked() &&
         (view.cbCompress->isChecked() || view.cbApplyGraphics->isChecked());
}

void TMainController::LoadImagePreview(const QString& AFilename) {
  if (AFilename.isEmpty() || !fJPEGCompressor) return;
  TFrmMain& view = View();
  TBusyCursor busy;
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
    ForgetChangedSource(AFilename, bytes);
    TJPEGImage& jpeg = fJPEGCompressor->JPEG();
    jpeg.SetScale(0);
    jpeg.LoadFromBytes(bytes);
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
  TFrmMain& view = View();
  if (fJPEGCompressor) {
    fJPEGCompressor->JPEG() = TJPEGImage();
    fJPEGCompressor->JPEGOriginal() = TJPEGImage();
  }
  view.imgHome->Clear();
  view.imgOriginal->Clear();
  ResetImageLabels();
}

void TMainController::ForgetChangedSource(const QString& AFilename, const TBytes& ABytes) {
  // The engine keeps a file's bytes for as long as it works on that path. When the file was
  // rewritten meanwhile (a run that replaces originals), a fresh engine reads it anew.
  if (fJPEGCompressor->SourceFilename() != Utf8(AFilename)) return;
  if (fJPEGCompressor->MemoryStreamOrig() == ABytes) return;
  fJPEGCompressor = std::make_unique<TJPEGCompressor>();
  fPreviewSettings.reset();
}

void TMainController::LoadImage(bool ALoadCompressed, TImageView* AImage, bool AApplyBestFit) {
  TFrmMain& view = View();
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
    if (AApplyBestFit) {
      // The largest of 1/1, 1/2 and 1/4 that fits the control with the slack, else 1/8; the
      // header's size at each scale decides, nothing is decoded until the choice is made.
      for (int i = image.Scale(); i <= kSmallestScale && ExceedsView(image, AImage); ++i) {
        image.SetScale(i);
      }
    }
    AImage->SetPicture(ToQImage(image.Pixels()));
  } catch (const std::exception& e) {
    // A picture that cannot be shown is not offered again by every later redraw.
    AImage->Clear();
    image = TJPEGImage();
    Platform().MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK | mbCancel, &view);
  }
}

void TMainController::ShowImageInfo(TJPEGImage& AImageObject, const TImageView* AImage) {
  TFrmMain& view = View();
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
    SetFigures(view.lbImgSizeKBVal, view.lbImgWidthVal, view.lbImgHeightVal, kb, width, height);
  }
}

void TMainController::CheckCompressPreviewLoad(QObject* Sender) {
  TFrmMain& view = View();
  if (view.Loading()) return;
  QCheckBox* const previewBox = view.cbCompressPreview;

  if (Sender != previewBox) {
    auto it = fImageConfigList.find(fSelectedFilename);
    if (it != fImageConfigList.end()) it->second->SetPreviewModified(true);
  }

  if (Sender == previewBox && !previewBox->isChecked()) {
    TBusyCursor busy;
    LoadImage(false, view.imgHome, view.miApplyBestFit->isChecked());
  } else if (previewBox->isChecked()) {
    TBusyCursor busy;
    if (view.cbCompress->isChecked() || view.cbApplyGraphics->isChecked()) {
      RenderCompressedPreview(Sender);
    } else {
      // Nothing to apply: the preview is the source.
      LoadImage(false, view.imgHome, view.miApplyBestFit->isChecked());
    }
    view.cbStretch->setEnabled(previewBox->isEnabled());
  }

  if (Sender != view.cblFiles && Sender != previewBox) view.btnApply->setEnabled(true);
}

void TMainController::RenderCompressedPreview(QObject* Sender) {
  TFrmMain& view = View();
  if (!view.cbCompress->isChecked() && !view.cbApplyGraphics->isChecked()) return;
  if (fSelectedFilename.isEmpty() || !fJPEGCompressor) return;

  TBusyCursor busy;
  TLoadingPreviewScope loading(fLoadingPreview);
  const bool stretch = view.cbStretch->isChecked();
  std::exception_ptr failure;

  try {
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

    TPreviewSettings wanted;
    wanted.compress = record->Compress();
    wanted.applyGraphics = record->ApplyGraphics();
    wanted.quality = record->Quality();
    wanted.targetKB = static_cast<int>(static_cast<std::uint32_t>(record->TargetKB()));
    wanted.shrinkByHeight = !record->ShrinkByWidth();
    wanted.shrinkByMaxPx = record->ShrinkByValue();
    wanted.resampleMode = record->ResampleMode();
    wanted.rotateAmount = record->RotateAmount();

    TJPEGCompressor& engine = *fJPEGCompressor;
    const std::string source = Utf8(fSelectedFilename);
    // Recomputed only when something that shapes the result differs from what produced the
    // result in memory: a field left without a change, or the box ticked again, shows that
    // result once more.
    const bool recompute = engine.SourceFilename() != source || !fPreviewSettings ||
                           !(*fPreviewSettings == wanted) || engine.MemoryStream().empty();
    if (recompute) {
      fPreviewSettings.reset();
      engine.SetOutputDir(Utf8(view.ebOutputDir->text()));
      ApplyImageConfig(engine, *record);
      // Failures inside end up in the engine's messages; the pane shows what its JPEG holds.
      const bool made = engine.Process(source, false) && engine.Outcome() == TProcessOutcome::Compressed;
      if (made) fPreviewSettings = wanted;
    } else {
      engine.JPEG().LoadFromBytes(engine.MemoryStream());
    }
    record->SetPreviewModified(false);
  } catch (...) {
    failure = std::current_exception();
  }

  // Whatever happened above, the pane shows what the engine holds now.
  try {
    view.cbStretch->setChecked(false);
    LoadImage(true, view.imgHome, view.miApplyBestFit->isChecked());
    const TJPEGCompressor& engine = *fJPEGCompressor;
    SetFigures(view.lbImgSizeKBVal, view.lbImgWidthVal, view.lbImgHeightVal,
               engine.CompressedFilesize(), engine.ImageWidth(), engine.ImageHeight());
    // After a target-size search the quality controls show the quality it ended at. A fixed
    // quality is the user's own value and stays, also when nothing was encoded at it (100).
    const bool searched = view.cbCompress->isChecked() && view.seTargetKBs->value() > 0;
    if (searched && Sender != view.seQuality && Sender != view.tbQuality) {
      view.seQuality->setValue(fJPEGCompressor->JPEG().Quality());
      // The track bar's change handler ignores this while the preview is loading.
      view.tbQuality->setValue(view.seQuality->value());
    }
    view.cbStretch->setChecked(stretch);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TMainController::StretchClick(QObject* Sender) {
  TFrmMain& view = View();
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
