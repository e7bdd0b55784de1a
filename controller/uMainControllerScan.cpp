// TMainController: scanning the source folder, building the checked file list, completing its
// entries to full paths, the add-files and folder dialogs, and loading the selected entry.

#include <QFileInfo>

#include "uEngineTypes.h"
#include "uMainController.h"

namespace vellumo {

std::uint64_t TMainController::SizeOfFileKB(const QString& AFilename) {
  if (AFilename.isEmpty()) return 0;
  const QFileInfo info(AFilename);
  // A folder has no size of its own; what the file system reports for it is bookkeeping.
  if (!info.exists() || info.isDir()) return 0;
  return BytesToKB(static_cast<std::uint64_t>(info.size()));
}

}  // namespace vellumo
