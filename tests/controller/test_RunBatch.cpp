// A run in the window works off the UI thread through the batch core: the same manifest as the
// command line for one fixture set, the same files, log and manifest with one worker or three,
// a cancel that leaves the rest untouched, and closing the window while a run works.

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "RunFixture.h"
#include "uCli.h"
#include "uDlgProgress.h"

namespace vellumo::test {
namespace {

// Counts the close events that reach a window.
struct TCloseWatch : QObject {
  int closes = 0;
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Close) ++closes;
    return false;
  }
};

class RunBatchTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    form->cbCompress->setChecked(true);
    form->seQuality->setValue(60);
    form->cbIncludeInJSONFile->setChecked(true);
    form->ebPrefix->setText("web/img");
    form->ebTitle->setText("Trip");
  }
  void TearDown() override {
    TMainController::SetParallelFiles(0);
    TMainController::SetMemoryBudgetMB(0);
    TMainController::SetKeepMetadata(false);
    RunTest::TearDown();
  }

  // Lists APath as a checked candidate by its bare name (also a file that does not exist).
  void List(const fs::path& APath) {
    form->FilenameList.append(Q(APath));
    AddEntry(QString::fromStdString(APath.filename().string()));
  }

  // The fixture set both front ends are checked with: a photo that gets smaller, one that is
  // not smaller at quality 60, a damaged one and a missing one.
  void WriteFixtureSet() {
    WriteFile(src / "good.jpg", EncodeWithLibjpeg(MakePhoto(320, 240, 3), 98));
    WriteFile(src / "small.jpg", EncodeWithLibjpeg(MakePhoto(160, 120, 4), 25));
    TBytes damaged = EncodeWithLibjpeg(MakePhoto(320, 240, 5), 90);
    damaged.resize(damaged.size() / 2);
    WriteFile(src / "damaged.jpg", damaged);
    for (const char* name : {"good.jpg", "small.jpg", "damaged.jpg", "missing.jpg"}) List(src / name);
  }

  // Calls AStep from the event loop while the run's progress dialog is up, once its line
  // names a file; the run's own loop delivers the timer.
  void WhileRunning(std::function<void(TDlgProgress&)> AStep) {
    auto* timer = new QTimer(form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, AStep] {
      auto* dlg = form->findChild<TDlgProgress*>();
      if (!dlg || !dlg->isVisible() || dlg->lbCurrent->text().isEmpty()) return;
      timer->stop();
      AStep(*dlg);
      timer->deleteLater();
    });
    timer->start();
  }

  std::map<std::string, TBytes> OutputFiles() const {
    std::map<std::string, TBytes> files;
    if (!fs::exists(out)) return files;
    for (const auto& e : fs::directory_iterator(out)) files[e.path().filename().string()] = ReadFile(e.path());
    return files;
  }

  // The run's log block with its timings taken out.
  QString UntimedLog() const {
    QString log = Log();
    log.replace(QRegularExpression(" in [0-9]+ms\\n"), " in …\n");
    log.replace(QRegularExpression("Total duration \\((ms|s)\\): [0-9]+"), "Total duration");
    return log;
  }
};

TEST_F(RunBatchTest, WindowAndCommandLineWriteTheSameManifestForOneFixtureSet) {
  WriteFixtureSet();
  platform.boxAnswers = {TModalResult::mrOk};
  Start();
  const std::string windowManifest = ReadText(out / "images.json");
  // The failed files have no record; the kept original lists the size it kept.
  EXPECT_EQ(windowManifest.find("damaged.jpg"), std::string::npos) << windowManifest;
  EXPECT_EQ(windowManifest.find("missing.jpg"), std::string::npos) << windowManifest;
  const std::string keptSize = "\"fileSizeKB\": " + std::to_string(FileKB(src / "small.jpg"));
  EXPECT_NE(windowManifest.find(keptSize), std::string::npos) << windowManifest;
  EXPECT_EQ(ReadFile(out / "small.jpg"), ReadFile(src / "small.jpg"));

  const fs::path cliOut = dir / "cli";
  std::ostringstream o, e;
  std::vector<std::string> args = {"-o", cliOut.string(), "-q", "60", "--manifest", "images.json",
                                   "--prefix", "web/img", "--title", "Trip", "--thumbnails"};
  for (const char* name : {"good.jpg", "small.jpg", "damaged.jpg", "missing.jpg"}) {
    args.push_back((src / name).string());
  }
  EXPECT_EQ(cli::Run(args, o, e), 1) << e.str();
  EXPECT_EQ(ReadText(cliOut / "images.json"), windowManifest);
  EXPECT_EQ(ReadFile(cliOut / "good.jpg"), ReadFile(out / "good.jpg"));
  EXPECT_EQ(ReadFile(cliOut / "small.jpg"), ReadFile(out / "small.jpg"));
  // Both count the four files as handed to the engine, and say so at the end.
  EXPECT_NE(o.str().find("Finished processing 4 .jpg files. "), std::string::npos) << o.str();
  EXPECT_TRUE(platform.boxes.back().text.startsWith("Finished processing 4 .jpg files. "));
}

