// Copying records into the controls and back, and "Apply".

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <stdexcept>

#include "ControllerFixture.h"

namespace vellumo::test {
namespace {

// Exercises the two copy directions between records and controls: ObjToForm loads a record into
// the window, FormToObj reads the window into a record. Round-trip tests read into a second,
// freshly made record, so values that differ from the defaults can only have come through the
// form. With a null record, FormToObj works on the record of the selected file. The later group
// clicks Apply on a two-row file list and checks the stored record, the row's tick and the two
// buttons together. The fixture builds a new window for each test, so nothing carries over between
// them.
TImageConfig RecordWithTarget(std::int64_t ATargetKB) {
  TImageConfig r;
  r.SetTargetKB(ATargetKB);
  return r;
}

// A target of 0 means quality mode and a positive one means target mode. Besides the radio
// buttons, the mode decides which inputs are enabled: the target field on one side, the quality
// spin box and slider on the other.
TEST_F(ControllerTest, TargetSizeDecidesTheQualityMode) {
  TImageConfig quality = RecordWithTarget(0);
  TImageConfig target = RecordWithTarget(500);
  // Each load is checked after the other one, so a state left over from before shows.
  for (int round = 0; round < 2; ++round) {
    // In round 0 this load meets the form as created; only in round 1 does it follow a quality
    // load, so the second round is what covers the switch back to target mode.
    c->ObjToForm(&target, false);
    EXPECT_TRUE(form->rbTarget->isChecked());
    EXPECT_FALSE(form->rbQuality->isChecked());
    EXPECT_EQ(form->seTargetKBs->value(), 500);
    EXPECT_TRUE(form->seTargetKBs->isEnabled());
    EXPECT_FALSE(form->seQuality->isEnabled());
    EXPECT_FALSE(form->tbQuality->isEnabled());

    c->ObjToForm(&quality, false);
    EXPECT_TRUE(form->rbQuality->isChecked());
    EXPECT_FALSE(form->rbTarget->isChecked());
    EXPECT_EQ(form->seTargetKBs->value(), 0);
    EXPECT_FALSE(form->seTargetKBs->isEnabled());
    EXPECT_TRUE(form->seQuality->isEnabled());
    EXPECT_TRUE(form->tbQuality->isEnabled());
  }
}

TEST_F(ControllerTest, NegativeTargetLoadsAsQualityMode) {
  TImageConfig target = RecordWithTarget(500);
  TImageConfig negative = RecordWithTarget(-5);
  // A new form already has the target field disabled, so the 500 KB record goes first to force
  // target mode. Without it the checks below would pass even if the load of -5 did nothing.
  c->ObjToForm(&target, false);
  c->ObjToForm(&negative, false);
  EXPECT_TRUE(form->rbQuality->isChecked());
  EXPECT_FALSE(form->rbTarget->isChecked());
  EXPECT_FALSE(form->seTargetKBs->isEnabled());
  EXPECT_TRUE(form->seQuality->isEnabled());
}

TEST_F(ControllerTest, HeightModePutsTheValueIntoTheHeightFieldAndReadsItBack) {
  // A marker in the field that height mode does not use: the load of 1080 must leave this 3000
  // where it is.
  form->seMaxWidthPx->setValue(3000);
  TImageConfig r;
  r.SetApplyGraphics(true);
  r.SetShrinkByWidth(false);
  r.SetShrinkByValue(1080);
  c->ObjToForm(&r, false);
  EXPECT_TRUE(form->rbByHeight->isChecked());
  EXPECT_FALSE(form->rbByWidth->isChecked());
  EXPECT_EQ(form->seMaxHeightPx->value(), 1080);
  EXPECT_EQ(form->seMaxWidthPx->value(), 3000);
  // The field in use is the one enabled, although the shrink handler ignores the load.
  EXPECT_TRUE(form->seMaxHeightPx->isEnabled());
  EXPECT_FALSE(form->seMaxWidthPx->isEnabled());

  // A new record starts in width mode, so height mode here must come from the form. Reading the
  // wrong field would give 3000 instead of 1080.
  TImageConfig back;
  c->FormToObj(&back);
  EXPECT_FALSE(back.ShrinkByWidth());
  EXPECT_EQ(back.ShrinkByValue(), 1080);

  // And back to width mode: the width field gets the value, the height field keeps its own.
  TImageConfig w;
  // ShrinkByWidth is left at its default, which is width mode. The width field goes from 3000 to
  // 640 while the height field keeps 1080.
  w.SetApplyGraphics(true);
  w.SetShrinkByValue(640);
  c->ObjToForm(&w, false);
  EXPECT_TRUE(form->rbByWidth->isChecked());
  EXPECT_EQ(form->seMaxWidthPx->value(), 640);
  EXPECT_EQ(form->seMaxHeightPx->value(), 1080);
  EXPECT_TRUE(form->seMaxWidthPx->isEnabled());
  EXPECT_FALSE(form->seMaxHeightPx->isEnabled());
}

TEST_F(ControllerTest, ImageSettingsSurviveARoundTrip) {
  TImageConfig r;
  // Names and titles cross between UTF-8 std::string and QString in both directions; the non-ASCII
  // letters here and in the title would expose a lossy conversion.
  r.SetFilename(Native("/photos/Ålesund.jpg").toStdString());
  r.SetCompress(false);
  r.SetQuality(55);
  r.SetAddToJSON(false);
  r.SetTitle("Fjörður – ✓");
  r.SetDescription("Harbour at dusk");
  r.SetApplyGraphics(true);
  r.SetShrinkByWidth(true);
  r.SetShrinkByValue(1234);
  r.SetStretch(true);
  r.SetRotateAmount(ra270);
  r.SetResampleMode(rmBest);
  r.SetPreviewCompression(true);  // stored, never shown

  c->ObjToForm(&r, false);
  // Loading a record also makes its file the controller's selected one.
  EXPECT_EQ(c->SelectedFilename().toStdString(), r.Filename());
  EXPECT_EQ(form->tbQuality->value(), 55);
  EXPECT_FALSE(form->cbCompressPreview->isChecked());

  TImageConfig back;
  ASSERT_EQ(c->FormToObj(&back), &back);
  EXPECT_EQ(back.Filename(), r.Filename());
  EXPECT_EQ(back.Compress(), r.Compress());
  EXPECT_EQ(back.Quality(), r.Quality());
  EXPECT_EQ(back.TargetKB(), r.TargetKB());
  EXPECT_EQ(back.AddToJSON(), r.AddToJSON());
  EXPECT_EQ(back.Title(), r.Title());
  EXPECT_EQ(back.Description(), r.Description());
  EXPECT_EQ(back.ApplyGraphics(), r.ApplyGraphics());
  EXPECT_EQ(back.ShrinkByWidth(), r.ShrinkByWidth());
  EXPECT_EQ(back.ShrinkByValue(), r.ShrinkByValue());
  EXPECT_EQ(back.Stretch(), r.Stretch());
  EXPECT_EQ(back.RotateAmount(), r.RotateAmount());
  EXPECT_EQ(back.ResampleMode(), r.ResampleMode());
  // The one setting that is meant to differ: r holds true, but loading it left the check box
  // unticked.
  EXPECT_FALSE(back.PreviewCompression());
  // Values differing from the defaults went through the tracking setters.
  EXPECT_TRUE(back.RecordModified());
  EXPECT_TRUE(back.PreviewModified());
  // Reading the form into a record does not mark it as one to keep; the Apply tests below expect
  // that flag to turn false.
  EXPECT_TRUE(back.FreeOnChange());
}

TEST_F(ControllerTest, FormWideSettingsSurviveARoundTrip) {
  TFormData f;
  f.SetDeepScan(true);
  f.SetReplaceOriginals(true);
  f.SetAutoPrefix(false);
  f.SetSourceDir(Native("/photos/in"));
  f.SetOutputDir(Native("/photos/out"));
  f.SetFilterSizeKB(250);
  f.SetThumbnailSizePx(200);
  f.SetPnlFilesWidth(220);
  f.SetPnlOriginalWidth(400);
  f.SetApplyToAll(false);
  f.SetJSONFilename("gallery.json");
  f.SetSourcePrefix("img/web");
  f.SetRunScript(true);
  f.SetCreateThumbnails(true);
  f.SetQuality(70);

  c->ObjToForm(&f, false);
  // These three values are also held by the controller, so they are checked there as well as in
  // the record read back.
  EXPECT_EQ(c->FilterSizeKB(), 250u);
  EXPECT_EQ(c->ThumbnailSizePx(), 200);
  EXPECT_TRUE(c->RunScript());
  EXPECT_TRUE(form->miDeepScan->isChecked());
  EXPECT_FALSE(form->cbApplyToAll->isChecked());

  TFormData back;
  c->FormToObj(&back);
  // With false as the second argument a form-wide record loads its image settings too, so 70 comes
  // back. The next test passes true and expects quality to stay out of the form.
  EXPECT_EQ(back.Quality(), 70);
  EXPECT_EQ(back.DeepScan(), f.DeepScan());
  EXPECT_EQ(back.ReplaceOriginals(), f.ReplaceOriginals());
  EXPECT_EQ(back.AutoPrefix(), f.AutoPrefix());
  EXPECT_EQ(back.SourceDir(), f.SourceDir());
  EXPECT_EQ(back.OutputDir(), f.OutputDir());
  EXPECT_EQ(back.FilterSizeKB(), f.FilterSizeKB());
  EXPECT_EQ(back.ThumbnailSizePx(), f.ThumbnailSizePx());
  EXPECT_EQ(back.PnlFilesWidth(), f.PnlFilesWidth());
  EXPECT_EQ(back.PnlOriginalWidth(), f.PnlOriginalWidth());
  EXPECT_EQ(back.ApplyToAll(), f.ApplyToAll());
  EXPECT_EQ(back.JSONFilename(), f.JSONFilename());
  EXPECT_EQ(back.SourcePrefix(), f.SourcePrefix());
  EXPECT_EQ(back.RunScript(), f.RunScript());
  EXPECT_EQ(back.CreateThumbnails(), f.CreateThumbnails());
}

TEST_F(ControllerTest, OnlyFormDataLeavesTheImageSettingsAlone) {
  form->seQuality->setValue(33);
  TFormData f;
  f.SetJSONFilename("only.json");
  c->ObjToForm(&f, true);
  EXPECT_EQ(form->seQuality->value(), 33);
  // Shows that the load really ran, so the unchanged 33 is not just the result of a call that did
  // nothing.
  EXPECT_EQ(form->ebFilename->text(), "only.json");
}

TEST_F(ControllerTest, LoadingIsSetWhileCopyingAndClearedAfterwardsAlsoOnFailure) {
  std::vector<bool> seen;
  bool fail = false;
  // The signal fires synchronously while ObjToForm sets the title, which lets the test look at
  // Loading() in the middle of a copy and make that copy fail on demand.
  QObject::connect(form->ebTitle, &QLineEdit::textChanged, form.get(), [&] {
    seen.push_back(form->Loading());
    if (fail) throw std::runtime_error("step failed");
  });
  TImageConfig r;
  r.SetTitle("one");
  c->ObjToForm(&r, false);
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_FALSE(form->Loading());

  fail = true;
  // The title has to change again: QLineEdit emits textChanged only for a different text, so a
  // second "one" would never reach the throw.
  r.SetTitle("two");
  EXPECT_THROW(c->ObjToForm(&r, false), std::runtime_error);
  // A flag left set after the exception would make handlers that ignore loads go on ignoring real
  // edits.
  EXPECT_FALSE(form->Loading());
}

TEST_F(ControllerTest, ObjToFormWithoutAnyRecordOnlyTogglesLoading) {
  form->seQuality->setValue(33);
  // No image was selected, so the controller has no current record to fall back on and the 33
  // stays.
  c->ObjToForm(nullptr, false);
  EXPECT_EQ(form->seQuality->value(), 33);
  EXPECT_FALSE(form->Loading());
}

TEST_F(ControllerTest, FormToObjWithoutRecordAndSelectionStoresNothing) {
  TImageConfig* current = Select(Native("/photos/a.jpg"));
  const int quality = current->Quality();
  // Picks a value the record does not hold, 12 or else 13, so an unwanted store would show.
  form->seQuality->setValue(quality == 12 ? 13 : 12);
  // Clearing the selection does not drop the current record, so the null result below must come
  // from the empty selection.
  c->SetSelectedFilename(QString());

  EXPECT_EQ(c->FormToObj(nullptr), nullptr);
  EXPECT_EQ(current->Quality(), quality);
  EXPECT_EQ(Access::Records(*c).size(), 1u);
}

// The new record is stored under the selected path, becomes the current one and takes its values
// from the form, here quality 45.
TEST_F(ControllerTest, FormToObjWithoutRecordCreatesOneForTheSelection) {
  const QString path = Native("/photos/new.jpg");
  c->SetSelectedFilename(path);
  form->seQuality->setValue(45);
  TImageConfig* r = c->FormToObj(nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(c->ImageConfig(), r);
  EXPECT_EQ(Access::Records(*c).at(path).get(), r);
  EXPECT_EQ(r->Quality(), 45);
  EXPECT_EQ(r->Filename(), path.toStdString());
}

// "Apply" with a file list of a bare name (relative to the source field) and a full path.
class ApplyTest : public ControllerTest {
 protected:
  // Sets every control to the opposite of what a successful Apply leaves, so each change, or its
  // absence, can be seen. The base SetUp runs first because it creates the form.
  void SetUp() override {
    ControllerTest::SetUp();
    form->ebStartPath->setText(Native("/photos"));
    AddEntry("a.jpg");
    AddEntry(Native("/elsewhere/b.jpg"));
    form->cbApplyToAll->setChecked(true);
    form->btnApply->setEnabled(true);
    form->btnStart->setEnabled(false);
  }
  void AddEntry(const QString& AText) {
    // Passing the list as parent appends the item and hands over ownership, so a.jpg is row 0 and
    // b.jpg row 1.
    auto* item = new QListWidgetItem(AText, form->cblFiles);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  Qt::CheckState CheckOf(int ARow) const { return form->cblFiles->item(ARow)->checkState(); }
};

TEST_F(ApplyTest, AppliedImageKeepsItsRecordAndLeavesGlobal) {
  for (const char* path : {"/photos/a.jpg", "/elsewhere/b.jpg"}) {
    SCOPED_TRACE(path);
    // The first pass flips these three controls, so they are set again before the second path is
    // tried.
    form->cbApplyToAll->setChecked(true);
    form->btnApply->setEnabled(true);
    form->btnStart->setEnabled(false);
    const QString selected = Native(path);
    Select(selected);
    // The record already exists with the form-wide quality; 42 is only in the form until Apply
    // copies it over.
    form->seQuality->setValue(42);

    c->ApplyClick(form->btnApply);

    TImageConfig* r = c->ImageConfig();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, Access::Records(*c).at(selected).get());
    EXPECT_EQ(r->Quality(), 42);
    EXPECT_FALSE(r->FreeOnChange());
    EXPECT_FALSE(r->RecordModified());
    EXPECT_FALSE(form->cbApplyToAll->isChecked());
    EXPECT_FALSE(form->btnApply->isEnabled());
    EXPECT_TRUE(form->btnStart->isEnabled());
    const int row = form->cblFiles->currentRow();
    // Must stop here on -1, since item(-1) is null and CheckOf would dereference it.
    ASSERT_GE(row, 0);
    EXPECT_EQ(c->SelectedFilename(), selected);
    EXPECT_EQ(CheckOf(row), Qt::Checked);
    EXPECT_TRUE(form->cblFiles->item(row)->isSelected());
  }
}

TEST_F(ApplyTest, ImageNoLongerListedKeepsARecordButNothingElseChanges) {
  const QString gone = Native("/photos/gone.jpg");
  // Only the name is set and no record exists yet, so the one found below was created by Apply
  // itself.
  c->SetSelectedFilename(gone);
  c->ApplyClick(form->btnApply);
  ASSERT_EQ(Access::Records(*c).count(gone), 1u);
  EXPECT_FALSE(Access::Records(*c).at(gone)->FreeOnChange());
  EXPECT_TRUE(form->cbApplyToAll->isChecked());
  EXPECT_TRUE(form->btnApply->isEnabled());
  EXPECT_FALSE(form->btnStart->isEnabled());
  EXPECT_EQ(CheckOf(0), Qt::Unchecked);
  EXPECT_EQ(CheckOf(1), Qt::Unchecked);
}

TEST_F(ApplyTest, WithoutSelectionNothingChanges) {
  // No file is selected here, so not even the record that an unlisted image gets is created.
  c->ApplyClick(form->btnApply);
  EXPECT_TRUE(Access::Records(*c).empty());
  EXPECT_TRUE(form->cbApplyToAll->isChecked());
  EXPECT_TRUE(form->btnApply->isEnabled());
  EXPECT_FALSE(form->btnStart->isEnabled());
}

// The list resolves to /photos/a.jpg, so selecting /photos/A.jpg must end like an unlisted image:
// the box stays ticked and row 0 unticked.
TEST_F(ApplyTest, PathsDifferingOnlyInCaseAreDifferentImages) {
  Select(Native("/photos/A.jpg"));
  c->ApplyClick(form->btnApply);
  EXPECT_TRUE(form->cbApplyToAll->isChecked());
  EXPECT_EQ(CheckOf(0), Qt::Unchecked);
}

}  // namespace
}  // namespace vellumo::test
