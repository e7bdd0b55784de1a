// Creation, the per-image records and the rule that picks the record a run uses.

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "ControllerFixture.h"

namespace vellumo::test {
namespace {

// Checks the controller's state after creation, its refusal of views other than the main window,
// and the map of records keyed by full image path. EnsureImageConfig makes the selected file's
// record current, filling a new one from the form-wide record, while ConfigForRun chooses a run's
// record by the "Global" check box. The tests give the form, the form-wide record and a stored
// record different values, so the result shows which source was used. Comparing pointers with the
// map's entries tells a reused record from a replaced one.
TEST_F(ControllerTest, CreationSetsUpTheWorkingState) {
  EXPECT_EQ(c->MainView(), form.get());
  EXPECT_EQ(c->WorkingDir(), Native("/home/ann/Pictures"));
  EXPECT_EQ(c->OutputDir(), Native("/home/ann/Pictures/Compressed"));
  EXPECT_EQ(form->ebOutputDir->text(), c->OutputDir());
  EXPECT_EQ(c->ThumbnailSizePx(), 160);
  EXPECT_EQ(c->FilterSizeKB(), 0u);
  EXPECT_TRUE(c->SelectedFilename().isEmpty());
  EXPECT_EQ(c->ImageConfig(), nullptr);
  EXPECT_TRUE(c->ImageChanged());
  EXPECT_FALSE(c->RunScript());
  EXPECT_FALSE(c->DragAndDropping());
  EXPECT_FALSE(form->seTargetKBs->isEnabled());
  EXPECT_TRUE(form->pnlScript->isHidden());
  // The form-wide record takes the pictures folder from the platform too.
  ASSERT_NE(c->FormData(), nullptr);
  EXPECT_EQ(c->FormData()->SourceDir(), Native("/home/ann/Pictures"));
  EXPECT_EQ(c->FormData()->Quality(), 80);
  EXPECT_TRUE(Access::Records(*c).empty());
}

TEST_F(ControllerTest, WithoutPicturesFolderTheOutputIsALoneDelimiterAndCompressed) {
  // The fixture has already built a window with a pictures folder, and the folder is taken at
  // creation, so the window is built again after clearing it. The controller pointer must then be
  // fetched anew from the new form.
  form.reset();
  platform.picturesFolder.clear();
  form = std::make_unique<TFrmMain>();
  c = form->Controller();
  EXPECT_TRUE(c->WorkingDir().isEmpty());
  // An empty folder still gets the delimiter and the name appended, giving "/Compressed" where the
  // separator is a slash.
  EXPECT_EQ(c->OutputDir(), QString(QDir::separator()) + "Compressed");
  EXPECT_TRUE(c->FormData()->SourceDir().isEmpty());
}

TEST(ControllerCreation, AnyOtherViewIsRefused) {
  FakePlatform platform;
  QObject notAWindow;
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
  try {
    TMainController controller(&notAWindow);
    FAIL() << "created with a plain object";
  } catch (const EUnsupportedClassType& e) {
    EXPECT_STREQ(e.what(), "Unsupported class type");
  }
  EXPECT_THROW(TMainController(nullptr), EUnsupportedClassType);
}

TEST_F(ControllerTest, OperationsNeedingTheWindowRefuseAnotherView) {
  QObject other;
  // The view can be replaced after construction without an error; it is each operation below that
  // checks the type.
  c->SetMainView(&other);
  EXPECT_THROW(c->AllowStart(), EUnsupportedClassType);
  EXPECT_THROW(c->ObjToForm(c->FormData(), false), EUnsupportedClassType);
  EXPECT_THROW(c->FormToObj(c->FormData()), EUnsupportedClassType);
  EXPECT_THROW(c->CompressClick(nullptr), EUnsupportedClassType);
  EXPECT_THROW(c->SetControlState(false), EUnsupportedClassType);
  // The form goes back before `other` leaves scope, so the controller does not keep a pointer to a
  // destroyed view. It also shows that the refusals left nothing blocked.
  c->SetMainView(form.get());
  EXPECT_NO_THROW(c->AllowStart());
}

TEST_F(ControllerTest, EnsureImageConfigMakesTheStoredRecordCurrentOrOneFromTheFormWideRecord) {
  // A reference to the controller's own record: these setters change it directly and leave the
  // controls untouched.
  TFormData& f = *c->FormData();
  f.SetQuality(65);
  f.SetTargetKB(300);
  f.SetApplyGraphics(true);
  f.SetShrinkByWidth(false);
  f.SetShrinkByValue(1080);
  f.SetRotateAmount(ra180);
  f.SetResampleMode(rmBest);
  f.SetTitle("Fjörður");
  f.SetDescription("d");
  f.SetAddToJSON(false);
  form->seQuality->setValue(90);  // the form is not consulted

  const QString path = Native("/photos/a.jpg");
  TImageConfig* r = Select(path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Access::Records(*c).at(path).get(), r);
  EXPECT_EQ(r->Filename(), path.toStdString());
  EXPECT_EQ(r->Quality(), 65);
  EXPECT_EQ(r->TargetKB(), 300);
  EXPECT_TRUE(r->ApplyGraphics());
  EXPECT_FALSE(r->ShrinkByWidth());
  EXPECT_EQ(r->ShrinkByValue(), 1080);
  EXPECT_EQ(r->RotateAmount(), ra180);
  EXPECT_EQ(r->ResampleMode(), rmBest);
  EXPECT_EQ(r->Title(), "Fjörður");
  EXPECT_EQ(r->Description(), "d");
  EXPECT_FALSE(r->AddToJSON());
  EXPECT_TRUE(r->FreeOnChange());
  EXPECT_TRUE(r->RecordModified());  // copied through the tracking setters

  // Another image, then back: the stored record is made current again, not replaced.
  Select(Native("/photos/b.jpg"));
  // Both records are still stored, so different addresses really mean different records.
  EXPECT_NE(c->ImageConfig(), r);
  EXPECT_EQ(Select(path), r);
  EXPECT_EQ(Access::Records(*c).size(), 2u);

  // Keys are case-sensitive.
  EXPECT_NE(Select(Native("/photos/A.jpg")), r);
  EXPECT_EQ(Access::Records(*c).size(), 3u);

  // No selection: the current record stays.
  TImageConfig* current = c->ImageConfig();
  Select(QString());
  EXPECT_EQ(c->ImageConfig(), current);
}

TEST_F(ControllerTest, ClearConfigListDropsEveryRecordAndTheCurrentOne) {
  Select(Native("/photos/a.jpg"));
  Select(Native("/photos/b.jpg"));
  // The map owns the records, so the current pointer has to be reset with it or it would dangle.
  // Pointers returned by Select are invalid from here on.
  c->ClearConfigList();
  EXPECT_TRUE(Access::Records(*c).empty());
  EXPECT_EQ(c->ImageConfig(), nullptr);
}

// The "Global" rule: which record a run processes an image with.
class GlobalRuleTest : public ControllerTest {
 protected:
  // Quality identifies the source in the tests below: 65 is the form-wide record, 90 the form, and
  // 40 the applied record.
  void SetUp() override {
    ControllerTest::SetUp();
    c->FormData()->SetQuality(65);  // as last loaded or saved
    form->seQuality->setValue(90);  // what the form shows now
    form->ebTitle->setText("from the form");
  }
  const QString applied = Native("/photos/applied.jpg");
  const QString fresh = Native("/photos/fresh.jpg");