TEST_F(RunBatchTest, KeepMetadataInTheWindowAndOnTheCommandLine) {
  // A form-wide choice kept in QSettings (settings.json keeps its keys): off, the GPS position is
  // gone; on, the EXIF is there, in the window's result as in the command line's.
  TExifFields exif;
  exif.gps = true;
  WriteFile(src / "a.jpg", WithSegments(EncodeWithLibjpeg(MakePhoto(320, 240, 3), 98), {{0xE1, MakeExif(exif)}}));
  List(src / "a.jpg");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    form->miKeepMetadata->setChecked(keep);
    EXPECT_EQ(TMainController::KeepMetadata(), keep);
    platform.boxAnswers = {TModalResult::mrOk};
    Start();
    const TBytes result = ReadFile(out / "a.jpg");
    EXPECT_EQ(SegmentsOf(result, 0xE1).size(), keep ? 1u : 0u);

    const fs::path cliOut = dir / (keep ? "cli-kept" : "cli");
    std::ostringstream o, e;
    std::vector<std::string> args = {"-o", cliOut.string(), "-q", "60", (src / "a.jpg").string()};
    if (keep) args.insert(args.begin(), "--keep-metadata");
    EXPECT_EQ(cli::Run(args, o, e), 0) << e.str();
    EXPECT_EQ(ReadFile(cliOut / "a.jpg"), result);
  }
}

TEST_F(RunBatchTest, EncodingInTheWindowAndOnTheCommandLine) {
  // A form-wide choice kept in QSettings: "Smaller files" by default, "Standard" writes what
  // plain libjpeg writes; the window's result equals the command line's either way.
  const TBytes source = EncodeWithLibjpeg(MakePhoto(320, 240, 3), 98);
  WriteFile(src / "a.jpg", source);
  List(src / "a.jpg");
  QAction* smaller = form->miEncoding->findChild<QAction*>(QStringLiteral("miEncodingSmaller"));
  QAction* standard = form->miEncoding->findChild<QAction*>(QStringLiteral("miEncodingStandard"));
  ASSERT_TRUE(smaller && standard);
  EXPECT_EQ(smaller->text(), "Smaller files (default)");
  EXPECT_TRUE(smaller->isChecked());
  EXPECT_EQ(TMainController::Encoding(), ecSmaller);
  TBytes results[2];
  for (QAction* item : {standard, smaller}) {
    const bool isStandard = item == standard;
    SCOPED_TRACE(isStandard ? "standard" : "smaller");
    item->trigger();
    EXPECT_EQ(TMainController::Encoding(), isStandard ? ecStandard : ecSmaller);
    platform.boxAnswers = {TModalResult::mrOk};
    Start();
    const TBytes result = ReadFile(out / "a.jpg");
    results[isStandard ? 0 : 1] = result;
    if (isStandard) {
      EXPECT_EQ(result, EncodeWithLibjpeg(DecodeWithLibjpeg(source), 60));
    }

    const fs::path cliOut = dir / (isStandard ? "cli-standard" : "cli");
    std::ostringstream o, e;
    std::vector<std::string> args = {"-o", cliOut.string(), "-q", "60", (src / "a.jpg").string()};
    if (isStandard) args.insert(args.begin(), {"--encoding", "standard"});
    EXPECT_EQ(cli::Run(args, o, e), 0) << e.str();
    EXPECT_EQ(ReadFile(cliOut / "a.jpg"), result);
  }
  EXPECT_LT(results[1].size(), results[0].size());
}

