// The main window's own rules: creation and first show, quality synchronisation, the Enter and
// leave rules of the lists, the automatic source prefix, closing, keys and logs. The
// controller's rules are tested with the controller.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QHelpEvent>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <array>

#include "FrmMainFixture.h"
#include "uElidedLabel.h"
#include "uFormData.h"
#include "uImageView.h"
#include "uMainController.h"
#include "uMainModel.h"

namespace vellumo::test {
namespace {

TEST_F(FrmMainTest, CreationAndFirstShowLeaveTheDocumentedState) {
  EXPECT_EQ(frm->windowTitle(), "Vellumo");
  EXPECT_FALSE(frm->FormOpenClose());
  EXPECT_FALSE(frm->FormCreating());
  EXPECT_FALSE(frm->Loading());
  EXPECT_TRUE(frm->DirectoryScanned());
  EXPECT_EQ(frm->pcMain->currentWidget(), frm->tsHome);
  EXPECT_EQ(frm->ebStartPath->text(), frm->Controller()->WorkingDir());
  EXPECT_EQ(frm->ebStartPath->text(), fake.picturesFolder);
  EXPECT_EQ(frm->ebOutputDir->text(), frm->Controller()->OutputDir());
  EXPECT_TRUE(frm->mmMessages->toPlainText().isEmpty());
  EXPECT_EQ(fake.busyDepth, 0);

  // The quality pair starts apart (100 and 90); the settings load at the first show brings
  // them together at the default.
  EXPECT_EQ(frm->seQuality->value(), 80);
  EXPECT_EQ(frm->tbQuality->value(), 80);
  EXPECT_EQ(frm->tbQuality->minimum(), 1);
  EXPECT_EQ(frm->tbQuality->maximum(), 100);
  EXPECT_EQ(frm->tbQuality->pageStep(), 1);
  EXPECT_TRUE(frm->rbQuality->isChecked());
  EXPECT_FALSE(frm->seTargetKBs->isEnabled());
  EXPECT_EQ(frm->seTargetKBs->minimum(), 0);  // a negative target is refused
  EXPECT_EQ(frm->seMaxWidthPx->value(), 2560);
  EXPECT_EQ(frm->seMaxHeightPx->value(), 1920);

  // The items keep their own texts (matched against what is typed) and show them trimmed.
  const QStringList resample{"None", "Fastest", "Recommended ", "Best"};
  const QStringList rotate{"None", "90° CCW", "180°", "270° CCW"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frm->cbResampleMode->itemData(i).toString(), resample[i]);
    EXPECT_EQ(frm->cbResampleMode->itemText(i), resample[i].trimmed());
    EXPECT_EQ(frm->cbRotateAmount->itemText(i), rotate[i]);
  }
  EXPECT_EQ(frm->cbRotateAmount->currentIndex(), 0);
  EXPECT_EQ(frm->cbResampleMode->currentIndex(), 2);

