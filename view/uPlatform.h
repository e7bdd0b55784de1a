#pragma once
// The one seam between the program and the desktop's modal pieces: message boxes, file and
// folder dialogs, the busy cursor and a single pass of pending events. Production code uses the
// Qt implementation; tests install a scripted fake that records what was shown and answers from
// a queue. Nothing outside this layer calls QMessageBox or QFileDialog.

#include <QString>
#include <QStringList>

class QMessageBox;
class QUrl;
class QWidget;

namespace vellumo {

// Kind of a message box, shown by its icon.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// Buttons of a message box; combine with |.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;

// The answer of a modal box or dialog.
enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo };

struct TFileDialogOptions {
  QString title;               // empty: the toolkit's default
  QString directory;           // where the dialog starts
  QStringList nameFilters;     // e.g. {"*.jpg", "*.jpeg"}
  bool multiSelect = false;
};

class IPlatform {
 public:
  virtual ~IPlatform() = default;

  // A modal message box; returns the button pressed (mrCancel/mrNo when closed otherwise).
  virtual TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                  QWidget* parent = nullptr) = 0;
  // Changes the text of the message box open now (the innermost), when what it asks about has
  // changed while it is open; nothing when no box is open.
  virtual void SetOpenBoxText(const QString& text) = 0;
  // Existing files chosen in a file-open dialog; empty when cancelled.
  virtual QStringList OpenFiles(const TFileDialogOptions& options, QWidget* parent = nullptr) = 0;
  // A folder chosen in a folder dialog; empty when cancelled.
  virtual QString SelectFolder(const QString& startDir, QWidget* parent = nullptr) = 0;
  // Busy cursor on/off; calls nest.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
  // Processes the pending window events once.
  virtual void ProcessMessages() = 0;
  // The user's pictures folder; empty when the desktop has none.
  virtual QString PicturesFolder() = 0;

  // Shell actions; none waits for what it starts, and false only says the request failed.
  // Opens a file or web address with the desktop's default handler.
  virtual bool OpenUrl(const QUrl& url) = 0;
  // Shows the folder holding `path` in the file manager, with the file selected where the
  // desktop supports it. Never with Vellumo itself: when no other program opens folders it says
  // so (kNoFileManager) and returns false.
  virtual bool ShowInFolder(const QString& path) = 0;
  // Starts `program` with `arguments` passed as they are, no shell in between.
  virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;
};

// What Show in folder says when no program but Vellumo itself would open the folder.
inline constexpr const char* kNoFileManager =
    "No file manager was found to show the folder in.\r\n\r\nInstall one, or make one the default "
    "application for folders.";

// Vellumo's own desktop entry.
inline constexpr const char* kOwnDesktopId = "com.halvorn.Vellumo.desktop";

// The desktop entry that Show in folder opens a folder with: the first of AHandlers (desktop ids
// of the programs that open folders, the default first) that is not one of AOwnIds. Empty when
// Vellumo is the only handler: Show in folder never starts Vellumo itself.
QString FolderHandlerFor(const QStringList& AHandlers, const QStringList& AOwnIds);

// The program and arguments of a desktop entry's Exec value opening AFolder: %f and %F become its
// path, %u and %U its file URL, other field codes are dropped. Empty when AExec names no program.
QStringList FolderHandlerCommand(const QString& AExec, const QString& AFolder);

// The platform in use; the Qt one unless a test installed another.
IPlatform& Platform();
// Installs `platform` (not owned); nullptr goes back to the Qt one. Returns the previous one.
IPlatform* SetPlatform(IPlatform* platform);

// Shows the busy cursor for its lifetime, restored in every case.
class TBusyCursor {
 public:
  TBusyCursor() { Platform().BeginBusy(); }
  ~TBusyCursor() { Platform().EndBusy(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The Qt implementation.
class TQtPlatform : public IPlatform {
 public:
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
  QMessageBox* fOpenBox = nullptr;
};

}  // namespace vellumo
