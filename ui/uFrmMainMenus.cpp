// TFrmMain: the main menu and the context menus the window keeps, with their keys.

#include <QAction>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <algorithm>
#include <vector>

#include "uFrmMain.h"
#include "uMainController.h"
#include "uPanelUtil.h"
#include "uUpdateCheck.h"

namespace vellumo {

namespace {

// The hints are plain Latin-1 literals, turned into QString with fromLatin1 where an action takes
// them as its tool tip. They show only in menus that have tool tips switched on.
const char* const kHintBestFit = "Improves image preview quality for large images";
const char* const kHintReplaceOriginals = "Save disk space";
// The item opens the image in the desktop's image editor, which is Paint only on Windows.
#ifdef Q_OS_WIN
const char* const kOpenInEditorCaption = "Open in Paint";
#else
const char* const kOpenInEditorCaption = "Open in Image Editor";
#endif

// Makes an action owned by AOwner but puts it in no menu; the caller adds it where it belongs, so
// the order of the addAction calls, not of creation, sets the order in the menu. An empty key sets
// no shortcut. AName becomes the object name, by which the action can be found with findChild.
QAction* NewAction(QObject* AOwner, const char* AName, const QString& ACaption,
                   const QKeySequence& AKey = {}, bool ACheckable = false) {
  auto* action = new QAction(ACaption, AOwner);
  action->setObjectName(QString::fromLatin1(AName));
  if (!AKey.isEmpty()) action->setShortcut(AKey);
  action->setCheckable(ACheckable);
  return action;
}

// Opens the context menu of AWidget as the menu key does, at its current item or text cursor.
void OpenContextMenuOf(QWidget* AWidget) {
  // No widget may have the focus when the key is pressed, and then nothing opens.
  if (!AWidget) return;
  // The centre of the widget is the fallback, kept when a view has no current item or the widget
  // reports no text cursor.
  QPoint at = AWidget->rect().center();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(AWidget)) {
    // visualRect answers in the viewport's coordinates, and gives an invalid rectangle when there
    // is no current index. The event below needs a point in AWidget's own coordinates, so the
    // centre of the item is mapped from the viewport, which headers and the frame can shift.
    const QRect item = view->visualRect(view->currentIndex());
    if (item.isValid()) at = view->viewport()->mapTo(AWidget, item.center());
  } else if (const QRect cursor = AWidget->inputMethodQuery(Qt::ImCursorRectangle).toRect(); cursor.isValid()) {
    // The cursor rectangle is already in the widget's own coordinates, so it needs no mapping.
    at = cursor.center();
  }
  // The event carries the same point twice, local and on the screen, because handlers use the
  // first to find the item and the second to place the menu. sendEvent delivers it before
  // returning, so the event can live on the stack.
  QContextMenuEvent request(QContextMenuEvent::Keyboard, at, AWidget->mapToGlobal(at));
  QApplication::sendEvent(AWidget, &request);
}

}  // namespace

