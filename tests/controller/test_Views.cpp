// Hiding panels, full view, the views menu, "Split", the layout by window width, the script
// log, and the shell actions with their two warnings.

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QSplitter>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QFile>
#include <QThread>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ControllerFixture.h"
#include "TestUtil.h"
#include "uAppFiles.h"

namespace vellumo::test {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& APath) { return QString::fromStdString(APath.string()); }

using ViewsTest = ControllerTest;

// The four panels full view hides, and the hide items that follow it.
std::vector<QWidget*> ViewPanels(TFrmMain& AForm) {
  return {AForm.pnlFiles, AForm.pnlOriginal, AForm.pnlConfig, AForm.pnlConfigFlow};
}
std::vector<QAction*> HideItems(TFrmMain& AForm) {
  return {AForm.miHideFiles, AForm.miHideConfig, AForm.miHideOriginal};
}

TEST_F(ViewsTest, FullViewHidesEverythingAndLeavingItShowsAllAgain) {
  // Something hidden before full view comes back too.
  form->miHideOriginal->trigger();
  form->miHideConfig->trigger();
  ASSERT_TRUE(form->pnlOriginal->isHidden());
  ASSERT_TRUE(form->pnlConfigFlow->isHidden());

  form->miFullscreen->trigger();
  EXPECT_TRUE(form->miFullscreen->isChecked());
  for (QWidget* panel : ViewPanels(*form)) EXPECT_TRUE(panel->isHidden()) << panel->objectName().toStdString();
  for (QAction* item : HideItems(*form)) EXPECT_TRUE(item->isChecked()) << item->objectName().toStdString();

  // F10 in full view brings back the original alone.
  form->miHideOriginal->trigger();
  EXPECT_FALSE(form->miHideOriginal->isChecked());
  EXPECT_FALSE(form->pnlOriginal->isHidden());
  EXPECT_TRUE(form->pnlFiles->isHidden());
  EXPECT_TRUE(form->pnlConfig->isHidden());

  // The views menu's item leaves full view like the main menu's.
  form->pmViews->aboutToShow();
  EXPECT_TRUE(form->miImgFullscreen->isChecked());
  form->miImgFullscreen->trigger();
  EXPECT_FALSE(form->miFullscreen->isChecked());
  EXPECT_FALSE(form->miImgFullscreen->isChecked());
  for (QWidget* panel : ViewPanels(*form)) EXPECT_FALSE(panel->isHidden()) << panel->objectName().toStdString();
  for (QAction* item : HideItems(*form)) EXPECT_FALSE(item->isChecked()) << item->objectName().toStdString();
}

TEST_F(ViewsTest, HideItemsToggleTheirPanelsAndTheViewsMenuFollows) {
  for (int round = 0; round < 2; ++round) {
    const bool hidden = round == 0;
    form->miHideConfig->trigger();
    EXPECT_EQ(form->pnlConfig->isHidden(), hidden);
    EXPECT_EQ(form->pnlConfigFlow->isHidden(), hidden);
    EXPECT_EQ(form->miHideConfig->isChecked(), hidden);

    form->miHideFiles->trigger();
    EXPECT_EQ(form->pnlFiles->isHidden(), hidden);
    EXPECT_EQ(form->miHideFiles->isChecked(), hidden);

    form->miHideOriginalPm->trigger();
    EXPECT_EQ(form->pnlOriginal->isHidden(), hidden);
    EXPECT_EQ(form->miHideOriginal->isChecked(), hidden);

    form->pmViews->aboutToShow();
    EXPECT_EQ(form->miHideOriginalPm->isChecked(), hidden);
    EXPECT_EQ(form->miHideImageList->isChecked(), hidden);
    EXPECT_EQ(form->miSplit->isEnabled(), !hidden) << "no split without the original";
  }
  // The file list's "Hide" and the views menu's item hide the same panel.
  form->miHideSelectedImages->trigger();
  EXPECT_TRUE(form->pnlFiles->isHidden());
  form->miHideImageList->trigger();
  EXPECT_FALSE(form->pnlFiles->isHidden());
  EXPECT_FALSE(form->miHideFiles->isChecked());
}

