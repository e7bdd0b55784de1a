// Where a run's results go, over folder layouts: a deep scan keeps each file's sub-folder below
// the output folder and leaves an output folder inside the source out, a plain scan and dropped
// files stay flat, two files never write to one path, and no original is touched.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <map>
#include <set>

#include "RunFixture.h"

namespace vellumo::test {
namespace {

struct TLayoutCase {
  std::string name;
  std::vector<std::string> photos;   // below the source folder, or "elsewhere/..." beside it
  bool deepScan;
  std::string output;                // relative to the test folder
  std::vector<std::string> dropped;  // dropped after the scan, relative to the test folder
  std::set<std::string> written;     // below the output folder, the manifest left out
  std::string manifestNames;         // the records' "original" names, in candidate order
  std::vector<std::string> logParts;  // each said exactly once; OUT stands for the output folder
};

class RunLayoutTest : public RunTest {
 protected:
  std::map<std::string, TBytes> FilesBelow(const fs::path& ARoot) const {
    std::map<std::string, TBytes> files;
    if (!fs::exists(ARoot)) return files;
    for (const auto& e : fs::recursive_directory_iterator(ARoot)) {
      if (e.is_regular_file()) files[e.path().lexically_relative(ARoot).generic_string()] = ReadFile(e.path());
    }
    return files;
  }

  static std::string ManifestOriginals(const fs::path& APath) {
    const std::string text = ReadText(APath);
    std::string names;
    const std::string key = "\"original\": \"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::size_t start = at + key.size();
      if (!names.empty()) names += " ";
      names += text.substr(start, text.find('"', start) - start);
    }
    return names;
  }
};

TEST_F(RunLayoutTest, ResultsKeepTheirSubFoldersNeverReplaceSourcesAndNeverMeet) {
  const std::vector<TLayoutCase> cases = {
      {"deep scan with the output folder inside",
       {"top.jpg", "trip1/IMG_1.jpg", "Compressed/old.jpg"},
       true,
       "src/Compressed",
       {},
       {"top.jpg", "top_thumbnail.jpg", "trip1/IMG_1.jpg", "trip1/IMG_1_thumbnail.jpg", "old.jpg"},
       "web\\/img\\/top.jpg web\\/img\\/trip1\\/IMG_1.jpg",
       {"Skipped the output folder OUT: results are not taken as sources",
        "JPEG thumbnail saved to: OUT/trip1/IMG_1_thumbnail.jpg"}},
      {"deep scan of two sub-folders sharing a name",
       {"trip1/IMG_1.jpg", "trip2/IMG_1.jpg"},
       true,
       "out",
       {},
       {"trip1/IMG_1.jpg", "trip1/IMG_1_thumbnail.jpg", "trip2/IMG_1.jpg", "trip2/IMG_1_thumbnail.jpg"},
       "web\\/img\\/trip1\\/IMG_1.jpg web\\/img\\/trip2\\/IMG_1.jpg",
       {"JPEG saved to: OUT/trip1/IMG_1.jpg", "JPEG saved to: OUT/trip2/IMG_1.jpg"}},
      {"a plain scan stays flat",
       {"a.jpg", "sub/b.jpg"},
       false,
       "out",
       {},
       {"a.jpg", "a_thumbnail.jpg"},
       "web\\/img\\/a.jpg",
       {"JPEG saved to: OUT/a.jpg"}},
      // A drop goes to the top of the candidates, so the dropped y.jpg comes first and wins.
      {"a file dropped from elsewhere stays flat; the later of one name fails",
       {"y.jpg", "trip1/x.jpg", "elsewhere/y.jpg"},
       true,
       "out",
       {"elsewhere/y.jpg"},
       {"y.jpg", "y_thumbnail.jpg", "trip1/x.jpg", "trip1/x_thumbnail.jpg"},
       "web\\/img\\/y.jpg web\\/img\\/trip1\\/x.jpg",
       {"Error saving JPEG to OUT/y.jpg: the result of DIR/elsewhere/y.jpg is saved there in this run"}},
  };
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  form->cbCreateThumbnails->setChecked(true);
  form->cbIncludeInJSONFile->setChecked(true);
  form->ebPrefix->setText("web/img");
  for (const TLayoutCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    fs::remove_all(src);
    fs::remove_all(dir / "elsewhere");
    fs::remove_all(dir / "out");
    form->mmMessages->clear();
    std::uint32_t seed = 1;
    for (const std::string& photo : lc.photos) {
      const fs::path path = photo.rfind("elsewhere/", 0) == 0 ? dir / photo : src / photo;
      fs::create_directories(path.parent_path());
      WriteFile(path, EncodeWithLibjpeg(MakePhoto(320, 240, seed++), 97));
    }
    const fs::path output = dir / lc.output;
    form->ebStartPath->setText(Q(src));
    form->ebOutputDir->setText(Q(output));
    form->miDeepScan->setChecked(lc.deepScan);
    c->FormData()->SetDeepScan(lc.deepScan);
    c->Scan(nullptr, true);
    QStringList dropped;
    for (const std::string& d : lc.dropped) dropped << Q(dir / d);
    if (!dropped.isEmpty()) form->AcceptFiles(dropped);
    for (int i = 0; i < form->cblFiles->count(); ++i) form->cblFiles->item(i)->setCheckState(Qt::Checked);
    const auto before = FilesBelow(dir.path());

    platform.boxAnswers = {TModalResult::mrOk};
    Start();

    std::set<std::string> written;
    for (const auto& [name, bytes] : FilesBelow(output)) {
      if (name != "images.json") written.insert(name);
    }
    EXPECT_EQ(written, lc.written);
    EXPECT_EQ(ManifestOriginals(output / "images.json"), lc.manifestNames);
    const QString log = Log();
    for (std::string part : lc.logParts) {
      QString expected = QString::fromStdString(part);
      expected.replace("OUT", Q(output)).replace("DIR", Q(dir.path()));
      EXPECT_EQ(Count(log, expected), 1) << expected.toStdString() << "\n" << log.toStdString();
    }
    // Every file that was there before is byte for byte what it was, but for an earlier
    // result that this run writes again.
    const auto after = FilesBelow(dir.path());
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.count(name)) << name;
      if (log.contains("saved to: " + Q(dir / name) + "\n")) continue;
      EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
  }
}

