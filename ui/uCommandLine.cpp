/*
 * Turns the program's arguments into an action and a list of paths, and sorts those paths into a
 * source folder, additions and missing ones. Parsing works on strings alone, so main can run it
 * before the application object exists and again once Qt has removed its own options. Sorting
 * comes later and looks at the disk. The rest supplies the help and version texts and the identity
 * the application object is given.
 */
#include "uCommandLine.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "uFrmSplash.h"

namespace vellumo {

namespace {

const char* const kHelp =
    "Usage: vellumo [OPTION]... [FOLDER|PHOTO]...\n"
    "Makes JPEG photographs smaller in batches, in a window.\n"
    "\n"
    "The first FOLDER becomes the source folder and is scanned for .jpg and .jpeg files. Every\n"
    "other folder and every PHOTO is added to the list, as if dropped onto the window.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this text and exit\n"
    "  -v, --version    show the program's version and exit\n"
    "  --               end of options: every argument after it is a path\n"
    "\n"
    "Qt's own options (such as -platform or -style) are accepted as well.\n"
    "vellumo-cli compresses photos without the window; see vellumo-cli --help.\n";

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

}  // namespace

// The whole line is read before an action is chosen, so "-x --help" shows the help although an
// error was already noted. A second "--" is taken as a path, because the first has ended the
// options.
TCommandLine ParseCommandLine(const QStringList& AArguments) {
  TCommandLine result;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (const QString& argument : AArguments) {
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == QLatin1String("-h") || argument == QLatin1String("--help"))) {
      help = true;
    } else if (!optionsEnded &&
               (argument == QLatin1String("-v") || argument == QLatin1String("--version"))) {
      version = true;
    } else if (!optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
      // Just the first unknown option is reported. A lone "-" fails the size test and goes on to
      // be a path.
      if (result.error.isEmpty()) result.error = QStringLiteral("unknown option '%1'").arg(argument);
    } else if (!argument.isEmpty()) {
      result.paths << argument;
    }
  }
  if (help) {
    result.action = TCommandAction::caHelp;
  } else if (version) {
    result.action = TCommandAction::caVersion;
  } else if (!result.error.isEmpty()) {
    result.action = TCommandAction::caUsageError;
  }
  return result;
}

QString CommandLineHelp() { return QString::fromLatin1(kHelp); }

QString CommandLineVersion() { return QStringLiteral("vellumo ") + GetAppVersion(); }

// Order decides the source folder. Run in /home/u with "a.jpg pics old", it gives the source
// folder /home/u/pics and adds /home/u/a.jpg and /home/u/old. Repeated paths are not merged here.
TStartPaths SortStartPaths(const QStringList& APaths) {
  TStartPaths result;
  for (const QString& given : APaths) {
    QString path = given;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      const QUrl url(path);
      if (url.isLocalFile()) path = url.toLocalFile();
    }
    const QFileInfo info(path);
    // The list and the source field show native paths without a trailing delimiter.
    const QString full = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
    if (!info.exists()) {
      // Kept as it was typed, not in its absolute form.
      result.missing << given;
    } else if (info.isDir() && result.sourceFolder.isEmpty()) {
      result.sourceFolder = full;
    } else {
      result.added << full;
    }
  }
  return result;
}

QIcon AppIcon() {
  QIcon icon;
  for (const int size : kIconSizes) {
    // %1 stands twice in the pattern and one arg() call fills both: 16 gives the folder "16x16".
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kAppId)),
                 QSize(size, size));
  }
  return icon;
}

// Needs the application object to exist, as the icon is built from pixmaps; main calls it straight
// after creating that object.
void SetApplicationIdentity() {
  QApplication::setOrganizationName(QStringLiteral("Halvorn"));
  QApplication::setApplicationName(QStringLiteral("Vellumo"));
  QApplication::setApplicationVersion(GetAppVersion());
  QGuiApplication::setDesktopFileName(QLatin1String(kAppId));
  QApplication::setWindowIcon(AppIcon());
}

}  // namespace vellumo
