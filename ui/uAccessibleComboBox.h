#pragma once
// Screen readers on Linux hear a drop-down list by its current value: Qt's own interface there
// reports the value as the name and leaves the caption to the label relation, which not every
// reader follows. The interface installed here names a list by its accessible name (its caption)
// when it has one and reports the current item as its value.

namespace vellumo {

// Installs the interface for every QComboBox; once per process, later calls do nothing.
void InstallAccessibleComboBox();

}  // namespace vellumo
