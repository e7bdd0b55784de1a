#pragma once
// The window program's command line, as a desktop's "Exec=vellumo %F" hands it over: folders and
// photos to open, plus --help and --version, which answer without a display.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace vellumo {

// The program's id on the desktop: the name of its desktop entry, icon and metainfo.
inline constexpr char kAppId[] = "com.halvorn.Vellumo";

enum class TCommandAction { caRun, caHelp, caVersion, caUsageError };

struct TCommandLine {
  TCommandAction action = TCommandAction::caRun;
  // The folders and photos named, in the order given.
  QStringList paths;
  // What was wrong, for caUsageError.
  QString error;
};

// Reads the arguments that follow the program's name. --help and --version win over anything
// else, wherever they stand; "--" ends the options, so a path starting with "-" can follow it.
// Any other word starting with "-" is a usage error.
TCommandLine ParseCommandLine(const QStringList& AArguments);
QString CommandLineHelp();
// "vellumo" followed by the version, e.g. "vellumo 1.0.3.9".
QString CommandLineVersion();

// The paths of a command line as the window opens them.
struct TStartPaths {
  // The first folder: it becomes the source folder and is scanned.
  QString sourceFolder;
  // Every other folder and every file, merged into the list as a drop is.
  QStringList added;
  // Paths that name nothing on disk.
  QStringList missing;
};
// Relative paths are taken from the current folder; file: URLs are accepted as well.
TStartPaths SortStartPaths(const QStringList& APaths);

// The program's icon in the sizes it is drawn at.
QIcon AppIcon();
// Organisation and application name (they also place the settings), version, desktop file name
// (so the desktop matches the window with its menu entry) and the window icon.
void SetApplicationIdentity();

}  // namespace vellumo
