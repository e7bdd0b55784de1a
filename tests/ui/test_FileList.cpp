// What the file list shows: entries keep their whole paths while each row shows the end of its
// path (the file name and its nearest folders), the whole path being the row's tool tip; the
// labels above the list keep the end of what they name.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolTip>

#include "FrmMainFixture.h"
#include "TestUtil.h"
#include "uElidedLabel.h"
#include "uMainController.h"
#include "uPanelFiles.h"

namespace vellumo::test {
namespace {

const QChar kEllipsis(0x2026);

TEST(ElidePathTest, KeepsTheFileNameAndWholeNearestFolders) {
  const QFontMetrics metrics(QApplication::font());
  const QString path = QDir::toNativeSeparators(QStringLiteral("/home/ann/Pictures/Holiday 2024/Beach/IMG_0001.jpg"));
  const QString sep = QDir::separator();
  const int whole = metrics.horizontalAdvance(path);
  const int nameWidth = metrics.horizontalAdvance(QStringLiteral("IMG_0001.jpg"));
  const struct {
    int width;
    QString shown;
  } cases[] = {
      {whole, path},
      {whole + 50, path},
      // Room for two folders but not three.
      {metrics.horizontalAdvance(QString(kEllipsis) + sep + "Holiday 2024" + sep + "Beach" + sep + "IMG_0001.jpg"),
       QString(kEllipsis) + sep + "Holiday 2024" + sep + "Beach" + sep + "IMG_0001.jpg"},
      {metrics.horizontalAdvance(QString(kEllipsis) + sep + "Beach" + sep + "IMG_0001.jpg") + 3,
       QString(kEllipsis) + sep + "Beach" + sep + "IMG_0001.jpg"},
      {metrics.horizontalAdvance(QString(kEllipsis) + sep + "IMG_0001.jpg"), QString(kEllipsis) + sep + "IMG_0001.jpg"},
      {nameWidth + 2, QStringLiteral("IMG_0001.jpg")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.width);
    EXPECT_EQ(ElidePath(path, metrics, tc.width), tc.shown);
  }
  // Narrower than the name: the name loses its middle and keeps its extension.
  const QString squeezed = ElidePath(path, metrics, nameWidth - 10);
  EXPECT_TRUE(squeezed.endsWith(QStringLiteral(".jpg"))) << squeezed.toStdString();
  EXPECT_TRUE(squeezed.contains(kEllipsis));
  EXPECT_LE(metrics.horizontalAdvance(squeezed), nameWidth - 10);
}

class FileListTest : public FrmMainTest {
 protected:
  void SetUp() override {
    FrmMainTest::SetUp();
    ASSERT_TRUE(tree.isValid());
  }

