// The window's command line: the options, and the folders and photos a desktop hands over with
// "Exec=vellumo %F", opened when the window first shows. Also the program's identity on the desktop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "FakePlatform.h"
#include "TestUtil.h"
#include "uCommandLine.h"
#include "uFrmMain.h"
#include "uFormData.h"
#include "uMainModel.h"
#include "uMainController.h"

namespace vellumo::test {
namespace {

QByteArray SmallPhoto() {
  static const TBytes bytes = EncodeWithLibjpeg(MakePhoto(16, 12), 80);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST(CommandLineTest, OptionsAndPaths) {
  const struct {
    QStringList arguments;
    TCommandAction action;
    QStringList paths;
  } cases[] = {
      {{}, TCommandAction::caRun, {}},
      {{"/photos", "a.jpg"}, TCommandAction::caRun, {"/photos", "a.jpg"}},
      {{"--help"}, TCommandAction::caHelp, {}},
      {{"/photos", "-h"}, TCommandAction::caHelp, {"/photos"}},
      {{"-v"}, TCommandAction::caVersion, {}},
      // Help wins over everything, also over a usage error before it.
      {{"--bogus", "--version", "--help"}, TCommandAction::caHelp, {}},
      {{"--bogus", "/photos"}, TCommandAction::caUsageError, {"/photos"}},
      // After "--" everything is a path, even what looks like an option.
      {{"--", "--help", "-x.jpg"}, TCommandAction::caRun, {"--help", "-x.jpg"}},
      {{"-"}, TCommandAction::caRun, {"-"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.arguments.join(' ').toStdString());
    const TCommandLine parsed = ParseCommandLine(tc.arguments);
    EXPECT_EQ(parsed.action, tc.action);
    EXPECT_EQ(parsed.paths, tc.paths);
  }
  EXPECT_EQ(ParseCommandLine({"--bogus", "-q"}).error, "unknown option '--bogus'");
  EXPECT_TRUE(CommandLineHelp().startsWith("Usage: vellumo "));
  EXPECT_EQ(CommandLineVersion(), "vellumo 1.0.3.9");
}

TEST(CommandLineTest, PathsAreSortedIntoSourceFolderAddedAndMissing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = QDir::toNativeSeparators(dir.path());
  QDir(dir.path()).mkpath("first");
  QDir(dir.path()).mkpath("second");
  QFile photo(dir.filePath("photo.jpg"));
  ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  photo.close();

  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const TStartPaths sorted = SortStartPaths(
      {"photo.jpg", "first/", QUrl::fromLocalFile(dir.filePath("second")).toString(), "missing.jpg"});
  QDir::setCurrent(previous);

  EXPECT_EQ(sorted.sourceFolder, root + QDir::separator() + "first");
  EXPECT_EQ(sorted.added, (QStringList{root + QDir::separator() + "photo.jpg",
                                       root + QDir::separator() + "second"}));
  EXPECT_EQ(sorted.missing, QStringList{"missing.jpg"});
}

TEST(CommandLineTest, IdentityNamesTheDesktopEntryAndCarriesTheIcon) {
  const QString organisation = QApplication::organizationName();
  const QString name = QApplication::applicationName();
  const QString version = QApplication::applicationVersion();
  const QString desktopFile = QGuiApplication::desktopFileName();
  const QIcon icon = QApplication::windowIcon();

  SetApplicationIdentity();
  EXPECT_EQ(QApplication::organizationName(), "Halvorn");
  EXPECT_EQ(QApplication::applicationName(), "Vellumo");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "com.halvorn.Vellumo");
  // Every size comes from the program's resources; a missing one would be a blank icon.
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    EXPECT_EQ(QApplication::windowIcon().pixmap(size).size(), QSize(size, size)) << size;
  }
  {
    FakePlatform fake;
    TFrmMain frm;
    EXPECT_FALSE(frm.windowIcon().isNull());
  }

  QApplication::setOrganizationName(organisation);
  QApplication::setApplicationName(name);
  QApplication::setApplicationVersion(version);
  QGuiApplication::setDesktopFileName(desktopFile);
  QApplication::setWindowIcon(icon);
}

// The window started with a command line.
class StartPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pictures.isValid());
    ASSERT_TRUE(files.isValid());
    fake.picturesFolder = QDir::toNativeSeparators(pictures.path());
    // The pictures folder is the saved source; a photo there shows whether it was scanned.
    inPictures = Make(pictures, "saved.jpg");
  }

  void Start(const QStringList& AArguments) {
    frm = std::make_unique<TFrmMain>();
    frm->OpenAtStart(SortStartPaths(AArguments));
    frm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    // The added paths arrive once the window is up.
    QApplication::processEvents();
  }

  void TearDown() override {
    frm.reset();
    EXPECT_TRUE(fake.boxAnswers.empty()) << "queued answers left unused";
  }

  static QString Make(const QTemporaryDir& ADir, const QString& ARelative) {
    const QString path = QDir::toNativeSeparators(ADir.filePath(ARelative));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(SmallPhoto());
    return path;
  }
  QString PathOf(const QString& ARelative) const {
    return QDir::toNativeSeparators(files.filePath(ARelative));
  }

  QStringList Entries() const {
    QStringList texts;
    for (int i = 0; i < frm->cblFiles->count(); ++i) texts << frm->cblFiles->item(i)->text();
    texts.sort();
    return texts;
  }

  QTemporaryDir pictures;
  QTemporaryDir files;
  FakePlatform fake;
  QString inPictures;
  std::unique_ptr<TFrmMain> frm;
};

