#pragma once
// Where the program's own files (settings.json, the deployment scripts) live: one per-user
// folder, so the program finds them whatever directory it was started from.

#include <QString>

namespace vellumo {

// The folder of the program's own files: the per-user config folder unless redirected. Created
// when missing.
QString AppFilesFolder();

// AName inside AppFilesFolder(); an absolute AName is returned unchanged.
QString AppFilePath(const QString& AName);

// Redirects AppFilesFolder() (tests use a temporary folder); an empty text restores the per-user
// config folder.
void SetAppFilesFolder(const QString& AFolder);

}  // namespace vellumo
