#pragma once
// What assistive technology sees of a tab bar: a page tab list with a name of its own (its
// accessible name; Qt's own interface names the bar after its current tab, so a screen reader
// said "Home" for the bar and for its first tab) holding one page tab per tab.

namespace vellumo {

// Installs the interface for every QTabBar; calls after the first do nothing.
void InstallAccessibleTabBar();

}  // namespace vellumo
