// The program's entry: the main window is created hidden, the splash runs modally with its
// update check, and unless the user chose to download a newer version the message loop starts
// and the main window shows, opening the folders and photos named on the command line.

#include <QStringList>
#include <cstdio>

#include "uApplication.h"
#include "uCommandLine.h"
#include "uFrmMain.h"
#include "uFrmSplash.h"
#include "uMemoryBudget.h"

namespace {

// Answers --help and --version; returns the exit code, or -1 when the program is to run.
int Answer(const vellumo::TCommandLine& ACommandLine) {
  switch (ACommandLine.action) {
    case vellumo::TCommandAction::caHelp:
      std::fputs(vellumo::CommandLineHelp().toLocal8Bit().constData(), stdout);
      return 0;
    case vellumo::TCommandAction::caVersion:
      std::fputs((vellumo::CommandLineVersion() + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
      return 0;
    case vellumo::TCommandAction::caUsageError:
      std::fprintf(stderr, "vellumo: %s\nTry 'vellumo --help'.\n",
                   ACommandLine.error.toLocal8Bit().constData());
      return 2;
    case vellumo::TCommandAction::caRun:
      break;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: under ulimit -v a run's workers must not reserve the limit away.
  vellumo::FitAllocatorToAddressSpaceLimit();
  // --help and --version answer before the application object exists, so they need no display.
  // Anything else waits until Qt has taken its own options (-platform, -style) off the line.
  {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const vellumo::TCommandLine early = vellumo::ParseCommandLine(arguments);
    if (early.action == vellumo::TCommandAction::caHelp ||
        early.action == vellumo::TCommandAction::caVersion) {
      return Answer(early);
    }
  }

  vellumo::TApplication app(argc, argv);
  vellumo::SetApplicationIdentity();
  const vellumo::TCommandLine commandLine =
      vellumo::ParseCommandLine(QCoreApplication::arguments().mid(1));
  if (const int code = Answer(commandLine); code >= 0) return code;

  // The main window is the one with a task bar button; the splash has none of its own.
  vellumo::TFrmMain frmMain;
  frmMain.OpenAtStart(vellumo::SortStartPaths(commandLine.paths));
  if (!vellumo::ShowSplash()) return 0;
  frmMain.show();
  return QApplication::exec();
}