TEST_F(ViewsTest, SplitSharesTheRoomEvenlyHalvesToEven) {
  EXPECT_EQ(TMainController::SplitWidth(601, 300), 450);  // 450.5
  EXPECT_EQ(TMainController::SplitWidth(602, 301), 452);  // 451.5
  EXPECT_EQ(TMainController::SplitWidth(600, 300), 450);

  form->SetPanelWidth(form->pnlImage, 601);
  form->SetPanelWidth(form->pnlOriginal, 300);
  form->miSplit->trigger();
  EXPECT_EQ(form->PanelWidth(form->pnlOriginal), 450);
  EXPECT_EQ(form->PanelWidth(form->pnlImage), 451);
}

TEST_F(ViewsTest, TheScriptLogShowsOnAPageChangeExactlyWhileTheScriptRuns) {
  EXPECT_TRUE(form->pnlScript->isHidden());
  form->pcMain->setCurrentWidget(form->tsLogs);
  EXPECT_TRUE(form->pnlScript->isHidden());

  TFormData settings;
  c->FormToObj(&settings);
  settings.SetRunScript(true);
  c->ObjToForm(&settings, true);
  form->pcMain->setCurrentWidget(form->tsHome);
  EXPECT_FALSE(form->pnlScript->isHidden());
}

// --- Shell actions --------------------------------------------------------------------------

TEST_F(ViewsTest, ShellActionsOnTheSelectionWarnWhenThereIsNoFile) {
  TempDir dir;
  const fs::path photo = dir / "a.jpg";
  WriteFile(photo, {0xFF, 0xD8});
  const std::pair<const char*, QAction*> actions[] = {{"Show in folder", form->miShowInExplorer},
                                                      {"Open in Gallery", form->miShowInGallery}};
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    platform.boxes.clear();
    c->SetSelectedFilename(QString());
    platform.boxAnswers = {TModalResult::mrOk, TModalResult::mrCancel};
    action->trigger();
    c->SetSelectedFilename(Q(dir / "deleted.jpg"));
    action->trigger();
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[0].text, "Please select an image to open");
    EXPECT_EQ(platform.boxes[1].text, "Unable to find the selected image");
    for (const TShownBox& box : platform.boxes) {
      EXPECT_EQ(box.type, TMsgDlgType::mtWarning);
      EXPECT_EQ(box.buttons, mbOK | mbCancel);
    }
  }
  EXPECT_TRUE(platform.shownInFolder.empty());
  EXPECT_TRUE(platform.openedUrls.empty());

  c->SetSelectedFilename(Q(photo));
  form->miShowInExplorer->trigger();
  form->miShowInGallery->trigger();
  ASSERT_EQ(platform.shownInFolder.size(), 1u);
  EXPECT_EQ(platform.shownInFolder[0], Q(photo));
  ASSERT_EQ(platform.openedUrls.size(), 1u);
  EXPECT_EQ(platform.openedUrls[0], QUrl::fromLocalFile(Q(photo)));
}