  // Without a settings file the first show puts the defaults into the form.
  EXPECT_TRUE(frm->cbApplyToAll->isChecked());
  EXPECT_FALSE(frm->cbCreateThumbnails->isChecked());
  EXPECT_EQ(frm->ebFilename->text(), "images.json");
  EXPECT_EQ(frm->ebPrefix->text(), "images/");
  // The first show scanned the (empty) pictures folder: nothing is shown, so nothing to apply.
  EXPECT_TRUE(frm->cblFiles->count() == 0);
  EXPECT_FALSE(frm->btnApply->isEnabled());
  EXPECT_FALSE(frm->btnStart->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{frm->cbStretch, frm->cbStretchOriginal,
                                                    frm->cbCompressPreview, frm->lbImgSizeKBVal,
                                                    frm->lbImgOrigHeightVal, frm->rbByWidth,
                                                    frm->seMaxHeightPx, frm->cbResampleMode}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  // "Include in JSON file" is on by default, so its title field is open.
  EXPECT_TRUE(frm->ebTitle->isEnabled());
  EXPECT_TRUE(frm->miApplyBestFit->isChecked());
  // The controller hides the script log at its creation.
  EXPECT_FALSE(frm->pnlScript->isVisibleTo(frm->tsLogs));
}

TEST_F(FrmMainTest, EveryMemberCarriesItsOwnNameAsObjectName) {
  // The controller finds controls by member; scripts and tests find them by objectName.
  const std::pair<QObject*, const char*> members[] = {
      {frm->cbCompress, "cbCompress"},         {frm->seQuality, "seQuality"},
      {frm->tbQuality, "tbQuality"},           {frm->seTargetKBs, "seTargetKBs"},
      {frm->rbByHeight, "rbByHeight"},         {frm->cbRotateAmount, "cbRotateAmount"},
      {frm->ebPrefix, "ebPrefix"},             {frm->cblFiles, "cblFiles"},
      {frm->spFiles, "spFiles"},               {frm->spOriginal, "spOriginal"},
      {frm->spScript, "spScript"},             {frm->pnlConfigFlow, "pnlConfigFlow"},
      {frm->imgHome, "imgHome"},               {frm->lbImgOrigSizeKBVal, "lbImgOrigSizeKBVal"},
      {frm->miRefresh, "miRefresh"},           {frm->CloseApplication1, "CloseApplication1"},
      {frm->pmCheckBoxList, "pmCheckBoxList"}, {frm->miClearSciptLogs, "miClearSciptLogs"},
  };
  for (const auto& [object, name] : members) EXPECT_EQ(object->objectName(), name);
  // The splitter handles belong to the splitter that moves the named panels.
  EXPECT_EQ(frm->pnlMain->indexOf(frm->pnlFiles), 0);
  EXPECT_EQ(frm->pnlMain->handle(2), frm->spOriginal);
}

// --- Quality synchronisation ----------------------------------------------------------------

TEST_F(FrmMainTest, EnterInQualityMovesTheTrackBarAndLeavingKeepsIt) {
  Focus(frm->seQuality);
  frm->seQuality->selectAll();
  QTest::keyClicks(frm->seQuality, "55");
  QTest::keyClick(frm->seQuality, Qt::Key_Return);
  EXPECT_EQ(frm->tbQuality->value(), 55);
  EXPECT_EQ(frm->seQuality->value(), 55);

  QSignalSpy moved(frm->tbQuality, &QSlider::valueChanged);
  QTest::keyClick(frm->seQuality, Qt::Key_Tab);
  EXPECT_FALSE(frm->seQuality->hasFocus());
  EXPECT_EQ(frm->tbQuality->value(), 55);
  EXPECT_EQ(moved.count(), 0);
}

TEST_F(FrmMainTest, LeavingQualityWithANewValueMovesTheTrackBar) {
  Focus(frm->seQuality);
  frm->seQuality->selectAll();
  QTest::keyClicks(frm->seQuality, "37");
  QTest::keyClick(frm->seQuality, Qt::Key_Tab);
  EXPECT_EQ(frm->tbQuality->value(), 37);
  EXPECT_EQ(frm->seQuality->value(), 37);
}

TEST_F(FrmMainTest, MovingTheTrackBarSetsTheSpinEdit) {
  frm->tbQuality->setValue(42);
  EXPECT_EQ(frm->seQuality->value(), 42);
  Focus(frm->tbQuality);
  QTest::keyClick(frm->tbQuality, Qt::Key_Left);
  EXPECT_EQ(frm->seQuality->value(), 41);
  // Enter on the track bar only refreshes the preview.
  QTest::keyClick(frm->tbQuality, Qt::Key_Return);
  EXPECT_EQ(frm->tbQuality->value(), 41);
}

// --- Lists ----------------------------------------------------------------------------------

TEST_F(FrmMainTest, ListsLeftWithoutASelectedItemSelectTheFirst) {
  frm->cbApplyGraphics->setChecked(true);
  ASSERT_TRUE(frm->cbResampleMode->isEnabled());
  struct Case {
    QComboBox* list;
    const char* typed;
    Qt::Key exitKey;
    int expected;
  };
  const Case cases[] = {
      {frm->cbResampleMode, "xyz", Qt::Key_Tab, 0},
      {frm->cbResampleMode, "qq", Qt::Key_Return, 0},
      {frm->cbResampleMode, "best", Qt::Key_Tab, 3},
      {frm->cbRotateAmount, "45", Qt::Key_Tab, 0},
      {frm->cbRotateAmount, "-", Qt::Key_Enter, 0},
      {frm->cbRotateAmount, "180°", Qt::Key_Tab, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    c.list->setCurrentIndex(1);
    Focus(c.list);
    c.list->lineEdit()->selectAll();
    QTest::keyClicks(c.list->lineEdit(), c.typed);
    if (c.expected == 0) {
      EXPECT_EQ(c.list->currentIndex(), -1) << "typed text names no item";
    }
    QTest::keyClick(QApplication::focusWidget(), c.exitKey);
    EXPECT_EQ(c.list->currentIndex(), c.expected);
    EXPECT_EQ(c.list->currentText(), c.list->itemText(c.expected));
  }
}

// --- Automatic source prefix ----------------------------------------------------------------

TEST_F(FrmMainTest, SetPrefixDirKeepsThePrefixDirectoryAndAppendsTheOutputName) {
  const struct {
    const char* prefix;
    const char* output;
    const char* expected;
  } cases[] = {
      {"images/Compressed", "/home/user/Sites/Web", "images/Web"},
      {"gallery", "/home/user/Sites/Web", "Web"},
      {"a/b/", "/home/user/Sites/Web", "a/b/Web"},
      {"images/Compressed", "/home/user/Sites/Web/", "images/"},
      {"", "Web", "Web"},
      {"x/y", "", "x/"},
  };
  for (const auto& c : cases) {
    frm->ebPrefix->setText(c.prefix);
    frm->SetPrefixDir(c.output);
    EXPECT_EQ(frm->ebPrefix->text(), c.expected) << c.prefix << " + " << c.output;
  }
}

TEST_F(FrmMainTest, AutoPrefixFollowsTheOutputFieldOnlyWhileTicked) {
  frm->ebPrefix->setText("images/Compressed");
  frm->ebOutputDir->setText("/home/user/Sites/Web");
  EXPECT_EQ(frm->ebPrefix->text(), "images/Compressed") << "not ticked yet";

  frm->btnApply->setEnabled(false);
  frm->miAutoPrefix->trigger();
  EXPECT_TRUE(frm->miAutoPrefix->isChecked());
  EXPECT_TRUE(frm->Controller()->FormData()->AutoPrefix());
  EXPECT_EQ(frm->ebPrefix->text(), "images/Web") << "ticking applies the output field at once";
  EXPECT_TRUE(frm->btnApply->isEnabled()) << "a prefix change enables Apply";

  frm->ebOutputDir->setText("/srv/www/Holiday");
  EXPECT_EQ(frm->ebPrefix->text(), "images/Holiday");

  frm->miAutoPrefix->trigger();
  EXPECT_FALSE(frm->Controller()->FormData()->AutoPrefix());
  EXPECT_EQ(frm->ebPrefix->text(), "images/Holiday") << "unticking leaves the prefix";
  frm->ebOutputDir->setText("/srv/www/Other");
  EXPECT_EQ(frm->ebPrefix->text(), "images/Holiday");
}

// --- Small rules of the form ----------------------------------------------------------------

TEST_F(FrmMainTest, GlobalDecidesWhetherApplyIsEnabled) {
  frm->cbApplyToAll->setChecked(false);
  EXPECT_TRUE(frm->btnApply->isEnabled());
  frm->cbApplyToAll->setChecked(true);
  EXPECT_FALSE(frm->btnApply->isEnabled());
  frm->cbApplyToAll->setChecked(false);
  EXPECT_TRUE(frm->btnApply->isEnabled());
}

TEST_F(FrmMainTest, EditingTitleDescriptionOrPrefixEnablesApply) {
  for (QLineEdit* edit : {frm->ebTitle, frm->ebDescription, frm->ebPrefix}) {
    frm->btnApply->setEnabled(false);
    edit->setText(edit->text() + "x");
    EXPECT_TRUE(frm->btnApply->isEnabled()) << edit->objectName().toStdString();
  }
}

TEST_F(FrmMainTest, ClearEmptiesOnlyItsOwnLog) {
  frm->mmMessages->setPlainText("compressed a.jpg");
  frm->mmScript->setPlainText("copied 1 file");
  frm->miClear->trigger();
  EXPECT_TRUE(frm->mmMessages->toPlainText().isEmpty());
  EXPECT_EQ(frm->mmScript->toPlainText(), "copied 1 file");
  frm->miClearSciptLogs->trigger();
  EXPECT_TRUE(frm->mmScript->toPlainText().isEmpty());
  EXPECT_TRUE(frm->mmMessages->updatesEnabled());
}

// --- Closing ----------------------------------------------------------------------------------

TEST_F(FrmMainTest, CloseFromTheMenuAsksFirst) {
  fake.boxAnswers.push_back(TModalResult::mrCancel);
  frm->CloseApplication1->trigger();
  ASSERT_EQ(fake.boxes.size(), 1u);
  EXPECT_EQ(fake.boxes[0].text, "Are you sure you want to close this application?");
  EXPECT_EQ(fake.boxes[0].type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(fake.boxes[0].buttons, mbOK | mbCancel);
  EXPECT_TRUE(frm->isVisible());
  EXPECT_FALSE(frm->FormOpenClose());
  EXPECT_TRUE(frm->acceptDrops());

  fake.boxAnswers.push_back(TModalResult::mrOk);
  frm->CloseApplication1->trigger();
  EXPECT_FALSE(frm->isVisible());
  EXPECT_TRUE(frm->FormOpenClose());
  EXPECT_FALSE(frm->acceptDrops());
}

TEST_F(FrmMainTest, ClosingThroughTheFrameDoesNotAsk) {
  EXPECT_TRUE(frm->close());
  EXPECT_TRUE(fake.boxes.empty());
  EXPECT_TRUE(frm->FormOpenClose());
  EXPECT_FALSE(frm->acceptDrops());
}

// --- Keys and menus -------------------------------------------------------------------------

TEST_F(FrmMainTest, FunctionKeysTriggerTheirItemsFromAnywhereInTheWindow) {
  const std::pair<QAction*, Qt::Key> keyed[] = {
      {frm->miHideFiles, Qt::Key_F1},    {frm->mmiOpenFolder, Qt::Key_F2},
      {frm->mmiOpen, Qt::Key_F3},        {frm->miFilesSizeFilter, Qt::Key_F4},
      {frm->miRefresh, Qt::Key_F5},      {frm->miDeepScan, Qt::Key_F6},
      {frm->miHideConfig, Qt::Key_F9},   {frm->miHideOriginal, Qt::Key_F10},
      {frm->miApplyBestFit, Qt::Key_F11}, {frm->miFullscreen, Qt::Key_F12},
  };
  Focus(frm->ebPrefix);
  // F2, F3 and F4 open the folder, file and size filter dialogs; each is cancelled.
  fake.folderAnswers.push_back(QString());
  fake.fileAnswers.push_back(QStringList());
  for (const auto& [action, key] : keyed) {
    EXPECT_EQ(action->shortcut(), QKeySequence(key)) << action->objectName().toStdString();
    QSignalSpy triggered(action, &QAction::triggered);
    if (key == Qt::Key_F4) {
      QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
      });
    }
    QTest::keyClick(frm->ebPrefix, key);
    EXPECT_EQ(triggered.count(), 1) << action->objectName().toStdString();
    // The window is active again once the modal dialog has gone.
    if (key == Qt::Key_F4) Focus(frm->ebPrefix);
  }
}

TEST_F(FrmMainTest, RefreshIsInNoMenuButAnswersF5) {
  for (QMenu* menu : frm->findChildren<QMenu*>()) {
    EXPECT_FALSE(menu->actions().contains(frm->miRefresh)) << menu->objectName().toStdString();
  }
  QSignalSpy triggered(frm->miRefresh, &QAction::triggered);
  Focus(frm->cblFiles);
  QTest::keyClick(frm->cblFiles, Qt::Key_F5);
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(FrmMainTest, MenuBarHoldsTheMenusInOrderEachOpeningFromTheKeyboard) {
  QStringList titles;
  for (QAction* action : frm->menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"&File", "&View", "F&ilter", "&Settings", "&Advanced", "&Product", "&Help"}));
  QStringList settings;
  for (QAction* action : frm->miSettings->actions()) settings << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(settings, QStringList({"Set thumbnail size", "Replace original images",
                                   "Deep scan (scan sub folders)",
                                   "Auto source prefix (append output dir name)", "Parallel files",
                                   "Memory for pictures", "Keep metadata", "Encoding", "Formats",
                                   "Check for updates at start", "-",
                                   "Save form settings as defaults", "Restore defaults"}));
}

// --- Work-area widths -----------------------------------------------------------------------

TEST(FrmMainPanels, PanelWidthsHoldBeforeTheFirstShowAndWhileHidden) {
  FakePlatform fake;
  // The first show scans the pictures folder; an empty one asks nothing.
  QTemporaryDir pictures;
  fake.picturesFolder = pictures.path();
  TFrmMain frm;
  EXPECT_EQ(frm.PanelWidth(frm.pnlFiles), 185);
  frm.SetPanelWidth(frm.pnlFiles, 210);
  frm.SetPanelWidth(frm.pnlOriginal, 375);
  EXPECT_EQ(frm.PanelWidth(frm.pnlFiles), 210);
  EXPECT_EQ(frm.PanelWidth(frm.pnlOriginal), 375);

  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  // The test screen is smaller than the design size; at the design size the side panels get
  // back the widths they were given.
  frm.resize(1522, frm.height());
  QApplication::processEvents();
  // The first show loads the settings: without a file, the default widths.
  EXPECT_EQ(frm.pnlFiles->width(), 185);
  EXPECT_EQ(frm.pnlOriginal->width(), 375);
  frm.SetPanelWidth(frm.pnlFiles, 210);
  QApplication::processEvents();
  EXPECT_EQ(frm.pnlFiles->width(), 210);
  EXPECT_EQ(frm.PanelWidth(frm.pnlOriginal), 375);

  // A wider window gives the room to the preview.
  frm.resize(frm.width() + 100, frm.height());
  QApplication::processEvents();
  EXPECT_EQ(frm.pnlFiles->width(), 210);
  EXPECT_EQ(frm.pnlOriginal->width(), 375);

  frm.pnlOriginal->hide();
  QApplication::processEvents();
  EXPECT_EQ(frm.PanelWidth(frm.pnlOriginal), 375);
  frm.SetPanelWidth(frm.pnlOriginal, 300);
  frm.pnlOriginal->show();
  QApplication::processEvents();
  EXPECT_EQ(frm.pnlOriginal->width(), 300);
}

// A figure is shown whole or not at all, whatever the pane's width: no number is cut or runs
// into what is beside it, and a pair's caption and value come and go together. Figures that do
// not fit beside the caption take rows of their own below it, so a narrow pane still shows all
// three.
TEST_F(FrmMainTest, FiguresAreWholeOrHiddenAtEveryPaneWidth) {
  frm->resize(1522, frm->height());
  QApplication::processEvents();
  frm->lbImgSizeKBVal->setText("445");
  frm->lbImgWidthVal->setText("2560");
  frm->lbImgHeightVal->setText("1440");
  for (QLabel* value : {frm->lbImgOrigSizeKBVal, frm->lbImgOrigWidthVal, frm->lbImgOrigHeightVal}) {
    value->setText("5640");
  }
  struct TPane {
    QWidget* panel;
    QWidget* lastBox;
    std::array<std::pair<QLabel*, QLabel*>, 3> figures;
  };
  const TPane preview{frm->pnlImage, frm->cbCompressPreview,
                      {{{frm->lbImgSizeKB, frm->lbImgSizeKBVal},
                        {frm->lbImgWidth, frm->lbImgWidthVal},
                        {frm->lbImgHeight, frm->lbImgHeightVal}}}};
  const TPane original{frm->pnlOriginal, frm->cbStretchOriginal,
                       {{{frm->lbImgOrigSize, frm->lbImgOrigSizeKBVal},
                         {frm->lbImgOrigWidth, frm->lbImgOrigWidthVal},
                         {frm->lbImgOrigHeight, frm->lbImgOrigHeightVal}}}};
  // Returns how many figures are shown and how many rows they take below the caption row.
  auto shownPairs = [](const TPane& APane) {
    int shown = 0;
    const QRect box(APane.lastBox->mapTo(APane.panel, QPoint(0, 0)), APane.lastBox->size());
    // The right edge of what comes before, per row (by its top).
    QMap<int, int> rowEnds{{box.top(), box.right()}};
    for (int i = 0; i < 3; ++i) {
      const auto& [caption, value] = APane.figures[static_cast<std::size_t>(i)];
      EXPECT_EQ(caption->isHidden(), value->isHidden()) << caption->objectName().toStdString();
      if (caption->isHidden()) continue;
      EXPECT_EQ(shown, i) << "figures go from the end first";
      ++shown;
      for (QLabel* label : {caption, value}) {
        const QRect at(label->mapTo(APane.panel, QPoint(0, 0)), label->size());
        EXPECT_GE(label->width(), label->sizeHint().width()) << "cut: " << label->objectName().toStdString();
        EXPECT_LE(at.right(), APane.panel->width() - 1) << "past the edge: " << label->objectName().toStdString();
        EXPECT_GE(at.top(), box.top()) << "above the caption row: " << label->objectName().toStdString();
        int row = at.top();
        for (auto it = rowEnds.cbegin(); it != rowEnds.cend(); ++it) {
          if (std::abs(it.key() - at.top()) < at.height() / 2) row = it.key();
        }
        if (rowEnds.contains(row)) {
          EXPECT_GT(at.left(), rowEnds[row]) << "runs into what is before it: " << label->objectName().toStdString();
        } else {
          EXPECT_GE(at.top(), rowEnds.lastKey() + at.height() / 2) << "rows overlap";
        }
        rowEnds[row] = at.right();
      }
    }
    return std::make_pair(shown, static_cast<int>(rowEnds.size()) - 1);
  };

  int mostRows = 0;
  for (int width = 530; width <= 700; width += 5) {
    SCOPED_TRACE(width);
    frm->SetPanelWidth(frm->pnlImage, width);
    QApplication::processEvents();
    ASSERT_EQ(frm->pnlImage->width(), width);
    const auto [shown, rows] = shownPairs(preview);
    EXPECT_EQ(shown, 3);
    mostRows = std::max(mostRows, rows);
  }
  // The preview's row needs more than 530 pixels with all three figures beside the boxes.
  EXPECT_GE(mostRows, 1);

  // The original pane is this narrow on screens from 1280 to 1920 pixels wide.
  for (int width = 200; width <= 520; width += 10) {
    SCOPED_TRACE(width);
    frm->SetPanelWidth(frm->pnlOriginal, width);
    QApplication::processEvents();
    EXPECT_EQ(shownPairs(original).first, 3);
  }

  // A value that grows after the pane was fitted is fitted again.
  frm->SetPanelWidth(frm->pnlImage, 700);
  QApplication::processEvents();
  ASSERT_FALSE(frm->lbImgHeightVal->isHidden());
  frm->lbImgHeightVal->setText(QString(60, QLatin1Char('9')));
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_FALSE(frm->lbImgHeightVal->isHidden());
  EXPECT_GT(frm->lbImgHeightVal->mapTo(frm->pnlImage, QPoint(0, 0)).y(),
            frm->cbCompressPreview->mapTo(frm->pnlImage, QPoint(0, 0)).y())
      << "moved to a row below";
  shownPairs(preview);
  // One wider than the pane fits nowhere.
  frm->lbImgHeightVal->setText(QString(200, QLatin1Char('9')));
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(frm->lbImgHeightVal->isHidden());
  shownPairs(preview);
}

// Captions are not cut: the lists show their longest item whole inside their group, and the
// selected file's name loses its middle, not its end, with the whole name as its tool tip.
TEST_F(FrmMainTest, ListsShowTheirLongestItemAndTheSelectedNameIsElidedInTheMiddle) {
  for (QComboBox* list : {frm->cbResampleMode, frm->cbRotateAmount}) {
    SCOPED_TRACE(list->objectName().toStdString());
    const QRect inGroup(list->mapTo(frm->pnlGraphics, QPoint(0, 0)), list->size());
    EXPECT_TRUE(frm->pnlGraphics->rect().contains(inGroup));
    // The group's margin stays between the list and the group's border.
    EXPECT_LE(inGroup.right(), frm->pnlGraphics->width() - 1 - frm->pnlGraphics->layout()->contentsMargins().right())
        << inGroup.right() << " in " << frm->pnlGraphics->width();
    for (int i = 0; i < list->count(); ++i) {
      EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i).trimmed()), list->lineEdit()->width())
          << list->itemText(i).toStdString();
    }
  }

  auto* label = static_cast<TElidedLabel*>(frm->lbFiles);
  const QString whole = QStringLiteral("Selected: Elephants_5640x3172_at_the_waterhole_in_the_evening.jpg");
  label->setText(whole);
  QApplication::processEvents();
  ASSERT_LT(label->width(), label->fontMetrics().horizontalAdvance(whole));
  const QString shown = label->ShownText();
  EXPECT_EQ(label->text(), whole);
  EXPECT_TRUE(label->Elided());
  EXPECT_TRUE(shown.startsWith("Selected:")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("ing.jpg")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  for (const QString& line : shown.split('\n')) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width());
  }
  QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(label, &hover);
  EXPECT_EQ(QToolTip::text(), whole);

  label->setText(QStringLiteral("Selected: a.jpg"));
  EXPECT_FALSE(label->Elided());
}

