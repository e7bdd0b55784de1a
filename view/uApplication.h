#pragma once
// The application object and its default error box: a failure that reaches an event handler of
// ours is shown to the user with its message instead of ending the program.

#include <QApplication>
#include <exception>
#include <utility>

namespace vellumo {

// Shows the failure's message in an error box with an OK button.
void ShowException(const std::exception& AError);
void ShowUnknownException();
// Shows the failure's type name and its message, joined by one space, in an error box with an
// OK button.
void ShowExceptionWithType(const std::exception& AError);

// Runs AHandler; a failure goes to the default error box.
template <typename F>
void RunHandler(F&& AHandler) {
  try {
    std::forward<F>(AHandler)();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
}

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  // Catches what a handler let through, so it reaches the error box.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vellumo