TEST_F(ViewsTest, AddressesAndFileNamesReachTheDesktopIntact) {
  // A double quote in a file name: the file URL carries it as %22 and names the same file.
  const QString quoted = Native("/home/ann/Pictures/say \"cheese\".jpg");
  c->OpenURL(quoted);
  ASSERT_EQ(platform.openedUrls.size(), 1u);
  EXPECT_TRUE(platform.openedUrls[0].toEncoded().contains("say%20%22cheese%22.jpg"));
  EXPECT_EQ(platform.openedUrls[0].toLocalFile(), QDir::fromNativeSeparators(quoted));

  c->OpenURL(QStringLiteral("https://example.com/a\"b"));
  ASSERT_EQ(platform.openedUrls.size(), 2u);
  EXPECT_EQ(platform.openedUrls[1].toEncoded(), "https://example.com/a%22b");

  // What is neither a page nor a file is not handed to the desktop.
  c->OpenURL(QStringLiteral("javascript:alert(1)"));
  c->OpenURL(QStringLiteral("relative/file.jpg"));
  EXPECT_EQ(platform.openedUrls.size(), 2u);

  // The two menu pages are web addresses from the settings.
  form->miContact->trigger();
  form->miDownload->trigger();
  ASSERT_EQ(platform.openedUrls.size(), 4u);
  EXPECT_EQ(platform.openedUrls[2], QUrl(TMainController::ContactURL()));
  EXPECT_EQ(platform.openedUrls[3], QUrl(TMainController::DownloadURL()));
  EXPECT_EQ(platform.openedUrls[3].scheme(), "https");
#ifndef Q_OS_WIN
  // The installer is a Windows program: elsewhere the download is the project's page.
  EXPECT_FALSE(TMainController::DownloadURL().endsWith(".exe", Qt::CaseInsensitive));
#endif
  EXPECT_TRUE(platform.boxes.empty());
}

// A desktop with no web browser (or no viewer): the menu's page, or the image, is not opened
// silently; a box says so, and for a page it gives the address.
TEST_F(ViewsTest, PagesAndImagesNothingCouldOpenAreReported) {
  platform.urlsOpen = false;
  const struct {
    QAction* item;
    QString address;
  } pages[] = {{form->miContact, TMainController::ContactURL()},
               {form->miDownload, TMainController::DownloadURL()}};
  for (const auto& tc : pages) {
    SCOPED_TRACE(tc.item->objectName().toStdString());
    platform.boxes.clear();
    platform.boxAnswers = {TModalResult::mrOk};
    tc.item->trigger();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_TRUE(platform.boxes[0].text.startsWith("No web browser could open the page."));
    EXPECT_TRUE(platform.boxes[0].text.contains(tc.address));
    EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(platform.boxes[0].buttons, mbOK);
  }

  TempDir dir;
  const fs::path photo = dir / "a.jpg";
  WriteFile(photo, {0xFF, 0xD8});
  c->SetSelectedFilename(Q(photo));
  platform.boxes.clear();
  platform.boxAnswers = {TModalResult::mrOk};
  form->miShowInGallery->trigger();
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_TRUE(platform.boxes[0].text.startsWith("No program could open the image."));

  // A page the desktop took says nothing.
  platform.urlsOpen = true;
  platform.boxes.clear();
  form->miContact->trigger();
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(ViewsTest, TheImageEditorGetsTheFileAsOneAbsoluteArgument) {
  // A name that looks like an option stays a file name.
  const QString odd = Native("/home/ann/Pictures/-n x; rm y.jpg");
  c->SetSelectedFilename(odd);
  form->miOpenWithPaint->trigger();
  ASSERT_EQ(platform.startedPrograms.size(), 1u);
  EXPECT_EQ(platform.startedPrograms[0].first, TMainController::ImageEditor());
  EXPECT_EQ(platform.startedPrograms[0].second, QStringList{odd});
  EXPECT_TRUE(platform.boxes.empty());
}

// An editor that cannot be started is reported with the command that was tried; the real
// platform says so for a program that is not there.
TEST_F(ViewsTest, AnImageEditorThatCannotStartIsReportedWithItsCommand) {
  EXPECT_FALSE(TQtPlatform().StartProgram(Native("/nonexistent/vellumo-test-editor"), {}));

  const QString photo = Native("/home/ann/Pictures/a b.jpg");
  c->SetSelectedFilename(photo);
  platform.programsStart = false;
  platform.boxAnswers = {TModalResult::mrOk};
  form->miOpenWithPaint->trigger();

  ASSERT_EQ(platform.boxes.size(), 1u);
  const TShownBox& box = platform.boxes[0];
  EXPECT_EQ(box.type, TMsgDlgType::mtError);
  EXPECT_EQ(box.buttons, mbOK);
  EXPECT_TRUE(box.text.startsWith("The image editor could not be started.\r\n\r\nCommand tried: " +
                                  TMainController::ImageEditor() + " \"" + photo + "\"\r\n"))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.contains("ImageEditor")) << "names the setting that chooses another editor";
}