TEST_F(RunBatchTest, OneWorkerAndThreeGiveTheSameFilesLogAndManifest) {
  WriteFixtureSet();
  for (int i = 0; i < 6; ++i) {
    const fs::path p = src / ("p" + std::to_string(i) + ".jpg");
    WriteFile(p, EncodeWithLibjpeg(MakePhoto(200 + 40 * i, 160, 10 + i), 95));
    List(p);
  }
  form->cbCreateThumbnails->setChecked(true);

  auto runWith = [&](int AJobs, int ABudgetMB = 0) {
    fs::remove_all(out);
    form->mmMessages->clear();
    TMainController::SetParallelFiles(AJobs);
    TMainController::SetMemoryBudgetMB(ABudgetMB);
    platform.boxAnswers = {TModalResult::mrOk};
    Start();
    return std::make_tuple(OutputFiles(), UntimedLog(), platform.boxes.back().text.section("\r\n", 0, 1));
  };
  const auto one = runWith(1);
  const auto three = runWith(3);
  // Three workers that may hold only one picture at a time (Settings > "Memory for pictures").
  const auto budget = runWith(3, 1);
  for (const auto* other : {&three, &budget}) {
    EXPECT_EQ(std::get<0>(one), std::get<0>(*other));
    EXPECT_EQ(std::get<1>(one), std::get<1>(*other));
    EXPECT_EQ(std::get<2>(one), std::get<2>(*other));
  }
  EXPECT_GE(std::get<0>(one).size(), 14u);  // 8 results, 6 thumbnails... and the manifest
  EXPECT_EQ(Count(std::get<1>(one), "Added "), 8) << std::get<1>(one).toStdString();
}

TEST_F(RunBatchTest, CancelAfterTheFirstFileLeavesTheRestAndTheOldManifest) {
  // The first photo is large enough to be still in progress when "Cancel" is pressed.
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(3000, 2000, 1), 97));
  List(src / "a.jpg");
  for (const char* name : {"b.jpg", "c.jpg", "d.jpg"}) {
    WriteFile(src / name, EncodeWithLibjpeg(MakePhoto(320, 240, 2), 97));
    List(src / name);
  }
  fs::create_directories(out);
  WriteFile(out / "images.json", {'o', 'l', 'd'});
  TMainController::SetParallelFiles(1);
  QString progressLine;
  WhileRunning([&](TDlgProgress& ADlg) {
    progressLine = ADlg.lbCurrent->text();
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_FALSE(form->cblFiles->isEnabled());
    EXPECT_FALSE(form->ebStartPath->isEnabled());
    EXPECT_FALSE(form->acceptDrops());
    EXPECT_FALSE(form->miEncoding->menuAction()->isEnabled());
    QTest::keyClick(&ADlg, Qt::Key_Escape);
  });
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_EQ(progressLine, "1 of 4: a.jpg");
  EXPECT_TRUE(fs::exists(out / "a.jpg"));
  for (const char* name : {"b.jpg", "c.jpg", "d.jpg"}) EXPECT_FALSE(fs::exists(out / name)) << name;
  EXPECT_EQ(ReadText(out / "images.json"), "old");
  const QString log = Log();
  EXPECT_EQ(Count(log, "Cancelled: 1 of 4 files done."), 1) << log.toStdString();
  EXPECT_EQ(Count(log, "Added "), 0) << "no record is announced for a manifest not written";
  ASSERT_FALSE(platform.boxes.empty());
  EXPECT_TRUE(platform.boxes.back().text.startsWith(
      "Cancelled: 1 of 4 files done.\r\nFinished processing 1 .jpg files. "))
      << platform.boxes.back().text.toStdString();
  // Everything is unlocked again.
  EXPECT_TRUE(form->btnStart->isEnabled());
  EXPECT_TRUE(form->cblFiles->isEnabled());
  EXPECT_TRUE(form->mmiOpen->isEnabled());
  EXPECT_TRUE(form->miEncoding->menuAction()->isEnabled());
}

