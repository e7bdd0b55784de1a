// How long the window stops answering while its compressed preview is computed: the real main
// window, offscreen, with a large synthetic photo selected and "Compress" at a fixed quality.
// A 1 ms timer records the gaps between its own ticks; the longest gap is the longest stretch
// the event loop (the UI thread) was blocked. Three user actions are timed:
//   - ticking "Preview Compression",
//   - one arrow key on the quality track bar, five times over (the median and the slowest are
//     printed as well),
//   - nine more arrow keys, one every 100 ms, as a user holding the key down slowly.
// For each: the longest UI-thread block, the time from the (last) action until the preview
// pane shows the result of the quality the controls show, and the CPU time the process used
// meanwhile (all threads; a figure that a loaded machine stretches less than the wall time).
// The bench waits as the window does, asleep until the next event (the 1 ms timer's at the
// latest), so it leaves the second core to the preview's worker. The quality the pane ends at is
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
#include <ctime>
#include <unistd.h>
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

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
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
  const int startQuality = 80, singleKeys = 5, steps = 10;
  std::map<QString, int> qualityOfKB;
  for (int q = startQuality - singleKeys - steps + 1; q <= startQuality; ++q) {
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
  // Returns the time to the result, or a negative value when it never came.
  auto measure = [&](const char* AWhat, const std::vector<std::pair<int, std::function<void()>>>& AActions) {
    monitor.Start();
    Clock::time_point lastAction = Clock::now();
    double cpuAtLastAction = ProcessCpuMs();
    int done = 0;
    for (const auto& [delay, action] : AActions) {
      QTimer::singleShot(delay, [&, action] {
        cpuAtLastAction = ProcessCpuMs();
        action();
        lastAction = Clock::now();
        ++done;
      });
    }
    // Gives up 10 s after the last action: a pane left at another quality stays there.
    bool reached = false;
    while (!reached && (done < int(AActions.size()) || MsSince(lastAction) < 10000)) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      reached = done == int(AActions.size()) && shownQuality() == frm.seQuality->value();
    }
    const double latency = MsSince(lastAction);
    const double cpu = ProcessCpuMs() - cpuAtLastAction;
    // A little longer, so a late stall after the result still counts.
    const auto settle = Clock::now();
    while (MsSince(settle) < 300) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double longest = monitor.Stop();
    const QString when = reached ? QStringLiteral("%1 ms").arg(latency, 0, 'f', 1) : QStringLiteral("never");
    std::printf("%-36s longest UI block %6.1f ms   controls' quality shown after %10s (CPU %6.1f ms)   pane q%d, "
                "controls q%d\n",
                AWhat, longest, qPrintable(when), cpu, shownQuality(), frm.seQuality->value());
    return reached ? latency : -1.0;
  };

  measure("tick \"Preview Compression\"", {{0, [&] { frm.cbCompressPreview->setChecked(true); }}});
  frm.tbQuality->setFocus();
  std::vector<double> single;
  for (int i = 0; i < singleKeys; ++i) {
    single.push_back(measure("one arrow key on the track bar", {{0, [&] { PressLeft(frm.tbQuality); }}}));
  }
  std::sort(single.begin(), single.end());
  if (single.front() >= 0) {
    std::printf("one arrow key: median %.1f ms, slowest %.1f ms (of %d)\n", single[single.size() / 2],
                single.back(), singleKeys);
  } else {
    std::printf("one arrow key: a result never came\n");
  }
  std::vector<std::pair<int, std::function<void()>>> keys;
  for (int i = 0; i < steps - 1; ++i) keys.emplace_back(i * 100, [&] { PressLeft(frm.tbQuality); });
  measure("9 more arrow keys, 100 ms apart", keys);

  // The decoded source kept for the steps is held only while the preview is ticked.
  const double ticked = ResidentMiB();
  frm.cbCompressPreview->setChecked(false);
  QApplication::processEvents();
  std::printf("resident memory: %.1f MiB with the preview ticked, %.1f MiB once unticked (picture %.1f MiB)\n",
              ticked, ResidentMiB(), width * height * 3 / 1048576.0);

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
