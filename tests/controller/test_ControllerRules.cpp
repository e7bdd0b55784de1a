// The enabled-state rules of the settings controls, the start rule and the preview area switch.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "ControllerFixture.h"
#include "uImageView.h"

namespace vellumo::test {
namespace {

// A window ready to start: output directory set, one checked entry.
class RulesTest : public ControllerTest {
 protected:
  // Adds to the base window what the start rule asks for, so a test that sees Start turn off can
  // put it down to its own change.
  void SetUp() override {
    // The base set-up has to come first, as the next lines already use the form.
    ControllerTest::SetUp();
    form->ebOutputDir->setText(Native("/photos/out"));
    // Passing the list as parent inserts the item and makes the list its owner, so nothing here
    // deletes it; it becomes row 0, which the start rule test later reaches through item(0).
    auto* item = new QListWidgetItem("a.jpg", form->cblFiles);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
};

// Runs CompressClick with the box on and then off while a target is set. A target above 0 hands
// control to the target field, so ticking Compress must not bring the quality field and track bar
// back.
TEST_F(RulesTest, CompressWithATargetKeepsTheQualityControlsOff) {
  // Starts from off, so that ticking the box below is a real change.
  form->cbCompress->setChecked(false);
  form->rbTarget->setChecked(true);
  form->seTargetKBs->setValue(300);

  form->cbCompress->setChecked(true);
  c->CompressClick(form->cbCompress);
  EXPECT_FALSE(form->seQuality->isEnabled());
  EXPECT_FALSE(form->tbQuality->isEnabled());
  EXPECT_TRUE(form->seTargetKBs->isEnabled());
  // The labels follow the Compress box, not the mode: the quality label is enabled here although
  // its field is off.
  EXPECT_TRUE(form->lbQuality->isEnabled());
  EXPECT_TRUE(form->lbTargetKB->isEnabled());
  // Compress supplies the step, and SetUp supplied the folder and the checked file, so the start
  // rule is met.
  EXPECT_TRUE(form->btnStart->isEnabled());

  form->cbCompress->setChecked(false);
  c->CompressClick(form->cbCompress);
  EXPECT_FALSE(form->seTargetKBs->isEnabled());
  EXPECT_FALSE(form->seQuality->isEnabled());
  EXPECT_FALSE(form->lbQuality->isEnabled());
  EXPECT_FALSE(form->lbTargetKB->isEnabled());
  // The mode buttons stay usable with Compress off; just the fields and labels they govern are
  // switched off.
  EXPECT_TRUE(form->rbQuality->isEnabled());
  EXPECT_TRUE(form->rbTarget->isEnabled());
}

TEST_F(RulesTest, CompressInQualityModeEnablesTheQualityControls) {
  form->rbQuality->setChecked(true);
  // Quality mode goes with a target of 0, the value that a switch to quality leaves behind in the
  // next test.
  form->seTargetKBs->setValue(0);
  form->cbCompress->setChecked(true);
  c->CompressClick(form->cbCompress);
  EXPECT_TRUE(form->seQuality->isEnabled());
  EXPECT_TRUE(form->tbQuality->isEnabled());
  EXPECT_FALSE(form->seTargetKBs->isEnabled());
}

// Goes from target to quality and expects the old target to be wiped, not merely greyed out. A
// leftover 300 would still count as a target under the rule that the next test checks.
TEST_F(RulesTest, ClickingQualityClearsAndDisablesTheTarget) {
  form->rbTarget->click();
  c->QualityRadioClick(form->rbTarget);
  // A value other than 0, so that the reset below can be seen.
  form->seTargetKBs->setValue(300);
  EXPECT_TRUE(form->seTargetKBs->isEnabled());
  EXPECT_FALSE(form->seQuality->isEnabled());

  form->rbQuality->click();
  c->QualityRadioClick(form->rbQuality);
  EXPECT_EQ(form->seTargetKBs->value(), 0);
  EXPECT_FALSE(form->seTargetKBs->isEnabled());
  EXPECT_TRUE(form->seQuality->isEnabled());
  EXPECT_TRUE(form->tbQuality->isEnabled());
}

// The value alone decides: 300 switches both quality controls off, while 0 or less means no target
// and leaves them on.
TEST_F(RulesTest, TargetValueDecidesWhetherQualityIsEditable) {
  // The first pair names the element type and the other two take it over. Qt clamps setValue to
  // the box's range, so -1 reaches the rule as it stands only if the minimum allows it; the
  // expected result is the same either way.
  for (const auto& [target, qualityOn] : {std::pair{300, false}, {0, true}, {-1, true}}) {
    SCOPED_TRACE(target);
    // Reset in each round, so that the check at the end shows this very call enabling Apply, even
    // where the quality controls do not change.
    form->btnApply->setEnabled(false);
    form->seTargetKBs->setValue(target);
    c->TargetFilesizeChange(form->seTargetKBs);
    EXPECT_EQ(form->seQuality->isEnabled(), qualityOn);
    EXPECT_EQ(form->tbQuality->isEnabled(), qualityOn);
    EXPECT_TRUE(form->btnApply->isEnabled());
  }
}

TEST_F(RulesTest, TrackBarSetsTheQualityUnlessAPreviewIsLoading) {
  form->seQuality->setValue(50);
  // The flag goes up before the bar moves. If the move itself reaches the handler through a
  // signal, it is then ignored as well, and the field keeps 50.
  Access::SetLoadingPreview(*c, true);
  form->tbQuality->setValue(61);
  c->QualityChange(form->tbQuality);
  EXPECT_EQ(form->seQuality->value(), 50);

  Access::SetLoadingPreview(*c, false);
  // The bar has not moved since; the same call now copies 61, so the flag was all that held it
  // back.
  c->QualityChange(form->tbQuality);
  EXPECT_EQ(form->seQuality->value(), 61);
}

// Tries both start states against both states of the box, so a handler that forces Start either on
// or off would fail in one of the rounds.
TEST_F(RulesTest, AlterGraphicsAloneLeavesStartAsItWas) {
  for (bool start : {false, true}) {
    form->btnStart->setEnabled(start);
    for (bool alter : {true, false}) {
      form->cbApplyGraphics->setChecked(alter);
      c->ApplyGraphicsClick(form->cbApplyGraphics);
      EXPECT_EQ(form->btnStart->isEnabled(), start);
    }
  }
}

TEST_F(RulesTest, GraphicsGroupFollowsAlterGraphicsAndTheDirection) {
  QWidget* widthSide[] = {form->seMaxWidthPx, form->lbMaxWidthPx};
  QWidget* heightSide[] = {form->seMaxHeightPx, form->lbMaxHeightPx};
  // These follow the Alter graphics box alone. The two arrays above also depend on the direction:
  // with alter on and byWidth false, the height pair is enabled and the width pair is not.
  QWidget* always[] = {form->rbByWidth, form->rbByHeight, form->cbResampleMode,
                       form->cbRotateAmount, form->lbResampling, form->lbRotation};
  for (bool alter : {false, true}) {
    for (bool byWidth : {true, false}) {
      SCOPED_TRACE(testing::Message() << "alter " << alter << " byWidth " << byWidth);
      (byWidth ? form->rbByWidth : form->rbByHeight)->setChecked(true);
      // Both the direction and the box are set before the handler runs, since the expected states
      // combine the two.
      form->cbApplyGraphics->setChecked(alter);
      c->ApplyGraphicsClick(form->cbApplyGraphics);
      for (QWidget* w : always) EXPECT_EQ(w->isEnabled(), alter) << w->objectName().toStdString();
      for (QWidget* w : widthSide) EXPECT_EQ(w->isEnabled(), alter && byWidth);
      for (QWidget* w : heightSide) EXPECT_EQ(w->isEnabled(), alter && !byWidth);
    }
  }
}

// SetShrinkState must do nothing while the form is loading, or filling in the controls would count
// as an edit by the user. The same call is made with the flag up and then down.
TEST_F(RulesTest, ShrinkStateIgnoresChangesWhileLoading) {
  form->cbApplyGraphics->setChecked(true);
  form->rbByWidth->setChecked(true);
  c->ApplyGraphicsClick(form->cbApplyGraphics);
  // Switched off by hand, so that it shows whether SetShrinkState took effect: the call enables
  // Start once loading is over.
  form->btnStart->setEnabled(false);

  form->SetLoading(true);
  form->rbByHeight->setChecked(true);
  c->SetShrinkState(form->rbByHeight);
  // By height is already chosen, yet the width field is still the enabled one, because the call
  // was ignored.
  EXPECT_TRUE(form->seMaxWidthPx->isEnabled());
  EXPECT_FALSE(form->btnStart->isEnabled());

  form->SetLoading(false);
  c->SetShrinkState(form->rbByHeight);
  EXPECT_FALSE(form->seMaxWidthPx->isEnabled());
  EXPECT_TRUE(form->seMaxHeightPx->isEnabled());
  EXPECT_TRUE(form->btnStart->isEnabled());
}

TEST_F(RulesTest, IncludeInFileDrivesTheManifestFields) {
  for (bool include : {true, false}) {
    // Cleared in each round, so that both ticking and unticking are shown to enable Apply.
    form->btnApply->setEnabled(false);
    form->cbIncludeInJSONFile->setChecked(include);
    c->IncludeInFileClick(form->cbIncludeInJSONFile);
    // The casts give the braced list a single element type; without them the loop has no common
    // type to deduce.
    for (QWidget* w : {static_cast<QWidget*>(form->ebTitle), static_cast<QWidget*>(form->lbTitle),
                       static_cast<QWidget*>(form->ebDescription),
                       static_cast<QWidget*>(form->lbDescription)})
      EXPECT_EQ(w->isEnabled(), include) << w->objectName().toStdString();
    EXPECT_TRUE(form->btnApply->isEnabled());
  }
}

TEST_F(RulesTest, StartNeedsAStepAnOutputDirectoryAndACheckedFile) {
  struct Case {
    bool include, compress, graphics;
    const char* output;
    bool checked;
    bool allowed;
  };
  // The first three rows turn on one step each, so any single step is enough. Each refused row
  // lacks one condition: a step, a directory part in the output path, or a checked file. The root
  // "/" counts as a directory.
  const Case cases[] = {
      {false, true, false, "/photos/out", true, true},
      {true, false, false, "/photos/out", true, true},
      {false, false, true, "/photos/out", true, true},
      {false, false, false, "/photos/out", true, false},
      {true, true, true, "out", true, false},  // no directory part
      {true, true, true, "", true, false},
      {true, true, true, "/", true, true},
      {true, true, true, "/photos/out", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.include << k.compress << k.graphics << " '" << k.output
                                    << "' " << k.checked);
    form->cbIncludeInJSONFile->setChecked(k.include);
    form->cbCompress->setChecked(k.compress);
    form->cbApplyGraphics->setChecked(k.graphics);
    form->ebOutputDir->setText(Native(k.output));
    // Row 0 is the entry added in SetUp and the list's only one, so unchecking it leaves no file
    // to process.
    form->cblFiles->item(0)->setCheckState(k.checked ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(c->AllowStart(), k.allowed);
    // FileIsSelected must follow the check mark alone, whatever the steps and the output path are
    // in that row.
    EXPECT_EQ(c->FileIsSelected(), k.checked);
  }
}

TEST_F(RulesTest, PreviewAreaSwitchesOffAllButTheOriginalImage) {
  c->SetControlState(false);
  for (QWidget* w : {static_cast<QWidget*>(form->pnlImage),
                     static_cast<QWidget*>(form->pnlOriginal),
                     static_cast<QWidget*>(form->lbPreview), static_cast<QWidget*>(form->lbOriginal),
                     static_cast<QWidget*>(form->lbImgSizeKBVal),
                     static_cast<QWidget*>(form->lbImgOrigHeight), static_cast<QWidget*>(form->cbStretch),
                     static_cast<QWidget*>(form->cbCompressPreview),
                     static_cast<QWidget*>(form->cbStretchOriginal),
                     static_cast<QWidget*>(form->lbFiles), static_cast<QWidget*>(form->imgHome)}) {
    // Switched off in their own right, not merely through their panel.
    EXPECT_TRUE(w->testAttribute(Qt::WA_ForceDisabled)) << w->objectName().toStdString();
  }
  // The attribute is asked for rather than isEnabled(), which in Qt is also false for a widget
  // whose parent is disabled.
  EXPECT_FALSE(form->imgOriginal->testAttribute(Qt::WA_ForceDisabled));
  EXPECT_TRUE(form->cblFiles->isEnabled());

  c->SetControlState(true);
  // isEnabled() is true only if the parents are enabled too, so this also covers the panels that
  // hold these widgets.
  for (QWidget* w : {static_cast<QWidget*>(form->lbPreview), static_cast<QWidget*>(form->cbStretch),
                     static_cast<QWidget*>(form->imgHome), static_cast<QWidget*>(form->imgOriginal),
                     static_cast<QWidget*>(form->lbFiles)})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

// Uses the plain fixture, as no entry or output directory is involved. A null control must be
// passed over without an exception.
TEST_F(ControllerTest, SetChildControlESIgnoresAMissingControl) {
  EXPECT_NO_THROW(c->SetChildControlES(nullptr, false));
}

}  // namespace
}  // namespace vellumo::test