// --- Layout by window width -----------------------------------------------------------------

class ShownViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty pictures folder and no settings file: the first show finds nothing to list.
    platform.picturesFolder = Q(pictures.path());
    SetAppFilesFolder(Q(appFiles.path()));
    form = std::make_unique<TFrmMain>();
    form->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_TRUE(form->isVisible());
  }
  void TearDown() override {
    form.reset();
    SetAppFilesFolder(QString());
  }

  void ResizeTo(int AWidth) {
    form->resize(AWidth, form->height());
    QApplication::processEvents();
  }

  FakePlatform platform;
  TempDir pictures;
  TempDir appFiles;
  std::unique_ptr<TFrmMain> form;
};

TEST_F(ShownViewsTest, SettingsPanelHeightAndJSONGroupWidthFollowTheClientWidth) {
  const int groupHeight = form->pnlGraphics->height();
  const int baseJSONWidth = form->pnlIncludeInFile->width();
  const struct {
    int width, rows, jsonExtra;
  } cases[] = {{700, 4, 0}, {1000, 2, 0}, {1518, 2, 0}, {1519, 1, 0}, {1600, 1, 78}, {1400, 2, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.width);
    ResizeTo(k.width);
    ASSERT_EQ(form->width(), k.width);
    EXPECT_EQ(form->pnlConfigFlow->height(), k.rows * groupHeight);
    EXPECT_EQ(form->pnlIncludeInFile->width(), baseJSONWidth + k.jsonExtra);
    // Whatever the width, the groups stay inside the panel.
    EXPECT_LE(form->pnlGlobals->geometry().bottom() + 1, form->pnlConfigFlow->height());
  }
  EXPECT_TRUE(platform.boxes.empty());
}

