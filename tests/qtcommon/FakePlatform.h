#pragma once
// A scripted platform for widget tests: records every box and dialog and answers from queues.
// A box shown with no queued answer fails the current test (and answers Cancel/No).

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "uPlatform.h"

namespace vellumo::test {

struct TShownBox {
  QString text;
  TMsgDlgType type;
  TMsgDlgButtons buttons;
  // What SetOpenBoxText made of its text while it was open.
  QStringList laterTexts = {};
};

class FakePlatform : public IPlatform {
 public:
  // Installs itself for its lifetime.
  FakePlatform();
  ~FakePlatform() override;

  // Queued answers, consumed in order.
  std::deque<TModalResult> boxAnswers;
  // Called while a box is open, before it is answered (the event loop may run meanwhile).
  std::function<void(const TShownBox&)> whileBoxOpen;
  std::deque<QStringList> fileAnswers;    // OpenFiles
  std::deque<QString> folderAnswers;      // SelectFolder
  QString picturesFolder = QStringLiteral("/home/user/Pictures");
  // What StartProgram answers: false stands for a program that is not installed.
  bool programsStart = true;
  // What OpenUrl answers: false stands for a desktop with no program for the address.
  bool urlsOpen = true;
  // How long the next boxes stay up before their answers, as a user reading them would keep them.
  std::deque<int> boxDelaysMs;

  // What was shown.
  std::vector<TShownBox> boxes;
  std::vector<TFileDialogOptions> fileDialogs;
  std::vector<QString> folderDialogs;
  int busyDepth = 0;
  int busyCalls = 0;
  int processMessagesCalls = 0;
  // Shell actions asked for, in order; none is carried out.
  std::vector<QUrl> openedUrls;
  std::vector<QString> shownInFolder;
  std::vector<std::pair<QString, QStringList>> startedPrograms;

  TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          QWidget* parent) override;
  void SetOpenBoxText(const QString& text) override;
  QStringList OpenFiles(const TFileDialogOptions& options, QWidget* parent) override;
  QString SelectFolder(const QString& startDir, QWidget* parent) override;
  void BeginBusy() override;
  void EndBusy() override;
  void ProcessMessages() override;
  QString PicturesFolder() override;
  bool OpenUrl(const QUrl& url) override;
  bool ShowInFolder(const QString& path) override;
  bool StartProgram(const QString& program, const QStringList& arguments) override;

 private:
  IPlatform* fPrevious;
  // The box open now, -1: none.
  int fOpenBox = -1;
};

}  // namespace vellumo::test
