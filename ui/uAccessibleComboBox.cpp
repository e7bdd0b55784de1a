/*
 * Gives Qt's accessibility layer a combo box interface that keeps a list's name apart from its
 * value. Installing hands Qt a factory function; Qt calls it with a class name and an object and
 * gets either a new wrapper or null, which leaves the object to other factories. The wrapper
 * stores nothing itself and reads the widget at every query, so its answers follow the current
 * item and the edit field.
 */
#include "uAccessibleComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace vellumo {

namespace {

class TAccessibleComboBox final : public QAccessibleWidget {
 public:
  explicit TAccessibleComboBox(QWidget* AWidget) : QAccessibleWidget(AWidget, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("activated(int)"));
  }

  // The cast holds because the factory wraps an object only when it is asked under the name
  // "QComboBox".
  QComboBox* Combo() const { return static_cast<QComboBox*>(object()); }

  // The list of items, and the text part of an editable list.
  int childCount() const override { return Combo()->lineEdit() ? 2 : 1; }

  // Index 0 is the list, index 1 the edit field; childCount and indexOfChild must keep to the same
  // numbering.
  QAccessibleInterface* child(int AIndex) const override {
    if (AIndex == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
    if (AIndex == 1 && Combo()->lineEdit()) return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
    return nullptr;
  }

  int indexOfChild(const QAccessibleInterface* AChild) const override {
    if (!AChild) return -1;
    if (AChild->object() == Combo()->view()) return 0;
    if (Combo()->lineEdit() && AChild->object() == Combo()->lineEdit()) return 1;
    return -1;
  }

  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // With the accessible name "Size" and the current item "Large", Name gives "Size" and Value
  // gives "Large"; without an accessible name both give "Large".
  QString text(QAccessible::Text AText) const override {
    if (AText == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      if (!name.isEmpty()) return name;
    }
    if (AText == QAccessible::Name || AText == QAccessible::Value) {
      return Combo()->lineEdit() ? Combo()->lineEdit()->text() : Combo()->currentText();
    }
    return QAccessibleWidget::text(AText);
  }

  QStringList actionNames() const override {
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
  }

  QString localizedActionDescription(const QString& AAction) const override {
    if (AAction == QAccessibleActionInterface::showMenuAction() ||
        AAction == QAccessibleActionInterface::pressAction()) {
      return QStringLiteral("Open the list");
    }
    return QString();
  }

  void doAction(const QString& AAction) override {
    if (AAction == QAccessibleActionInterface::showMenuAction() ||
        AAction == QAccessibleActionInterface::pressAction()) {
      Combo()->showPopup();
    }
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt also asks with the names of an object's base classes, so a subclass of QComboBox gets this
// interface too unless a factory claims its own name first.
QAccessibleInterface* ComboBoxFactory(const QString& AClassName, QObject* AObject) {
  if (AClassName == QLatin1String("QComboBox") && AObject && AObject->isWidgetType()) {
    return new TAccessibleComboBox(static_cast<QWidget*>(AObject));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleComboBox() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Factories installed later are asked first, so this one comes before Qt's own.
  QAccessible::installFactory(&ComboBoxFactory);
}

}  // namespace vellumo
