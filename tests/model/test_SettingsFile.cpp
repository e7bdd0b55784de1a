// The settings file without a window: its text to a form state and back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "uAppFiles.h"
#include "uEngineTypes.h"
#include "uMainModel.h"

namespace vellumo {
namespace {

QString TestPictures() { return QDir::toNativeSeparators(QStringLiteral("/home/ann/Pictures")); }

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { TFormData::SetPicturesFolderProvider(&TestPictures); }
  void TearDown() override { TFormData::SetPicturesFolderProvider(nullptr); }
};

TFormState Parse(const char* AText) {
  const auto state = TMainModel::ParseSettingsText(QString::fromUtf8(AText));
  EXPECT_TRUE(state.has_value()) << AText;
  return state.value_or(TFormState{});
}

// A state whose every value differs from the defaults and from the zero a missing key reads as.
TFormState EveryValueSet() {
  TFormState s;
  TFormData& f = s.record;
  f.SetCreateThumbnails(true);
  f.SetSourceDir(QString::fromUtf8("/in/caf\xc3\xa9"));
  f.SetOutputDir("/out");
  f.SetFilterSizeKB(12);
  f.SetReplaceOriginals(true);
  f.SetDeepScan(true);
  f.SetPnlFilesWidth(201);
  f.SetPnlOriginalWidth(402);
  f.SetApplyToAll(false);
  f.SetJSONFilename("w.json");  // two spellings of one field: a saved state has them equal
  f.SetSourcePrefix("r/");
  f.SetRunScript(true);
  f.SetAutoPrefix(true);
  f.SetThumbnailSizePx(90);
  f.SetFreeOnChange(false);
  f.SetPreviewCompression(true);
  f.SetStretch(true);
  f.SetFilename("/in/a.jpg");
  f.SetAddToJSON(false);
  f.SetTitle("T\t\"q\"\\");
  f.SetDescription("line\r\nnext");
  f.SetCompress(false);
  f.SetApplyGraphics(true);
  f.SetQuality(55);
  f.SetTargetKB(5000000000);
  f.SetShrinkByWidth(false);
  f.SetShrinkByValue(1080);
  f.SetResampleMode(rmBest);
  f.SetRotateAmount(ra270);
  // The tracking setters raised both flags; the file keeps them as they stand.
  f.SetPreviewModified(false);
  s.sourceDir = "/w/in";
  s.outputDir = "/w/out";
  s.filterSizeKB = 34;
  s.replaceOriginals = true;
  s.deepScan = true;
  s.pnlFilesWidth = 210;
  s.pnlScriptHeight = 120;
  s.pnlOriginalWidth = 420;
  s.applyToAll = true;
  s.jsonFilename = "w.json";
  s.prefix = "w/";
  s.runScript = true;
  s.autoPrefix = true;
  s.createThumbnails = true;
  s.thumbnailSizePx = 64;
  return s;
}

TEST_F(SettingsFileTest, TheFileHoldsTheRecordKeysThenTheWindowKeysOnOneAsciiLine) {
  TFormState s;  // the record's defaults; the window's values as a missing key reads them
  s.record.SetTitle(QString::fromUtf8("Caf\xc3\xa9 \xf0\x9f\x93\xb7/\x01").toStdString());
  s.sourceDir = "/w/in";
  s.prefix = "web/";
  s.pnlScriptHeight = 300;
  s.filterSizeKB = std::numeric_limits<std::uint64_t>::max();
  // Window keys replace the record's key of the same name where it stands; the three the record
  // lacks are added at the end.
  EXPECT_EQ(TMainModel::SettingsText(s).toStdString(),
            R"({"createThumbnails":false,"sourceDir":"\/w\/in","outputDir":"","filterSizeKB":18446744073709551615,)"
            R"("replaceOriginals":false,"deepScan":false,"pnlFilesWidth":0,"pnlOriginalWidth":0,"applyToAll":false,)"
            R"("jSONFilename":"images.json","sourcePrefix":"images\/","runScript":false,"autoPrefix":false,)"
            R"("thumbnailSizePx":0,"freeOnChange":true,"previewModified":false,"previewCompression":false,)"
            R"("stretch":false,"filename":"","addToJSON":true,"title":"Caf\u00e9 \ud83d\udcf7\/\u0001",)"
            R"("description":"","compress":true,"applyGraphics":false,"quality":80,"targetKB":0,)"
            R"("shrinkByWidth":true,"shrinkByValue":2560,"recordModified":false,"resampleMode":"rmRecommended",)"
            R"("rotateAmount":"raNone","pnlScriptHeight":300,"jsonFilename":"","prefix":"web\/"})");
}

TEST_F(SettingsFileTest, EveryValueSurvivesTextAndBack) {
  const TFormState s = EveryValueSet();
  const QString text = TMainModel::SettingsText(s);
  const auto back = TMainModel::ParseSettingsText(text);
  ASSERT_TRUE(back.has_value());
  // The window's keys share a name with the record's: the record reads the window's value.
  EXPECT_EQ(back->record.SourceDir(), "/w/in");
  EXPECT_EQ(back->record.ThumbnailSizePx(), 64);
  EXPECT_EQ(back->record.SourcePrefix(), "r/");       // "prefix" names no field
  EXPECT_EQ(back->record.Title(), "T\t\"q\"\\");
  EXPECT_EQ(back->record.Description(), "line\r\nnext");
  EXPECT_EQ(back->record.TargetKB(), 5000000000);
  EXPECT_EQ(back->record.ResampleMode(), rmBest);
  EXPECT_EQ(back->record.RotateAmount(), ra270);
  EXPECT_TRUE(back->record.RecordModified());
  EXPECT_FALSE(back->record.PreviewModified());
  EXPECT_EQ(back->pnlScriptHeight, 120);
  EXPECT_EQ(back->prefix, "w/");
  // Nothing else is lost either way: the text of what was read is the text that was written.
  EXPECT_EQ(TMainModel::SettingsText(*back).toStdString(), text.toStdString());
}

// What a hand-made file gives: keys missing, mistyped, unknown or spelled another way.
TEST_F(SettingsFileTest, HandMadeFilesReadByTheRules) {
  struct Case {
    const char* text;
    std::function<void(const TFormState&)> check;
  };
  const std::vector<Case> cases = {
      {"{}",
       [](const TFormState& s) {
         // The record keeps its defaults; the window's values read as false, 0 or empty.
         EXPECT_EQ(s.record.Quality(), 80);
         EXPECT_EQ(s.record.ThumbnailSizePx(), 160);
         EXPECT_EQ(s.record.SourceDir(), TestPictures());
         EXPECT_TRUE(s.record.ApplyToAll());
         EXPECT_FALSE(s.applyToAll);
         EXPECT_EQ(s.thumbnailSizePx, 0);
         EXPECT_TRUE(s.sourceDir.isEmpty());
         EXPECT_TRUE(s.jsonFilename.isEmpty());
         // Panels the text never names get their fallback sizes.
         EXPECT_EQ(s.pnlFilesWidth, 247);
         EXPECT_EQ(s.pnlScriptHeight, 543);
         EXPECT_EQ(s.pnlOriginalWidth, 375);
       }},
      {R"({"quality":"high","compress":1,"resampleMode":"rmSharpest","rotateAmount":2,"title":7,)"
       R"("thumbnailSizePx":"big","applyToAll":"yes","pnlFilesWidth":null})",
       [](const TFormState& s) {
         // A value of the wrong type reads as its type's zero.
         EXPECT_EQ(s.record.Quality(), 0);
         EXPECT_FALSE(s.record.Compress());
         EXPECT_EQ(s.record.ResampleMode(), rmNone);
         EXPECT_EQ(s.record.RotateAmount(), raNone);
         EXPECT_EQ(s.record.Title(), "");
         EXPECT_EQ(s.record.ThumbnailSizePx(), 0);
         EXPECT_FALSE(s.record.ApplyToAll());
         EXPECT_EQ(s.pnlFilesWidth, 0);  // named, so no fallback
       }},
      {R"({"quality":70.9,"targetKB":1e30,"shrinkByValue":-1e30,"pnlOriginalWidth":99999999999})",
       [](const TFormState& s) {
         // Fractions are cut off; numbers beyond the field's range stop at its ends.
         EXPECT_EQ(s.record.Quality(), 70);
         EXPECT_EQ(s.record.TargetKB(), std::numeric_limits<std::int64_t>::max());
         EXPECT_EQ(s.record.ShrinkByValue(), std::numeric_limits<int>::min());
         EXPECT_EQ(s.pnlOriginalWidth, std::numeric_limits<int>::max());
       }},
      {R"({"QUALITY":50,"Quality":60,"ApplyToAll":false,"RunScript":true,"FilterSizeKB":9})",
       [](const TFormState& s) {
         // The record's keys ignore case and the later one wins; the window's are exact.
         EXPECT_EQ(s.record.Quality(), 60);
         EXPECT_FALSE(s.record.ApplyToAll());
         EXPECT_TRUE(s.record.RunScript());
         EXPECT_EQ(s.record.FilterSizeKB(), 9);
         EXPECT_FALSE(s.runScript);
         EXPECT_EQ(s.filterSizeKB, 0u);
       }},
      {R"({"jsonFilename":"b.json","jSONFilename":"a.json","prefix":"p/","zoom":3,"pnlScriptHeight":90})",
       [](const TFormState& s) {
         EXPECT_EQ(s.record.JSONFilename(), "a.json");
         EXPECT_EQ(s.jsonFilename, "b.json");
         // Keys that name no field leave the record alone.
         EXPECT_EQ(s.record.SourcePrefix(), "images/");
         EXPECT_EQ(s.prefix, "p/");
         EXPECT_EQ(s.pnlScriptHeight, 90);
       }},
      {R"({"filterSizeKB":-5,"recordModified":true,"quality":50,"previewModified":"no"})",
       [](const TFormState& s) {
         // A negative size filter is no filter for the window; the record keeps what it read.
         EXPECT_EQ(s.filterSizeKB, 0u);
         EXPECT_EQ(s.record.FilterSizeKB(), -5);
         // The change flags are the file's, not the result of reading a changed quality.
         EXPECT_TRUE(s.record.RecordModified());
         EXPECT_FALSE(s.record.PreviewModified());
       }},
      {R"({"title":"pnlFiles and pnlScript"})",
       [](const TFormState& s) {
         // The panel rule looks at the raw text, so a value naming the panel counts.
         EXPECT_EQ(s.pnlFilesWidth, 0);
         EXPECT_EQ(s.pnlScriptHeight, 0);
         EXPECT_EQ(s.pnlOriginalWidth, 375);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(Parse(c.text));
  }
}

TEST_F(SettingsFileTest, BlankOrNullTextHoldsNoStateAndOtherValuesAreRefused) {
  for (const char* text : {"", "  \r\n\t ", " null "}) {
    EXPECT_FALSE(TMainModel::ParseSettingsText(QString::fromUtf8(text)).has_value()) << text;
  }
  for (const char* text : {"[1,2]", "42", "\"text\"", "{\"quality\": ", "{} {}", "true"}) {
    try {
      TMainModel::ParseSettingsText(QString::fromUtf8(text));
      ADD_FAILURE() << "no failure for " << text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "The input value is not a valid Object") << text;
    }
  }
}

TEST_F(SettingsFileTest, AByteOrderMarkChoosesTheEncoding) {
  const QString text = QString::fromUtf8("{\"title\":\"Caf\xc3\xa9\"}");
  const auto encoded = [&](QStringConverter::Encoding AEncoding) {
    QStringEncoder encoder(AEncoding, QStringEncoder::Flag::WriteBom);
    return QByteArray(encoder.encode(text));
  };
  const std::vector<QByteArray> files = {
      encoded(QStringConverter::Utf8), encoded(QStringConverter::Utf16LE),
      encoded(QStringConverter::Utf16BE), encoded(QStringConverter::Utf32LE),
      // Without a mark the system's encoding reads it (UTF-8 here).
      text.toUtf8()};
  for (const QByteArray& bytes : files) {
    const auto state = TMainModel::ParseSettingsText(TMainModel::DecodeSettingsText(bytes));
    ASSERT_TRUE(state.has_value()) << bytes.toHex().toStdString();
    EXPECT_EQ(state->record.Title(), "Caf\xc3\xa9") << bytes.toHex().toStdString();
  }
}

TEST_F(SettingsFileTest, TheFileOnDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SetAppFilesFolder(dir.path());
  const TMainModel model;

  // No file, or the defaults asked for: no state.
  EXPECT_FALSE(model.LoadFormSettings(false).has_value());
  const TFormState s = EveryValueSet();
  model.SaveFormSettings(s);
  EXPECT_FALSE(model.LoadFormSettings(true).has_value());
  const auto back = model.LoadFormSettings(false);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(TMainModel::SettingsText(*back).toStdString(), TMainModel::SettingsText(s).toStdString());

  // A file that cannot be read fails loudly rather than passing for a missing one.
  ASSERT_TRUE(QFile::remove(TMainModel::SettingsPath()));
  ASSERT_TRUE(QDir(dir.path()).mkdir("settings.json"));
  EXPECT_THROW(model.LoadFormSettings(false), EFileError);
  SetAppFilesFolder(QString());
}

}  // namespace
}  // namespace vellumo
