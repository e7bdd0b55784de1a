/*
 * Pins down a per-image settings record: its defaults, how its setters raise two change flags, and
 * what a reset keeps. One table drives both flag loops, pairing for each tracked setter a call
 * that passes the default with a call that passes another value. Each pass over the table builds
 * its own record, because a raised flag stays up when the old value returns and would spoil the
 * next case.
 */
#include <gtest/gtest.h>

#include <functional>

#include "uImageConfig.h"

using namespace vellumo;

TEST(ImageConfig, NewRecordHasItsDefaults) {
  TImageConfig r;
  EXPECT_TRUE(r.Compress());
  EXPECT_EQ(r.Quality(), 80);
  EXPECT_EQ(r.TargetKB(), 0);
  EXPECT_FALSE(r.ApplyGraphics());
  EXPECT_TRUE(r.ShrinkByWidth());
  EXPECT_EQ(r.ShrinkByValue(), 2560);
  EXPECT_EQ(r.ResampleMode(), rmRecommended);
  EXPECT_EQ(r.RotateAmount(), raNone);
  EXPECT_TRUE(r.AddToJSON());
  EXPECT_EQ(r.Title(), "");
  EXPECT_EQ(r.Description(), "");
  EXPECT_TRUE(r.FreeOnChange());
  EXPECT_FALSE(r.RecordModified());
  EXPECT_FALSE(r.PreviewModified());
  EXPECT_FALSE(r.Stretch());
  EXPECT_FALSE(r.PreviewCompression());
}

// Each tracked setter, called with the default value and with a different one.
struct Tracked {
  const char* name;
  // setSame must pass exactly what a new record holds. If a default changes, its entry here has to
  // follow, or the call counts as a change and raises the flags.
  std::function<void(TImageConfig&)> setSame, setOther;
};

static const Tracked kTracked[] = {
    {"Compress", [](TImageConfig& r) { r.SetCompress(true); }, [](TImageConfig& r) { r.SetCompress(false); }},
    {"Quality", [](TImageConfig& r) { r.SetQuality(80); }, [](TImageConfig& r) { r.SetQuality(81); }},
    {"TargetKB", [](TImageConfig& r) { r.SetTargetKB(0); }, [](TImageConfig& r) { r.SetTargetKB(100); }},
    {"ApplyGraphics", [](TImageConfig& r) { r.SetApplyGraphics(false); },
     [](TImageConfig& r) { r.SetApplyGraphics(true); }},
    {"ShrinkByWidth", [](TImageConfig& r) { r.SetShrinkByWidth(true); },
     [](TImageConfig& r) { r.SetShrinkByWidth(false); }},
    {"ShrinkByValue", [](TImageConfig& r) { r.SetShrinkByValue(2560); },
     [](TImageConfig& r) { r.SetShrinkByValue(800); }},
    {"ResampleMode", [](TImageConfig& r) { r.SetResampleMode(rmRecommended); },
     [](TImageConfig& r) { r.SetResampleMode(rmBest); }},
    {"RotateAmount", [](TImageConfig& r) { r.SetRotateAmount(raNone); },
     [](TImageConfig& r) { r.SetRotateAmount(ra270); }},
};

TEST(ImageConfig, TrackedSettersRaiseBothFlagsOnlyOnChange) {
  for (const auto& t : kTracked) {
    SCOPED_TRACE(t.name);
    TImageConfig r;
    t.setSame(r);
    EXPECT_FALSE(r.RecordModified());
    EXPECT_FALSE(r.PreviewModified());
    t.setOther(r);
    EXPECT_TRUE(r.RecordModified());
    EXPECT_TRUE(r.PreviewModified());
    t.setSame(r);  // back to the old value: still modified
    EXPECT_TRUE(r.RecordModified());
    EXPECT_TRUE(r.PreviewModified());
  }
}

TEST(ImageConfig, UnchangedValueRaisesPreviewOnlyWhileRecordModified) {
  for (const auto& t : kTracked) {
    SCOPED_TRACE(t.name);
    TImageConfig r;
    r.SetRecordModified(true);
    // No value has changed yet: the record flag was raised directly and the preview flag lowered,
    // so if the preview flag comes up after setSame, the record flag alone is the cause.
    r.SetPreviewModified(false);
    t.setSame(r);
    EXPECT_TRUE(r.RecordModified());
    EXPECT_TRUE(r.PreviewModified());

    // The counterpart: the same call with the record flag down raises neither.
    TImageConfig clean;
    t.setSame(clean);
    EXPECT_FALSE(clean.RecordModified());
    EXPECT_FALSE(clean.PreviewModified());
  }
}

TEST(ImageConfig, ClearingRecordModifiedLeavesPreviewModified) {
  TImageConfig r;
  // 80 to 81 raises both flags, so the next call shows that they are lowered separately.
  r.SetQuality(81);
  r.SetRecordModified(false);
  EXPECT_FALSE(r.RecordModified());
  EXPECT_TRUE(r.PreviewModified());
}

TEST(ImageConfig, PlainSettersAreNotTracked) {
  TImageConfig r;
  // Each value passed here differs from its default, so a setter that tracked changes would show
  // up in the flags.
  r.SetTitle("Harbour");
  r.SetDescription("At dusk");
  r.SetAddToJSON(false);
  r.SetStretch(true);
  r.SetPreviewCompression(true);
  r.SetFreeOnChange(false);
  EXPECT_FALSE(r.RecordModified());
  EXPECT_FALSE(r.PreviewModified());
}

TEST(ImageConfig, ResetRestoresDefaultsButKeepsFilename) {
  TImageConfig r;
  r.SetFilename("/photos/a.jpg");
  // Raises both flags, which gives the last two checks something for Reset to clear.
  r.SetQuality(50);
  r.SetTitle("t");
  r.SetFreeOnChange(false);
  r.Reset();
  EXPECT_EQ(r.Filename(), "/photos/a.jpg");
  EXPECT_EQ(r.Quality(), 80);
  EXPECT_EQ(r.Title(), "");
  EXPECT_TRUE(r.FreeOnChange());
  EXPECT_FALSE(r.RecordModified());
  EXPECT_FALSE(r.PreviewModified());
}
