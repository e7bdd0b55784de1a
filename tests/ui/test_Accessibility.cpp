// What assistive technology sees: the names of the input controls, descriptions of value labels
// and hints, the tab order, and keyboard use of the check list.

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "FakePlatform.h"
#include "FrmMainFixture.h"
#include "uDlgFilter.h"
#include "uDlgProgress.h"
#include "uDlgThumbnailSize.h"
#include "uFrmShellScript.h"
#include "uFrmMain.h"
#include "uFrmSplash.h"
#include "uImageView.h"

namespace vellumo::test {
namespace {

QString AccessibleText(QWidget* AWidget, QAccessible::Text AText) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(AWidget);
  return iface ? iface->text(AText) : QString();
}

// The name a screen reader announces: what the accessibility bus hands on as the name.
QString NameOf(QWidget* AWidget) { return AccessibleText(AWidget, QAccessible::Name); }

// The controls a user types into or picks from. Parts of composite controls (the text part of a
// spin edit, a list's scroll bars) are reached through their owner and are not counted.
bool IsInputControl(const QWidget* AWidget) {
  for (const QWidget* p = AWidget->parentWidget(); p; p = p->parentWidget()) {
    if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
        qobject_cast<const QAbstractScrollArea*>(p)) {
      return false;
    }
  }
  if (qobject_cast<const QScrollBar*>(AWidget)) return false;
  return qobject_cast<const QLineEdit*>(AWidget) || qobject_cast<const QAbstractSpinBox*>(AWidget) ||
         qobject_cast<const QAbstractSlider*>(AWidget) || qobject_cast<const QComboBox*>(AWidget) ||
         qobject_cast<const QListWidget*>(AWidget) || qobject_cast<const QPlainTextEdit*>(AWidget);
}

// Every input control of AWindow has a name, and no two share one.
void ExpectAllInputsNamedUniquely(QWidget* AWindow) {
  QSet<QString> seen;
  int inputs = 0;
  for (QWidget* widget : AWindow->findChildren<QWidget*>()) {
    if (!IsInputControl(widget)) continue;
    ++inputs;
    const QString name = NameOf(widget);
    EXPECT_FALSE(name.trimmed().isEmpty()) << "unnamed: " << widget->objectName().toStdString();
    EXPECT_FALSE(seen.contains(name)) << "ambiguous: " << name.toStdString();
    seen.insert(name);
  }
  EXPECT_GT(inputs, 0);
}

// Every control that Tab reaches (buttons and boxes as well as inputs) has a name to announce.
void ExpectFocusableControlsNamed(QWidget* AWindow) {
  int focusable = 0;
  for (QWidget* widget : AWindow->findChildren<QWidget*>()) {
    bool inner = false;
    for (const QWidget* p = widget->parentWidget(); p && p != AWindow; p = p->parentWidget()) {
      inner = inner || qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
              qobject_cast<const QAbstractScrollArea*>(p);
    }
    if (inner || !(widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QScrollBar*>(widget)) continue;
    ++focusable;
    EXPECT_FALSE(NameOf(widget).trimmed().isEmpty()) << "unnamed: " << widget->metaObject()->className()
                                                      << " " << widget->objectName().toStdString();
  }
  EXPECT_GT(focusable, 0);
}

TEST_F(FrmMainTest, InputControlsHaveTheNamesAPersonWouldSay) {
  const std::pair<QWidget*, const char*> expected[] = {
      {frm->ebStartPath, "Source directory"},
      {frm->ebOutputDir, "Output directory"},
      {frm->seQuality, "Quality"},
      {frm->tbQuality, "Quality slider"},
      {frm->seTargetKBs, "Target (KB)"},
      {frm->seMaxWidthPx, "Max width (px)"},
      {frm->seMaxHeightPx, "Max height (px)"},
      {frm->cbResampleMode, "Resampling"},
      {frm->cbRotateAmount, "Rotation"},
      {frm->ebTitle, "Title"},
      {frm->ebDescription, "Description"},
      {frm->ebFilename, "Filename"},
      {frm->ebPrefix, "Source prefix"},
      {frm->cblFiles, "Image list"},
      {frm->mmMessages, "Compression logs"},
      {frm->mmScript, "Script logs"},
      // Buttons and boxes keep their captions.
      {frm->cbCompress, "Compress"},
      {frm->rbTarget, "Target (KB):"},
      {frm->rbByHeight, "Max Height"},
      {frm->cbApplyToAll, "Global"},
      {frm->btnStart, "Start"},
      // The two panes' boxes of one caption say which picture they stretch.
      {frm->cbStretch, "Stretch preview"},
      {frm->cbStretchOriginal, "Stretch original"},
  };
  for (const auto& [widget, name] : expected) {
    EXPECT_EQ(NameOf(widget), name) << widget->objectName().toStdString();
  }
  // A list is named by its caption whatever it holds; what it holds is its value.
  frm->cbRotateAmount->setCurrentIndex(1);
  EXPECT_EQ(NameOf(frm->cbRotateAmount), "Rotation");
  EXPECT_EQ(AccessibleText(frm->cbRotateAmount, QAccessible::Value), "90° CCW");
  EXPECT_EQ(AccessibleText(frm->cbResampleMode, QAccessible::Value), frm->cbResampleMode->currentText());
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(frm->cbResampleMode);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::ComboBox);
  EXPECT_FALSE(list->relations(QAccessible::Label).isEmpty()) << "its label is related to it too";
  // Fields beside a label are its buddy, so the label's mnemonic and relation lead to them.
  EXPECT_EQ(frm->lbPrefix->buddy(), frm->ebPrefix);
  EXPECT_EQ(frm->lbMaxHeightPx->buddy(), frm->seMaxHeightPx);
}

