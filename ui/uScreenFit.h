#pragma once
// Keeps a top-level window inside the screen as it first opens. The window is fitted into the
// area the desktop leaves for windows when it is shown; a window manager frames it only later,
// and until then the frame counts as nothing, so the window is fitted again, frame and all, the
// first time its frame is known, however late that is. A window that is still not on screen a
// moment after showing is mapped again: a start must never end with no window to see.

#include <QObject>
#include <QRect>

class QWidget;

namespace vellumo {

class TScreenFit : public QObject {
 public:
  // Watches AWindow (which owns this object).
  explicit TScreenFit(QWidget& AWindow);

  // Makes the window, frame included, no larger than AAvailable and centres it there; the title
  // bar stays on the screen.
  static void FitInto(QWidget& AWindow, const QRect& AAvailable);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FirstShown();
  void FitOnceFramed();
  void CheckOnScreen(int ARound);

  QWidget& fWindow;
  bool fShown = false;
  // Shown, but the window manager's frame not yet known.
  bool fAwaitingFrame = false;
};

}  // namespace vellumo