TEST_F(RunBatchTest, TheBarCountsFilesDoneInAnyOrderAndTheLogFollowsTheRun) {
  // A large photo first: the small ones after it are done long before it, and the Logs page
  // shows their lines as they are done; the closing block lists every file in list order.
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(3000, 2000, 1), 97));
  List(src / "a.jpg");
  const int smallOnes = 8;
  for (int i = 0; i < smallOnes; ++i) {
    const std::string name = "s" + std::to_string(i) + ".jpg";
    WriteFile(src / name, EncodeWithLibjpeg(MakePhoto(160, 120, 2), 97));
    List(src / name);
  }
  const int total = 1 + smallOnes;
  TMainController::SetParallelFiles(2);
  form->pcMain->setCurrentWidget(form->tsLogs);
  struct TSample {
    int bar;
    int line;  // n of "n of N"
    bool largeDone;
    bool logShowsStart;
    bool logPaints;
    int filesLogged;  // files whose lines the log shows
  };
  std::vector<TSample> samples;
  auto* timer = new QTimer(form.get());
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, timer, [&] {
    auto* dlg = form->findChild<TDlgProgress*>();
    if (!dlg || !dlg->isVisible() || dlg->lbCurrent->text().isEmpty()) return;
    const QString line = dlg->lbCurrent->text();
    const QString log = Log();
    samples.push_back({dlg->pbProgress->value(), line.section(' ', 0, 0).toInt(), fs::exists(out / "a.jpg"),
                       log.contains("--------------------- Start"), form->mmMessages->updatesEnabled(),
                       Count(log, "Added ")});
  });
  timer->start();
  platform.boxAnswers = {TModalResult::mrOk};

  Start();
  delete timer;

  ASSERT_FALSE(samples.empty());
  bool barAheadOfTheLargeOne = false;
  bool logAheadOfTheLargeOne = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const TSample& sample = samples[i];
    SCOPED_TRACE(i);
    // Two workers: at most two files are in progress beyond those the bar counts.
    EXPECT_LE(sample.line - sample.bar, 2);
    if (i > 0) {
      EXPECT_GE(sample.line, samples[i - 1].line);
      EXPECT_GE(sample.bar, samples[i - 1].bar);
    }
    EXPECT_TRUE(sample.logShowsStart);
    EXPECT_TRUE(sample.logPaints);
    barAheadOfTheLargeOne = barAheadOfTheLargeOne || (!sample.largeDone && sample.bar >= 3);
    logAheadOfTheLargeOne = logAheadOfTheLargeOne || (!sample.largeDone && sample.filesLogged >= 3);
    if (i > 0) {
      EXPECT_GE(sample.filesLogged, samples[i - 1].filesLogged);
    }
  }
  EXPECT_TRUE(barAheadOfTheLargeOne) << "the bar waited for the first file's result";
  EXPECT_TRUE(logAheadOfTheLargeOne) << "the log waited for the first file's result";
  // The lines shown during the run gave way to the run's block, which is there once.
  const QString log = Log();
  EXPECT_EQ(Count(log, "--------------------- Start"), 1) << log.toStdString();
  EXPECT_EQ(Count(log, "Added "), total) << log.toStdString();
  qsizetype at = log.indexOf("Added " + Q(src / "a.jpg"));
  EXPECT_GE(at, 0);
  for (int i = 0; i < smallOnes; ++i) {
    const qsizetype next = log.indexOf("Added " + Q(src / ("s" + std::to_string(i) + ".jpg")));
    EXPECT_GT(next, at) << "s" << i << " out of list order";
    at = next;
  }
}