TEST_F(FrmMainTest, NoInputControlOfTheMainWindowIsLeftUnnamed) {
  ExpectAllInputsNamedUniquely(frm.get());
  ExpectFocusableControlsNamed(frm.get());
}

// The script editor and the splash as the window opens them: the editor as the main window's
// child with a script loaded, the splash with its update check's outcome shown.
TEST_F(FrmMainTest, TheScriptEditorAndTheSplashLeaveNoControlUnnamed) {
  TFrmShellScript script(frm.get());
  script.mmInput->setPlainText(QStringLiteral("echo [OUTPUT_DIR]"));
  ExpectAllInputsNamedUniquely(&script);
  ExpectFocusableControlsNamed(&script);
  EXPECT_EQ(NameOf(script.cbRunOnCompletion), "Run script after compressing");

  TfrmSplash splash;
  for (QWidget* widget : splash.findChildren<QWidget*>()) {
    EXPECT_FALSE(IsInputControl(widget)) << widget->objectName().toStdString();
    if (widget->focusPolicy() & Qt::TabFocus) {
      EXPECT_FALSE(NameOf(widget).trimmed().isEmpty()) << widget->objectName().toStdString();
    }
  }
  EXPECT_FALSE(NameOf(splash.Image1).isEmpty());
}

TEST(Accessibility, NoInputControlOfTheDialogsIsLeftUnnamed) {
  FakePlatform fake;
  TDlgFilter filter;
  TDlgThumbnailSize thumbnail;
  TDlgProgress progress;
  TFrmShellScript script;
  EXPECT_EQ(NameOf(filter.SpinEdit1), "Images larger than (KB)");
  EXPECT_EQ(NameOf(thumbnail.seMaxDimensions), "Max width and height (px)");
  EXPECT_EQ(NameOf(filter.Button2), "OK");
  EXPECT_EQ(NameOf(script.mmInput), "Deployment script");
  EXPECT_EQ(AccessibleText(script.mmOutput, QAccessible::Description), "Output");
  for (QDialog* dialog : std::initializer_list<QDialog*>{&filter, &thumbnail, &script}) {
    ExpectAllInputsNamedUniquely(dialog);
  }
  EXPECT_EQ(NameOf(progress.pbProgress), "Progress");
}

// The splash takes no input: nothing in it can be left unnamed, and its picture has a name.
TEST(Accessibility, TheSplashHasNoInputControlAndNamesItsPicture) {
  FakePlatform fake;
  TfrmSplash splash;
  for (QWidget* widget : splash.findChildren<QWidget*>()) {
    EXPECT_FALSE(IsInputControl(widget)) << widget->objectName().toStdString();
  }
  EXPECT_EQ(NameOf(splash.Image1), "Vellumo picture");
}

