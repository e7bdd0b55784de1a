// The two image panes: what a selection shows, the best-fit scale, the compressed preview and
// when it is computed, the quality controls after a search, failures, and the figures by width.

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ControllerFixture.h"
#include "TestUtil.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"

namespace vellumo::test {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& APath) { return QString::fromStdString(APath.string()); }

struct TFigures {
  QString kb, width, height;
  bool operator==(const TFigures&) const = default;
};

class PreviewTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // As after the first show; the window itself stays hidden.
    form->SetFormCreating(false);
    form->SetFormOpenClose(false);
    form->imgHome->resize(864, 692);
    form->imgOriginal->resize(864, 692);
    form->cbCompressPreview->setEnabled(true);
  }

  QString WritePhoto(const std::string& AName, int AWidth, int AHeight, int AQuality = 97,
                     std::uint32_t ASeed = 1) {
    WriteFile(dir / AName, EncodeWithLibjpeg(MakePhoto(AWidth, AHeight, ASeed), AQuality));
    return Q(dir / AName);
  }

  TFigures Preview() const {
    return {form->lbImgSizeKBVal->text(), form->lbImgWidthVal->text(), form->lbImgHeightVal->text()};
  }
  TFigures Original() const {
    return {form->lbImgOrigSizeKBVal->text(), form->lbImgOrigWidthVal->text(),
            form->lbImgOrigHeightVal->text()};
  }

  // The box's click, as the window reports it, and then the result that it asked for.
  void TickPreview(bool AOn) {
    form->cbCompressPreview->setChecked(AOn);
    c->WaitForPreview();
  }
  // A preview refresh reported by ASender, and then its result.
  void Refresh(QObject* ASender) {
    c->CheckCompressPreviewLoad(ASender);
    c->WaitForPreview();
  }

  // The preview's size in KB for APhoto at a fixed quality, from an engine of its own; with
  // AScale, also the result decoded at that scale index.
  static QString ResultKB(const QString& APhoto, int AQuality, int AScale = -1, QImage* APicture = nullptr) {
    TJPEGCompressor reference;
    reference.SetCompress(true);
    reference.SetCompressionQuality(AQuality);
    EXPECT_TRUE(reference.Process(APhoto.toStdString(), false));
    if (APicture) {
      TJPEGImage decoded;
      decoded.LoadFromBytes(reference.MemoryStream());
      decoded.SetScale(AScale);
      const TRGBImage& pixels = decoded.Pixels();
      *APicture = QImage(pixels.width, pixels.height, QImage::Format_RGB888);
      for (int y = 0; y < pixels.height; ++y) {
        std::memcpy(APicture->scanLine(y), pixels.Row(y), std::size_t(pixels.width) * 3);
      }
    }
    return QString::number(reference.CompressedFilesize());
  }

  TempDir dir;
};

TEST_F(PreviewTest, BestFitPicksTheLargestScaleWithinSeventyFivePixelsOfTheControl) {
  // The control is 864 x 692 less its frame; 1/8 is the last resort.
  const struct {
    int width, height;
    QSize fitted;
  } cases[] = {{6000, 4000, {750, 500}}, {1600, 1000, {800, 500}}, {800, 600, {800, 600}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.width);
    // A flat picture: only its size matters here, and it encodes quickly.
    TRGBImage flat{k.width, k.height, std::vector<std::uint8_t>(std::size_t(k.width) * k.height * 3, 128)};
    const fs::path path = dir / ("flat" + std::to_string(k.width) + ".jpg");
    WriteFile(path, EncodeWithLibjpeg(flat, 50));
    const QString kb = QString::number(BytesToKB(fs::file_size(path)));

    c->LoadImagePreview(Q(path));
    EXPECT_EQ(form->imgHome->Picture().size(), k.fitted);
    EXPECT_EQ(form->imgOriginal->Picture().size(), k.fitted);
    // The figures are the full-size picture's.
    const TFigures full{kb, QString::number(k.width), QString::number(k.height)};
    EXPECT_EQ(Preview(), full);
    EXPECT_EQ(Original(), full);
    EXPECT_EQ(c->SelectedFilename(), Q(path));
  }
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(platform.busyDepth, 0);
}