  QString Make(const QString& ARelative, int AWidth) {
    const QString path = QDir::toNativeSeparators(tree.path() + QLatin1Char('/') + ARelative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const TBytes bytes = EncodeWithLibjpeg(MakePhoto(AWidth, AWidth * 3 / 4), 80);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  TFilesPanel* Files() const { return static_cast<TFilesPanel*>(frm->pnlFiles); }

  // The tool tip a row shows when the pointer rests on it.
  QString ToolTipOf(int ARow) {
    QListWidget* list = frm->cblFiles;
    const QPoint at = list->visualItemRect(list->item(ARow)).center();
    QHelpEvent hover(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &hover);
    return QToolTip::text();
  }

  QTemporaryDir tree;
};

TEST_F(FileListTest, DeepScanRowsShowTheirPathsEndAndTheWholePathAsToolTip) {
  // One name in two folders: only the folders tell the rows apart.
  const QString beach = Make("Holiday/Beach/IMG_0001.jpg", 40);
  const QString hills = Make("Holiday/Mountains/Day 2/IMG_0001.jpg", 24);
  // Deep enough that its row never shows it whole, whatever the temporary folder is called.
  const QString top = Make("Family archive/cover.jpg", 32);
  frm->ebStartPath->setText(QDir::toNativeSeparators(tree.path()));
  frm->Controller()->DeepScanClick(nullptr);
  ASSERT_TRUE(frm->miDeepScan->isChecked());
  ASSERT_EQ(frm->cblFiles->count(), 3);
  // A window as wide as the design, its list about as wide as on a small screen.
  frm->resize(1522, 800);
  frm->SetPanelWidth(frm->pnlFiles, 190);
  QApplication::processEvents();
  const int room = frm->cblFiles->viewport()->width();
  ASSERT_LT(room, frm->cblFiles->fontMetrics().horizontalAdvance(hills));

  QStringList shown;
  for (int row = 0; row < frm->cblFiles->count(); ++row) {
    const QString entry = frm->cblFiles->item(row)->text();
    const QString text = Files()->ShownEntryText(row);
    SCOPED_TRACE(entry.toStdString() + " shown as " + text.toStdString());
    // The entries stay whole paths; the rows show their ends.
    EXPECT_TRUE(entry == beach || entry == hills || entry == top);
    EXPECT_TRUE(text.startsWith(kEllipsis));
    EXPECT_TRUE(entry.endsWith(text.mid(1)));
    EXPECT_TRUE(text.endsWith(QFileInfo(entry).fileName()));
    EXPECT_LE(frm->cblFiles->fontMetrics().horizontalAdvance(text), room);
    EXPECT_EQ(ToolTipOf(row), entry);
    shown << text;
  }
  EXPECT_EQ(shown.removeDuplicates(), 0) << "rows of one name in two folders look alike";
  EXPECT_FALSE(frm->cblFiles->horizontalScrollBar()->isVisible());

  // A wide list shows the paths whole.
  frm->SetPanelWidth(frm->pnlFiles, 900);
  QApplication::processEvents();
  for (int row = 0; row < frm->cblFiles->count(); ++row) {
    EXPECT_EQ(Files()->ShownEntryText(row), frm->cblFiles->item(row)->text());
  }
}

TEST_F(FileListTest, PlainScanRowsShowNamesAndTheirToolTipTheWholePath) {
  const QString top = Make("cover.jpg", 32);
  frm->ebStartPath->setText(QDir::toNativeSeparators(tree.path()));
  frm->Controller()->Scan(frm->ebStartPath, true);
  ASSERT_EQ(frm->cblFiles->count(), 1);
  EXPECT_EQ(frm->cblFiles->item(0)->text(), QStringLiteral("cover.jpg"));
  EXPECT_EQ(Files()->ShownEntryText(0), QStringLiteral("cover.jpg"));
  EXPECT_EQ(ToolTipOf(0), top);
}

TEST_F(FileListTest, TheLabelAboveTheListPutsItsCaptionAboveWhatItNames) {
  auto* label = static_cast<TElidedLabel*>(frm->lbFiles);
  frm->SetPanelWidth(frm->pnlFiles, 150);
  QApplication::processEvents();
  const QFontMetrics metrics = label->fontMetrics();
  const int room = label->contentsRect().width();
  const struct {
    QString text;
    QString firstLine;
    QString lastEnd;
  } cases[] = {
      {QStringLiteral("Selected: P1010042-freespace.jpg"), QStringLiteral("Selected:"), QStringLiteral(".jpg")},
      {QStringLiteral("Folder not found: ") + QDir::toNativeSeparators(QStringLiteral("/home/ann/Pictures")),
       QStringLiteral("Folder not found:"), QStringLiteral("Pictures")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text.toStdString());
    label->setText(tc.text);
    const QStringList lines = label->ShownText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], tc.firstLine);
    EXPECT_TRUE(lines[1].endsWith(tc.lastEnd)) << lines[1].toStdString();
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), room) << line.toStdString();
    EXPECT_GE(label->height(), 2 * metrics.lineSpacing());
  }
  // What fits stays on one line, and nothing is left out.
  label->setText(QStringLiteral("Selected: a.jpg"));
  EXPECT_EQ(label->ShownText(), QStringLiteral("Selected: a.jpg"));
  EXPECT_FALSE(label->Elided());
}

}  // namespace
}  // namespace vellumo::test
