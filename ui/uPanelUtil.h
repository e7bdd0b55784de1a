#pragma once
// Small helpers the window and its panels share when they build and watch their controls.

#include <QEvent>
#include <QKeyEvent>
#include <QString>

namespace vellumo {

// Gives a new control its objectName (the name tests and the controller know it by).
template <typename W>
W* Named(W* AWidget, const char* AName) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  return AWidget;
}

inline bool IsEnterKey(const QEvent* AEvent) {
  if (AEvent->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(AEvent)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Leaving a field: focus moved elsewhere inside the window, not to a popup or another window.
inline bool IsLeave(const QEvent* AEvent) {
  if (AEvent->type() != QEvent::FocusOut) return false;
  const Qt::FocusReason reason = static_cast<const QFocusEvent*>(AEvent)->reason();
  return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

}  // namespace vellumo