// The design size is larger than many screens (the test screen among them): the window, frame
// included, opens inside the area the desktop leaves for windows.
TEST(FrmMainPanels, TheWindowOpensNoLargerThanTheScreen) {
  FakePlatform fake;
  QTemporaryDir pictures;
  fake.picturesFolder = pictures.path();
  TFrmMain frm;
  const QRect available = frm.screen()->availableGeometry();
  ASSERT_LT(available.width(), 1522) << "the test wants a screen smaller than the design size";
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  EXPECT_TRUE(available.contains(frm.frameGeometry()))
      << frm.frameGeometry().width() << "x" << frm.frameGeometry().height();
  EXPECT_EQ(frm.frameGeometry().width(), available.width());
}

// At a first start the source folder is the desktop's default, which need not exist; a folder
// the user saved or typed is another matter.
TEST(FrmMainFirstStart, AMissingDefaultFolderIsALineInTheWindowASavedOneABox) {
  QTemporaryDir home;
  const QString missing = QDir::toNativeSeparators(home.path() + "/Pictures");
  const QString settings = TMainModel::SettingsPath();
  ASSERT_FALSE(QFileInfo::exists(settings));
  {
    FakePlatform fake;
    fake.picturesFolder = missing;
    TFrmMain frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    EXPECT_TRUE(fake.boxes.empty()) << fake.boxes.front().text.toStdString();
    EXPECT_EQ(frm.cblFiles->count(), 0);
    EXPECT_EQ(frm.lbFiles->text(), "Folder not found: " + missing);
    EXPECT_EQ(frm.imgHome->Note(), "Folder not found: " + missing);
    EXPECT_EQ(frm.ebStartPath->text(), missing);
    frm.ebStartPath->setText(home.path());
    EXPECT_TRUE(frm.imgHome->Note().isEmpty());
  }
  {
    QDir().mkpath(QFileInfo(settings).path());
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"sourceDir", missing}}).toJson(QJsonDocument::Compact));
    file.close();
    FakePlatform fake;
    fake.picturesFolder = QDir::toNativeSeparators(home.path());
    fake.boxAnswers = {TModalResult::mrOk};
    TFrmMain frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    QFile::remove(settings);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(fake.boxes[0].text, "Path not found: " + missing);
  }
}

TEST(FrmMainPanels, SettingsGroupsWrapOnNarrowWindows) {
  FakePlatform fake;
  // The first show scans the pictures folder; an empty one asks nothing.
  QTemporaryDir pictures;
  fake.picturesFolder = pictures.path();
  TFrmMain frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  const struct {
    int width;
    int rows;
  } cases[] = {{1522, 1}, {1519, 1}, {1518, 2}, {900, 2}, {767, 2}, {766, 4}, {700, 4}};
  for (const auto& c : cases) {
    frm.resize(c.width, frm.height());
    QApplication::processEvents();
    const int groupHeight = frm.pnlGraphics->height();
    EXPECT_EQ(frm.pnlGlobals->y() / groupHeight + 1, c.rows) << c.width;
    // The panel is as tall as its rows, so no group is cut off or overlaps the work area.
    EXPECT_GE(frm.pnlConfigFlow->height(), frm.pnlGlobals->geometry().bottom() + 1) << c.width;
    EXPECT_LE(frm.pnlConfigFlow->geometry().bottom(), frm.pnlMain->y()) << c.width;
  }
}

}  // namespace
}  // namespace vellumo::test
