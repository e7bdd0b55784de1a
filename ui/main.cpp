// The program's entry: the main window is created hidden, then shown when the message loop
// starts.

#include "uApplication.h"
#include "uFrmMain.h"

int main(int argc, char** argv) {
  vellumo::TApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Halvorn"));
  QApplication::setApplicationName(QStringLiteral("Vellumo"));

  vellumo::TFrmMain frmMain;
  frmMain.show();
  return QApplication::exec();
}
