/*
 * Checks the SHA-256 code against known digests, and checks which settings feed the key that
 * OutputSettingsKey makes for a result. The hash is tried both in one call and through a TSha256
 * object fed piece by piece. The key test is a table: each row changes one setting from the
 * defaults and says whether the key must differ from the default one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "uContentHash.h"
#include "uOutputSettings.h"

using namespace vellumo;

TEST(Sha256, KnownDigestsAlsoWhenFedInPieces) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in one 64-byte block for the padding byte and the 8-byte length,
  // so the padding spills into a second block.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million "a", in pieces that straddle the 64-byte blocks.
  TSha256 hash;
  // 999 leaves a remainder of 39 when divided by 64, so each piece starts at a different offset in
  // the block than the one before.
  const std::string piece(999, 'a');
  for (int i = 0; i < 1001; ++i) hash.Add(piece);  // 999,999 bytes
  // 999,999 bytes leave 63 in the last block. This byte fills it exactly, at 15,625 blocks, so the
  // padding needs a block of its own.
  hash.Add("a");
  EXPECT_EQ(hash.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every setting that shapes a result's bytes changes the key; what only names or lists the
// result does not, so changing a title never makes a run do its photos again.
TEST(OutputSettingsKey, ChangesWithEverySettingThatShapesTheResultAndOnlyThose) {
  const TImageConfig config;
  const TBatchSettings settings;
  const std::string base = OutputSettingsKey(config, settings);
  const struct {
    const char* what;
    // A change must really move the value away from its default, or a row marked true would fail
    // with an equal key. That is why many rows flip or step the current value instead of setting a
    // fixed one.
    std::function<void(TImageConfig&, TBatchSettings&)> change;
    bool shapesResult;
  } cases[] = {
      {"compress", [](TImageConfig& c, TBatchSettings&) { c.SetCompress(!c.Compress()); }, true},
      {"quality", [](TImageConfig& c, TBatchSettings&) { c.SetQuality(c.Quality() == 50 ? 60 : 50); }, true},
      {"target", [](TImageConfig& c, TBatchSettings&) { c.SetTargetKB(123); }, true},
      {"graphics", [](TImageConfig& c, TBatchSettings&) { c.SetApplyGraphics(!c.ApplyGraphics()); }, true},
      {"shrink by", [](TImageConfig& c, TBatchSettings&) { c.SetShrinkByWidth(!c.ShrinkByWidth()); }, true},
      {"shrink to", [](TImageConfig& c, TBatchSettings&) { c.SetShrinkByValue(c.ShrinkByValue() + 1); }, true},
      {"resample", [](TImageConfig& c, TBatchSettings&) { c.SetResampleMode(c.ResampleMode() == rmBest ? rmNone : rmBest); }, true},
      {"rotate", [](TImageConfig& c, TBatchSettings&) { c.SetRotateAmount(c.RotateAmount() == ra90 ? ra180 : ra90); }, true},
      {"thumbnails", [](TImageConfig&, TBatchSettings& s) { s.createThumbnails = !s.createThumbnails; }, true},
      {"thumbnail size", [](TImageConfig&, TBatchSettings& s) { s.thumbnailSizePx += 1; }, true},
      {"metadata", [](TImageConfig&, TBatchSettings& s) { s.keepMetadata = !s.keepMetadata; }, true},
      {"replace", [](TImageConfig&, TBatchSettings& s) { s.replaceOriginals = !s.replaceOriginals; }, true},
      {"size limit", [](TImageConfig&, TBatchSettings& s) { s.maxPixels /= 2; }, true},
      {"encoding", [](TImageConfig&, TBatchSettings& s) { s.encoding = s.encoding == ecSmaller ? ecStandard : ecSmaller; }, true},
      {"memory budget", [](TImageConfig&, TBatchSettings& s) { s.memoryBudgetMB = 123; }, false},
      {"title", [](TImageConfig& c, TBatchSettings&) { c.SetTitle("Beach"); }, false},
      {"description", [](TImageConfig& c, TBatchSettings&) { c.SetDescription("Sunset"); }, false},
      {"prefix", [](TImageConfig&, TBatchSettings& s) { s.manifestPrefix = "img/"; }, false},
      {"jobs", [](TImageConfig&, TBatchSettings& s) { s.jobs = 7; }, false},
      {"formats", [](TImageConfig&, TBatchSettings& s) { s.formats = s.formats.With(TImageFormat::WebP); }, true},
      {"encoder threads", [](TImageConfig&, TBatchSettings& s) { s.encoderThreads = 3; }, false},
  };
  for (const auto& c : cases) {
    // Fresh copies for each row keep changes from adding up, so a differing key can only come from
    // the row's own setting.
    TImageConfig changedConfig = config;
    TBatchSettings changedSettings = settings;
    c.change(changedConfig, changedSettings);
    // Comparing the inequality with the flag tests both directions: a true row fails if the key
    // stays the same, a false row if it moves. A new setting needs a row here to be covered.
    EXPECT_EQ(OutputSettingsKey(changedConfig, changedSettings) != base, c.shapesResult) << c.what;
  }
}