TEST_F(PreviewTest, AutoScaleOffShowsFullSizeAndARelayoutRefits) {
  const QString photo = WritePhoto("a.jpg", 1600, 1000);
  c->LoadImagePreview(photo);
  ASSERT_EQ(form->imgHome->Picture().size(), QSize(800, 500));

  form->miApplyBestFit->trigger();
  EXPECT_FALSE(form->miApplyBestFit->isChecked());
  EXPECT_EQ(form->imgHome->Picture().size(), QSize(1600, 1000));
  EXPECT_EQ(form->imgOriginal->Picture().size(), QSize(1600, 1000));

  form->miApplyBestFit->trigger();
  EXPECT_TRUE(form->miApplyBestFit->isChecked());
  EXPECT_EQ(form->imgOriginal->Picture().size(), QSize(800, 500));

  // A control that grew takes the picture at a larger scale on the next re-layout.
  form->imgOriginal->resize(1600, 1000);
  c->ResizeEvent(nullptr);
  EXPECT_EQ(form->imgOriginal->Picture().size(), QSize(1600, 1000));
  EXPECT_EQ(form->imgHome->Picture().size(), QSize(800, 500));
  EXPECT_EQ(platform.busyDepth, 0);
}

TEST_F(PreviewTest, AResultIsFittedByItsOwnSizeNotTheSources) {
  c->LoadImagePreview(WritePhoto("a.jpg", 2400, 1600, 90));
  ASSERT_EQ(form->imgHome->Picture().size(), QSize(600, 400));  // 1/4
  form->cbCompress->setChecked(false);
  form->cbApplyGraphics->setChecked(true);
  form->seMaxWidthPx->setValue(1200);
  TickPreview(true);
  EXPECT_EQ(Preview().width, "1200");
  EXPECT_EQ(form->imgHome->Picture().size(), QSize(600, 400));  // 1/2
  EXPECT_EQ(form->imgOriginal->Picture().size(), QSize(600, 400));
}

TEST_F(PreviewTest, APhotoStoredOnItsSideIsShownUprightInBothPanes) {
  // Stored 240 x 320, red above blue, with EXIF orientation 6 ("turn clockwise to view"): a
  // viewer shows it 320 x 240 with blue on the left and red on the right.
  TRGBImage stored{240, 320, std::vector<std::uint8_t>(240 * 320 * 3)};
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) {
      std::uint8_t* p = stored.Row(y) + x * 3;
      p[0] = y < 160 ? 220 : 30;
      p[1] = 30;
      p[2] = y < 160 ? 30 : 220;
    }
  TExifFields exif;
  exif.orientation = 6;
  WriteFile(dir / "side.jpg", WithSegments(EncodeWithLibjpeg(stored, 95), {{0xE1, MakeExif(exif)}}));
  c->LoadImagePreview(Q(dir / "side.jpg"));
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  TickPreview(true);
  EXPECT_EQ(Original().width, "320");
  EXPECT_EQ(Original().height, "240");
  EXPECT_EQ(Preview().width, "320");
  EXPECT_EQ(Preview().height, "240");
  for (const TImageView* pane : {form->imgOriginal, form->imgHome}) {
    const QImage picture = pane->Picture();
    ASSERT_GT(picture.width(), picture.height());
    const QColor left = picture.pixelColor(4, picture.height() / 2);
    const QColor right = picture.pixelColor(picture.width() - 5, picture.height() / 2);
    EXPECT_GT(left.blue(), 180);
    EXPECT_GT(right.red(), 180);
  }
}

TEST_F(PreviewTest, AGreySourceIsShownAsItsGreyResultDecodes) {
  // The default encoding writes a grey source as one grey component; the pane shows that file's
  // decode, grey, and its size.
  const TRGBImage photo = MakePhoto(640, 480, 3);
  const TBytes grey = EncodeGrayWithLibjpeg(GreyPlane(photo), 640, 480, TEncodeOptions{.quality = 95});
  WriteFile(dir / "grey.jpg", grey);
  const QString path = Q(dir / "grey.jpg");
  c->LoadImagePreview(path);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  TickPreview(true);
  QImage expected;
  EXPECT_EQ(Preview().kb, ResultKB(path, 60, 0, &expected));
  TJPEGCompressor reference;
  reference.SetCompressionQuality(60);
  ASSERT_TRUE(reference.Process(path.toStdString(), false));
  EXPECT_EQ(ComponentCount(reference.MemoryStream()), 1);
  const QImage shown = form->imgHome->Picture().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(shown.size(), expected.size());
  EXPECT_EQ(shown, expected);
  for (int y = 0; y < shown.height(); y += 37)
    for (int x = 0; x < shown.width(); x += 41) {
      const QColor p = shown.pixelColor(x, y);
      ASSERT_TRUE(p.red() == p.green() && p.green() == p.blue()) << x << "," << y;
    }
}

