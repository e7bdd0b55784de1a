// Scanning the source folder into the checked file list, the size filter, path completion, the
// selection and the dialogs that add files or choose folders.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "ControllerFixture.h"
#include "uDlgFilter.h"
#include "uDlgProgress.h"
#include "TestUtil.h"

namespace vellumo::test {
namespace {

// The bytes of a small photo, so that showing a listed file works as it does for the user.
QByteArray SmallPhoto() {
  static const TBytes bytes = EncodeWithLibjpeg(MakePhoto(16, 12), 80);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class ScanTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    ASSERT_TRUE(root.isValid());
  }

 public:
  // Full native path of ARelative inside the test folder.
  QString PathOf(const QString& ARelative) const {
    return QDir::toNativeSeparators(root.path() + QLatin1Char('/') + ARelative);
  }

  // Creates ARelative (and its folders): a small photo, padded after its end to ABytes bytes
  // when given; returns its full path.
  QString Make(const QString& ARelative, qint64 ABytes = 0) {
    const QString path = PathOf(ARelative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    const QByteArray photo = SmallPhoto();
    EXPECT_LE(photo.size(), std::max<qint64>(ABytes, photo.size()));
    file.write(photo);
    if (ABytes > 0) file.resize(ABytes);
    return path;
  }

  // Points the source field at AFolder and builds the list afresh.
  void ScanFolder(const QString& AFolder) {
    form->ebStartPath->setText(AFolder);
    c->Scan(nullptr, true);
  }

  void SetDeepScan(bool AOn) {
    form->miDeepScan->setChecked(AOn);
    c->FormData()->SetDeepScan(AOn);
  }

  QStringList Entries() const {
    QStringList texts;
    for (int i = 0; i < form->cblFiles->count(); ++i) texts << form->cblFiles->item(i)->text();
    return texts;
  }

  int SelectedRow() const {
    const QList<QListWidgetItem*> selected = form->cblFiles->selectedItems();
    return selected.isEmpty() ? -1 : form->cblFiles->row(selected.first());
  }

  // Clicks entry ARow as the user would: the list reports the changed selection.
  void ClickRow(int ARow) { form->cblFiles->setCurrentRow(ARow); }

  QTemporaryDir root;
};

QStringList Reversed(QStringList AList) {
  std::reverse(AList.begin(), AList.end());
  return AList;
}

QStringList FileNames(const QStringList& APaths) {
  QStringList names;
  for (const QString& p : APaths) names << QFileInfo(p).fileName();
  return names;
}

// --- Plain and deep scans -------------------------------------------------------------------

TEST_F(ScanTest, PlainScanListsSupportedNamesNewestOnTopUncheckedAndDropsTheRest) {
  for (const char* name : {"a.JPG", "b.jpeg", "c.jpe", "d!.jpg", "e.png", "sub/f.jpg"}) Make(name);
  form->cbApplyToAll->setChecked(false);
  form->SetDirectoryScanned(false);

  ScanFolder(root.path());

  // The candidates come by name; the list shows them reversed (newest on top).
  QStringList expected;
  for (const QString& candidate : form->FilenameList) {
    expected << QFileInfo(candidate).fileName();
    EXPECT_EQ(candidate, PathOf(QFileInfo(candidate).fileName()));
  }
  EXPECT_EQ(Entries(), Reversed(expected));
  EXPECT_EQ(Entries().size(), 2);
  EXPECT_TRUE(Entries().contains("a.JPG"));
  EXPECT_TRUE(Entries().contains("b.jpeg"));
  for (int i = 0; i < form->cblFiles->count(); ++i) {
    EXPECT_EQ(form->cblFiles->item(i)->checkState(), Qt::Unchecked);
  }

  // The unsupported names matched "*.jp*" and left the candidate list again; e.png never came.
  EXPECT_EQ(form->FilenameList.size(), 2);
  EXPECT_TRUE(form->DirectoryScanned());
  EXPECT_TRUE(form->cbApplyToAll->isChecked());
  EXPECT_EQ(c->WorkingDir(), root.path());
  EXPECT_EQ(platform.processMessagesCalls, 0);
  EXPECT_EQ(platform.busyDepth, 0);

  // The first entry is shown: its full path, its name in the label, its record made current.
  EXPECT_EQ(c->SelectedFilename(), PathOf(Entries().first()));
  EXPECT_EQ(form->lbFiles->text(), "Selected: " + Entries().first());
  EXPECT_TRUE(form->btnApply->isEnabled());
  EXPECT_TRUE(form->cbStretch->isEnabled());
}

TEST_F(ScanTest, CandidatesComeByNameIgnoringCaseWhateverOrderTheFolderListsThem) {
  // Made in an order of their own; many file systems list a folder by hash or by creation.
  for (const char* name : {"m.jpg", "B.jpg", "z.jpg", "a.jpg", "sub/y.jpg", "sub/c.jpg", "Q.jpeg"}) Make(name);
  SetDeepScan(true);
  ScanFolder(root.path());
  QStringList names;
  for (const QString& candidate : form->FilenameList) names << QDir(root.path()).relativeFilePath(candidate);
  EXPECT_EQ(names, (QStringList{"a.jpg", "B.jpg", "m.jpg", "Q.jpeg", "z.jpg", "sub/c.jpg", "sub/y.jpg"}));
}

TEST_F(ScanTest, DeepScanListsTheWholeTreeAsFullPathsBehindTheProgressWindow) {
  const QStringList files{Make("top.jpg"), Make("sub/one.jpg"), Make("sub/deeper/two.JPEG")};
  SetDeepScan(true);

  ScanFolder(root.path());

  EXPECT_EQ(Entries(), Reversed(form->FilenameList));
  QStringList sorted = Entries();
  sorted.sort();
  QStringList expected = files;
  expected.sort();
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(platform.processMessagesCalls, 1);  // the progress window painted once
  EXPECT_TRUE(form->findChildren<TDlgProgress*>().isEmpty());

  // Toggling deep scan off from the menu rescans with the folder's own files only, by name.
  c->DeepScanClick(nullptr);
  EXPECT_FALSE(form->miDeepScan->isChecked());
  EXPECT_FALSE(c->FormData()->DeepScan());
  EXPECT_EQ(Entries(), QStringList{"top.jpg"});
}

TEST_F(ScanTest, DeepScanSkipsWhatItCannotReadAndEndsOnLinkLoops) {
  const QString kept = Make("a/keep.jpg");
  Make("b/other.jpg");
  // A link back up the tree, a link to a folder that is gone, and (where permissions count) a
  // folder nobody may read.
  ASSERT_TRUE(QFile::link(root.path(), PathOf("a/loop")));
  ASSERT_TRUE(QFile::link(PathOf("gone"), PathOf("a/dangling.jpg")));
  ASSERT_TRUE(QFile::link(PathOf("gone-folder"), PathOf("dangling-folder")));
  Make("locked/hidden.jpg");
  QFile::setPermissions(PathOf("locked"), QFileDevice::Permissions());
  SetDeepScan(true);

  ScanFolder(root.path());
  QFile::setPermissions(PathOf("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);

  EXPECT_TRUE(platform.boxes.empty());
  QStringList names = FileNames(Entries());
  names.sort();
  // As root the locked folder reads like any other.
  if (names.contains("hidden.jpg")) names.removeOne("hidden.jpg");
  EXPECT_EQ(names, (QStringList{"keep.jpg", "other.jpg"}));
  EXPECT_TRUE(Entries().contains(kept));
}

TEST_F(ScanTest, NamesWithSpacesAndNonAsciiCharactersAreListedAndFound) {
  const QString photo = Make(QString::fromUtf8("mes photos/Été à Zürich 東京.jpg"), 3000);
  ScanFolder(PathOf("mes photos"));

  EXPECT_EQ(Entries(), QStringList{QString::fromUtf8("Été à Zürich 東京.jpg")});
  EXPECT_EQ(c->SelectedFilename(), photo);
  EXPECT_EQ(c->SizeOfFileKB(c->SelectedFilename()), 3u);
  EXPECT_TRUE(c->LoadSelectedFromFile(false));
}

struct TSourceCase {
  const char* name;
  std::function<QString(ScanTest&)> source;
  const char* message;  // how the box begins (it names the source too); nullptr: no box
  TMsgDlgButtons buttons;
  bool scanned;  // DirectoryScanned afterwards, having been false
};

TEST_F(ScanTest, SourcesThatCannotBeListedListNothing) {
  const TSourceCase cases[] = {
      {"missing", [](ScanTest& t) { return t.PathOf("nowhere"); }, "Path not found: ", mbOK, true},
      {"empty", [](ScanTest&) { return QString(); }, nullptr, 0, true},
      {"a file", [](ScanTest& t) { return t.Make("single.jpg"); }, "", mbOK | mbCancel, false},
  };
  for (const TSourceCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Make("listed.jpg");
    ScanFolder(root.path());
    ASSERT_FALSE(Entries().isEmpty());
    form->SetDirectoryScanned(false);
    platform.boxes.clear();
    if (tc.message) platform.boxAnswers.push_back(TModalResult::mrCancel);

    const QString source = tc.source(*this);
    ScanFolder(source);

    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_TRUE(form->FilenameList.isEmpty());
    EXPECT_EQ(form->DirectoryScanned(), tc.scanned);
    EXPECT_TRUE(c->SelectedFilename().isEmpty());
    EXPECT_FALSE(form->btnApply->isEnabled());
    EXPECT_EQ(form->lbImgSizeKBVal->text(), "0");
    if (!tc.message) {
      EXPECT_TRUE(platform.boxes.empty());
      continue;
    }
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(platform.boxes[0].buttons, tc.buttons);
    EXPECT_TRUE(platform.boxes[0].text.startsWith(tc.message)) << platform.boxes[0].text.toStdString();
    EXPECT_TRUE(platform.boxes[0].text.contains(source)) << platform.boxes[0].text.toStdString();
  }
  EXPECT_TRUE(form->findChildren<TDlgProgress*>().isEmpty());
}

// --- Size filter ----------------------------------------------------------------------------

TEST_F(ScanTest, SizeFilterKeepsFilesWhoseRoundedSizeReachesIt) {
  Make("exactly.jpg", 102400);   // 100 KB
  Make("half.jpg", 101888);      // 99.5 KB, rounds to the even 100
  Make("below.jpg", 101376);     // 99 KB
  Make("tiny.jpg", 700);

  const struct {
    std::uint64_t filter;
    QStringList listed;
  } cases[] = {
      {100, {"exactly.jpg", "half.jpg"}},
      {101, {}},
      {0, {"below.jpg", "exactly.jpg", "half.jpg", "tiny.jpg"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.filter);
    c->SetFilterSizeKB(tc.filter);
    ScanFolder(root.path());
    QStringList listed = Entries();
    listed.sort();
    EXPECT_EQ(listed, tc.listed);
    // Filtered files stay candidates.
    EXPECT_EQ(form->FilenameList.size(), 4);
  }

  EXPECT_EQ(c->SizeOfFileKB(PathOf("half.jpg")), 100u);
  EXPECT_EQ(c->SizeOfFileKB(PathOf("missing.jpg")), 0u);
  EXPECT_EQ(c->SizeOfFileKB(root.path()), 0u);
  EXPECT_EQ(c->SizeOfFileKB(QString()), 0u);
}

// Runs AStep on the filter dialog once it is shown modally.
void WhenFilterShows(std::function<void(TDlgFilter&)> AStep) {
  QTimer::singleShot(0, [AStep] {
    auto* dlg = qobject_cast<TDlgFilter*>(QApplication::activeModalWidget());
    if (!dlg) {
      ADD_FAILURE() << "no filter dialog";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    AStep(*dlg);
  });
}

TEST_F(ScanTest, FilterDialogRescansOnlyWhenConfirmed) {
  Make("big.jpg", 4096);
  Make("small.jpg", 1024);
  ScanFolder(root.path());
  ASSERT_EQ(Entries().size(), 2);

  WhenFilterShows([](TDlgFilter& dlg) {
    dlg.SpinEdit1->setValue(3);
    dlg.Button1Click();  // Cancel
  });
  c->ShowFileSizeFilter(form->miFilesSizeFilter);
  EXPECT_EQ(c->FilterSizeKB(), 0u);
  EXPECT_EQ(Entries().size(), 2);

  std::uint64_t shown = 99;
  WhenFilterShows([&](TDlgFilter& dlg) {
    shown = dlg.Size();
    dlg.SpinEdit1->setValue(3);
    dlg.Button2Click();  // OK
  });
  c->ShowFileSizeFilter(form->miFilesSizeFilter);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(c->FilterSizeKB(), 3u);
  EXPECT_EQ(Entries(), QStringList{"big.jpg"});
  EXPECT_TRUE(form->findChildren<TDlgFilter*>().isEmpty());
}

// --- Rebuilding, path completion and records -------------------------------------------------

TEST_F(ScanTest, ExtendingKeepsEntriesAndRecordsWhileRebuildingDiscardsThem) {
  Make("one.jpg");
  ScanFolder(root.path());
  c->ClearConfigList();
  Select(PathOf("one.jpg"))->SetFreeOnChange(false);
  form->cblFiles->item(0)->setCheckState(Qt::Checked);

  Make("two.jpg");
  c->Scan(nullptr, false);
  EXPECT_EQ(Entries(), (QStringList{"two.jpg", "one.jpg"}));
  EXPECT_EQ(form->cblFiles->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(form->cblFiles->item(1)->checkState(), Qt::Checked);
  EXPECT_TRUE(Access::Records(*c).count(PathOf("one.jpg")));

  c->Scan(nullptr, true);
  EXPECT_EQ(form->cblFiles->item(1)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(Access::Records(*c).count(PathOf("one.jpg")));
}

TEST_F(ScanTest, PathCompletionTurnsBareEntriesIntoFullPathsAndMovesTheirRecords) {
  Make("a.jpg");
  Make("b.jpg");
  ScanFolder(root.path());
  c->ClearConfigList();
  form->ebStartPath->setText(Native("/elsewhere"));

  // A record kept under a bare name follows its entry.
  TImageConfig* bare = Select("a.jpg");
  c->AddMissingPaths();
  EXPECT_TRUE(Entries().contains(Native("/elsewhere/a.jpg")));
  EXPECT_TRUE(Entries().contains(Native("/elsewhere/b.jpg")));
  auto& records = Access::Records(*c);
  EXPECT_FALSE(records.count("a.jpg"));
  ASSERT_TRUE(records.count(Native("/elsewhere/a.jpg")));
  EXPECT_EQ(records.at(Native("/elsewhere/a.jpg")).get(), bare);
  EXPECT_EQ(c->ImageConfig(), bare);

  // CheckAddPath leaves a list that starts with a full path alone.
  form->cblFiles->insertItem(1, "c.jpg");
  c->CheckAddPath();
  EXPECT_TRUE(Entries().contains("c.jpg"));
  form->cblFiles->insertItem(0, "d.jpg");
  c->CheckAddPath();
  EXPECT_TRUE(Entries().contains(Native("/elsewhere/c.jpg")));
  EXPECT_TRUE(Entries().contains(Native("/elsewhere/d.jpg")));
}

// --- The selection --------------------------------------------------------------------------

TEST_F(ScanTest, ClickingAnotherEntryShowsItWhileClickingTheShownOneDoesNothing) {
  Make("a.jpg");
  Make("b.jpg");
  ScanFolder(root.path());
  const QString first = c->SelectedFilename();
  ASSERT_EQ(first, PathOf(Entries().at(0)));
  form->cblFiles->item(1)->setCheckState(Qt::Checked);

  // The shown entry: the form keeps what the user typed.
  form->seQuality->setValue(42);
  form->btnApply->setEnabled(false);
  ClickRow(0);
  EXPECT_EQ(form->seQuality->value(), 42);
  EXPECT_FALSE(form->btnApply->isEnabled());
  EXPECT_EQ(c->SelectedFilename(), first);

  // Another entry: shown with the form-wide settings; its temporary record goes again.
  form->cbCompressPreview->setChecked(true);
  ClickRow(1);
  const QString second = PathOf(Entries().at(1));
  EXPECT_EQ(c->SelectedFilename(), second);
  EXPECT_EQ(form->lbFiles->text(), "Selected: " + Entries().at(1));
  EXPECT_EQ(form->seQuality->value(), c->FormData()->Quality());
  EXPECT_FALSE(form->cbCompressPreview->isChecked());
  EXPECT_FALSE(Access::Records(*c).count(second));
  EXPECT_EQ(c->ImageConfig(), nullptr);
  EXPECT_TRUE(form->btnApply->isEnabled());
  EXPECT_TRUE(form->btnStart->isEnabled());  // an entry is checked

  // An applied record stays when its entry is shown again.
  c->ApplyClick(form->btnApply);
  ClickRow(0);
  ClickRow(1);
  EXPECT_TRUE(Access::Records(*c).count(second));
}

TEST_F(ScanTest, SelectionOfAFileThatIsGoneLoadsButReportsFalse) {
  const QString gone = Make("gone.jpg");
  ScanFolder(root.path());
  QFile::remove(gone);
  c->SetSelectedFilename(QString());
  EXPECT_FALSE(c->LoadSelectedFromFile(true));
  EXPECT_EQ(c->SelectedFilename(), gone);
  EXPECT_TRUE(c->ImageChanged());

  form->cblFiles->clear();
  EXPECT_EQ(c->GetSelectedFilename(), QString());
  EXPECT_TRUE(c->ImageChanged());
}

TEST_F(ScanTest, RefreshShowsTheEntryThatWasSelectedWithItsOwnRecord) {
  Make("a.jpg");
  Make("b.jpg");
  Make("c.jpg");
  ScanFolder(root.path());
  ClickRow(2);
  const QString shown = PathOf(Entries().at(2));
  ASSERT_EQ(c->SelectedFilename(), shown);

  Make("d.jpg");
  c->Refresh(form->miRefresh);
  EXPECT_EQ(Entries().size(), 4);
  EXPECT_EQ(PathOf(form->cblFiles->currentItem()->text()), shown);
  EXPECT_EQ(c->SelectedFilename(), shown);

  // "Apply" right after stores the settings under the entry that is selected.
  form->seQuality->setValue(55);
  c->ApplyClick(form->btnApply);
  auto& records = Access::Records(*c);
  ASSERT_TRUE(records.count(shown));
  EXPECT_EQ(records.at(shown)->Quality(), 55);
  EXPECT_EQ(c->ImageConfig(), records.at(shown).get());
}

TEST_F(ScanTest, ClearEmptiesEverythingButKeepsTheScanMode) {
  Make("a.jpg");
  ScanFolder(root.path());
  form->lbImgSizeKBVal->setText("12");
  form->SetDirectoryScanned(false);

  c->ClearFilesClick(form->miClearFiles);

  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_TRUE(form->FilenameList.isEmpty());
  EXPECT_TRUE(form->ebStartPath->text().isEmpty());
  EXPECT_TRUE(c->SelectedFilename().isEmpty());
  EXPECT_TRUE(Access::Records(*c).empty());
  EXPECT_EQ(c->ImageConfig(), nullptr);
  EXPECT_EQ(form->lbFiles->text(), "Selected: ");
  EXPECT_EQ(form->lbImgSizeKBVal->text(), "0");
  EXPECT_FALSE(form->cbStretch->isEnabled());
  EXPECT_FALSE(form->DirectoryScanned());
}

TEST_F(ScanTest, ListMenuItemsAndApplyFollowWhetherTheListHasEntries) {
  QAction* const items[] = {form->mniSelectAll, form->mniUnSelectAll, form->miHideSelectedImages,
                            form->miClearFiles, form->miOpenWithPaint, form->miShowInGallery,
                            form->miShowInExplorer};
  for (bool filled : {false, true}) {
    SCOPED_TRACE(filled);
    if (filled) new QListWidgetItem("a.jpg", form->cblFiles);
    c->CheckListPopup(form->pmCheckBoxList);
    for (QAction* item : items) EXPECT_EQ(item->isEnabled(), filled) << item->objectName().toStdString();
    EXPECT_EQ(form->btnApply->isEnabled(), filled);
  }
}

// --- Dialogs --------------------------------------------------------------------------------

TEST_F(ScanTest, AddFilesSelectsAListedFileInsteadOfAddingItAgain) {
  Make("a.jpg");
  const QString lower = Make("b.jpg");
  const QString upper = Make("B.JPG");
  ScanFolder(root.path());
  // Of two names equal but for capitals only the first found is listed; choose the other.
  ASSERT_EQ(Entries().size(), 2);
  const bool lowerListed = Entries().contains("b.jpg");
  const int row = Entries().indexOf(lowerListed ? "b.jpg" : "B.JPG");
  const QString listed = lowerListed ? lower : upper;
  const QString chosen = lowerListed ? upper : lower;
  form->SetControlState(false);

  // The bare entries become full paths and the listed entry is selected.
  platform.fileAnswers.push_back({chosen});
  const QString result = c->ShowFileSelect(form->mmiOpen);

  ASSERT_EQ(platform.fileDialogs.size(), 1u);
  EXPECT_EQ(platform.fileDialogs[0].directory, root.path());
  EXPECT_EQ(platform.fileDialogs[0].nameFilters, (QStringList{"*.jpg", "*.jpeg"}));
  EXPECT_TRUE(platform.fileDialogs[0].multiSelect);
  EXPECT_TRUE(platform.fileDialogs[0].title.isEmpty());
  // What is shown and selected is the listed entry.
  EXPECT_EQ(result, listed);
  EXPECT_EQ(c->SelectedFilename(), listed);
  EXPECT_EQ(Entries().size(), 2);
  EXPECT_EQ(Entries().at(row), listed);
  EXPECT_EQ(SelectedRow(), row);
  EXPECT_EQ(form->FilenameList.size(), 3);
  EXPECT_TRUE(form->cbStretch->isEnabled());
}

// Cancelling the dialog leaves the selection on the entry the list highlights and both panes
// show, so the settings, the preview and the shell actions still have a picture to work on.
TEST_F(ScanTest, CancellingAddFilesKeepsTheSelectionTheListShows) {
  Make("a.jpg");
  Make("b.jpg");
  ScanFolder(root.path());
  ClickRow(1);
  const QString shown = PathOf(Entries().at(1));
  ASSERT_EQ(c->SelectedFilename(), shown);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(35);
  form->btnApply->setEnabled(true);

  platform.fileAnswers.push_back({});
  EXPECT_TRUE(c->ShowFileSelect(form->mmiOpen).isEmpty());

  EXPECT_EQ(c->SelectedFilename(), shown);
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(form->lbFiles->text(), "Selected: " + Entries().at(1));
  EXPECT_EQ(form->seQuality->value(), 35);
  EXPECT_TRUE(form->cbCompressPreview->isEnabled());
  // "Apply" stores the form for the entry shown, and "Show in folder" finds it.
  c->ApplyClick(form->btnApply);
  auto& records = Access::Records(*c);
  ASSERT_TRUE(records.count(shown));
  EXPECT_EQ(records.at(shown)->Quality(), 35);
  c->OpenSelectedExplorer(form->miShowInExplorer);
  EXPECT_TRUE(platform.boxes.empty());
  ASSERT_EQ(platform.shownInFolder.size(), 1u);
  EXPECT_EQ(platform.shownInFolder[0], QFileInfo(shown).absoluteFilePath());
}

// The added file gets a record of its own: "Apply" right after stores the form for it, and the
// record of the picture shown before keeps its name and settings.
TEST_F(ScanTest, AddedFileIsTheSelectionWithItsOwnRecord) {
  Make("a.jpg");
  const QString added = Make("more/c.jpg");
  c->FormData()->SetQuality(80);
  ScanFolder(root.path());
  const QString a = PathOf("a.jpg");
  ASSERT_EQ(c->SelectedFilename(), a);
  TImageConfig* recordOfA = c->ImageConfig();
  ASSERT_NE(recordOfA, nullptr);

  platform.fileAnswers.push_back({added});
  EXPECT_EQ(c->ShowFileSelect(form->mmiOpen), added);
  EXPECT_EQ(c->SelectedFilename(), added);
  EXPECT_EQ(form->lbFiles->text(), "Selected: c.jpg");
  EXPECT_NE(c->ImageConfig(), recordOfA);

  form->seQuality->setValue(30);
  c->ApplyClick(form->btnApply);

  auto& records = Access::Records(*c);
  ASSERT_TRUE(records.count(added));
  EXPECT_EQ(records.at(added)->Quality(), 30);
  EXPECT_EQ(records.at(added)->Filename(), added.toStdString());
  EXPECT_FALSE(records.at(added)->FreeOnChange());
  ASSERT_TRUE(records.count(a));
  EXPECT_EQ(records.at(a)->Filename(), a.toStdString());
  EXPECT_EQ(records.at(a)->Quality(), 80);
  EXPECT_EQ(form->cblFiles->item(0)->text(), added);
  EXPECT_EQ(form->cblFiles->item(0)->checkState(), Qt::Checked);
}

TEST_F(ScanTest, AddFilesPutsNewFilesOnTopAndShowsTheFirstChosen) {
  const QString x = Make("more/x.jpg");
  const QString y = Make("more/y.jpeg");
  form->cbCompress->setChecked(false);
  form->cbApplyGraphics->setChecked(false);
  form->cbIncludeInJSONFile->setChecked(true);
  form->cbCompressPreview->setChecked(true);

  platform.fileAnswers.push_back({x, y});
  EXPECT_EQ(c->ShowFileSelect(form->mmiOpen), x);

  EXPECT_EQ(Entries(), (QStringList{y, x}));
  EXPECT_EQ(form->FilenameList, (QStringList{x, y}));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(c->SelectedFilename(), x);
  EXPECT_EQ(c->WorkingDir(), PathOf("more"));
  EXPECT_FALSE(form->cbCompressPreview->isChecked());
  EXPECT_TRUE(form->btnStart->isEnabled());
  EXPECT_TRUE(form->cblFiles->item(0)->flags() & Qt::ItemIsUserCheckable);

  // A chosen file that is gone by now adds nothing and leaves the selection as it was.
  platform.fileAnswers.push_back({PathOf("missing.jpg")});
  EXPECT_TRUE(c->ShowFileSelect(form->mmiOpen).isEmpty());
  EXPECT_EQ(Entries(), (QStringList{y, x}));
  EXPECT_EQ(c->SelectedFilename(), x);
  EXPECT_TRUE(form->cbStretch->isEnabled());
}

TEST_F(ScanTest, FolderDialogStartsFromTheFieldItServesAndFillsIt) {
  Make("pick/a.jpg");
  form->ebStartPath->setText(Native("/source"));
  form->ebOutputDir->setText(Native("/output"));
  QLineEdit other;
  other.setText(Native("/other"));

  const struct {
    QObject* sender;
    QString start;
    bool output;
  } cases[] = {
      {form->ebOutputDir, Native("/output"), true},
      {form->miSelectOutputDir, Native("/source"), true},
      {&other, Native("/other"), false},
      {form->mmiOpenFolder, Native("/source"), false},
      {form->ebStartPath, Native("/source"), false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.start.toStdString());
    form->ebStartPath->setText(Native("/source"));
    form->ebOutputDir->setText(Native("/output"));
    form->cblFiles->clear();
    platform.folderAnswers.push_back(PathOf("pick"));
    EXPECT_EQ(c->ShowFolderSelect(tc.sender), PathOf("pick"));
    EXPECT_EQ(platform.folderDialogs.back(), tc.start);
    EXPECT_EQ(form->ebOutputDir->text(), tc.output ? PathOf("pick") : Native("/output"));
    EXPECT_EQ(form->ebStartPath->text(), tc.output ? Native("/source") : PathOf("pick"));
    EXPECT_EQ(Entries(), tc.output ? QStringList{} : QStringList{"a.jpg"});
  }

  // Cancelling changes nothing.
  platform.folderAnswers.push_back(QString());
  EXPECT_TRUE(c->ShowFolderSelect(form->mmiOpenFolder).isEmpty());
  EXPECT_EQ(form->ebStartPath->text(), PathOf("pick"));
}

}  // namespace
}  // namespace vellumo::test
