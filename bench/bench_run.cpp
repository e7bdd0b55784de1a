// The window's batch run as a user meets it, through the real main window (offscreen, or on the
// display QT_QPA_PLATFORM names):
//  - the longest stall of the event loop while a run of N photos works: a 10 ms timer records
//    how late each of its ticks comes;
//  - how long "Start" takes to reach the first photo with a long list (20,000 entries, 10 of
//    them ticked).
//
//   bench_run [--photos N] [--size WxH] [--entries N] [--jobs N] [--shot FILE.png]
//
// --shot saves a picture of the screen a few photos into the run, as the window system shows it
// (run it under a real X server to see that the progress dialog paints).

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "BenchPhoto.h"
#include "BenchWindow.h"
#include "uDlgProgress.h"
#include "uFileUtil.h"
#include "uFrmMain.h"
#include "uJPEGImage.h"
#include "uMainController.h"
#include "uPlatform.h"

using Clock = std::chrono::steady_clock;
using namespace vellumo;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A photo-like picture encoded at quality 95 into APath.
void WritePhoto(const QString& APath, int AWidth, int AHeight, unsigned ASeed) {
  TRGBImage image = bench::MakePhoto(AWidth, AHeight, ASeed);
  TJPEGImage jpeg;
  jpeg.Assign(std::move(image));
  jpeg.SetQuality(95);
  jpeg.SaveToFile(PathFromUtf8(APath.toStdString()));
}

// Lists APaths in the window as the list build would, AChecked of them ticked.
void ListEntries(TFrmMain& AForm, const QStringList& APaths, int AChecked) {
  AForm.cblFiles->clear();
  AForm.FilenameList = APaths;
  AForm.cblFiles->setUpdatesEnabled(false);
  for (int i = 0; i < APaths.size(); ++i) {
    auto* item = new QListWidgetItem(QFileInfo(APaths[i]).fileName(), AForm.cblFiles);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i >= APaths.size() - AChecked ? Qt::Checked : Qt::Unchecked);
  }
  AForm.cblFiles->setUpdatesEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
  int photos = 50;
  int width = 3000, height = 2000;
  int entries = 20000;
  int jobs = 0;
  QString shot;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = QString::fromLocal8Bit(argv[++i]);
    if (!std::strcmp(argv[i], "--photos") && i + 1 < argc) photos = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::max(10, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc) jobs = std::max(0, std::atoi(argv[++i]));
  }
  bench::PrepareWindowBench();
  QApplication app(argc, argv);
  bench::TBenchFolders folders;
  if (!folders.Valid()) return 1;
  const QTemporaryDir& root = folders.root;
  folders.platform.answer = TModalResult::mrYes;  // the run's questions
  TMainController::SetParallelFiles(jobs);

  const QString src = root.path() + QStringLiteral("/src");
  const QString out = root.path() + QStringLiteral("/out");
  QDir().mkpath(src);
  QStringList paths;
  for (int i = 0; i < photos; ++i) {
    const QString path = QStringLiteral("%1/photo%2.jpg").arg(src).arg(i, 3, 10, QLatin1Char('0'));
    WritePhoto(path, width, height, static_cast<unsigned>(i + 1));
    paths << path;
  }

  TFrmMain frm;
  frm.show();
  QApplication::processEvents();
  frm.ebStartPath->setText(src);
  frm.ebOutputDir->setText(out);
  frm.cbCompress->setChecked(true);
  frm.cbApplyToAll->setChecked(true);
  std::printf("bench_run: %d photos of %dx%d, jobs %s, Qt %s, platform %s\n", photos, width, height,
              jobs ? std::to_string(jobs).c_str() : "one per core", qVersion(),
              qPrintable(QGuiApplication::platformName()));

  // 1. The event loop's longest stall during a run.
  ListEntries(frm, paths, photos);
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(10);
  Clock::time_point last;
  double worst = 0;
  long ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (ticks++ > 0) worst = std::max(worst, Ms(now - last) - 10.0);
    if (!shot.isEmpty()) {
      auto* dlg = frm.findChild<TDlgProgress*>();
      if (dlg && dlg->ProgressBar()->value() >= 3) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
        std::printf("screen saved to %s\n", qPrintable(shot));
        shot.clear();
      }
    }
    last = Clock::now();
  });
  ticker.start();
  last = Clock::now();
  const Clock::time_point runStart = Clock::now();
  frm.Controller()->StartClick(frm.btnStart);
  const double runMs = Ms(Clock::now() - runStart);
  ticker.stop();
  std::printf("run of %d photos: %.0f ms wall; longest event-loop stall %.1f ms over %ld ticks\n",
              photos, runMs, worst, ticks);

  // 2. "Start" over a long list reaches its first photo.
  QStringList many;
  for (int i = 0; i < entries - 10; ++i) many << QStringLiteral("%1/unlisted%2.jpg").arg(src).arg(i);
  for (int i = 0; i < 10; ++i) many << paths[i % paths.size()];
  ListEntries(frm, many, 10);
  QApplication::processEvents();
  Clock::time_point clicked;
  double firstMs = -1;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = frm.findChild<TDlgProgress*>();
    if (firstMs < 0 && dlg && !dlg->lbCurrent->isHidden()) firstMs = Ms(Clock::now() - clicked);
  });
  poll.start();
  clicked = Clock::now();
  frm.Controller()->StartClick(frm.btnStart);
  poll.stop();
  std::printf("Start over %d entries with 10 ticked: first photo under way after %.1f ms\n", entries,
              firstMs);

  return 0;
}