// Builds the menu bar from left to right, then the window-wide keys, then the two context menus.
// Most actions leave here without a handler. Those connected on the spot are the settings read and
// written through static functions, which need no controller object, the picture encoding and
// formats, which also tell the controller if there is one, and the context menu key.
void TFrmMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));

  // Menu titles carry a mnemonic so that every menu opens from the keyboard.
  miFile = Named(bar->addMenu(QStringLiteral("&File")), "miFile");
  // F1 to F6 and F9 to F12 are taken by the items below. Qt triggers neither of two actions that
  // share a key in the same window, so a new item needs a key that is still free.
  mmiOpenFolder = NewAction(this, "mmiOpenFolder", QStringLiteral("Open folder"), Qt::Key_F2);
  mmiOpen = NewAction(this, "mmiOpen", QStringLiteral("Add JPGs"), Qt::Key_F3);
  miSelectOutputDir = NewAction(this, "miSelectOutputDir", QStringLiteral("Select output folder"));
  miFileSaveSettings = NewAction(this, "miFileSaveSettings", QStringLiteral("Save form settings"));
  CloseApplication1 = NewAction(this, "CloseApplication1", QStringLiteral("Close"));
  miFile->addAction(mmiOpenFolder);
  miFile->addAction(mmiOpen);
  miFile->addAction(miSelectOutputDir);
  miFile->addSeparator();
  miFile->addAction(miFileSaveSettings);
  miFile->addSeparator();
  miFile->addAction(CloseApplication1);

  miView = Named(bar->addMenu(QStringLiteral("&View")), "miView");
  miHideFiles = NewAction(this, "miHideFiles", QStringLiteral("Hide selected images"), Qt::Key_F1, true);
  miHideConfig = NewAction(this, "miHideConfig", QStringLiteral("Hide configuration"), Qt::Key_F9, true);
  miHideOriginal =
      NewAction(this, "miHideOriginal", QStringLiteral("Hide original image"), Qt::Key_F10, true);
  miFullscreen = NewAction(this, "miFullscreen", QStringLiteral("Fullscreen"), Qt::Key_F12, true);
  ClearImageList1 = NewAction(this, "ClearImageList1", QStringLiteral("Clear Image List"));
  miApplyBestFit = NewAction(this, "miApplyBestFit",
                             QStringLiteral("Auto Scale (improves preview quality)"), Qt::Key_F11, true);
  // Best fit starts ticked, which must agree with how the panes first draw their pictures.
  miApplyBestFit->setChecked(true);
  miApplyBestFit->setToolTip(QString::fromLatin1(kHintBestFit));
  miView->addAction(miHideFiles);
  miView->addAction(miHideConfig);
  miView->addAction(miHideOriginal);
  miView->addAction(miFullscreen);
  miView->addSeparator();
  miView->addAction(ClearImageList1);
  miView->addSeparator();
  miView->addAction(miApplyBestFit);
  // A QMenu does not show the tool tips of its actions unless told to; without this the hint on
  // "Auto Scale" would not appear.
  miView->setToolTipsVisible(true);
  // "Refresh" sits in no menu; it is there for its key.
  miRefresh = NewAction(this, "miRefresh", QStringLiteral("Refresh"), Qt::Key_F5);

  miFilter = Named(bar->addMenu(QStringLiteral("F&ilter")), "miFilter");
  miFilesSizeFilter =
      NewAction(this, "miFilesSizeFilter", QStringLiteral("By image file size"), Qt::Key_F4);
  miFilter->addAction(miFilesSizeFilter);

  miSettings = Named(bar->addMenu(QStringLiteral("&Settings")), "miSettings");
  cbSetThumbnailSize = NewAction(this, "cbSetThumbnailSize", QStringLiteral("Set thumbnail size"));
  // The empty braces stand for "no key", needed here to reach the last argument, which makes the
  // item checkable.
  miReplaceOriginals =
      NewAction(this, "miReplaceOriginals", QStringLiteral("Replace original images"), {}, true);
  miReplaceOriginals->setToolTip(QString::fromLatin1(kHintReplaceOriginals));
  miDeepScan = NewAction(this, "miDeepScan", QStringLiteral("Deep scan (scan sub folders)"),
                         Qt::Key_F6, true);
  miAutoPrefix = NewAction(this, "miAutoPrefix",
                           QStringLiteral("Auto source prefix (append output dir name)"), {}, true);
  // Its own name beside File's item of the same effect, so the two are told apart when read
  // out; next to "Restore defaults" it says what it does.
  miSaveSettings = NewAction(this, "miSaveSettings", QStringLiteral("Save form settings as defaults"));
  miRestoreDefaults = NewAction(this, "miRestoreDefaults", QStringLiteral("Restore defaults"));
  // addMenu puts a submenu in place at once, while actions made with NewAction wait for addAction.
  // The calls from here down therefore have to stay in the order the items are to be read in.
  miSettings->addAction(cbSetThumbnailSize);
  miSettings->addAction(miReplaceOriginals);
  miSettings->addAction(miDeepScan);
  miSettings->addAction(miAutoPrefix);
  // The submenu has to exist before the call that fills it, since CreateParallelFilesMenu adds to
  // miParallelFiles and makes it the owner of its action group. The other three submenus follow
  // the same pattern.
  miParallelFiles = Named(miSettings->addMenu(QStringLiteral("Parallel files")), "miParallelFiles");
  CreateParallelFilesMenu();
  miMemoryBudget = Named(miSettings->addMenu(QStringLiteral("Memory for pictures")), "miMemoryBudget");
  CreateMemoryBudgetMenu();
  miKeepMetadata = NewAction(this, "miKeepMetadata", QStringLiteral("Keep metadata"), {}, true);
  miKeepMetadata->setToolTip(
      QStringLiteral("Results keep the photo's EXIF, XMP and comments (GPS position, camera serial number); "
                     "off, only its colour profile"));
  // The tick is set before toggled is connected, so showing the stored value does not write it
  // back. From then on each change of the tick, by the user or by code, is stored at once.
  miKeepMetadata->setChecked(TMainController::KeepMetadata());
  connect(miKeepMetadata, &QAction::toggled, this, [](bool on) { TMainController::SetKeepMetadata(on); });
  miSettings->addAction(miKeepMetadata);
  miEncoding = Named(miSettings->addMenu(QStringLiteral("Encoding")), "miEncoding");
  CreateEncodingMenu();
  miFormats = Named(miSettings->addMenu(QStringLiteral("Formats")), "miFormats");
  CreateFormatsMenu();
  miCheckForUpdates = NewAction(this, "miCheckForUpdates", QStringLiteral("Check for updates at start"),
                                {}, true);
  miCheckForUpdates->setToolTip(QStringLiteral("Ask the maker's web site for a newer version when Vellumo starts"));
  // Same order as for the metadata item: first the stored value, then the connection that saves
  // changes.
  miCheckForUpdates->setChecked(UpdateCheckAtStart());
  connect(miCheckForUpdates, &QAction::toggled, this, [](bool on) { SetUpdateCheckAtStart(on); });
  miSettings->addAction(miCheckForUpdates);
  miSettings->addSeparator();
  miSettings->addAction(miSaveSettings);
  miSettings->addAction(miRestoreDefaults);
  miSettings->setToolTipsVisible(true);

  miAdvanced = Named(bar->addMenu(QStringLiteral("&Advanced")), "miAdvanced");
  miDeploymentScript =
      NewAction(this, "miDeploymentScript", QStringLiteral("Deployment Script Editor"));
  miAdvanced->addAction(miDeploymentScript);

  miProduct = Named(bar->addMenu(QStringLiteral("&Product")), "miProduct");
  miDownload = NewAction(this, "miDownload", QStringLiteral("Download latest version"));
  miProduct->addAction(miDownload);

  miHelp = Named(bar->addMenu(QStringLiteral("&Help")), "miHelp");
  miContact = NewAction(this, "miContact", QStringLiteral("Contact support"));
  miHelp->addAction(miContact);

  // Function keys answer wherever the focus is in the window, also for items that are hidden
  // or sit in no menu, so every keyed item belongs to the window as well.
  for (QAction* keyed : {mmiOpenFolder, mmiOpen, miHideFiles, miHideConfig, miHideOriginal,
                         miFullscreen, miApplyBestFit, miRefresh, miFilesSizeFilter, miDeepScan}) {
    // An item that is given a key has to be added to this list too, or its key stops working when
    // its menu item is hidden. The second home on the window causes no clash, because it is the
    // same action and not another one with the same key.
    keyed->setShortcutContext(Qt::WindowShortcut);
    addAction(keyed);
  }

  // Shift+F10 opens the context menu of what has the focus, as the menu key does.
  auto* contextMenuKey = NewAction(this, "miContextMenuKey", QString(), QKeySequence(Qt::SHIFT | Qt::Key_F10));
  contextMenuKey->setShortcutContext(Qt::WindowShortcut);
  addAction(contextMenuKey);
  // The focus is looked up when the key is pressed, not when the menu is built, so the menu opened
  // is that of the control in use at that moment.
  connect(contextMenuKey, &QAction::triggered, this, [] { OpenContextMenuOf(QApplication::focusWidget()); });

  // Context menus.
  pmCheckBoxList = Named(new QMenu(this), "pmCheckBoxList");
  // The entries of this menu are only created here; the menu belongs to the window, and showing it
  // is left to the code that handles the list's context menu request.
  mniSelectAll = NewAction(this, "mniSelectAll", QStringLiteral("Select all"));
  mniUnSelectAll = NewAction(this, "mniUnSelectAll", QStringLiteral("Deselect all"));
  miHideSelectedImages = NewAction(this, "miHideSelectedImages", QStringLiteral("Hide"));
  miClearFiles = NewAction(this, "miClearFiles", QStringLiteral("Clear"));
  miShowInGallery = NewAction(this, "miShowInGallery", QStringLiteral("Open in Gallery"));
  miOpenWithPaint = NewAction(this, "miOpenWithPaint", QString::fromLatin1(kOpenInEditorCaption));
  miShowInExplorer = NewAction(this, "miShowInExplorer", QStringLiteral("Show in folder"));
  pmCheckBoxList->addAction(mniSelectAll);
  pmCheckBoxList->addAction(mniUnSelectAll);
  pmCheckBoxList->addSeparator();
  pmCheckBoxList->addAction(miHideSelectedImages);
  pmCheckBoxList->addAction(miClearFiles);
  pmCheckBoxList->addSeparator();
  pmCheckBoxList->addAction(miShowInGallery);
  pmCheckBoxList->addAction(miOpenWithPaint);
  pmCheckBoxList->addSeparator();
  pmCheckBoxList->addAction(miShowInExplorer);

  pmViews = Named(new QMenu(this), "pmViews");
  miSplit = NewAction(this, "miSplit", QStringLiteral("Split"));
  // These are actions of their own beside the View menu's items for the same panels, each with its
  // own tick, so code that hides or shows a panel must update both. They carry no key, since the
  // View items already hold it.
  miHideOriginalPm = NewAction(this, "miHideOriginalPm", QStringLiteral("Hide Original"), {}, true);
  miHideImageList =
      NewAction(this, "miHideImageList", QStringLiteral("Hide Selected Images"), {}, true);
  miImgFullscreen = NewAction(this, "miImgFullscreen", QStringLiteral("Fullscreen"), {}, true);
  pmViews->addAction(miSplit);
  pmViews->addSeparator();
  pmViews->addAction(miHideOriginalPm);
  pmViews->addAction(miHideImageList);
  pmViews->addAction(miImgFullscreen);

}

