// TMainController: what the user sees of the work area (hidden panels, full view, the layout
// after every size change, the figures by pane width) and the commands that hand the selected
// image or a web address to the desktop.

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QSplitterHandle>
#include <QUrl>

#include "uMainView.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"
#include "uMainController.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

// The client width the window is designed at: wider windows widen the JSON group.
constexpr int kDesignClientWidth = 1522;

const char* const kNoImageSelected = "Please select an image to open";
const char* const kImageNotFound = "Unable to find the selected image";
const char* const kKeptOriginalNote = "Not smaller than the original (%1 KB): a run keeps the original";
const char* const kNoBrowser =
    "No web browser could open the page.\r\n\r\nIts address: %1\r\n\r\nOpen it in a web browser, or "
    "install one and make it the default.";
const char* const kNoImageViewer =
    "No program could open the image.\r\n\r\nMake an image viewer the default application for "
    "JPEG images.";
const char* const kEditorNotStarted =
    "The image editor could not be started.\r\n\r\nCommand tried: %1\r\n\r\nAnother editor can be "
    "set as %2 in %3";

// Where the maker's pages and the image editor are configured; each has a default.
const char* const kSettingsOrganization = "Halvorn";
const char* const kSettingsApplication = "Vellumo";
const char* const kContactURLKey = "ContactURL";
const char* const kDownloadURLKey = "DownloadURL";
const char* const kImageEditorKey = "ImageEditor";
const char* const kDefaultContactURL = "https://www.halvorn.com/contact";
#ifdef Q_OS_WIN
const char* const kDefaultDownloadURL = "https://www.halvorn.com/software/Vellumo_Setup.exe";
const char* const kDefaultImageEditor = "mspaint.exe";
#else
// The installer is a Windows program; elsewhere the download page offers the packages.
const char* const kDefaultDownloadURL = "https://www.halvorn.com/software/vellumo/";
const char* const kDefaultImageEditor = "gimp";
#endif

QString Setting(const char* AKey, const char* ADefault) {
  const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  const QString value = settings.value(QString::fromLatin1(AKey)).toString().trimmed();
  return value.isEmpty() ? QString::fromLatin1(ADefault) : value;
}

// Only pages go to the browser; anything else in an address setting is not followed.
bool IsWebAddress(const QUrl& AURL) {
  const QString scheme = AURL.scheme().toLower();
  return AURL.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
                            scheme == QLatin1String("mailto"));
}

}  // namespace

QString TMainController::ContactURL() { return Setting(kContactURLKey, kDefaultContactURL); }

QString TMainController::DownloadURL() { return Setting(kDownloadURLKey, kDefaultDownloadURL); }

QString TMainController::ImageEditor() { return Setting(kImageEditorKey, kDefaultImageEditor); }

// ---------------------------------------------------------------------------------------------
// Views

void TMainController::HideFilesClick(QObject* Sender) {
  TMainView& view = View();
  view.pnlFiles->setVisible(view.pnlFiles->isHidden());
  view.miHideFiles->setChecked(view.pnlFiles->isHidden());
  ResizeEvent(Sender);
}

void TMainController::HideOriginalClick(QObject* Sender) {
  TMainView& view = View();
  view.miHideOriginal->setChecked(!view.miHideOriginal->isChecked());
  // The splitter's handle follows its panel.
  view.pnlOriginal->setVisible(!view.miHideOriginal->isChecked());
  ResizeEvent(Sender);
}

void TMainController::FullScreenClick(QObject* Sender) {
  TMainView& view = View();
  view.miFullscreen->setChecked(!view.miFullscreen->isChecked());
  const bool full = view.miFullscreen->isChecked();
  for (QAction* item : {view.miImgFullscreen, view.miHideConfig, view.miHideFiles, view.miHideOriginal}) {
    item->setChecked(full);
  }
  // Leaving full view shows everything again, whatever was hidden before.
  for (QWidget* panel : {view.pnlFiles, view.pnlOriginal, view.pnlConfig, view.pnlConfigFlow}) {
    panel->setVisible(!full);
  }
  ResizeEvent(Sender);
}

void TMainController::ViewsPopup(QObject* /*Sender*/) {
  TMainView& view = View();
  const bool originalShown = !view.pnlOriginal->isHidden();
  view.miHideOriginalPm->setChecked(!originalShown);
  view.miSplit->setEnabled(originalShown);
  view.miHideImageList->setChecked(view.pnlFiles->isHidden());
  view.miImgFullscreen->setChecked(view.miFullscreen->isChecked());
}

int TMainController::SplitWidth(int APreviewWidth, int AOriginalWidth) {
  // Half the sum, an exact half going to the even neighbour.
  const int sum = APreviewWidth + AOriginalWidth;
  int half = sum / 2;
  if (sum % 2 != 0 && half % 2 != 0) ++half;
  return half;
}

