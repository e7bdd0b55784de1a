// The controller's rules that read a form state: tables of states, no window.

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <vector>

#include "uFormRules.h"

namespace vellumo {
namespace {

// Lets the tables use forward slashes on every platform: Qt turns them into backslashes on Windows
// and leaves them alone elsewhere.
QString Native(const char* APath) { return QDir::toNativeSeparators(QString::fromUtf8(APath)); }

// Checks StartAllowed on a bare TFormState. The number of checked files is passed in beside the
// state, so no list widget is needed.
TEST(FormRules, StartNeedsAStepAnOutputFolderAndACheckedFile) {
  struct Case {
    bool include, compress, graphics;
    const char* output;
    // A count, not a flag: 1 is enough, 0 refuses the start, and even 5 cannot make up for a
    // missing step.
    int checked;
    bool allowed;
  };
  const Case cases[] = {
      {false, true, false, "/photos/out", 1, true},
      {true, false, false, "/photos/out", 1, true},
      {false, false, true, "/photos/out", 1, true},
      {false, false, false, "/photos/out", 5, false},  // nothing to do for an image
      {true, true, true, "out", 1, false},              // no folder part
      {true, true, true, "", 1, false},
      {true, true, true, "/", 1, true},
      {true, true, true, "/photos/out", 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.include << k.compress << k.graphics << " '" << k.output
                                    << "' " << k.checked);
    // A fresh state for each row, so nothing carries over from the row before.
    TFormState s;
    s.record.SetAddToJSON(k.include);
    s.record.SetCompress(k.compress);
    s.record.SetApplyGraphics(k.graphics);
    s.outputDir = Native(k.output);
    // The output field decides, not the folder the record was last loaded with.
    s.record.SetOutputDir(Native("/photos/out"));
    EXPECT_EQ(StartAllowed(s, k.checked), k.allowed);
  }
}

// Each case changes a default TFormData, builds an image record from it and compares the two.
// Result settings and manifest values must come across; the preview switches, the file name and
// FreeOnChange must not.
TEST(FormRules, AnImageWithoutARecordTakesTheFormWideImageSettings) {
  struct Case {
    const char* name;
    std::function<void(TFormData&)> form;
    // Expected value of both modified flags. In this table it is true just for the case that
    // changes settings of the resulting image.
    bool recordModified;
  };
  const std::vector<Case> cases = {
      {"defaults", [](TFormData&) {}, false},
      // The manifest's values are copied as they stand: the image counts as unchanged.
      {"manifest values",
       [](TFormData& f) {
         f.SetTitle("Pier");
         f.SetDescription("at dusk");
         f.SetAddToJSON(false);
       },
       false},
      {"settings that shape the result",
       [](TFormData& f) {
         // These are set together, so the case shows that the group marks the record as modified,
         // not which setter does so.
         f.SetQuality(65);
         f.SetTargetKB(300);
         f.SetCompress(false);
         f.SetApplyGraphics(true);
         f.SetShrinkByWidth(false);
         f.SetShrinkByValue(1080);
         f.SetResampleMode(rmBest);
         f.SetRotateAmount(ra90);
       },
       true},
      // The preview's own switches and the record's file name stay the image's.
      {"preview switches",
       [](TFormData& f) {
         // Each of these differs from what the record must end up with, so a value copied by
         // mistake would show in the checks below.
         f.SetStretch(true);
         f.SetPreviewCompression(true);
         f.SetFilename("/photos/other.jpg");
         f.SetFreeOnChange(false);
       },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFormData f;
    k.form(f);
    // The path is an argument of its own; the name held in the form data, "/photos/other.jpg" in
    // the last case, must not replace it.
    const TImageConfig r = ImageConfigFromFormData(f, Native("/photos/a.jpg"));
    EXPECT_EQ(r.Filename(), Native("/photos/a.jpg").toStdString());
    // Compared with the form data rather than with literals, so the same lines serve the defaults
    // and the changed cases.
    EXPECT_EQ(r.Quality(), f.Quality());
    EXPECT_EQ(r.TargetKB(), f.TargetKB());
    EXPECT_EQ(r.Compress(), f.Compress());
    EXPECT_EQ(r.ApplyGraphics(), f.ApplyGraphics());
    EXPECT_EQ(r.ShrinkByWidth(), f.ShrinkByWidth());
    EXPECT_EQ(r.ShrinkByValue(), f.ShrinkByValue());
    EXPECT_EQ(r.ResampleMode(), f.ResampleMode());
    EXPECT_EQ(r.RotateAmount(), f.RotateAmount());
    EXPECT_EQ(r.Title(), f.Title());
    EXPECT_EQ(r.Description(), f.Description());
    EXPECT_EQ(r.AddToJSON(), f.AddToJSON());
    EXPECT_FALSE(r.Stretch());
    EXPECT_FALSE(r.PreviewCompression());
    EXPECT_TRUE(r.FreeOnChange());
    // Copying a title or description leaves both flags false, while a quality of 65 and its
    // companions set both.
    EXPECT_EQ(r.RecordModified(), k.recordModified);
    EXPECT_EQ(r.PreviewModified(), k.recordModified);
  }
}

}  // namespace
}  // namespace vellumo