// Fills the submenu with one item per encoding and ticks the one in force. The picked value goes
// to the controller's static setting first and is then announced to the controller object.
void TFrmMain::CreateEncodingMenu() {
  miEncoding->setToolTipsVisible(true);
  // An action group is exclusive by default, so picking one item clears the other. The menu owns
  // the group.
  auto* group = new QActionGroup(miEncoding);
  const TEncoding current = TMainController::Encoding();
  const struct {
    TEncoding encoding;
    const char* name;
    QString caption;
    QString hint;
  } items[] = {
      {ecSmaller, "miEncodingSmaller", QStringLiteral("Smaller files (default)"),
       QStringLiteral("Spends the bytes where the eye sees them: smaller files at the same look")},
      {ecStandard, "miEncodingStandard", QStringLiteral("Standard"),
       QStringLiteral("Writes exactly what plain libjpeg writes")},
  };
  for (const auto& i : items) {
    QAction* item = miEncoding->addAction(i.caption);
    item->setObjectName(QString::fromLatin1(i.name));
    item->setToolTip(i.hint);
    item->setCheckable(true);
    item->setChecked(i.encoding == current);
    group->addAction(item);
    // The handler runs long after the loop and its table are gone, so it keeps a copy of the value
    // and not a reference to the row.
    const TEncoding encoding = i.encoding;
    // triggered comes from the user's pick only, not from setChecked. toggled would also fire for
    // the item that loses its tick.
    connect(item, &QAction::triggered, this, [this, encoding] {
      TMainController::SetEncoding(encoding);
      // The preview and its size follow the encoding a run would use.
      if (Controller()) Controller()->EncodingChanged();
    });
  }
}