TEST_F(RunLayoutTest, ReplacingLeavesAReadOnlyOriginalAsItIsAndSaysWhy) {
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  const QString locked = AddPhoto("locked.jpg");
  const QString open = AddPhoto("open.jpg", true, 2);
  const TBytes lockedBytes = ReadFile(src / "locked.jpg");
  const std::uintmax_t openSize = fs::file_size(src / "open.jpg");
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(src / "locked.jpg", readOnly);
  form->miReplaceOriginals->setChecked(true);
  c->FormData()->SetReplaceOriginals(true);

  platform.boxAnswers = {TModalResult::mrYes, TModalResult::mrOk};
  Start();

  const QString log = Log();
  EXPECT_EQ(Count(log, "Error saving JPEG to " + locked + ": the file is read-only"), 1)
      << log.toStdString();
  EXPECT_EQ(ReadFile(src / "locked.jpg"), lockedBytes);
  EXPECT_EQ(fs::status(src / "locked.jpg").permissions(), readOnly);
  EXPECT_EQ(Count(log, "JPEG saved to: " + open), 1) << log.toStdString();
  EXPECT_LT(fs::file_size(src / "open.jpg"), openSize);
}

TEST_F(RunLayoutTest, AResultThatWouldLandOnItsOwnOriginalUnaskedIsRefused) {
  // The source field naming one file in the output folder: the overwrite question compares
  // folders and is not asked, so nothing may be written over the original.
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  const QString photo = WritePhoto("a.jpg");
  const TBytes original = ReadFile(src / "a.jpg");
  form->ebStartPath->setText(photo);
  form->ebOutputDir->setText(Q(src));

  platform.boxAnswers = {TModalResult::mrOk, TModalResult::mrOk};
  Start();

  EXPECT_EQ(ReadFile(src / "a.jpg"), original);
  EXPECT_EQ(Count(Log(), "Error saving JPEG to " + photo + ": that is the original itself"), 1)
      << Log().toStdString();
  ASSERT_FALSE(platform.boxes.empty());
  EXPECT_EQ(platform.boxes.back().text, "No .jpg files processed");
}

}  // namespace
}  // namespace vellumo::test
