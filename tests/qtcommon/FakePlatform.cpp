/*
 * Stands in for the real platform in widget tests by logging each request and replying from what
 * the test has set up. Boxes and file or folder dialogs take the front entry of their queue, and
 * an empty queue fails the test but still returns a value, so the calling code runs on.
 */
#include "FakePlatform.h"

#include <gtest/gtest.h>

#include <QThread>
#include <utility>

namespace vellumo::test {

// SetPlatform hands back the platform it replaces, which the destructor reinstalls; nested fakes
// must therefore end in reverse order.
FakePlatform::FakePlatform() : fPrevious(SetPlatform(this)) {}

FakePlatform::~FakePlatform() { SetPlatform(fPrevious); }

TModalResult FakePlatform::MessageDlg(const QString& text, TMsgDlgType type,
                                      TMsgDlgButtons buttons, QWidget*) {
  boxes.push_back({text, type, buttons});
  if (whileBoxOpen) {
    // The callback may open another box. With box 0 open, a nested one sets the index to 1, and
    // restoring it sends later texts to box 0 again.
    const int outer = std::exchange(fOpenBox, static_cast<int>(boxes.size()) - 1);
    // Runs a copy, so the callback may replace or clear whileBoxOpen while it is still executing.
    const std::function<void(const TShownBox&)> during = whileBoxOpen;
    during(boxes.back());
    fOpenBox = outer;
  }
  if (!boxDelaysMs.empty()) {
    // Blocks the thread, so no events are handled during the delay.
    QThread::msleep(static_cast<unsigned long>(boxDelaysMs.front()));
    boxDelaysMs.pop_front();
  }
  if (boxAnswers.empty()) {
    ADD_FAILURE() << "unexpected message box: " << text.toStdString();
    return (buttons & mbNo) ? TModalResult::mrNo : TModalResult::mrCancel;
  }
  const TModalResult answer = boxAnswers.front();
  boxAnswers.pop_front();
  return answer;
}

void FakePlatform::SetOpenBoxText(const QString& text) {
  // Without an open box the index is -1 and the text is dropped.
  if (fOpenBox >= 0) boxes[static_cast<std::size_t>(fOpenBox)].laterTexts.append(text);
}

QStringList FakePlatform::OpenFiles(const TFileDialogOptions& options, QWidget*) {
  fileDialogs.push_back(options);
  if (fileAnswers.empty()) {
    ADD_FAILURE() << "unexpected file dialog";
    return {};
  }
  QStringList answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

QString FakePlatform::SelectFolder(const QString& startDir, QWidget*) {
  folderDialogs.push_back(startDir);
  if (folderAnswers.empty()) {
    ADD_FAILURE() << "unexpected folder dialog";
    return {};
  }
  QString answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

// Depth returns to 0 once calls are balanced, while busyCalls keeps the total.
void FakePlatform::BeginBusy() {
  ++busyDepth;
  ++busyCalls;
}

void FakePlatform::EndBusy() { --busyDepth; }

void FakePlatform::ProcessMessages() { ++processMessagesCalls; }

QString FakePlatform::PicturesFolder() { return picturesFolder; }

bool FakePlatform::OpenUrl(const QUrl& url) {
  openedUrls.push_back(url);
  return urlsOpen;
}

bool FakePlatform::ShowInFolder(const QString& path) {
  shownInFolder.push_back(path);
  return true;
}

bool FakePlatform::StartProgram(const QString& program, const QStringList& arguments) {
  startedPrograms.emplace_back(program, arguments);
  return programsStart;
}

}  // namespace vellumo::test
