#include "uAppFiles.h"

#include <QDir>
#include <QStandardPaths>

namespace vellumo {

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

}  // namespace

QString AppFilesFolder() {
  QString folder = FolderOverride();
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  // A failure here shows up as a clear error when a file is written into the folder.
  QDir().mkpath(folder);
  return folder;
}

QString AppFilePath(const QString& AName) {
  if (QDir::isAbsolutePath(AName)) return AName;
  return QDir(AppFilesFolder()).filePath(AName);
}

void SetAppFilesFolder(const QString& AFolder) { FolderOverride() = AFolder; }

}  // namespace vellumo
