#pragma once
// Small helpers the window and its panels share when they build and watch their controls.
// Fields with a label beside them take it as their buddy; every input gets a name a person
// would say, unambiguous where two captions are alike.

#include <QEvent>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <utility>

namespace vellumo {

// Gives a new control its objectName (the name tests and the controller know it by).
template <typename W>
W* Named(W* AWidget, const char* AName) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  return AWidget;
}

// Gives each control the name a screen reader says for it.
inline void SetAccessibleNames(std::initializer_list<std::pair<QWidget*, const char*>> ANames) {
  for (const auto& [widget, name] : ANames) widget->setAccessibleName(QString::fromLatin1(name));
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