// Unlike the encodings these items are in no action group, because several formats can be written
// in one run. Each click rebuilds the whole set from the ticks instead of changing one format in
// it.
void TFrmMain::CreateFormatsMenu() {
  miFormats->setToolTipsVisible(true);
  const TFormatSet current = TMainController::Formats();
  const struct {
    TImageFormat format;
    const char* name;
    QString caption;
    QString hint;
  } items[] = {
      {TImageFormat::Avif, "miFormatAvif", QStringLiteral("AVIF"),
       QStringLiteral("Also write NAME.avif beside each result: the smallest files, for current browsers")},
      {TImageFormat::WebP, "miFormatWebP", QStringLiteral("WebP"),
       QStringLiteral("Also write NAME.webp beside each result")},
      {TImageFormat::Jpeg, "miFormatJpeg", QStringLiteral("JPEG"),
       QStringLiteral("The JPEG result every browser shows (the only format that replaces originals)")},
  };
  // The handlers capture this vector by value, so it has to be complete before the first one is
  // connected. That is why creating and connecting are two separate loops.
  std::vector<QAction*> ticks;
  for (const auto& i : items) {
    QAction* item = miFormats->addAction(i.caption);
    item->setObjectName(QString::fromLatin1(i.name));
    item->setToolTip(i.hint);
    item->setCheckable(true);
    item->setChecked(current.Has(i.format));
    ticks.push_back(item);
  }
  // order[k] is the format of ticks[k], so this list must keep the same length and order as the
  // table above. With WebP and JPEG ticked, k = 1 and k = 2 add those two formats.
  const std::vector<TImageFormat> order = {TImageFormat::Avif, TImageFormat::WebP, TImageFormat::Jpeg};
  for (QAction* item : ticks) {
    connect(item, &QAction::triggered, this, [this, ticks, order, item] {
      TFormatSet formats;
      for (std::size_t k = 0; k < ticks.size(); ++k)
        if (ticks[k]->isChecked()) formats = formats.With(order[k]);
      // At least one format: the last tick cannot be taken away.
      if (formats.Empty()) {
        // Qt has already cleared the tick when triggered arrives. With JPEG as the only format,
        // clicking it gives an empty set, so the tick is put back and the stored setting stays as
        // it was. setChecked does not emit triggered, so the handler is not entered again.
        item->setChecked(true);
        return;
      }
      TMainController::SetFormats(formats);
      // The preview shows the first format a run writes.
      if (Controller()) Controller()->EncodingChanged();
    });
  }
}

