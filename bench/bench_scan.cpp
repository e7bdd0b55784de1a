// Times building the checked file list through the real main window, offscreen: a plain scan
// of a folder of N files (empty files with .jpg names, no size filter), the same scan again over
// a list that already holds every entry, a deep scan, and the same folder dropped onto the window.
// Each figure includes the list's layout on the next pass of the event loop. Prints the best and
// the median of a few repetitions.
//
//   bench_scan [--files N] [--reps R]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "uFormData.h"
#include "uFrmMain.h"
#include "uMainController.h"
#include "BenchWindow.h"
#include "uPlatform.h"

using Clock = std::chrono::steady_clock;
using namespace vellumo;
using vellumo::bench::TQuietPlatform;

namespace {

struct TFigure {
  double best = 0;
  double median = 0;
};

TFigure Time(int AReps, const std::function<void()>& APrepare, const std::function<void()>& ARun) {
  std::vector<double> ms;
  for (int i = 0; i < AReps; ++i) {
    APrepare();
    QApplication::processEvents();
    const auto start = Clock::now();
    ARun();
    QApplication::processEvents();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

void Print(const char* AWhat, int AEntries, const TFigure& AFigure) {
  std::printf("%-44s %6d entries  best %8.1f ms  median %8.1f ms\n", AWhat, AEntries, AFigure.best,
              AFigure.median);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 5000;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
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

  const QString folder = QDir::toNativeSeparators(root.path() + QStringLiteral("/photos"));
  QDir().mkpath(folder);
  for (int i = 0; i < files; ++i) {
    const QString name = QStringLiteral("%1/photo %2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
    QFile file(QDir::toNativeSeparators(name));
    if (!file.open(QIODevice::WriteOnly)) {
      std::fprintf(stderr, "cannot create %s\n", qPrintable(name));
      return 1;
    }
  }

  TFrmMain frm;
  frm.show();
  QApplication::processEvents();
  TMainController& c = *frm.Controller();
  c.SetFilterSizeKB(0);
  auto setDeep = [&](bool AOn) {
    frm.miDeepScan->setChecked(AOn);
    c.FormData()->SetDeepScan(AOn);
  };
  auto clear = [&] { c.ClearFilesClick(nullptr); };

  std::printf("bench_scan: %d files, %d repetitions, Qt %s\n", files, reps, qVersion());

  setDeep(false);
  const TFigure plain = Time(reps, clear, [&] {
    frm.ebStartPath->setText(folder);
    c.Scan(nullptr, true);
  });
  Print("plain scan, list rebuilt afresh", frm.cblFiles->count(), plain);

  const TFigure again = Time(reps, [] {}, [&] { c.Scan(nullptr, false); });
  Print("plain scan over a list holding every entry", frm.cblFiles->count(), again);

  setDeep(true);
  const TFigure deep = Time(reps, clear, [&] {
    frm.ebStartPath->setText(folder);
    c.Scan(nullptr, true);
  });
  Print("deep scan, list rebuilt afresh", frm.cblFiles->count(), deep);
  setDeep(false);

  const TFigure drop = Time(reps, [&] {
    clear();
    frm.SetDirectoryScanned(true);
  }, [&] { frm.AcceptFiles({folder}); });
  Print("folder dropped onto an empty list", frm.cblFiles->count(), drop);

  std::printf("message boxes answered: %d (an empty file cannot be shown as a picture)\n", platform.boxes);
  return 0;
}