TEST_F(PreviewTest, NothingToApplyLeavesTheSourceInThePreviewPane) {
  const QString photo = WritePhoto("a.jpg", 640, 480);
  c->LoadImagePreview(photo);
  form->cbCompress->setChecked(false);
  form->cbApplyGraphics->setChecked(false);
  const QImage source = form->imgOriginal->Picture();

  TickPreview(true);
  EXPECT_EQ(form->imgHome->Picture(), source);
  EXPECT_EQ(Preview(), Original());
  EXPECT_EQ(c->ImageConfig(), nullptr) << "nothing was rendered, so no record was stored";
}

TEST_F(PreviewTest, ResultIsComputedOnlyWhenTheImageOrASettingChanged) {
  const QString photo = WritePhoto("a.jpg", 640, 480);
  c->LoadImagePreview(photo);
  const TFigures source = Preview();
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(40);

  TickPreview(true);
  const TFigures result = Preview();
  ASSERT_LT(result.kb.toInt(), source.kb.toInt());
  const QImage shown = form->imgHome->Picture();
  TickPreview(false);
  EXPECT_EQ(Preview(), source);

  // With the file gone, only a computation would notice.
  fs::remove(dir / "a.jpg");
  TickPreview(true);
  EXPECT_EQ(Preview(), result);
  EXPECT_EQ(form->imgHome->Picture(), shown);
  // Leaving a field without changing it is no change either.
  c->CheckCompressPreviewLoad(form->seQuality);
  EXPECT_FALSE(c->PreviewComputing());
  EXPECT_EQ(Preview(), result);

  form->seQuality->setValue(30);
  Refresh(form->seQuality);
  EXPECT_EQ(Preview(), (TFigures{"0", "0", "0"})) << "a changed quality is computed anew";
  // The engine's failure is no box (it would pop up whenever a result arrives) but a note.
  EXPECT_TRUE(form->imgHome->Picture().isNull());
  EXPECT_TRUE(form->imgHome->Note().contains(QStringLiteral("not found")))
      << form->imgHome->Note().toStdString();
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(platform.busyDepth, 0);
}

TEST_F(PreviewTest, QualityControlsFollowATargetSearchButNotAFixedQuality) {
  const QString photo = WritePhoto("a.jpg", 800, 600);
  c->LoadImagePreview(photo);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(100);
  TickPreview(true);
  form->rbTarget->setChecked(true);

  TJPEGCompressor reference;
  reference.SetTargetKB(40);
  reference.SetCompressionQuality(form->seQuality->value());
  ASSERT_TRUE(reference.Process(photo.toStdString(), false));
  const int searched = reference.JPEG().Quality();
  ASSERT_LT(searched, 95);

  form->seTargetKBs->setValue(40);
  Refresh(form->seTargetKBs);
  EXPECT_EQ(form->seQuality->value(), searched);
  EXPECT_EQ(form->tbQuality->value(), searched);
  EXPECT_EQ(Preview().kb, QString::number(reference.CompressedFilesize()));
  EXPECT_LE(Preview().kb.toInt(), 40);

  // Back to a fixed quality of 100, which encodes nothing: the controls keep the user's value
  // whichever control reported the change.
  form->rbQuality->setChecked(true);
  c->WaitForPreview();
  form->tbQuality->setValue(100);
  c->WaitForPreview();
  EXPECT_EQ(form->seQuality->value(), 100);
  form->cbApplyGraphics->setChecked(true);
  c->WaitForPreview();
  EXPECT_EQ(form->seQuality->value(), 100);
  EXPECT_EQ(form->tbQuality->value(), 100);
}

