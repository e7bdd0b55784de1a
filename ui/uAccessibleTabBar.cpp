/*
 * Presents a tab bar to assistive technology as a list with one child interface per tab. Qt's
 * factory call creates the bar's interface, which makes a tab's interface the first time it is
 * asked for and keeps its registration id by index. Tab interfaces hold just the bar and an index
 * and read everything else from the live bar. The bar's interface deletes them when it goes.
 */
#include "uAccessibleTabBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>

namespace vellumo {

namespace {

// Literal ampersands are parked as a private-use character while the mnemonic marks are removed,
// then put back. "Cut && &Paste" thus becomes "Cut & Paste"; removing the marks first would lose
// the literal one as well.
QString WithoutMnemonic(QString AText) {
  // "&&" is a literal ampersand; a single one marks the mnemonic.
  AText.replace(QLatin1String("&&"), QString(QChar(0xE000)));
  AText.remove(QLatin1Char('&'));
  AText.replace(QChar(0xE000), QLatin1Char('&'));
  return AText;
}

// One tab of a tab bar; not an object of its own, so its bar keeps it registered.
class TAccessibleTab final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // The interface stands for a position, not for a page: when tabs are moved or removed, the same
  // object describes whatever tab now has that index.
  TAccessibleTab(QTabBar* ABar, int AIndex) : fBar(ABar), fIndex(AIndex) {}

  // Fails once the bar is destroyed or has shrunk past this index. Methods that read the tab check
  // this first.
  bool isValid() const override { return fBar && fIndex < fBar->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return fBar ? fBar->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(fBar.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text AText) const override {
    if (!isValid()) return {};
    switch (AText) {
      case QAccessible::Name: {
        const QString name = fBar->accessibleTabName(fIndex);
        return name.isEmpty() ? WithoutMnemonic(fBar->tabText(fIndex)) : name;
      }
      case QAccessible::Description:
        return fBar->tabToolTip(fIndex);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  // tabRect is relative to the bar, while accessibility clients expect screen coordinates, so the
  // corner is mapped and the size kept.
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect tab = fBar->tabRect(fIndex);
    return {fBar->mapToGlobal(tab.topLeft()), tab.size()};
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  // The current tab is selected even while the keyboard focus is elsewhere; it counts as focused
  // only when the bar itself has the focus.
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    const bool current = fBar->currentIndex() == fIndex;
    s.selectable = true;
    s.focusable = true;
    s.selected = current;
    s.focused = current && fBar->hasFocus();
    s.disabled = !fBar->isTabEnabled(fIndex);
    s.invisible = !fBar->isVisible() || !fBar->isTabVisible(fIndex);
    return s;
  }

  // The cast matters: the action interface is a second base class, so its address differs from
  // that of the object, and the caller gets a bare void pointer that it can't adjust.
  void* interface_cast(QAccessible::InterfaceType AType) override {
    return AType == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& AAction) override {
    if (AAction == pressAction() && isValid()) fBar->setCurrentIndex(fIndex);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Becomes null by itself when the bar is deleted, which a tab interface still held by Qt relies
  // on.
  QPointer<QTabBar> fBar;
  int fIndex;
};

class TAccessibleTabBar final : public QAccessibleWidget {
 public:
  explicit TAccessibleTabBar(QTabBar* ABar) : QAccessibleWidget(ABar, QAccessible::PageTabList) {}
  // The tabs have no QObject whose destruction would drop them from Qt's registry, so they are
  // deleted here by id.
  ~TAccessibleTabBar() override {
    for (const QAccessible::Id id : std::as_const(fTabs)) QAccessible::deleteAccessibleInterface(id);
  }

  QTabBar* Bar() const { return static_cast<QTabBar*>(object()); }

  int childCount() const override { return Bar()->count(); }
  // A tab keeps one interface for as long as the bar's interface lives, so clients see a stable
  // identity. If a bar goes from four tabs to three, child(3) returns null, but its entry stays
  // and is used again when a fourth tab returns.
  QAccessibleInterface* child(int AIndex) const override {
    if (AIndex < 0 || AIndex >= Bar()->count()) return nullptr;
    if (const auto found = fTabs.constFind(AIndex); found != fTabs.cend()) {
      return QAccessible::accessibleInterface(*found);
    }
    auto* tab = new TAccessibleTab(Bar(), AIndex);
    // Registering hands the object to Qt's registry; from here on it is reached and deleted
    // through the id.
    fTabs.insert(AIndex, QAccessible::registerAccessibleInterface(tab));
    return tab;
  }
  // Finds only tabs that child() has already handed out; anything else gives -1.
  int indexOfChild(const QAccessibleInterface* AChild) const override {
    for (auto it = fTabs.cbegin(); it != fTabs.cend(); ++it) {
      if (QAccessible::accessibleInterface(it.value()) == AChild) return it.key();
    }
    return -1;
  }
  // tabAt gives -1 for a point outside the tabs, which must not reach child() as a tab.
  QAccessibleInterface* childAt(int AX, int AY) const override {
    const int index = Bar()->tabAt(Bar()->mapFromGlobal(QPoint(AX, AY)));
    return index >= 0 ? child(index) : nullptr;
  }
  // An empty bar has the current index -1, which child() turns into null.
  QAccessibleInterface* focusChild() const override {
    return Bar()->hasFocus() ? child(Bar()->currentIndex()) : nullptr;
  }

  QString text(QAccessible::Text AText) const override {
    if (AText == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      if (!name.isEmpty()) return name;
    }
    return QAccessibleWidget::text(AText);
  }

 private:
  // Tab index to registration id; mutable because child() is const yet fills it on demand.
  mutable QHash<int, QAccessible::Id> fTabs;
};

QAccessibleInterface* TabBarFactory(const QString& AClassName, QObject* AObject) {
  if (AClassName == QLatin1String("QTabBar") && AObject && AObject->isWidgetType()) {
    return new TAccessibleTabBar(static_cast<QTabBar*>(AObject));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleTabBar() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Factories installed later are asked first, so this one comes before Qt's own.
  QAccessible::installFactory(&TabBarFactory);
}

}  // namespace vellumo
