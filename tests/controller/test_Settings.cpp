// The settings file: what a save writes, and what a load (or its absence) puts into the form.

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ControllerFixture.h"
#include "TestUtil.h"
#include "uAppFiles.h"
#include "uMainModel.h"

namespace vellumo::test {
namespace {

// Checks how the settings file and the form's controls feed each other through SaveFormSettings,
// LoadFormSettings and RestoreDefaults. The fixture points the application's files at a temporary
// folder before the base fixture is set up, and lets go of it after the base is torn down. A test
// then puts raw JSON there with WriteSettings, or has the controller save, and compares the
// controls, the record behind FormData and the values held by the controller. Much of the detail
// comes from a load reading the file in two passes: the record takes its keys in any case, while
// the window wants the exact spelling.
class SettingsTest : public ControllerTest {
 protected:
  void SetUp() override {
    // ASSERT_TRUE returns from SetUp on failure, and googletest then does not run the test body,
    // so no test works with an unusable folder.
    ASSERT_TRUE(dir.isValid());
    SetAppFilesFolder(dir.path());
    ControllerTest::SetUp();
  }
  void TearDown() override {
    ControllerTest::TearDown();
    // The folder set in SetUp is held outside the fixture, while QTemporaryDir deletes the
    // directory along with the fixture, so the path must not stay in force for the next test.
    SetAppFilesFolder(QString());
  }