  // Leaves a record in the state Apply gives it, with FreeOnChange off. The selection is cleared
  // afterwards, so a run has to find the record by the path it is given.
  void StoreAppliedRecord() {
    TImageConfig* r = Select(applied);
    r->SetQuality(40);
    r->SetTitle("own title");
    r->SetFreeOnChange(false);
    c->SetSelectedFilename(QString());
  }
};

TEST_F(GlobalRuleTest, TickedProcessesWithTheFormAndOverwritesTheStoredRecord) {
  StoreAppliedRecord();
  TImageConfig* stored = Access::Records(*c).at(applied).get();
  form->cbApplyToAll->setChecked(true);

  TImageConfig* r = Access::ConfigForRun(*c, applied);
  // The stored object is reused and its 40 becomes 90, so pointers to it stay valid. Overwriting
  // the values does not undo its applied mark.
  EXPECT_EQ(r, stored);
  EXPECT_EQ(r->Quality(), 90);
  EXPECT_EQ(r->Title(), "from the form");
  EXPECT_FALSE(r->FreeOnChange());

  TImageConfig* n = Access::ConfigForRun(*c, fresh);
  EXPECT_EQ(n->Quality(), 90);
  EXPECT_EQ(n->Filename(), fresh.toStdString());
  EXPECT_EQ(Access::Records(*c).count(fresh), 1u);
}

TEST_F(GlobalRuleTest, UntickedUsesTheStoredRecordOrTheFormWideOne) {
  StoreAppliedRecord();
  form->cbApplyToAll->setChecked(false);

  TImageConfig* r = Access::ConfigForRun(*c, applied);
  EXPECT_EQ(r->Quality(), 40);
  EXPECT_EQ(r->Title(), "own title");

  // Without a stored record one is made from the form-wide values: 65 and an empty title, not the
  // 90 and the title typed into the form. It also becomes the current record.
  TImageConfig* n = Access::ConfigForRun(*c, fresh);
  EXPECT_EQ(n->Quality(), 65);
  EXPECT_EQ(n->Title(), "");
  EXPECT_EQ(c->ImageConfig(), n);
}

}  // namespace
}  // namespace vellumo::test