void TMainController::ResizeEvent(QObject* Sender) {
  TMainView& view = View();
  ArrangeConfigPanels(Sender);
  // Panels shown or hidden a moment ago have not been laid out yet; the pictures are fitted to
  // the sizes they end up with.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // A panel shown again takes its room back the way a resize shares it out.
  view.FitWorkArea();
  CheckHideLabels();
  if (fSelectedFilename.isEmpty()) return;

  TBusyCursor busy;
  const bool fit = view.miApplyBestFit->isChecked();
  if (!view.cbStretch->isChecked()) LoadImage(PreviewShowsResult(), view.imgHome, fit);
  // A hidden pane is drawn when it is shown again (which comes back here).
  if (!view.cbStretchOriginal->isChecked() && view.imgOriginal->isVisibleTo(&view)) {
    LoadImage(false, view.imgOriginal, fit);
  }
}

void TMainController::ArrangeConfigPanels(QObject* Sender) {
  TMainView& view = View();
  const int clientWidth = view.width();

  // The settings panel's height needs nothing here: its flow layout gives it one row of the
  // four groups from a client width of 1519, two rows from 767 and four below.

  // The JSON group takes up what a window wider than designed adds, so the row stays full.
  QGroupBox* json = view.pnlIncludeInFile;
  if (clientWidth > kDesignClientWidth) {
    json->setFixedWidth(fOrigPnlIncludeFileWidth + clientWidth - kDesignClientWidth);
  } else if (json->width() != view.pnlGraphics->width() && json->width() != fOrigPnlIncludeFileWidth) {
    json->setFixedWidth(fOrigPnlIncludeFileWidth);
  }

  // A side panel dragged shut keeps a 1-pixel edge to drag it open by.
  if (Sender == view.spOriginal && view.PanelWidth(view.pnlOriginal) <= 1) {
    view.SetPanelWidth(view.pnlOriginal, 1);
  } else if (Sender == view.spFiles && view.PanelWidth(view.pnlFiles) <= 1) {
    view.SetPanelWidth(view.pnlFiles, 1);
  }
}

void TMainController::ShowKeptOriginalNote() {
  TMainView& view = View();
  std::uint64_t originalKB = 0;
  const bool kept = PreviewKeepsOriginal(originalKB);
  if (kept) view.lbImgKeptNote->setText(QString::fromLatin1(kKeptOriginalNote).arg(originalKB));
  view.lbImgKeptNote->setVisible(kept);
}

// ---------------------------------------------------------------------------------------------
// Shell actions

bool TMainController::CheckSelectedImageExists() {
  TMainView& view = View();
  const char* problem = nullptr;
  if (fSelectedFilename.isEmpty()) {
    problem = kNoImageSelected;
  } else if (!QFileInfo(fSelectedFilename).isFile()) {
    problem = kImageNotFound;
  }
  if (!problem) return true;
  // Either answer only closes the box.
  Platform().MessageDlg(QString::fromLatin1(problem), TMsgDlgType::mtWarning, mbOK | mbCancel, &view);
  return false;
}

void TMainController::OpenSelectedExplorer(QObject* /*Sender*/) {
  if (!CheckSelectedImageExists()) return;
  Platform().ShowInFolder(QFileInfo(fSelectedFilename).absoluteFilePath());
}

void TMainController::OpenSelectedImage(QObject* /*Sender*/) {
  if (!CheckSelectedImageExists()) return;
  if (!OpenURL(fSelectedFilename)) {
    Platform().MessageDlg(QString::fromLatin1(kNoImageViewer), TMsgDlgType::mtError, mbOK, &View());
  }
}

void TMainController::OpenWebPage(const QString& AURL) {
  if (OpenURL(AURL)) return;
  Platform().MessageDlg(QString::fromLatin1(kNoBrowser).arg(AURL), TMsgDlgType::mtError, mbOK, &View());
}

void TMainController::OpenWithPaint(QObject* /*Sender*/) {
  // The file goes to the editor as one argument of its own, as an absolute path, so no name can
  // pass for an option of the editor or reach a shell.
  QStringList arguments;
  if (!fSelectedFilename.isEmpty()) arguments << QFileInfo(fSelectedFilename).absoluteFilePath();
  const QString editor = ImageEditor();
  if (Platform().StartProgram(editor, arguments)) return;
  // Most often no such editor is installed; say what was tried and where to name another one.
  QStringList command{editor};
  for (const QString& argument : std::as_const(arguments)) command << QLatin1Char('"') + argument + QLatin1Char('"');
  const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  Platform().MessageDlg(QString::fromLatin1(kEditorNotStarted)
                            .arg(command.join(QLatin1Char(' ')), QString::fromLatin1(kImageEditorKey),
                                 QDir::toNativeSeparators(settings.fileName())),
                        TMsgDlgType::mtError, mbOK, &View());
}

bool TMainController::OpenURL(const QString& AURL) {
  if (AURL.isEmpty()) return false;
  // A file is handed over as a file URL, which encodes every character of its name itself.
  if (QDir::isAbsolutePath(AURL)) return Platform().OpenUrl(QUrl::fromLocalFile(AURL));
  QString address = AURL;
  address.replace(QLatin1Char('"'), QLatin1String("%22"));
  const QUrl url(address, QUrl::StrictMode);
  return IsWebAddress(url) && Platform().OpenUrl(url);
}

}  // namespace vellumo
