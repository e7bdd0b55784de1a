// Files and folders dropped onto the window, and the file list's own handlers: check marks,
// "Select all", "Deselect all" and the source field's Enter, leave and double click.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "FrmMainFixture.h"
#include "TestUtil.h"
#include "uMainController.h"

namespace vellumo::test {
namespace {

// The bytes of a small photo, so that showing a listed file works as it does for the user.
QByteArray SmallPhoto() {
  static const TBytes bytes = EncodeWithLibjpeg(MakePhoto(16, 12), 80);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class DropTest : public FrmMainTest {
 protected:
  void SetUp() override {
    FrmMainTest::SetUp();
    ASSERT_TRUE(files.isValid());
  }

  QString PathOf(const QString& ARelative) const {
    return QDir::toNativeSeparators(files.path() + QLatin1Char('/') + ARelative);
  }

  // Creates ARelative (and its folders) holding a small photo; returns its full path.
  QString Make(const QString& ARelative) {
    const QString path = PathOf(ARelative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(SmallPhoto());
    return path;
  }

  // Row of the selected (highlighted) entry, or -1.
  int SelectedRow() const {
    const QList<QListWidgetItem*> selected = frm->cblFiles->selectedItems();
    return selected.isEmpty() ? -1 : frm->cblFiles->row(selected.first());
  }

  QStringList Entries() const {
    QStringList texts;
    for (int i = 0; i < frm->cblFiles->count(); ++i) texts << frm->cblFiles->item(i)->text();
    return texts;
  }

  // Builds the list from AFolder as Enter in the source field does.
  void ScanFolder(const QString& AFolder) {
    Focus(frm->ebStartPath);
    frm->ebStartPath->setText(AFolder);
    QTest::keyClick(frm->ebStartPath, Qt::Key_Return);
  }

  QTemporaryDir files;
};

// --- Names ----------------------------------------------------------------------------------

TEST_F(DropTest, DroppedNamesAreCutAfterTheirFirstJpegExtension) {
  const struct {
    QString dropped;
    QString listed;
  } cases[] = {
      {PathOf("photo.jpg.png"), PathOf("photo.jpg")},
      {PathOf("Shot.JPEG"), PathOf("Shot.JPEG")},
      {PathOf("scan.jpeg.bak"), PathOf("scan.jpeg")},
      {PathOf("buffer.jpg") + QChar(u'\0') + QStringLiteral("garbage.png"), PathOf("buffer.jpg")},
      // Only the name itself is looked at: a folder's extension does not cut the path.
      {PathOf("trip.jpgs/beach.jpg"), PathOf("trip.jpgs/beach.jpg")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.dropped.toStdString());
    frm->AcceptFiles({tc.dropped});
    EXPECT_EQ(Entries().first(), tc.listed);
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(frm->Controller()->SelectedFilename(), tc.listed);
  }
  EXPECT_TRUE(frm->cblFiles->hasFocus());
  EXPECT_TRUE(fake.boxes.empty());
}

TEST_F(DropTest, UnsupportedNamesAreCountedAndReported) {
  Make("album.2024/inside.jpg");
  fake.boxAnswers.push_back(TModalResult::mrOk);
  frm->AcceptFiles({PathOf("notes.txt"), PathOf("keep.jpg"), PathOf("pic.png"), PathOf("album.2024")});

  ASSERT_EQ(fake.boxes.size(), 1u);
  EXPECT_EQ(fake.boxes[0].text, "3 unsupported files were not added");
  EXPECT_EQ(fake.boxes[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(fake.boxes[0].buttons, mbOK);
  EXPECT_EQ(Entries(), QStringList{PathOf("keep.jpg")});
  // The last name was unsupported: nothing is selected, so the first entry is shown.
  EXPECT_EQ(SelectedRow(), -1);
  EXPECT_EQ(frm->Controller()->SelectedFilename(), PathOf("keep.jpg"));
}

// --- Folders --------------------------------------------------------------------------------

TEST_F(DropTest, DroppedFolderIsSearchedAtEveryDepthAndLinkLoopsEnd) {
  const QString top = Make("album/top.jpg");
  const QString deep = Make("album/a/b/c/deep.JPG");
  Make("album/a/skip!.jpg");
  Make("album/a/readme.txt");
  ASSERT_TRUE(QFile::link(PathOf("album"), PathOf("album/a/back")));
  // A link that points at itself cannot be followed at all.
  ASSERT_TRUE(QFile::link(PathOf("self"), PathOf("self")));

  frm->AcceptFiles({PathOf("album"), PathOf("self")});

  QStringList listed = Entries();
  listed.sort();
  QStringList expected{top, deep};
  expected.sort();
  EXPECT_EQ(listed, expected);
  // "!" keeps a name off the list and takes it off the candidates.
  EXPECT_FALSE(frm->FilenameList.contains(PathOf("album/a/skip!.jpg")));
  EXPECT_TRUE(fake.boxes.empty());
}

// --- The list changes mode ------------------------------------------------------------------

TEST_F(DropTest, FirstDropTurnsAFolderViewIntoFullPathsAndKeepsThem) {
  Make("src/a.jpg");
  Make("src/b.jpg");
  const QString other = Make("other/new.jpg");
  ScanFolder(PathOf("src"));
  ASSERT_EQ(Entries().size(), 2);
  ASSERT_FALSE(Entries().first().contains(QDir::separator()));
  ASSERT_TRUE(frm->DirectoryScanned());
  // Settings applied to a listed picture before the drop.
  frm->cblFiles->setCurrentRow(1);
  const QString applied = frm->Controller()->SelectedFilename();
  frm->seQuality->setValue(33);
  frm->btnApply->click();

  // A drop while the source field has the focus: leaving it for the list must not rescan.
  Focus(frm->ebStartPath);
  frm->AcceptFiles({other});

  EXPECT_TRUE(frm->ebStartPath->text().isEmpty());
  EXPECT_FALSE(frm->DirectoryScanned());
  QStringList entries = Entries();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries.takeFirst(), other);
  entries.sort();
  EXPECT_EQ(entries, (QStringList{PathOf("src/a.jpg"), PathOf("src/b.jpg")}));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(frm->lbFiles->text(), "Selected: new.jpg");
  EXPECT_TRUE(frm->cblFiles->hasFocus());
  frm->cblFiles->setCurrentRow(Entries().indexOf(applied));
  EXPECT_EQ(frm->seQuality->value(), 33);

  // Enter in the empty source field empties the list.
  Focus(frm->ebStartPath);
  QTest::keyClick(frm->ebStartPath, Qt::Key_Return);
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_TRUE(frm->DirectoryScanned());
}

TEST_F(DropTest, FilesDroppedOnAnyControlReachTheList) {
  const QString photo = Make("dragged.jpg");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(photo)});
  data.setText(QUrl::fromLocalFile(photo).toString());
  QWidget* target = frm->ebTitle;
  target->setEnabled(true);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The text field takes nothing; the list takes the file once the drop is over.
  EXPECT_TRUE(frm->ebTitle->text().isEmpty());
  EXPECT_TRUE(Entries().isEmpty());
  QApplication::processEvents();
  EXPECT_EQ(Entries(), QStringList{photo});
}

// --- List handlers --------------------------------------------------------------------------

TEST_F(DropTest, SelectAllAndCheckMarksDecideStart) {
  frm->cbCompress->setChecked(true);

  // An empty list has nothing to start with.
  frm->mniSelectAll->trigger();
  EXPECT_FALSE(frm->btnStart->isEnabled());

  frm->AcceptFiles({Make("a.jpg"), Make("b.jpg")});
  frm->mniSelectAll->trigger();
  EXPECT_EQ(frm->SelectedFileCount(), 2);
  EXPECT_TRUE(frm->btnStart->isEnabled());

  // Without any step to do, "Select all" still checks but does not enable "Start".
  frm->cbCompress->setChecked(false);
  frm->cbApplyGraphics->setChecked(false);
  frm->cbIncludeInJSONFile->setChecked(false);
  frm->mniUnSelectAll->trigger();
  EXPECT_EQ(frm->SelectedFileCount(), 0);
  EXPECT_FALSE(frm->btnStart->isEnabled());
  frm->mniSelectAll->trigger();
  EXPECT_EQ(frm->SelectedFileCount(), 2);
  EXPECT_FALSE(frm->btnStart->isEnabled());

  // A check mark toggled by the user: "Start" follows whether any entry is checked.
  frm->mniUnSelectAll->trigger();
  frm->cblFiles->item(1)->setCheckState(Qt::Checked);
  EXPECT_TRUE(frm->btnStart->isEnabled());
  frm->cblFiles->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(frm->btnStart->isEnabled());
}

TEST_F(DropTest, LeavingTheSourceFieldRescansOnlyANewPath) {
  Make("one/a.jpg");
  Make("two/b.jpg");
  ScanFolder(PathOf("one"));
  ASSERT_EQ(Entries(), QStringList{"a.jpg"});
  frm->seQuality->setValue(44);
  frm->btnApply->click();

  // Leaving with the path the list shows keeps the list and its records.
  Focus(frm->ebStartPath);
  Focus(frm->cblFiles);
  EXPECT_EQ(Entries(), QStringList{"a.jpg"});
  EXPECT_EQ(frm->cblFiles->item(0)->checkState(), Qt::Checked);

  // Leaving with a new path scans it.
  Focus(frm->ebStartPath);
  frm->ebStartPath->setText(PathOf("two"));
  Focus(frm->cblFiles);
  EXPECT_EQ(Entries(), QStringList{"b.jpg"});
}

TEST_F(DropTest, DoubleClickOnAFolderFieldOpensItsDialog) {
  // Leaving the source field for the output field scans it.
  QDir().mkpath(PathOf("start"));
  frm->ebStartPath->setText(PathOf("start"));
  frm->ebOutputDir->setText(PathOf("out"));
  fake.folderAnswers.push_back(QString());
  QTest::mouseDClick(frm->ebStartPath, Qt::LeftButton);
  fake.folderAnswers.push_back(PathOf("chosen"));
  QTest::mouseDClick(frm->ebOutputDir, Qt::LeftButton);

  ASSERT_EQ(fake.folderDialogs.size(), 2u);
  EXPECT_EQ(fake.folderDialogs[0], PathOf("start"));
  EXPECT_EQ(fake.folderDialogs[1], PathOf("out"));
  EXPECT_EQ(frm->ebOutputDir->text(), PathOf("chosen"));
}

}  // namespace
}  // namespace vellumo::test
