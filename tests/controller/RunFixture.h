#pragma once
// The window set up for batch runs: a source and an output folder on disk, photos made by the
// tests, the program's files (scripts) in a temporary folder, and helpers to read the results.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <string>

#include "ControllerFixture.h"
#include "TestUtil.h"
#include "uAppFiles.h"
#include "uEncoder.h"

namespace vellumo::test {

namespace fs = std::filesystem;

inline QString Q(const fs::path& APath) { return QString::fromStdString(APath.string()); }

class RunTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    ASSERT_TRUE(appFiles.isValid());
    SetAppFilesFolder(appFiles.path());
    src = dir / "src";
    out = dir / "out";
    fs::create_directories(src);
    form->ebStartPath->setText(Q(src));
    form->ebOutputDir->setText(Q(out));
  }
  void TearDown() override {
    ControllerTest::TearDown();
    SetAppFilesFolder(QString());
  }

  // Writes a photo into the source folder and returns its full path.
  QString WritePhoto(const std::string& AName, int AWidth = 320, int AHeight = 240,
                     int AQuality = 97, std::uint32_t ASeed = 1) {
    WriteFile(src / AName, EncodeWithLibjpeg(MakePhoto(AWidth, AHeight, ASeed), AQuality));
    return Q(src / AName);
  }

  // A file-list entry as the list build makes it.
  QListWidgetItem* AddEntry(const QString& AText, bool AChecked = true) {
    auto* item = new QListWidgetItem(AText, form->cblFiles);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    return item;
  }

  // A photo written, listed by its bare name and made a candidate.
  QString AddPhoto(const std::string& AName, bool AChecked = true, std::uint32_t ASeed = 1) {
    const QString path = WritePhoto(AName, 320, 240, 97, ASeed);
    form->FilenameList.append(path);
    AddEntry(QString::fromStdString(AName), AChecked);
    return path;
  }

  // Sets the run-script switch the way loading the settings does.
  void SetRunScript(bool AValue) {
    TFormData f;
    c->FormToObj(&f);
    f.SetRunScript(AValue);
    c->ObjToForm(&f, true);
  }

  void Start() { c->StartClick(form->btnStart); }
  QString Log() const { return form->mmMessages->toPlainText(); }

  // Waits for the event loop to deliver what ACondition waits for (a script's output).
  template <typename F>
  static bool WaitFor(F&& ACondition, int ATimeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
      if (timer.elapsed() > ATimeoutMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
  }

  static int Count(const QString& AText, const QString& APart) {
    return static_cast<int>(AText.count(APart));
  }
  static std::string ReadText(const fs::path& APath) {
    const TBytes bytes = ReadFile(APath);
    return std::string(bytes.begin(), bytes.end());
  }
  static std::uint64_t FileKB(const fs::path& APath) { return BytesToKB(fs::file_size(APath)); }
  // The first value of the first quantisation table: 16 scaled by the encoder's quality.
  static int LumaDC(const fs::path& APath) {
    const TBytes bytes = ReadFile(APath);
    return bytes[FindMarker(bytes, 0xDB) + 5];
  }
  // Whether a result was written at quality q: its first quantisation value is the smaller
  // encoder's at q, or libjpeg's standard one (16 scaled for q) where the standard encode was kept.
  static bool WrittenAtQuality(const fs::path& APath, int q) {
    std::uint16_t luma[64], chroma[64];
    SmallerSteps(q, luma, chroma);
    const int standard = std::clamp((16 * (q < 50 ? 5000 / q : 200 - 2 * q) + 50) / 100, 1, 255);
    const int dc = LumaDC(APath);
    return dc == luma[0] || dc == standard;
  }
  static int WidthOf(const fs::path& APath) { return DecodeWithLibjpeg(ReadFile(APath)).width; }

  TempDir dir;
  QTemporaryDir appFiles;
  fs::path src;
  fs::path out;
};

}  // namespace vellumo::test