TEST_F(RunBatchTest, FileCloseDuringARunAsksOneQuestion) {
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(3000, 2000, 1), 97));
  List(src / "a.jpg");
  WriteFile(src / "b.jpg", EncodeWithLibjpeg(MakePhoto(320, 240, 2), 97));
  List(src / "b.jpg");
  TMainController::SetParallelFiles(1);
  std::size_t boxesDuringRun = 0;
  WhileRunning([&](TDlgProgress&) {
    platform.boxAnswers = {TModalResult::mrYes};
    form->CloseApplication1->trigger();
    boxesDuringRun = platform.boxes.size();
  });

  Start();
  ASSERT_EQ(boxesDuringRun, 1u);
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Images are being compressed.")) << platform.boxes[0].text.toStdString();
  EXPECT_FALSE(fs::exists(out / "b.jpg"));
}

TEST_F(RunBatchTest, ClosingTheWindowDuringARunAsksThenCancelsAndCloses) {
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(3000, 2000, 1), 97));
  List(src / "a.jpg");
  WriteFile(src / "b.jpg", EncodeWithLibjpeg(MakePhoto(320, 240, 2), 97));
  List(src / "b.jpg");
  TMainController::SetParallelFiles(1);
  bool stillOpenAfterNo = false;
  WhileRunning([&](TDlgProgress&) {
    platform.boxAnswers = {TModalResult::mrNo, TModalResult::mrYes};
    // The window is never shown in these tests, so the close events are sent as the window
    // system sends them.
    QCloseEvent no;
    QCoreApplication::sendEvent(form.get(), &no);  // answered No: the run goes on
    stillOpenAfterNo = !no.isAccepted() && c->RunActive();
    QCloseEvent yes;
    QCoreApplication::sendEvent(form.get(), &yes);  // answered Yes: the window waits for the run
    EXPECT_FALSE(yes.isAccepted());
  });

  Start();
  ASSERT_GE(platform.boxes.size(), 2u);
  EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtConfirmation);
  EXPECT_TRUE(stillOpenAfterNo);
  // No summary box holds the closing window open; the file in progress was finished.
  EXPECT_EQ(platform.boxes.size(), 2u);
  EXPECT_TRUE(fs::exists(out / "a.jpg"));
  EXPECT_FALSE(fs::exists(out / "b.jpg"));
  // Then the window closes itself.
  TCloseWatch watch;
  form->installEventFilter(&watch);
  EXPECT_TRUE(WaitFor([&] { return watch.closes > 0; }));
}

TEST_F(RunBatchTest, ARunThatEndsWhileTheCloseQuestionIsOpenIsAFinishedRun) {
  // The question is asked while the files are worked; they are all done before it is answered:
  // it then asks only about closing, and Yes closes after a finished run, manifest written.
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(1600, 1200, 1), 97));
  List(src / "a.jpg");
  WriteFile(src / "b.jpg", EncodeWithLibjpeg(MakePhoto(320, 240, 2), 97));
  List(src / "b.jpg");
  fs::create_directories(out);
  WriteFile(out / "images.json", {'o', 'l', 'd'});
  TMainController::SetParallelFiles(1);
  bool workingWhenAsked = false;
  WhileRunning([&](TDlgProgress&) {
    platform.boxAnswers = {TModalResult::mrYes};
    platform.whileBoxOpen = [&](const TShownBox&) {
      workingWhenAsked = c->RunWorking();
      EXPECT_TRUE(WaitFor([&] { return !c->RunWorking(); }));
    };
    QCloseEvent event;
    QCoreApplication::sendEvent(form.get(), &event);
    platform.whileBoxOpen = nullptr;
    EXPECT_FALSE(event.isAccepted());
  });

  Start();
  EXPECT_TRUE(workingWhenAsked);
  ASSERT_EQ(platform.boxes.size(), 1u) << "no summary box holds the closing window open";
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Images are being compressed."));
  EXPECT_EQ(platform.boxes[0].laterTexts, QStringList{"Are you sure you want to close this application?"});
  EXPECT_TRUE(fs::exists(out / "a.jpg"));
  EXPECT_TRUE(fs::exists(out / "b.jpg"));
  const std::string manifest = ReadText(out / "images.json");
  EXPECT_NE(manifest.find("a.jpg"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("b.jpg"), std::string::npos) << manifest;
  EXPECT_EQ(Count(Log(), "Cancelled"), 0) << Log().toStdString();
  EXPECT_EQ(Count(Log(), "Finished processing 2 .jpg files. "), 1) << Log().toStdString();
  TCloseWatch watch;
  form->installEventFilter(&watch);
  EXPECT_TRUE(WaitFor([&] { return watch.closes > 0; }));
}

