/*
 * Checks the values a fresh TFormData starts with and which of them Reset restores. The fixture's
 * SetUp installs a folder provider that returns a shared global string, and the record derives its
 * source and output folders from that string. A test therefore has to change the global before it
 * builds a record or calls Reset. The last two tests cover how the output folder is joined when
 * the pictures folder is empty or already ends in a delimiter.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "uFormData.h"

namespace vellumo {
namespace {

// The provider is a plain function without state of its own, so the path it returns lives here,
// where a test can change it midway.
QString gPictures;
QString TestPictures() { return gPictures; }

class FormDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test, so a path changed by one test does not leak into the next.
    gPictures = QDir::toNativeSeparators(QStringLiteral("/home/ann/Pictures"));
    TFormData::SetPicturesFolderProvider(&TestPictures);
  }
  void TearDown() override { TFormData::SetPicturesFolderProvider(nullptr); }
};

TEST_F(FormDataTest, NewRecordHasTheFormDefaults) {
  const TFormData f;
  // Image settings as a new image record.
  EXPECT_TRUE(f.Compress());
  EXPECT_EQ(f.Quality(), 80);
  EXPECT_EQ(f.TargetKB(), 0);
  EXPECT_FALSE(f.ApplyGraphics());
  EXPECT_TRUE(f.ShrinkByWidth());
  EXPECT_EQ(f.ShrinkByValue(), 2560);
  EXPECT_EQ(f.ResampleMode(), rmRecommended);
  EXPECT_EQ(f.RotateAmount(), raNone);
  EXPECT_TRUE(f.AddToJSON());
  EXPECT_FALSE(f.RecordModified());
  EXPECT_FALSE(f.PreviewModified());
  // Form-wide settings.
  EXPECT_TRUE(f.ApplyToAll());
  EXPECT_FALSE(f.CreateThumbnails());
  EXPECT_EQ(f.ThumbnailSizePx(), 160);
  EXPECT_EQ(f.JSONFilename(), "images.json");
  EXPECT_EQ(f.SourcePrefix(), "images/");
  EXPECT_EQ(f.SourceDir(), gPictures);
  EXPECT_EQ(f.OutputDir(), gPictures + QDir::separator() + "Compressed");
  EXPECT_EQ(f.PnlFilesWidth(), 185);
  EXPECT_EQ(f.PnlOriginalWidth(), 375);
  EXPECT_EQ(f.FilterSizeKB(), 0);
  EXPECT_FALSE(f.DeepScan());
  EXPECT_FALSE(f.ReplaceOriginals());
  EXPECT_FALSE(f.AutoPrefix());
  EXPECT_FALSE(f.RunScript());
}

// Every setter gets a value unlike the default, such as quality 40 against 80, so a kept field and
// a restored one cannot be confused.
TEST_F(FormDataTest, ResetKeepsFilterSwitchesAndFilename) {
  TFormData f;
  f.SetFilename("/x/a.jpg");
  f.SetFilterSizeKB(250);
  f.SetReplaceOriginals(true);
  f.SetDeepScan(true);
  f.SetRunScript(true);
  f.SetAutoPrefix(true);
  f.SetQuality(40);
  f.SetThumbnailSizePx(90);
  f.SetApplyToAll(false);
  f.SetCreateThumbnails(true);
  f.SetJSONFilename("x.json");
  f.SetSourcePrefix("web/");
  f.SetSourceDir("/elsewhere");
  f.SetOutputDir("/elsewhere/out");
  f.SetPnlFilesWidth(10);
  f.SetPnlOriginalWidth(20);

  gPictures = QDir::toNativeSeparators(QStringLiteral("/home/bob/Bilder"));
  f.Reset();

  EXPECT_EQ(f.Filename(), "/x/a.jpg");
  EXPECT_EQ(f.FilterSizeKB(), 250);
  EXPECT_TRUE(f.ReplaceOriginals());
  EXPECT_TRUE(f.DeepScan());
  EXPECT_TRUE(f.RunScript());
  EXPECT_TRUE(f.AutoPrefix());

  EXPECT_EQ(f.Quality(), 80);
  EXPECT_FALSE(f.RecordModified());
  EXPECT_EQ(f.ThumbnailSizePx(), 160);
  EXPECT_TRUE(f.ApplyToAll());
  EXPECT_FALSE(f.CreateThumbnails());
  EXPECT_EQ(f.JSONFilename(), "images.json");
  EXPECT_EQ(f.SourcePrefix(), "images/");
  // The pictures folder is asked again, not remembered from creation.
  EXPECT_EQ(f.SourceDir(), gPictures);
  EXPECT_EQ(f.OutputDir(), gPictures + QDir::separator() + "Compressed");
  EXPECT_EQ(f.PnlFilesWidth(), 185);
  EXPECT_EQ(f.PnlOriginalWidth(), 375);
}

TEST_F(FormDataTest, NoPicturesFolder) {
  // Must come before the record is built, because SetUp has already set a path.
  gPictures.clear();
  const TFormData f;
  EXPECT_TRUE(f.SourceDir().isEmpty());
  // The delimiter is added even to an empty folder, giving "/Compressed" where the separator is a
  // slash.
  EXPECT_EQ(f.OutputDir(), QString(QDir::separator()) + "Compressed");
}

TEST_F(FormDataTest, PicturesFolderWithTrailingDelimiterGetsNoSecondOne) {
  gPictures = QDir::toNativeSeparators(QStringLiteral("/pics/"));
  const TFormData f;
  // "/pics/" already ends in a delimiter, so the result is "/pics/Compressed" and not
  // "/pics//Compressed".
  EXPECT_EQ(f.OutputDir(), QDir::toNativeSeparators(QStringLiteral("/pics/Compressed")));
}

}  // namespace
}  // namespace vellumo