// Offers a few job counts as an exclusive choice. The value 0 is stored as it is, not as the core
// count shown in its caption.
void TFrmMain::CreateParallelFilesMenu() {
  auto* group = new QActionGroup(miParallelFiles);
  const int current = TMainController::ParallelFiles();
  // The lower bound keeps the caption sensible if the thread count cannot be found out: it then
  // reads "One per core (1)".
  const int cores = std::max(1, QThread::idealThreadCount());
  for (int jobs : {0, 1, 2, 3, 4, 6, 8}) {
    const QString caption = jobs == 0 ? QStringLiteral("One per core (%1)").arg(cores) : QString::number(jobs);
    QAction* item = miParallelFiles->addAction(caption);
    item->setObjectName(QStringLiteral("miParallelFiles%1").arg(jobs));
    item->setCheckable(true);
    // A stored value of 5 matches none of the choices, so the group is left with no checked
    // action, which the test after the loop looks for.
    item->setChecked(jobs == current);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [jobs] { TMainController::SetParallelFiles(jobs); });
  }
  // A value set outside the menu's choices still shows as the one in force.
  if (!group->checkedAction()) {
    QAction* item = miParallelFiles->addAction(QString::number(current));
    item->setCheckable(true);
    item->setChecked(true);
    group->addAction(item);
  }
}

// Works like the job counts, with sizes in megabytes and 0 for the automatic budget.
void TFrmMain::CreateMemoryBudgetMenu() {
  auto* group = new QActionGroup(miMemoryBudget);
  const int current = TMainController::MemoryBudgetMB();
  auto caption = [](std::uint64_t AMB) {
    // Whole gigabytes are shown as GB, anything else as MB: 2048 gives "2 GB", 512 gives "512 MB"
    // and 1536 gives "1536 MB".
    return AMB % 1024 == 0 ? QStringLiteral("%1 GB").arg(AMB / 1024) : QStringLiteral("%1 MB").arg(AMB);
  };
  // Used for the fixed choices and for an unlisted value alike, so both get a name, a tick and a
  // handler. It may capture by reference because it is called only inside this function; the click
  // handler outlives the function and copies AMB.
  auto add = [&](int AMB, const QString& ACaption) {
    QAction* item = miMemoryBudget->addAction(ACaption);
    item->setObjectName(QStringLiteral("miMemoryBudget%1").arg(AMB));
    item->setCheckable(true);
    item->setChecked(AMB == current);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [AMB] { TMainController::SetMemoryBudgetMB(AMB); });
  };
  // Half the machine's memory, or less where ulimit -v or a container's cgroup sets a limit.
  add(0, QStringLiteral("Automatic (%1)").arg(caption(DefaultMemoryBudgetMB())));
  // The captions come out as 512 MB, 1 GB, 2 GB, 4 GB and 8 GB.
  for (int mb : {512, 1024, 2048, 4096, 8192}) add(mb, caption(static_cast<std::uint64_t>(mb)));
  // A value set outside the menu's choices still shows as the one in force.
  if (!group->checkedAction()) add(current, caption(static_cast<std::uint64_t>(current)));
}

}  // namespace vellumo