TEST_F(RunBatchTest, ACancelDuringTheLastFileIsACancel) {
  // The only file is in progress, so nothing is left to start: "Cancel" and "Cancel and close"
  // still leave the old manifest and say the run was cancelled.
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(3000, 2000, 1), 97));
  List(src / "a.jpg");
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "cancel and close" : "cancel");
    fs::remove_all(out);
    fs::create_directories(out);
    WriteFile(out / "images.json", {'o', 'l', 'd'});
    form->mmMessages->clear();
    WhileRunning([&](TDlgProgress& ADlg) {
      if (close) {
        platform.boxAnswers = {TModalResult::mrYes};
        QCloseEvent event;
        QCoreApplication::sendEvent(form.get(), &event);
      } else {
        QTest::keyClick(&ADlg, Qt::Key_Escape);
      }
    });
    platform.boxAnswers = {TModalResult::mrOk};
    Start();
    EXPECT_TRUE(fs::exists(out / "a.jpg"));
    EXPECT_EQ(ReadText(out / "images.json"), "old");
    EXPECT_EQ(Count(Log(), "Cancelled: 1 of 1 files done."), 1) << Log().toStdString();
    if (!close) {
      EXPECT_TRUE(platform.boxes.back().text.startsWith("Cancelled: 1 of 1 files done.\r\n"))
          << platform.boxes.back().text.toStdString();
    }
    QCoreApplication::processEvents();  // the queued close of the "close" case
  }
}

TEST_F(RunBatchTest, AThreadThatCannotStartFailsTheRunAndLeavesTheWindowAsItWas) {
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(320, 240, 1), 97));
  List(src / "a.jpg");
  fs::create_directories(out);
  WriteFile(out / "images.json", {'o', 'l', 'd'});
  c->SetRunThreadStarter([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  platform.boxAnswers = {TModalResult::mrOk};
  try {
    Start();
    ADD_FAILURE() << "the run's failure reaches the error box";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("The run could not start: "), std::string::npos) << e.what();
  }
  EXPECT_FALSE(c->RunActive());
  EXPECT_FALSE(fs::exists(out / "a.jpg"));
  EXPECT_EQ(ReadText(out / "images.json"), "old");
  for (QWidget* w : {static_cast<QWidget*>(form->btnStart), static_cast<QWidget*>(form->cblFiles),
                     static_cast<QWidget*>(form->ebStartPath)}) {
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(form->mmiOpen->isEnabled());
  EXPECT_TRUE(form->acceptDrops());
  // Closing asks about no run and closes.
  const std::size_t boxes = platform.boxes.size();
  QCloseEvent event;
  QCoreApplication::sendEvent(form.get(), &event);
  EXPECT_TRUE(event.isAccepted());
  EXPECT_EQ(platform.boxes.size(), boxes);
}

TEST_F(RunBatchTest, WorkersThatCannotStartLeaveTheRunToThoseThatDid) {
  // The window's own thread starts; every worker the batch core asks for beside it is refused.
  for (int i = 0; i < 4; ++i) {
    const fs::path p = src / ("w" + std::to_string(i) + ".jpg");
    WriteFile(p, EncodeWithLibjpeg(MakePhoto(200, 150, 60 + i), 95));
    List(p);
  }
  TMainController::SetParallelFiles(3);
  int started = 0;
  c->SetRunThreadStarter([&](std::function<void()> ABody) {
    if (started++ > 0) throw std::bad_alloc();
    return std::thread(std::move(ABody));
  });
  platform.boxAnswers = {TModalResult::mrOk};
  Start();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(out / ("w" + std::to_string(i) + ".jpg"))) << i;
  EXPECT_TRUE(fs::exists(out / "images.json"));
  EXPECT_TRUE(platform.boxes.back().text.startsWith("Finished processing 4 .jpg files. "));
  EXPECT_FALSE(c->RunActive());
}

}  // namespace
}  // namespace vellumo::test
