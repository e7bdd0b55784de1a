#include "uScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace vellumo {

namespace {

// When a shown window is checked for being on screen, and how often it is mapped again.
constexpr int kOnScreenCheckMs = 1000;
constexpr int kOnScreenRetries = 3;

QRect AvailableFor(const QWidget& AWindow) {
  const QScreen* screen = AWindow.screen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

TScreenFit::TScreenFit(QWidget& AWindow) : QObject(&AWindow), fWindow(AWindow) {
  AWindow.installEventFilter(this);
}

void TScreenFit::FitInto(QWidget& AWindow, const QRect& AAvailable) {
  if (AAvailable.isEmpty()) return;
  const QSize frameExtra = (AWindow.frameGeometry().size() - AWindow.size()).expandedTo(QSize(0, 0));
  const QSize room(std::max(1, AAvailable.width() - frameExtra.width()),
                   std::max(1, AAvailable.height() - frameExtra.height()));
  const QSize bounded = AWindow.size().boundedTo(room);
  if (bounded != AWindow.size()) AWindow.resize(bounded);
  QRect frame(QPoint(0, 0), bounded + frameExtra);
  frame.moveCenter(AAvailable.center());
  frame.moveTopLeft(QPoint(std::max(frame.left(), AAvailable.left()), std::max(frame.top(), AAvailable.top())));
  AWindow.move(frame.topLeft());
}

bool TScreenFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &fWindow) {
    switch (event->type()) {
      case QEvent::Show:
        if (!fShown) FirstShown();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
      case QEvent::Expose:
        FitOnceFramed();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TScreenFit::FirstShown() {
  fShown = true;
  FitInto(fWindow, AvailableFor(fWindow));
  // Without a window manager (or with one that frames nothing) the frame never comes, and
  // nothing more is needed. With one, the frame comes before the user can take hold of the
  // window, so fitting it then never undoes a move of the user's.
  fAwaitingFrame = fWindow.frameGeometry().size() == fWindow.size();
  QTimer::singleShot(kOnScreenCheckMs, this, [this] { CheckOnScreen(1); });
}

void TScreenFit::FitOnceFramed() {
  if (!fAwaitingFrame || !fWindow.isVisible()) return;
  if (fWindow.frameGeometry().size() == fWindow.size()) return;
  fAwaitingFrame = false;
  if (fWindow.isMaximized() || fWindow.isFullScreen()) return;
  const QRect available = AvailableFor(fWindow);
  if (!available.contains(fWindow.frameGeometry())) FitInto(fWindow, available);
}

void TScreenFit::CheckOnScreen(int ARound) {
  QWindow* handle = fWindow.windowHandle();
  if (!handle || !fWindow.isVisible() || fWindow.isMinimized() || handle->isExposed()) return;
  // Whatever the window system still holds for the window goes out now, and the window is
  // asked for again, as a window manager that missed it would need.
  QGuiApplication::sync();
  if (handle->isExposed()) return;
  handle->setVisible(false);
  handle->setVisible(true);
  if (ARound < kOnScreenRetries) {
    QTimer::singleShot(kOnScreenCheckMs, this, [this, ARound] { CheckOnScreen(ARound + 1); });
  }
}

}  // namespace vellumo
