// How long the window stops answering while its compressed preview is computed: the real main
// window, offscreen, with a large synthetic photo selected and "Compress" at a fixed quality.
// A 1 ms timer records the gaps between its own ticks; the longest gap is the longest stretch
// the event loop (the UI thread) was blocked. Three user actions are timed:
//   - ticking "Preview Compression",
//   - one arrow key on the quality track bar,
//   - ten arrow keys, one every 100 ms, as a user holding the key down slowly.
// For each: the longest UI-thread block, and the time from the (last) action until the preview
// pane shows the result of the quality the controls show. The quality the pane ends at is
// printed too: a result of another quality than the controls' is a fault.
//
// With --screenshot FILE (run it on a real X server, QT_QPA_PLATFORM=xcb) the screen is saved
// to FILE 150 ms after "Preview Compression" is ticked once more, while the result is being
// computed, and to FILE with "-result" before its extension once the result is shown.
//
//   bench_preview_ui [WIDTH HEIGHT] [--screenshot FILE]      (default 6000 x 4000, 24 MP)

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "uFileUtil.h"
#include "uFrmMain.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"
#include "uMainController.h"
#include "uPlatform.h"
#include "BenchPhoto.h"
#include "BenchWindow.h"

using Clock = std::chrono::steady_clock;
using namespace vellumo;
using vellumo::bench::MakePhoto;
using vellumo::bench::TQuietPlatform;

namespace {

double MsSince(Clock::time_point AFrom) {
  return std::chrono::duration<double, std::milli>(Clock::now() - AFrom).count();
}

// Records the longest gap between the ticks of a 1 ms timer while the event loop runs.
class TStallMonitor {
 public:
  TStallMonitor() {
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(1);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      fLongest = std::max(fLongest, std::chrono::duration<double, std::milli>(now - fLast).count());
      fLast = now;
    });
  }
  void Start() {
    fLongest = 0;
    fLast = Clock::now();
    fTimer.start();
  }
  double Stop() {
    fTimer.stop();
    return fLongest;
  }

 private:
  QTimer fTimer;
  Clock::time_point fLast;
  double fLongest = 0;
};

void PressLeft(QWidget* AWidget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &release);
}

}  // namespace

int main(int argc, char** argv) {
  int width = 6000, height = 4000;
  QString screenshot;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
      screenshot = QString::fromLocal8Bit(argv[++i]);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.size() == 2) {
    width = sizes[0];
    height = sizes[1];
  }
  vellumo::bench::PrepareWindowBench();
  QApplication app(argc, argv);

  vellumo::bench::TBenchFolders folders;
  if (!folders.Valid()) {
    std::fprintf(stderr, "cannot make temporary folders\n");
    return 1;
  }
  QTemporaryDir& root = folders.root;
  TQuietPlatform& platform = folders.platform;

  const QString photo = root.path() + QStringLiteral("/photo.jpg");
  {
    TJPEGImage source;
    source.Assign(MakePhoto(width, height));
    source.SetQuality(92);
    WriteFileAtomic(PathFromUtf8(photo.toStdString()), source.Save());
  }

  // What the pane must show for each quality, from an engine of its own.
  const int startQuality = 80, steps = 10;
  std::map<QString, int> qualityOfKB;
  for (int q = startQuality - steps; q <= startQuality; ++q) {
    TJPEGCompressor reference;
    reference.SetCompress(true);
    reference.SetCompressionQuality(q);
    reference.Process(photo.toStdString(), false);
    qualityOfKB[QString::number(reference.CompressedFilesize())] = q;
  }

  TFrmMain frm;
  frm.show();
  QApplication::processEvents();
  TMainController& c = *frm.Controller();
  c.LoadImagePreview(photo);
  frm.cbCompressPreview->setEnabled(true);
  frm.cbApplyGraphics->setChecked(false);
  frm.cbCompress->setChecked(true);
  frm.seTargetKBs->setValue(0);
  frm.tbQuality->setValue(startQuality);
  frm.seQuality->setValue(startQuality);
  QApplication::processEvents();

  std::printf("bench_preview_ui: %d x %d (%.1f MP), %llu KB, Qt %s\n", width, height,
              width * height / 1e6, static_cast<unsigned long long>(c.SizeOfFileKB(photo)), qVersion());

  // The quality whose result the pane shows, or 0 while it shows something else.
  auto shownQuality = [&] {
    const auto it = qualityOfKB.find(frm.lbImgSizeKBVal->text());
    return it == qualityOfKB.end() ? 0 : it->second;
  };

  TStallMonitor monitor;
  // Runs the actions (each at its delay from the start) in the event loop and waits until the
  // pane shows the controls' quality.
  auto measure = [&](const char* AWhat, const std::vector<std::pair<int, std::function<void()>>>& AActions) {
    monitor.Start();
    Clock::time_point lastAction = Clock::now();
    int done = 0;
    for (const auto& [delay, action] : AActions) {
      QTimer::singleShot(delay, [&, action] {
        action();
        lastAction = Clock::now();
        ++done;
      });
    }
    // Gives up 10 s after the last action: a pane left at another quality stays there.
    bool reached = false;
    while (!reached && (done < int(AActions.size()) || MsSince(lastAction) < 10000)) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      reached = done == int(AActions.size()) && shownQuality() == frm.seQuality->value();
    }
    const double latency = MsSince(lastAction);
    // A little longer, so a late stall after the result still counts.
    const auto settle = Clock::now();
    while (MsSince(settle) < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double longest = monitor.Stop();
    const QString when = reached ? QStringLiteral("%1 ms").arg(latency, 0, 'f', 1) : QStringLiteral("never");
    std::printf("%-36s longest UI block %8.1f ms   controls' quality shown after %10s   pane q%d, controls q%d\n",
                AWhat, longest, qPrintable(when), shownQuality(), frm.seQuality->value());
  };

  measure("tick \"Preview Compression\"", {{0, [&] { frm.cbCompressPreview->setChecked(true); }}});
  frm.tbQuality->setFocus();
  measure("one arrow key on the track bar", {{0, [&] { PressLeft(frm.tbQuality); }}});
  std::vector<std::pair<int, std::function<void()>>> keys;
  for (int i = 0; i < steps - 1; ++i) keys.emplace_back(i * 100, [&] { PressLeft(frm.tbQuality); });
  measure("9 more arrow keys, 100 ms apart", keys);

  if (!screenshot.isEmpty()) {
    auto grab = [&](const QString& AFile) {
      const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(AFile, "PNG");
      std::printf("screenshot %s: %s, preview pane note \"%s\", figures %s KB %s x %s\n",
                  saved ? "saved" : "NOT saved", qPrintable(AFile), qPrintable(frm.imgHome->Note()),
                  qPrintable(frm.lbImgSizeKBVal->text()), qPrintable(frm.lbImgWidthVal->text()),
                  qPrintable(frm.lbImgHeightVal->text()));
    };
    frm.cbCompressPreview->setChecked(false);
    frm.tbQuality->setValue(35);
    auto pump = [](double AMs) {
      const auto from = Clock::now();
      while (MsSince(from) < AMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    pump(300);
    frm.cbCompressPreview->setChecked(true);
    pump(150);
    grab(screenshot);
    c.WaitForPreview();
    pump(300);
    const QFileInfo info(screenshot);
    grab(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-result.png"));
  }

  std::printf("message boxes: %d\n", platform.boxes);
  return 0;
}