TEST_F(FrmMainTest, ValueLabelsReadTheirValueAndSayWhatItIs) {
  for (QLabel* value : {frm->lbImgSizeKBVal, frm->lbImgWidthVal, frm->lbImgHeightVal,
                        frm->lbImgOrigSizeKBVal, frm->lbImgOrigWidthVal, frm->lbImgOrigHeightVal}) {
    EXPECT_TRUE(value->accessibleName().isEmpty()) << value->objectName().toStdString();
    value->setText("1234");
    EXPECT_EQ(NameOf(value), "1234");
    EXPECT_FALSE(AccessibleText(value, QAccessible::Description).isEmpty());
  }
  EXPECT_EQ(AccessibleText(frm->lbImgOrigWidthVal, QAccessible::Description), "Original width in pixels");
}

TEST_F(FrmMainTest, HintsAreAlsoDescriptions) {
  int hinted = 0;
  for (QWidget* widget : frm->findChildren<QWidget*>()) {
    if (widget->toolTip().isEmpty()) continue;
    ++hinted;
    EXPECT_EQ(AccessibleText(widget, QAccessible::Description), widget->toolTip().trimmed())
        << widget->objectName().toStdString();
  }
  EXPECT_GE(hinted, 15);
  EXPECT_EQ(AccessibleText(frm->seTargetKBs, QAccessible::Description), "Set to 0 to disable");
}

TEST_F(FrmMainTest, TabFollowsTheLayoutTopToBottomLeftToRight) {
  frm->cbCompress->setChecked(true);
  frm->cbApplyGraphics->setChecked(true);
  frm->cbIncludeInJSONFile->setChecked(true);
  // The first show found no pictures and switched the preview area off.
  frm->SetControlState(true);
  for (QWidget* w : std::initializer_list<QWidget*>{frm->cbStretch, frm->cbCompressPreview,
                                                    frm->cbStretchOriginal}) {
    w->setEnabled(true);
  }

  // The whole window in reading order. Tab skips what is disabled, and of a radio pair it stops
  // at the checked button only (the arrow keys move between the two).
  const QList<QWidget*> layoutOrder = {
      frm->pcMain->tabBar(), frm->ebStartPath, frm->ebOutputDir, frm->cbCompress,
      frm->rbQuality, frm->seQuality, frm->tbQuality, frm->rbTarget, frm->seTargetKBs,
      frm->cbApplyGraphics, frm->rbByWidth, frm->seMaxWidthPx, frm->cbResampleMode,
      frm->rbByHeight, frm->seMaxHeightPx, frm->cbRotateAmount, frm->cbIncludeInJSONFile,
      frm->ebTitle, frm->ebDescription, frm->cbApplyToAll, frm->cbCreateThumbnails,
      frm->ebFilename, frm->ebPrefix, frm->cblFiles, frm->cbStretch, frm->cbCompressPreview,
      frm->imgHome, frm->cbStretchOriginal, frm->imgOriginal, frm->btnApply, frm->btnStart};
  QStringList want;
  for (QWidget* w : layoutOrder) {
    const auto* radio = qobject_cast<QRadioButton*>(w);
    if (w->isEnabled() && (!radio || radio->isChecked())) want << w->objectName();
  }
  ASSERT_GE(want.size(), 25);

  Focus(frm->pcMain->tabBar());
  QStringList got{QApplication::focusWidget()->objectName()};
  while (got.size() < want.size()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    // A list's text part has the focus on behalf of its list.
    if (focus && qobject_cast<QComboBox*>(focus->parentWidget())) focus = focus->parentWidget();
    got << (focus ? focus->objectName() : QStringLiteral("(none)"));
  }
  EXPECT_EQ(got.join(' ').toStdString(), want.join(' ').toStdString());
}

