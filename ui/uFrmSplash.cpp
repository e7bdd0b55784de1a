#include "uFrmSplash.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "uImageView.h"
#include "uMainController.h"
#include "uPlatform.h"

// The build passes the project's version; a build without one shows 0.0.0.0.
#ifndef VELLUMO_VERSION
#define VELLUMO_VERSION ""
#endif

namespace vellumo {

namespace {

constexpr int kClientWidth = 558;
constexpr int kClientHeight = 407;
// The panel's colour, RGB (75, 124, 79).
const QColor kPanelColor(75, 124, 79);
constexpr int kPanelMargin = 8;

const char* const kCaption = "Vellumo";
const char* const kProductName = "Vellumo";
const char* const kMaker = "by Halvorn";
const char* const kFirstYear = "2022 - ";
const char* const kNewerVersion =
    "There is a newer version of this software (%1)\r\n\r\nWould you like to download it now? ";

// The first tick comes right after the splash is on screen.
constexpr int kTimerIntervalMs = 1;

QFont LabelFont(int APixelSize, bool ABoldItalic = false) {
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Tahoma"), QApplication::font().family()});
  font.setPixelSize(APixelSize);
  font.setBold(ABoldItalic);
  font.setItalic(ABoldItalic);
  return font;
}

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& ACaption, int APixelSize,
                 bool ABoldItalic = false) {
  auto* label = new QLabel(ACaption, AParent);
  label->setObjectName(QString::fromLatin1(AName));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  label->setFont(LabelFont(APixelSize, ABoldItalic));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::HighlightedText));
  label->setPalette(palette);
  return label;
}

// The product's picture: a photograph between two arrows that press it smaller. Drawn here, so
// the program carries no image file of its own.
QImage ProductPicture() {
  constexpr int kWidth = 480;
  constexpr int kHeight = 300;
  QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);

  // The photograph: a white mount around a landscape.
  const QRectF mount(110, 30, 260, 220);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 60));
  painter.drawRoundedRect(mount.translated(6, 8), 14, 14);
  painter.setBrush(QColor(250, 250, 245));
  painter.drawRoundedRect(mount, 14, 14);

  const QRectF scene = mount.adjusted(16, 16, -16, -16);
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(scene, 6, 6);
  painter.setClipPath(clip);
  QLinearGradient sky(scene.topLeft(), scene.bottomLeft());
  sky.setColorAt(0.0, QColor(120, 180, 230));
  sky.setColorAt(1.0, QColor(215, 235, 245));
  painter.fillRect(scene, sky);
  painter.setBrush(QColor(255, 205, 80));
  painter.drawEllipse(QPointF(scene.right() - 52, scene.top() + 44), 22, 22);
  painter.setBrush(QColor(95, 135, 100));
  painter.drawPolygon(QPolygonF({QPointF(scene.left() - 10, scene.bottom()),
                                 QPointF(scene.left() + 80, scene.top() + 70),
                                 QPointF(scene.left() + 170, scene.bottom())}));
  painter.setBrush(QColor(55, 95, 60));
  painter.drawPolygon(QPolygonF({QPointF(scene.left() + 70, scene.bottom()),
                                 QPointF(scene.left() + 160, scene.top() + 95),
                                 QPointF(scene.right() + 20, scene.bottom())}));
  painter.restore();

  // The arrows, pointing at the photograph from both sides.
  painter.setBrush(QColor(255, 255, 255, 230));
  const auto arrow = [&](qreal ATipX, qreal ADirection) {
    const qreal y = mount.center().y();
    const qreal d = ADirection;
    painter.drawPolygon(QPolygonF({QPointF(ATipX, y), QPointF(ATipX - d * 40, y - 36),
                                   QPointF(ATipX - d * 40, y - 14), QPointF(ATipX - d * 86, y - 14),
                                   QPointF(ATipX - d * 86, y + 14), QPointF(ATipX - d * 40, y + 14),
                                   QPointF(ATipX - d * 40, y + 36)}));
  };
  arrow(mount.left() - 12, 1);
  arrow(mount.right() + 12, -1);
  return picture;
}

}  // namespace

void GetFileVersionNumbers(quint16& AMajor, quint16& AMinor, quint16& ARelease, quint16& ABuild) {
  const QStringList parts = QString::fromLatin1(VELLUMO_VERSION).split(QLatin1Char('.'));
  quint16* const numbers[] = {&AMajor, &AMinor, &ARelease, &ABuild};
  for (qsizetype i = 0; i < 4; ++i) {
    // toUShort gives 0 for a missing or malformed part.
    *numbers[i] = i < parts.size() ? parts[i].toUShort() : 0;
  }
}