TEST_F(PreviewTest, ATrackBarMoveShowsTheQualityItMovedTo) {
  const QString photo = WritePhoto("a.jpg", 800, 600);
  c->LoadImagePreview(photo);
  form->cbCompress->setChecked(true);
  form->tbQuality->setValue(80);
  TickPreview(true);
  ASSERT_EQ(Preview().kb, ResultKB(photo, 80));

  // The spin edit follows the track bar before the preview reads it: the pane never shows
  // the quality the bar was moved away from.
  for (int quality : {60, 30}) {
    SCOPED_TRACE(quality);
    form->tbQuality->setValue(quality);
    EXPECT_EQ(form->seQuality->value(), quality);
    c->WaitForPreview();
    EXPECT_EQ(Preview().kb, ResultKB(photo, quality));
    EXPECT_EQ(c->ImageConfig()->Quality(), quality);
  }
}

TEST_F(PreviewTest, WhileComputingThePaneShowsTheSourceAndOnlyTheNewestResultArrives) {
  const QString photo = WritePhoto("a.jpg", 1200, 900);
  c->LoadImagePreview(photo);
  const TFigures source = Original();
  const QImage sourcePicture = form->imgOriginal->Picture();
  form->cbCompress->setChecked(true);
  form->tbQuality->setValue(80);
  QImage picture20;
  const QString kb20 = ResultKB(photo, 20, 1, &picture20);
  ASSERT_NE(kb20, ResultKB(photo, 50));
  const QString computing = QStringLiteral("computing\u2026");

  // Results are only ever shown on this thread, so nothing arrives before the wait below.
  form->cbCompressPreview->setChecked(true);
  EXPECT_TRUE(c->PreviewComputing());
  EXPECT_EQ(form->imgHome->Note(), computing);
  EXPECT_EQ(form->imgHome->Picture(), sourcePicture);
  // The figures wait for the result: no size of the source beside a result's dimensions.
  const TFigures pending{computing, QStringLiteral("\u2026"), QStringLiteral("\u2026")};
  EXPECT_EQ(Preview(), pending);
  // Two moves while quality 80 is computed: 50 starts beside it, then 20 waits for a worker.
  form->tbQuality->setValue(50);
  form->tbQuality->setValue(20);
  EXPECT_EQ(form->imgHome->Note(), computing);
  EXPECT_EQ(Preview(), pending);
  c->WaitForPreview();
  EXPECT_FALSE(c->PreviewComputing());
  EXPECT_TRUE(form->imgHome->Note().isEmpty());
  EXPECT_EQ(Preview(), (TFigures{kb20, "1200", "900"}));
  EXPECT_EQ(form->seQuality->value(), 20);
  // Decoded off the UI thread at the scale the pane calls for (1/2), as the UI would have.
  EXPECT_EQ(form->imgHome->Picture(), picture20);

  // Back to the result in memory while another one is computed: shown at once, and the one
  // being computed is dropped when it arrives, by a wait or through the event loop.
  form->tbQuality->setValue(50);
  ASSERT_TRUE(c->PreviewComputing());
  form->tbQuality->setValue(20);
  EXPECT_FALSE(c->PreviewComputing());
  EXPECT_EQ(Preview().kb, kb20);
  c->WaitForPreview();
  QCoreApplication::processEvents();
  EXPECT_EQ(Preview().kb, kb20);
  EXPECT_EQ(form->seQuality->value(), 20);

  // Unticking the box while a result is computed: the source stays, the result never comes.
  form->tbQuality->setValue(60);
  ASSERT_TRUE(c->PreviewComputing());
  TickPreview(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(c->PreviewComputing());
  EXPECT_TRUE(form->imgHome->Note().isEmpty());
  EXPECT_EQ(form->imgHome->Picture(), sourcePicture);
  EXPECT_EQ(Preview(), source);

  // The list cleared while a result is computed: the empty panes stay empty.
  form->tbQuality->setValue(40);
  form->cbCompressPreview->setChecked(true);
  ASSERT_TRUE(c->PreviewComputing());
  c->ClearFilesClick(nullptr);
  c->WaitForPreview();
  EXPECT_TRUE(form->imgHome->Picture().isNull());
  EXPECT_TRUE(form->imgHome->Note().isEmpty());
  EXPECT_EQ(Preview(), (TFigures{"0", "0", "0"}));
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(platform.busyDepth, 0);
}

TEST_F(PreviewTest, APreviewNeedsNoneOfQtsGlobalWorkers) {
  // Painting a picture hands parts of it to Qt's global pool and waits for them: on one core a
  // preview computed there held up every repaint. Here the global pool's only worker is busy
  // until the preview has arrived.
  QThreadPool* global = QThreadPool::globalInstance();
  const int threads = global->maxThreadCount();
  global->setMaxThreadCount(1);
  // Static, so the blocker reads nothing but an atomic: Qt's pool hands the task over under a
  // lock that a race detector cannot see.
  static std::atomic<bool> previewDone{false};
  previewDone.store(false);
  global->start([] {
    for (int i = 0; i < 3000 && !previewDone.load(); ++i) QThread::msleep(10);
  });
  const QString photo = WritePhoto("a.jpg", 800, 600);
  c->LoadImagePreview(photo);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(40);
  form->cbCompressPreview->setChecked(true);
  QElapsedTimer waited;
  waited.start();
  while (c->PreviewComputing() && waited.elapsed() < 20000) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  const bool blockerStillRunning = global->activeThreadCount() == 1;
  previewDone.store(true);
  global->waitForDone();
  global->setMaxThreadCount(threads);
  EXPECT_FALSE(c->PreviewComputing());
  EXPECT_TRUE(blockerStillRunning);
  EXPECT_EQ(Preview().kb, ResultKB(photo, 40));
}

TEST_F(PreviewTest, ClosingTheWindowWhileAPreviewIsComputedIsSafe) {
  const QString photo = WritePhoto("a.jpg", 1200, 900);
  // Closed and then destroyed after the result came; destroyed at once.
  for (const bool waitFirst : {true, false}) {
    SCOPED_TRACE(waitFirst);
    if (!form) SetUp();
    c->LoadImagePreview(photo);
    form->cbCompress->setChecked(true);
    form->cbCompressPreview->setChecked(true);
    ASSERT_TRUE(c->PreviewComputing());
    form->close();
    if (waitFirst) {
      c->WaitForPreview();
      EXPECT_EQ(form->imgHome->Note(), QStringLiteral("computing\u2026")) << "a closing window is left alone";
    }
    c->ClearConfigList();
    form.reset();
    c = nullptr;
    // The worker ends on its own; what it reports goes nowhere.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform.boxes.empty());
  }
}

TEST_F(PreviewTest, ARewrittenFileIsReadAnew) {
  const QString photo = WritePhoto("a.jpg", 640, 480);
  c->LoadImagePreview(photo);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(50);
  TickPreview(true);
  ASSERT_EQ(Preview().width, "640");
  TickPreview(false);

  // As a run that replaces originals leaves it.
  WritePhoto("a.jpg", 320, 240, 90, 7);
  c->LoadImagePreview(photo);
  TickPreview(true);
  EXPECT_EQ(Preview().width, "320");
  EXPECT_EQ(Preview().height, "240");
  EXPECT_EQ(form->imgOriginal->Picture().size(), QSize(320, 240)) << "not the picture of the bytes before";
}

TEST_F(PreviewTest, FilesThatCannotBeShownLeaveEmptyPanes) {
  const QString good = WritePhoto("good.jpg", 320, 240);
  for (const TBadJpeg& bad : BadJpegs()) {
    SCOPED_TRACE(bad.name);
    c->LoadImagePreview(good);
    ASSERT_FALSE(form->imgHome->Picture().isNull());
    platform.boxes.clear();
    WriteFile(dir / "bad.jpg", bad.bytes);
    const QString path = Q(dir / "bad.jpg");

    if (bad.failsAtLoad) {
      // The caller reports it.
      EXPECT_ANY_THROW(c->LoadImagePreview(path));
      EXPECT_TRUE(platform.boxes.empty());
    } else {
      // Decoding fails while the picture is put into the pane: one box for both panes.
      platform.boxAnswers.push_back(TModalResult::mrOk);
      c->LoadImagePreview(path);
      ASSERT_EQ(platform.boxes.size(), 1u);
      EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
      EXPECT_EQ(platform.boxes[0].buttons, mbOK | mbCancel);
      EXPECT_TRUE(platform.boxes[0].text.contains(QString::fromStdString(bad.message)))
          << platform.boxes[0].text.toStdString();
      // Later redraws do not bring the box back.
      c->ResizeEvent(nullptr);
      EXPECT_EQ(platform.boxes.size(), 1u);
    }
    EXPECT_TRUE(form->imgHome->Picture().isNull());
    EXPECT_TRUE(form->imgOriginal->Picture().isNull());
    EXPECT_EQ(platform.busyDepth, 0);
  }

  // A file that went away since it was listed: empty panes, figures 0, no failure.
  c->LoadImagePreview(good);
  c->LoadImagePreview(Q(dir / "gone.jpg"));
  EXPECT_TRUE(form->imgHome->Picture().isNull());
  EXPECT_EQ(Preview(), (TFigures{"0", "0", "0"}));
  EXPECT_EQ(Original(), (TFigures{"0", "0", "0"}));
}

TEST_F(PreviewTest, TheHiddenOriginalFollowsTheSelection) {
  const QString a = WritePhoto("a.jpg", 640, 480);
  const QString b = WritePhoto("b.jpg", 320, 80);
  c->LoadImagePreview(a);
  c->HideOriginalClick(nullptr);
  c->LoadImagePreview(b);
  EXPECT_EQ(Original().width, "320");
  // Unticking the preview shows the original of the selection, not of the file before.
  TickPreview(true);
  TickPreview(false);
  EXPECT_EQ(form->imgHome->Picture().size(), QSize(320, 80));
  // Shown again, the pane has B (at whatever scale its size calls for).
  c->HideOriginalClick(nullptr);
  const QSize shown = form->imgOriginal->Picture().size();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.width(), 4 * shown.height());
}

