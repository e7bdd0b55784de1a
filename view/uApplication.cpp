/*
 * Turns exceptions into error boxes, and wraps event delivery so that one leaving a handler is
 * caught there instead of unwinding through Qt's event loop.
 */
#include "uApplication.h"

#include "uEngineTypes.h"
#include "uPlatform.h"

namespace vellumo {

void ShowException(const std::exception& AError) {
  Platform().MessageDlg(QString::fromUtf8(AError.what()), TMsgDlgType::mtError, mbOK);
}

void ShowUnknownException() {
  Platform().MessageDlg(QStringLiteral("Unknown error"), TMsgDlgType::mtError, mbOK);
}

void ShowExceptionWithType(const std::exception& AError) {
  Platform().MessageDlg(QString::fromUtf8(ExceptionClassName(AError)) + QLatin1Char(' ') +
                            QString::fromUtf8(AError.what()),
                        TMsgDlgType::mtError, mbOK);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
  // Reports the event as not handled once its handler threw; the event loop then carries on.
  return false;
}

}  // namespace vellumo