QString GetAppVersion() {
  quint16 major = 0;
  quint16 minor = 0;
  quint16 release = 0;
  quint16 build = 0;
  GetFileVersionNumbers(major, minor, release, build);
  return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}

TfrmSplash::TfrmSplash(QWidget* AOwner)
    // A splash window has no task bar button of its own: the main window's is the program's.
    : QDialog(AOwner, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setFixedSize(kClientWidth, kClientHeight);

  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  pnlMain->setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pnlMain);

  Label1 = NewLabel(pnlMain, "Label1", QString::fromLatin1(kProductName), 35, true);
  lbVersion = NewLabel(pnlMain, "lbVersion", QString(), 15);
  Label2 = NewLabel(pnlMain, "Label2", QString::fromLatin1(kMaker), 9);
  Image1 = new TImageView(pnlMain);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFrameShape(QFrame::NoFrame);
  Image1->setFocusPolicy(Qt::NoFocus);
  Image1->SetProportional(true);
  Image1->SetStretch(true);
  Image1->SetPicture(ProductPicture());
  Image1->setAccessibleName(QStringLiteral("Vellumo picture"));
  lbYear = NewLabel(pnlMain, "lbYear", QString::fromLatin1(kFirstYear), 9);

  auto* layout = new QVBoxLayout(pnlMain);
  layout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
  layout->setSpacing(2);
  layout->addWidget(Label1);
  layout->addWidget(lbVersion);
  layout->addWidget(Label2);
  layout->addWidget(Image1, 1);
  layout->addWidget(lbYear);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, &TfrmSplash::Timer1Timer);

  FormCreate();
}

// ShowSplash owns the window and frees it once it has closed.
TfrmSplash::~TfrmSplash() = default;

void TfrmSplash::FormCreate() {
  Timer1->setInterval(kTimerIntervalMs);
  lbYear->setText(lbYear->text() + QDate::currentDate().toString(QStringLiteral("yyyy")));
  QPalette palette = pnlMain->palette();
  palette.setColor(QPalette::Window, kPanelColor);
  pnlMain->setPalette(palette);
}

void TfrmSplash::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmSplash::FormShow() {
  fVersion = GetAppVersion();
  lbVersion->setText(QStringLiteral("V") + fVersion);
  fStartApp = true;
  Timer1->start();
}

void TfrmSplash::Timer1Timer() {
  Timer1->stop();
  Platform().BeginBusy();
  try {
    // Switched off in Settings, nothing is fetched. An announced version is not offered again,
    // whatever the answer was.
    if (UpdateCheckAtStart() && UpdateAvailable() && !LatestVersionAnnounced()) {
      // Versions are not ordered: any other published version is offered.
      if (fLatestVersion != fVersion) {
        const TModalResult answer =
            Platform().MessageDlg(QString::fromLatin1(kNewerVersion).arg(fLatestVersion),
                                  TMsgDlgType::mtError, mbYes | mbNo, this);
        if (answer == TModalResult::mrYes) {
          // Only a web address is handed to the desktop; when nothing could be opened the
          // program starts as usual rather than ending for nothing.
          const QUrl address(TMainController::DownloadURL(), QUrl::StrictMode);
          const QString scheme = address.scheme().toLower();
          const bool web = address.isValid() && !address.host().isEmpty() &&
                           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
          fStartApp = !(web && Platform().OpenUrl(address));
        }
      }
      SaveAnnouncedVersion();
    }
  } catch (...) {
    // A failed check must not keep the program from starting.
  }
  Platform().ProcessMessages();
  Platform().EndBusy();
  close();
}

bool TfrmSplash::UpdateAvailable() {
  const TBusyCursor busy;
  fLatestVersion.clear();
  try {
    fLatestVersion = FetchPublishedVersion(QUrl(VersionManifestURL(), QUrl::StrictMode), fLimits);
  } catch (...) {
    // Whatever went wrong, no newer version is known.
    fLatestVersion.clear();
  }
  return !fLatestVersion.isEmpty();
}

bool TfrmSplash::LatestVersionAnnounced() const {
  const QString last = LastAnnouncedVersion();
  return !last.isEmpty() && last == fLatestVersion;
}

void TfrmSplash::SaveAnnouncedVersion() const { SetLastAnnouncedVersion(fLatestVersion); }

void TfrmSplash::ShowModal() {
  // Not QDialog::exec: before the application's loop runs, showing a splash window lets pending
  // events run at once, so the first tick may close the splash while exec() is still starting
  // and its loop would then wait for a close that has already happened.
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  show();
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
}

bool ShowSplash() {
  const auto splash = std::make_unique<TfrmSplash>();
  splash->ShowModal();
  return splash->StartApp();
}

}  // namespace vellumo