TEST(WorkArea, ANarrowerAreaTakesFromTheSidePanelsFirstInProportion) {
  using W = std::array<int, 3>;
  using S = std::array<bool, 3>;
  const W design{185, 594, 733};
  const S all{true, true, true};
  const struct {
    const char* name;
    W wanted;
    S shown;
    int total;
    W widths;
  } cases[] = {
      {"as designed", design, all, 1512, {185, 594, 733}},
      {"wider: the preview takes it", design, all, 1700, {185, 782, 733}},
      // 250 short: the file panel can give 65, the original 533.
      {"a little narrower", design, all, 1262, {158, 594, 510}},
      {"sides down to their least", design, all, 914, {120, 594, 200}},
      {"then the preview", design, all, 749, {120, 429, 200}},
      {"original hidden", design, {true, true, false}, 600, {120, 480, 0}},
      {"files hidden", design, {false, true, true}, 700, {0, 500, 200}},
      // A panel dragged narrower than its least width keeps what it was given.
      {"dragged shut", {1, 700, 100}, all, 500, {1, 399, 100}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(TFrmMain::ShareWorkArea(tc.wanted, tc.shown, tc.total), tc.widths);
  }
}

// The preview is the main pane: a narrow window squeezes the file list and the original first.
TEST_F(ShownViewsTest, ANarrowWindowShrinksTheSidePanelsBeforeThePreview) {
  form->SetPanelWidth(form->pnlFiles, 185);
  form->SetPanelWidth(form->pnlOriginal, 733);
  ResizeTo(1522);
  const int designPreview = form->pnlImage->width();
  EXPECT_EQ(form->pnlFiles->width(), 185);
  EXPECT_EQ(form->pnlOriginal->width(), 733);

  ResizeTo(1280);
  EXPECT_EQ(form->pnlImage->width(), designPreview);
  EXPECT_LT(form->pnlFiles->width(), 185);
  EXPECT_LT(form->pnlOriginal->width(), 733);
  for (int width : {900, 767}) {
    SCOPED_TRACE(width);
    ResizeTo(width);
    EXPECT_EQ(form->pnlFiles->width(), 120);
    EXPECT_EQ(form->pnlOriginal->width(), 200);
    EXPECT_GE(form->pnlImage->width(), width / 2);
  }
  ResizeTo(900);
  EXPECT_EQ(form->pnlImage->width(), designPreview - (1522 - 900) + (185 - 120) + (733 - 200));
  EXPECT_GT(form->pnlImage->width(), 550);

  // Back at the design width, everything as it was.
  ResizeTo(1522);
  EXPECT_EQ(form->pnlFiles->width(), 185);
  EXPECT_EQ(form->pnlImage->width(), designPreview);
  EXPECT_EQ(form->pnlOriginal->width(), 733);
}

TEST_F(ShownViewsTest, APanelDraggedShutKeepsAOnePixelEdge) {
  QSplitterHandle* handle = form->spOriginal;
  const QPoint grip = handle->rect().center();
  const QPoint shut = grip + QPoint(form->pnlOriginal->width() + 50, 0);
  auto send = [handle](QEvent::Type AType, const QPoint& AAt, Qt::MouseButtons AButtons) {
    QMouseEvent event(AType, AAt, handle->mapToGlobal(AAt), Qt::LeftButton, AButtons, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
  send(QEvent::MouseMove, shut, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, shut, Qt::NoButton);
  QApplication::processEvents();
  EXPECT_EQ(form->pnlOriginal->width(), 1);
  EXPECT_FALSE(form->pnlOriginal->isHidden());
}

// Puts the named environment variables back as they were when it goes away.
class TEnvironmentScope {
 public:
  explicit TEnvironmentScope(const QList<QByteArray>& ANames) {
    for (const QByteArray& name : ANames) {
      fSaved.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                    ? std::optional<QByteArray>(qgetenv(name.constData()))
                                    : std::nullopt);
    }
  }
  ~TEnvironmentScope() {
    for (const auto& [name, value] : fSaved) {
      if (value) {
        qputenv(name.constData(), *value);
      } else {
        qunsetenv(name.constData());
      }
    }
  }
  TEnvironmentScope(const TEnvironmentScope&) = delete;
  TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;

 private:
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> fSaved;
};

// Show in folder never starts Vellumo: the first program for folders that is not ours, none
// when ours is the only one.
TEST(ShowInFolder, OpensFoldersWithAnyProgramButVellumo) {
  const QString own = QString::fromLatin1(kOwnDesktopId);
  const QStringList ours{own, QStringLiteral("vellumo-old.desktop")};
  struct TCase {
    QStringList handlers;  // the default first
    QString chosen;
  };
  const TCase cases[] = {
      {{QStringLiteral("org.gnome.Nautilus.desktop")}, QStringLiteral("org.gnome.Nautilus.desktop")},
      {{own}, {}},
      {{own, QStringLiteral("vellumo-old.desktop"), own}, {}},
      {{}, {}},
      {{QString(), own}, {}},  // no default known, ours the only claim
      {{own, QString(), QStringLiteral("pcmanfm.desktop")}, QStringLiteral("pcmanfm.desktop")},
      {{QString(), QStringLiteral("thunar.desktop"), own}, QStringLiteral("thunar.desktop")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.handlers.join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(FolderHandlerFor(c.handlers, ours), c.chosen);
  }

  const QString folder = QStringLiteral("/home/me/My Photos/100%");
  const QString url = QStringLiteral("file:///home/me/My%20Photos/100%25");
  EXPECT_EQ(FolderHandlerCommand(QStringLiteral("pcmanfm %U"), folder), (QStringList{"pcmanfm", url}));
  EXPECT_EQ(FolderHandlerCommand(QStringLiteral("thunar %F"), folder), (QStringList{"thunar", folder}));
  EXPECT_EQ(FolderHandlerCommand(QStringLiteral("\"/opt/my fm/fm\" --new-window %u %i %c %k"), folder),
            (QStringList{"/opt/my fm/fm", "--new-window", url}));
  EXPECT_EQ(FolderHandlerCommand(QStringLiteral("fm --label=50%% %f"), folder),
            (QStringList{"fm", "--label=50%", folder}));
  EXPECT_TRUE(FolderHandlerCommand(QString(), folder).isEmpty());
}

// Through the desktop's files as a desktop without a file manager's claim has them: Vellumo's own
// entry claims folders (as an older copy's did) and xdg-utils is not there.
TEST(ShowInFolder, SaysNoFileManagerWhenOnlyVellumoOpensFolders) {
  const TempDir tmp;
  const fs::path root = tmp.path();
  const fs::path apps = root / "data" / "applications";
  fs::create_directories(apps);
  fs::create_directories(root / "config");
  fs::create_directories(root / "bin");
  const auto write = [](const fs::path& APath, const std::string& AText) {
    std::ofstream(APath) << AText;
  };
  write(apps / "com.halvorn.Vellumo.desktop",
        "[Desktop Entry]\nType=Application\nName=Vellumo\nExec=vellumo %F\n"
        "MimeType=image/jpeg;inode/directory;\n");
  write(apps / "mimeinfo.cache", "[MIME Cache]\ninode/directory=com.halvorn.Vellumo.desktop;\n");
  const fs::path photo = root / "photo.jpg";
  write(photo, "not looked at");
  // A Vellumo on the PATH that notes when it is started.
  const fs::path vellumoStarted = root / "vellumo-started";
  write(root / "bin" / "vellumo", "#!/bin/sh\n: > '" + vellumoStarted.string() + "'\n");
  fs::permissions(root / "bin" / "vellumo", fs::perms::owner_all);

  const TEnvironmentScope environment({"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                       "XDG_CONFIG_DIRS", "PATH", "DBUS_SESSION_BUS_ADDRESS"});
  qputenv("XDG_DATA_HOME", QFile::encodeName(Q(root / "home")));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(Q(root / "data")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Q(root / "config")));
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(Q(root / "config")));
  qputenv("PATH", QFile::encodeName(Q(root / "bin")));  // no xdg-mime, no file manager
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");

  FakePlatform platform;
  platform.boxAnswers = {TModalResult::mrOk};
  TQtPlatform desktop;
  EXPECT_FALSE(desktop.ShowInFolder(Q(photo)));
  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text, QString::fromLatin1(kNoFileManager));
  EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
  QThread::msleep(200);
  EXPECT_FALSE(fs::exists(vellumoStarted)) << "Show in folder started Vellumo";

  // A file manager that claims folders too is started with the folder, even where Vellumo is
  // listed first.
  const fs::path started = root / "started.txt";
  const fs::path fm = root / "bin" / "fm";
  write(fm, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started.string() + ".part' && /bin/mv '" +
                started.string() + ".part' '" + started.string() + "'\n");
  fs::permissions(fm, fs::perms::owner_all);
  write(apps / "fm.desktop", "[Desktop Entry]\nType=Application\nName=FM\nExec=" + fm.string() +
                                 " %U\nMimeType=inode/directory;\n");
  write(apps / "mimeinfo.cache",
        "[MIME Cache]\ninode/directory=com.halvorn.Vellumo.desktop;fm.desktop;\n");
  platform.boxes.clear();
  EXPECT_TRUE(desktop.ShowInFolder(Q(photo)));
  EXPECT_TRUE(platform.boxes.empty());
  for (int i = 0; i < 500 && !fs::exists(started); ++i) QThread::msleep(10);
  std::ifstream in(started);
  std::string argument;
  std::getline(in, argument);
  EXPECT_EQ(argument, QUrl::fromLocalFile(Q(root)).toString(QUrl::FullyEncoded).toStdString());

}

}  // namespace
}  // namespace vellumo::test