TEST_F(FrmMainTest, MenusOpenFromTheKeyboard) {
  // The first show found no pictures and switched the preview area off.
  frm->SetControlState(true);
  // Alt and the underlined letter open a main menu.
  Focus(frm->ebPrefix);
  QTest::keyClick(frm->ebPrefix, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(frm->miSettings->isVisible());
  frm->miSettings->close();

  // The owners of context menus take the focus from Tab, and open their menu on what the desktop
  // sends for the menu key (or Shift+F10).
  const std::pair<QWidget*, QMenu*> contextMenus[] = {
      {frm->cblFiles, frm->pmCheckBoxList},
      {frm->imgHome, frm->pmViews},
      {frm->imgOriginal, frm->pmViews},
      {frm->mmMessages, frm->pmLogs},
  };
  int shiftF10 = 0;
  for (const auto& [owner, menu] : contextMenus) {
    EXPECT_TRUE(owner->focusPolicy() & Qt::TabFocus) << owner->objectName().toStdString();
    const QPoint at(2, 2);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, owner->mapToGlobal(at));
    QApplication::sendEvent(owner, &request);
    EXPECT_TRUE(menu->isVisible()) << owner->objectName().toStdString();
    menu->close();
    // Shift+F10 does what the menu key does (to what is on the page shown).
    if (!owner->isVisible() || !owner->isEnabled()) continue;
    QApplication::processEvents();
    Focus(owner);
    QTest::keyClick(owner, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menu->isVisible()) << "Shift+F10 on " << owner->objectName().toStdString();
    menu->close();
    ++shiftF10;
  }
  EXPECT_GE(shiftF10, 3) << "the file list and both pictures";
  EXPECT_FALSE(frm->miHideOriginal->isChecked()) << "Shift+F10 is not F10";
}

// The page tab list has a name of its own, not its first tab's; its tabs are named, can be
// picked, and say which one is current.
TEST_F(FrmMainTest, TheTabBarAndItsTabsHaveNamesOfTheirOwn) {
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(frm->pcMain->tabBar());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::PageTabList);
  ASSERT_EQ(bar->childCount(), 2);
  QStringList tabs;
  for (int i = 0; i < bar->childCount(); ++i) {
    QAccessibleInterface* tab = bar->child(i);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(bar->indexOfChild(tab), i);
    EXPECT_EQ(tab->parent(), bar);
    EXPECT_EQ(tab->state().selected, frm->pcMain->currentIndex() == i);
    tabs << tab->text(QAccessible::Name);
  }
  EXPECT_EQ(tabs, QStringList({"Home", "Logs"}));
  EXPECT_FALSE(tabs.contains(bar->text(QAccessible::Name))) << bar->text(QAccessible::Name).toStdString();
  EXPECT_NE(bar->text(QAccessible::Name), NameOf(frm->pcMain));

  QAccessibleActionInterface* press = bar->child(1)->actionInterface();
  ASSERT_NE(press, nullptr);
  press->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(frm->pcMain->currentWidget(), frm->tsLogs);
  EXPECT_TRUE(bar->child(1)->state().selected);
}

// Two menu items that do the same in two menus are still told apart when read out.
TEST_F(FrmMainTest, MenuItemsReadOutUnambiguously) {
  auto namesIn = [](QMenu* AMenu) {
    QStringList names;
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(AMenu);
    for (int i = 0; menu && i < menu->childCount(); ++i) {
      if (menu->child(i)->role() != QAccessible::Separator) names << menu->child(i)->text(QAccessible::Name);
    }
    return names;
  };
  const QStringList file = namesIn(frm->miFile);
  const QStringList settings = namesIn(frm->miSettings);
  ASSERT_TRUE(file.contains("Save form settings")) << file.join('|').toStdString();
  for (const QString& name : file) EXPECT_FALSE(settings.contains(name)) << name.toStdString();
  EXPECT_TRUE(file.contains("Close")) << "no trailing space read out";
#ifndef Q_OS_WIN
  // Paint is a Windows program; elsewhere the item names what it opens.
  EXPECT_EQ(frm->miOpenWithPaint->text(), QStringLiteral("Open in Image Editor"));
#endif
}

TEST_F(FrmMainTest, SpaceTicksTheCurrentFileListEntry) {
  auto* item = new QListWidgetItem("a.jpg", frm->cblFiles);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  frm->cblFiles->setCurrentItem(item);
  Focus(frm->cblFiles);
  QTest::keyClick(frm->cblFiles, Qt::Key_Space);
  EXPECT_EQ(item->checkState(), Qt::Checked);
  EXPECT_EQ(frm->SelectedFileCount(), 1);
}

}  // namespace
}  // namespace vellumo::test