  // Truncate lets a loop replace a long text by a shorter one without leftovers. The file is
  // closed when the local QFile goes out of scope, so a load that follows sees the complete text.
  void WriteSettings(const QByteArray& text) {
    QFile file(TMainModel::SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  QByteArray ReadSettings() {
    QFile file(TMainModel::SettingsPath());
    // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void. A
    // failed open is recorded and the caller gets an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  // These values hold when the file gives no usable object. An object that merely lacks the keys
  // leads to others: pnlFiles is then 247 wide instead of 185, and cbApplyToAll is off instead of
  // on.
  void ExpectDefaultsShown() {
    EXPECT_EQ(form->seQuality->value(), 80);
    EXPECT_TRUE(form->cbCompress->isChecked());
    EXPECT_TRUE(form->rbQuality->isChecked());
    EXPECT_EQ(form->seTargetKBs->value(), 0);
    EXPECT_FALSE(form->cbApplyGraphics->isChecked());
    EXPECT_TRUE(form->rbByWidth->isChecked());
    EXPECT_EQ(form->seMaxWidthPx->value(), 2560);
    EXPECT_EQ(form->cbResampleMode->currentIndex(), static_cast<int>(rmRecommended));
    EXPECT_EQ(form->cbRotateAmount->currentIndex(), static_cast<int>(raNone));
    EXPECT_TRUE(form->cbIncludeInJSONFile->isChecked());
    EXPECT_TRUE(form->ebTitle->text().isEmpty());
    EXPECT_TRUE(form->cbApplyToAll->isChecked());
    EXPECT_FALSE(form->cbCreateThumbnails->isChecked());
    EXPECT_FALSE(form->miDeepScan->isChecked());
    EXPECT_FALSE(form->miReplaceOriginals->isChecked());
    EXPECT_FALSE(form->miAutoPrefix->isChecked());
    EXPECT_FALSE(c->RunScript());
    EXPECT_EQ(c->FilterSizeKB(), 0u);
    EXPECT_EQ(c->ThumbnailSizePx(), 160);
    EXPECT_EQ(form->ebFilename->text(), "images.json");
    EXPECT_EQ(form->ebPrefix->text(), "images/");
    EXPECT_EQ(form->ebStartPath->text(), Native("/home/ann/Pictures"));
    EXPECT_EQ(form->ebOutputDir->text(), Native("/home/ann/Pictures/Compressed"));
    EXPECT_EQ(form->PanelWidth(form->pnlFiles), 185);
    EXPECT_EQ(form->PanelWidth(form->pnlOriginal), 375);
  }

  QTemporaryDir dir;
};

TEST_F(SettingsTest, MissingBlankAndNullFilesShowTheDefaults) {
  // The null array stands for a missing file and has to come first, because the loop does not
  // delete the file that a later round writes. QByteArray("") is empty but not null, so it does
  // produce a file, of zero bytes.
  for (const QByteArray& text : {QByteArray(), QByteArray(""), QByteArray("  \r\n\t "), QByteArray(" null ")}) {
    if (!text.isNull()) WriteSettings(text);
    // Two controls are moved off their defaults in each round; otherwise a load that did nothing
    // would pass on the state left by the round before.
    form->seQuality->setValue(33);
    form->ebPrefix->setText("elsewhere");
    // With false the file is read. With true the defaults are shown even though a file exists,
    // which the round-trip test below uses to wipe the form.
    c->LoadFormSettings(false);
    ExpectDefaultsShown();
    ASSERT_NE(c->FormData(), nullptr);
  }
}

// A wrong container, a truncated object and a bare number give the same message, unlike the text
// null, which counts as no settings. The exception must leave a complete state behind: a record
// exists and the defaults are on show.
TEST_F(SettingsTest, AFileThatIsNoObjectFailsButLeavesTheDefaults) {
  for (const QByteArray& text : {QByteArray("[1,2]"), QByteArray("{\"quality\": "), QByteArray("42")}) {
    WriteSettings(text);
    try {
      c->LoadFormSettings(false);
      // Reached only when the load returned normally, since a throw jumps straight to the handler.
      ADD_FAILURE() << "no failure for " << text.toStdString();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "The input value is not a valid Object");
    }
    ASSERT_NE(c->FormData(), nullptr);
    ExpectDefaultsShown();
  }
}

// Where ExpectDefaultsShown lists a value, the one set here differs from it, except for
// cbCompress. A setting lost on the way therefore shows up as its default.
TEST_F(SettingsTest, SaveThenChangeEverythingThenLoadBringsItAllBack) {
  form->cbCompress->setChecked(true);
  form->rbTarget->setChecked(true);
  form->seTargetKBs->setValue(300);
  form->cbApplyGraphics->setChecked(true);
  form->rbByHeight->setChecked(true);
  form->seMaxHeightPx->setValue(1080);
  form->cbResampleMode->setCurrentIndex(rmBest);
  form->cbRotateAmount->setCurrentIndex(ra270);
  form->ebTitle->setText(QString::fromUtf8("Caf\xc3\xa9 \"Blue\"/night"));
  form->ebDescription->setText("line");
  form->ebStartPath->setText(Native("/data/in"));
  form->ebOutputDir->setText(Native("/data/out"));
  form->ebFilename->setText("sub/list.json");
  form->ebPrefix->setText("web/pics/");
  form->cbApplyToAll->setChecked(false);
  form->cbCreateThumbnails->setChecked(true);
  form->miDeepScan->setChecked(true);
  form->miAutoPrefix->setChecked(true);
  c->SetFilterSizeKB(250);
  form->SetPanelWidth(form->pnlFiles, 300);
  form->SetPanelWidth(form->pnlOriginal, 420);
  form->SetScriptPanelHeight(200);
  c->SetSelectedFilename(Native("/data/in/a.jpg"));

  c->SaveFormSettings();
  const QByteArray text = ReadSettings();
  // One line of 7-bit ASCII holding one object of 34 keys.
  EXPECT_FALSE(text.contains('\n'));
  // The cast matters where char is signed: the byte 0xC3 would be -61 there and would pass as less
  // than 128.
  for (char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 128);
  const auto object = nlohmann::json::parse(text.toStdString());
  EXPECT_EQ(object.size(), 34u);
  EXPECT_EQ(object["resampleMode"], "rmBest");
  EXPECT_EQ(object["rotateAmount"], "ra270");
  // Escaping a slash is optional in JSON and vanishes on parsing, so this can be checked only on
  // the raw bytes, not on the parsed object.
  EXPECT_TRUE(text.contains("\"prefix\":\"web\\/pics\\/\""));
  EXPECT_TRUE(text.contains("Caf\\u00e9 \\\"Blue\\\"\\/night"));

  // Change everything, then load.
  c->LoadFormSettings(true);
  // Proves that the saved values have left the controls, so what the next load shows can only have
  // come from the file.
  ExpectDefaultsShown();
  c->LoadFormSettings(false);

  EXPECT_TRUE(form->rbTarget->isChecked());
  EXPECT_EQ(form->seTargetKBs->value(), 300);
  EXPECT_TRUE(form->cbApplyGraphics->isChecked());
  EXPECT_TRUE(form->rbByHeight->isChecked());
  EXPECT_EQ(form->seMaxHeightPx->value(), 1080);
  EXPECT_EQ(form->cbResampleMode->currentIndex(), static_cast<int>(rmBest));
  EXPECT_EQ(form->cbRotateAmount->currentIndex(), static_cast<int>(ra270));
  EXPECT_EQ(form->ebTitle->text(), QString::fromUtf8("Caf\xc3\xa9 \"Blue\"/night"));
  EXPECT_EQ(form->ebStartPath->text(), Native("/data/in"));
  EXPECT_EQ(form->ebOutputDir->text(), Native("/data/out"));
  EXPECT_EQ(form->ebFilename->text(), "sub/list.json");
  EXPECT_EQ(form->ebPrefix->text(), "web/pics/");
  EXPECT_FALSE(form->cbApplyToAll->isChecked());
  EXPECT_TRUE(form->cbCreateThumbnails->isChecked());
  EXPECT_TRUE(form->miDeepScan->isChecked());
  EXPECT_TRUE(form->miAutoPrefix->isChecked());
  EXPECT_EQ(c->FilterSizeKB(), 250u);
  EXPECT_EQ(form->PanelWidth(form->pnlFiles), 300);
  EXPECT_EQ(form->PanelWidth(form->pnlOriginal), 420);
  EXPECT_EQ(form->ScriptPanelHeight(), 200);
  // The stored file name stays in the record but selects nothing.
  EXPECT_TRUE(c->SelectedFilename().isEmpty());
  EXPECT_EQ(c->FormData()->Filename(), Native("/data/in/a.jpg").toStdString());
}

TEST_F(SettingsTest, HandMadeFilesFallBackAndReadOnlyWhatTheyName) {
  // No panel keys at all; the manifest name under the record's spelling only; wrong types.
  WriteSettings(R"({"jSONFilename":"x.json","quality":"high","compress":1,"sourceDir":"",)"
                R"("resampleMode":"rmSharpest","prefix":"p/"})");
  // A height other than the expected 543 shows that the load sets the panel and does not just
  // leave it alone.
  form->SetScriptPanelHeight(100);
  c->LoadFormSettings(false);
  EXPECT_EQ(form->PanelWidth(form->pnlFiles), 247);
  EXPECT_EQ(form->PanelWidth(form->pnlOriginal), 375);
  EXPECT_EQ(form->ScriptPanelHeight(), 543);
  // Only "jsonFilename" reaches the field in the second pass.
  EXPECT_TRUE(form->ebFilename->text().isEmpty());
  // The record accepts the odd spelling although the field above stayed empty, so after one load
  // the two can disagree.
  EXPECT_EQ(c->FormData()->JSONFilename(), "x.json");
  // A value of the wrong type reads as its type's zero.
  EXPECT_EQ(c->FormData()->Quality(), 0);
  EXPECT_FALSE(c->FormData()->Compress());
  // A name that is not among the known modes gives rmNone, not the default rmRecommended.
  EXPECT_EQ(c->FormData()->ResampleMode(), rmNone);
  // An empty "sourceDir" leaves what the first pass put there.
  EXPECT_EQ(form->ebStartPath->text(), QString());
  EXPECT_EQ(form->ebPrefix->text(), "p/");
  // Absent second-pass keys read as false.
  EXPECT_FALSE(form->cbApplyToAll->isChecked());

  // The later spelling of the manifest name wins in the first pass.
  WriteSettings(R"({"jsonFilename":"b.json","jSONFilename":"a.json"})");
  c->LoadFormSettings(false);
  // Both spellings match the same record key when case is ignored, so the one standing later in
  // the text overwrites b.json.
  EXPECT_EQ(c->FormData()->JSONFilename(), "a.json");
  // The field looks up the exact "jsonFilename", so the order of the keys does not matter to it.
  EXPECT_EQ(form->ebFilename->text(), "b.json");
}

TEST_F(SettingsTest, TheSwitchesWithoutAControlTakeTheValuesInUseFromAHandMadeFile) {
  // The thumbnail size and the run-script switch follow the record's keys (any case); the size
  // filter follows the window's exact key. A missing key never makes thumbnails 0 pixels wide.
  struct Case {
    const char* text;
    int thumbnailSizePx;
    bool runScript;
    std::uint64_t filterSizeKB;
  };
  // In the second case the record's two keys match despite their case, but "FilterSizeKB" is not
  // the window's spelling, so 9 is ignored and the filter is 0. In the third, -3 becomes 0 instead
  // of wrapping round to a huge unsigned number.
  for (const Case& tc : {Case{"{}", 160, false, 0},
                         Case{R"({"ThumbnailSizePx":90,"RUNSCRIPT":true,"FilterSizeKB":9})", 90, true, 0},
                         Case{R"({"thumbnailSizePx":70,"runScript":true,"filterSizeKB":-3})", 70, true, 0},
                         Case{R"({"filterSizeKB":250})", 160, false, 250}}) {
    // Adds the JSON text to any failure message from this round, which tells the table rows apart.
    SCOPED_TRACE(tc.text);
    WriteSettings(tc.text);
    c->LoadFormSettings(false);
    EXPECT_EQ(c->ThumbnailSizePx(), tc.thumbnailSizePx);
    EXPECT_EQ(c->RunScript(), tc.runScript);
    EXPECT_EQ(c->FilterSizeKB(), tc.filterSizeKB);
    // What is in use is what the next save writes.
    c->SaveFormSettings();
    const auto object = nlohmann::json::parse(ReadSettings().toStdString());
    EXPECT_EQ(object["thumbnailSizePx"], tc.thumbnailSizePx);
    EXPECT_EQ(object["runScript"], tc.runScript);
    EXPECT_EQ(object["filterSizeKB"], tc.filterSizeKB);
  }
}

TEST_F(SettingsTest, TheMenuShowsTheReplaceAndDeepScanSwitchesInUse) {
  // The record's keys are read in any case, the window's only as spelled; the menu follows the
  // value the run and the scan use, and a save keeps it.
  struct Case {
    const char* text;
    bool replaceOriginals;
    bool deepScan;
  };
  // In the first case the keys match for the record but not for the window, whose missing keys
  // read as false, and that false wins in both places. In the third the exact key gives true
  // whatever the upper-case one says, and the absent "deepScan" gives false.
  for (const Case& tc : {Case{R"({"ReplaceOriginals":true,"DeepScan":true})", false, false},
                         Case{R"({"replaceOriginals":true,"deepScan":true})", true, true},
                         Case{R"({"REPLACEORIGINALS":false,"replaceOriginals":true})", true, false}}) {
    SCOPED_TRACE(tc.text);
    WriteSettings(tc.text);
    c->LoadFormSettings(false);
    EXPECT_EQ(c->FormData()->ReplaceOriginals(), tc.replaceOriginals);
    EXPECT_EQ(form->miReplaceOriginals->isChecked(), tc.replaceOriginals);
    EXPECT_EQ(c->FormData()->DeepScan(), tc.deepScan);
    EXPECT_EQ(form->miDeepScan->isChecked(), tc.deepScan);
    c->SaveFormSettings();
    const auto object = nlohmann::json::parse(ReadSettings().toStdString());
    EXPECT_EQ(object["replaceOriginals"], tc.replaceOriginals);
    EXPECT_EQ(object["deepScan"], tc.deepScan);
  }
}

// Three different numbers tell the sources apart: 80 would be the default, 90 is what the control
// shows, and 42 is what was saved.
TEST_F(SettingsTest, AfterASaveAnImageWithoutItsOwnRecordTakesTheSavedSettings) {
  form->cbApplyToAll->setChecked(false);
  form->seQuality->setValue(42);
  c->SaveFormSettings();
  form->seQuality->setValue(90);  // shown, not saved
  TImageConfig* r = Access::ConfigForRun(*c, Native("/photos/fresh.jpg"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Quality(), 42);
}

TEST_F(SettingsTest, AFailedSaveFailsLoudlyAndLeavesNoTemporaryFile) {
  // A folder where the file should go makes the write fail.
  ASSERT_TRUE(QDir(dir.path()).mkdir("settings.json"));
  EXPECT_ANY_THROW(c->SaveFormSettings());
  EXPECT_TRUE(QFileInfo(TMainModel::SettingsPath()).isDir());
  // The blocking folder is not counted, as QDir::Files leaves directories out; Hidden makes sure
  // that a leftover with a leading dot would be.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(SettingsTest, RestoreDefaultsAsksFirstAndRescansOnlyWhenTheSourceChanged) {
  // With a settings file the longer question; Cancel changes nothing.
  WriteSettings("{}");
  form->seQuality->setValue(33);
  // Answers are queued before the call that asks, and the questions asked are collected in
  // platform.boxes for checking afterwards.
  platform.boxAnswers.push_back(TModalResult::mrCancel);
  c->RestoreDefaults(form->miRestoreDefaults);
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text,
            "Are you sure you want to restore default settings?\r\n\r\nSave Current Settings is "
            "needed for this to take effect on the next startup.");
  EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
  EXPECT_EQ(form->seQuality->value(), 33);

  // The pictures folder holds one photo; the source field names another folder.
  QTemporaryDir pictures;
  WriteFile(std::filesystem::path(pictures.path().toStdString()) / "b.jpg",
            EncodeWithLibjpeg(MakePhoto(64, 48), 90));
  // The restored source path follows this folder, so it must be set before the defaults are.
  platform.picturesFolder = QDir::toNativeSeparators(pictures.path());
  // Without a file there is nothing for the next startup to load, and the question loses its
  // second paragraph.
  QFile::remove(TMainModel::SettingsPath());
  form->ebStartPath->setText(QDir::toNativeSeparators(dir.path()));
  platform.boxAnswers.push_back(TModalResult::mrOk);
  c->RestoreDefaults(form->miRestoreDefaults);
  EXPECT_EQ(platform.boxes.back().text, "Are you sure you want to restore default settings?");
  EXPECT_EQ(form->seQuality->value(), 80);
  EXPECT_EQ(form->ebStartPath->text(), QDir::toNativeSeparators(pictures.path()));
  // Stops the test on a wrong count, because item(0) of an empty list is a null pointer.
  ASSERT_EQ(form->cblFiles->count(), 1);  // rescanned
  EXPECT_EQ(form->cblFiles->item(0)->text(), "b.jpg");

  // Nothing changed that a scan depends on: the list is left alone.
  form->cblFiles->clear();
  platform.boxAnswers.push_back(TModalResult::mrOk);
  c->RestoreDefaults(form->miRestoreDefaults);
  EXPECT_EQ(form->cblFiles->count(), 0);
  // Restoring never touches the file.
  EXPECT_FALSE(QFile::exists(TMainModel::SettingsPath()));
}

TEST_F(SettingsTest, SaveMenuItemsWriteTheFileAndSaySo) {
  for (QAction* item : {form->miSaveSettings, form->miFileSaveSettings}) {
    // Removing the file in each round makes its existence afterwards the work of this menu item
    // and not of the one before.
    QFile::remove(TMainModel::SettingsPath());
    platform.boxAnswers.push_back(TModalResult::mrOk);
    item->trigger();
    EXPECT_TRUE(QFile::exists(TMainModel::SettingsPath()));
    ASSERT_FALSE(platform.boxes.empty());
    EXPECT_EQ(platform.boxes.back().type, TMsgDlgType::mtInformation);
    EXPECT_TRUE(platform.boxes.back().text.startsWith("The current settings have been saved.\r\n\r\n"));
  }
}

}  // namespace
}  // namespace vellumo::test
