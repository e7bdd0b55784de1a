// The program's entry: the main window is created hidden, the splash runs modally with its
// update check, and unless the user chose to download a newer version the message loop starts
// and the main window shows.

#include "uApplication.h"
#include "uFrmMain.h"
#include "uFrmSplash.h"

int main(int argc, char** argv) {
  vellumo::TApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Halvorn"));
  QApplication::setApplicationName(QStringLiteral("Vellumo"));

  // The main window is the one with a task bar button; the splash has none of its own.
  vellumo::TFrmMain frmMain;
  if (!vellumo::ShowSplash()) return 0;
  frmMain.show();
  return QApplication::exec();
}