TEST_F(StartPathsTest, FolderBecomesTheScannedSource) {
  Make(files, "album/a.jpg");
  Make(files, "album/b.jpeg");
  Make(files, "album/notes.txt");

  Start({PathOf("album")});

  EXPECT_EQ(frm->ebStartPath->text(), PathOf("album"));
  // A folder view: bare names, and the saved source was never scanned.
  EXPECT_EQ(Entries(), (QStringList{"a.jpg", "b.jpeg"}));
  EXPECT_TRUE(frm->DirectoryScanned());
  EXPECT_FALSE(frm->Controller()->SelectedFilename().isEmpty());
  EXPECT_TRUE(fake.boxes.empty());
}

// The output folder follows a folder given on the command line as it follows the source on a
// first start, unless the user chose one of their own.
TEST_F(StartPathsTest, TheOutputFolderFollowsTheCommandLinesFolder) {
  Make(files, "album/a.jpg");
  const QString settings = TMainModel::SettingsPath();
  ASSERT_FALSE(QFileInfo::exists(settings));
  const QString own = PathOf("web");
  const struct {
    const char* name;
    QString savedOutput;  // empty: no settings file
    QString output;
  } cases[] = {
      {"first start", {}, TFormData::DefaultOutputDir(PathOf("album"))},
      {"saved default of the saved source", TFormData::DefaultOutputDir(fake.picturesFolder),
       TFormData::DefaultOutputDir(PathOf("album"))},
      {"a folder of the user's own", own, own},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (!tc.savedOutput.isEmpty()) {
      QDir().mkpath(QFileInfo(settings).path());
      QFile file(settings);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QJsonDocument(QJsonObject{{"sourceDir", fake.picturesFolder}, {"outputDir", tc.savedOutput}})
                     .toJson(QJsonDocument::Compact));
    }
    Start({PathOf("album")});
    EXPECT_EQ(frm->ebStartPath->text(), PathOf("album"));
    EXPECT_EQ(frm->ebOutputDir->text(), tc.output);
    EXPECT_TRUE(fake.boxes.empty());
    frm.reset();
    QFile::remove(settings);
  }
}

TEST_F(StartPathsTest, PhotosJoinTheSavedSourcesListAsADropDoes) {
  const QString first = Make(files, "x/first.jpg");
  const QString last = Make(files, "y/last.jpg");

  Start({first, last});

  // As after a drop onto a folder view: full paths, the source field empty, the last photo shown.
  EXPECT_TRUE(frm->ebStartPath->text().isEmpty());
  QStringList expected{inPictures, first, last};
  expected.sort();
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(frm->Controller()->SelectedFilename(), last);
  EXPECT_TRUE(fake.boxes.empty());
}

TEST_F(StartPathsTest, MixedLineReportsWhatCannotBeOpened) {
  Make(files, "album/a.jpg");
  const QString photo = Make(files, "loose.jpg");
  const QString deep = Make(files, "more/deeper/c.jpg");
  Make(files, "readme.txt");
  fake.boxAnswers = {TModalResult::mrOk, TModalResult::mrOk};

  Start({PathOf("album"), PathOf("nowhere.jpg"), photo, PathOf("more"), PathOf("readme.txt")});

  ASSERT_EQ(fake.boxes.size(), 2u);
  EXPECT_EQ(fake.boxes[0].text, "Path not found: " + PathOf("nowhere.jpg"));
  EXPECT_EQ(fake.boxes[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(fake.boxes[1].text, "1 unsupported files were not added");
  // The folder was the source; the rest joined it as a drop, which lists everything in full.
  QStringList expected{PathOf("album/a.jpg"), photo, deep};
  expected.sort();
  EXPECT_EQ(Entries(), expected);
}

}  // namespace
}  // namespace vellumo::test