TEST_F(PreviewTest, StretchBoxesStretchTheirOwnPane) {
  c->LoadImagePreview(WritePhoto("a.jpg", 320, 240));
  form->cbStretchOriginal->setChecked(true);
  EXPECT_TRUE(form->imgOriginal->Stretch());
  EXPECT_FALSE(form->imgHome->Stretch());
  form->cbStretch->setChecked(true);
  EXPECT_TRUE(form->imgHome->Stretch());

  // A render unticks the box for its redraw and ticks it again.
  form->cbCompress->setChecked(true);
  TickPreview(true);
  EXPECT_TRUE(form->cbStretch->isChecked());
  EXPECT_TRUE(form->imgHome->Stretch());
  EXPECT_FALSE(form->imgHome->Picture().isNull());
}

// A run keeps the original when the result is not smaller; the preview pane says so beside its
// figures, and only while it shows such a result of the selected image.
TEST_F(PreviewTest, APreviewThatIsNotSmallerSaysTheRunKeepsTheOriginal) {
  const QString photo = WritePhoto("a.jpg", 640, 480, 60);
  const std::uint64_t sourceKB = BytesToKB(fs::file_size(dir / "a.jpg"));
  c->LoadImagePreview(photo);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(98);
  // Enter in the quality field.
  auto SetQuality = [&](int AQuality) {
    form->seQuality->setValue(AQuality);
    c->CheckCompressPreviewLoad(form->seQuality);
  };
  const struct {
    const char* step;
    std::function<void()> act;
    bool note;
  } steps[] = {
      {"quality 98, larger than the source", [&] { TickPreview(true); }, true},
      {"quality 30, smaller", [&] { SetQuality(30); }, false},
      {"quality 98 again", [&] { SetQuality(98); }, true},
      {"preview off: the source is shown", [&] { TickPreview(false); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    c->WaitForPreview();
    QCoreApplication::processEvents();
    EXPECT_EQ(!form->lbImgKeptNote->isHidden(), step.note);
  }
  TickPreview(true);
  c->WaitForPreview();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->lbImgKeptNote->text(),
            QStringLiteral("Not smaller than the original (%1 KB): a run keeps the original").arg(sourceKB));
  EXPECT_GE(form->lbImgSizeKBVal->text().toULongLong(), sourceKB);
}

}  // namespace
}  // namespace vellumo::test
