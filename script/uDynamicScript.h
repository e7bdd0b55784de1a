#pragma once
// The deployment script runner: loads the user's script, fills in its two variables, writes the
// result to the temporary script and runs it in the background, handing its output lines to the
// user-interface thread as they arrive.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include "uEngineTypes.h"

namespace vellumo {

// How scripts run on this platform: the shell that runs them and the extension of the script
// files. These two decide the command line and every script file name.
#ifdef Q_OS_WIN
inline const QString kScriptShell = QStringLiteral("cmd");
inline const QString kScriptExtension = QStringLiteral(".bat");
inline const QString kScriptLineBreak = QStringLiteral("\r\n");
#else
inline const QString kScriptShell = QStringLiteral("/bin/sh");
inline const QString kScriptExtension = QStringLiteral(".sh");
inline const QString kScriptLineBreak = QStringLiteral("\n");
#endif

// The user's saved script, the expanded script that is run, and the editor's test script. Names
// relative to the program's files folder (uAppFiles).
inline const QString kDeploymentScriptName = QStringLiteral("deployment") + kScriptExtension;
inline const QString kTempScriptName = QStringLiteral("temp") + kScriptExtension;
inline const QString kTestScriptName = QStringLiteral("test") + kScriptExtension;

// The two variables a script may contain, replaced case-sensitively.
inline const QString kOutputDirVariable = QStringLiteral("[OUTPUT_DIR]");
inline const QString kSourcePrefixVariable = QStringLiteral("[SOURCE_PREFIX]");

// Output is handed on in batches of at most kOutputBatchLines lines and about kOutputBatchChars
// characters, one batch per pass of the event loop, so a script that floods its output cannot
// freeze the window.
inline constexpr int kOutputBatchLines = 500;
inline constexpr int kOutputBatchChars = 64 * 1024;
// A line longer than this (in UTF-16 units) is handed on in pieces of this length.
inline constexpr int kOutputMaxLineLength = 32 * 1024;

// The runner refused to start, or the shell could not be started.
class EScriptError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EScriptError"; }
};

// A script's text as lines, with the encoding it was read in: the system code page, unless the
// file began with a byte-order mark, which then selects the encoding and is written back.
struct TScriptLines {
  QStringList Lines;
  QStringConverter::Encoding Encoding = QStringConverter::System;
  bool ByteOrderMark = false;

  // Replaces the lines with the file's; EFileError when it cannot be read.
  void LoadFromFile(const QString& AFilename);
  // Writes every line followed by kScriptLineBreak, replacing the file only once the new text is
  // on disk; EFileError on failure.
  void SaveToFile(const QString& AFilename) const;
  // Every line followed by kScriptLineBreak.
  QString Text() const;
  // Splits at CR LF, LF or CR; a break at the very end adds no empty line.
  void SetText(const QString& AText);
};

// Replaces every occurrence of AVariable in AText by AValue, left to right; the inserted text
// is not scanned again.
QString ReplaceVariable(const QString& AText, const QString& AVariable, const QString& AValue);

class TDynamicScript : public QObject {
  Q_OBJECT

 public:
  // The runner is freed with AOwner (or by whoever holds it when AOwner is null).
  explicit TDynamicScript(QObject* AOwner = nullptr);
  // Stops following a script that is still running: the shell is killed and no more output or
  // end-of-run signal is delivered.
  ~TDynamicScript() override;

  TDynamicScript(const TDynamicScript&) = delete;
  TDynamicScript& operator=(const TDynamicScript&) = delete;

  // The expanded text of the script named by ScriptFilename: "[OUTPUT_DIR]" replaced by
  // OutputPath first, then "[SOURCE_PREFIX]" by SourcePrefix. Also stored as OutputFile. Throws
  // when the script cannot be read (OutputFile then stays empty).
  QString Parse();

  // Expands the script, writes it to the temporary script and starts it; returns at once. True
  // when the run began: its lines follow through OutputLinesAdded and Terminated ends it (also
  // when the shell then fails to start, with ErrorMsg set). False when it was refused: the
  // script could not be read, the temporary script not written, or an earlier run of this runner
  // is still going; ErrorMsg says why ("<class name> <message>") and no Terminated follows.
  bool RunScript();

  // True from a run's start until its Terminated signal.
  bool Running() const { return fRunning; }

  const QString& ErrorMsg() const { return fErrorMsg; }
  const QString& ScriptFilename() const { return fScriptFilename; }
  void SetScriptFilename(const QString& value) { fScriptFilename = value; }
  const QString& OutputFile() const { return fOutputFile; }
  const QString& OutputPath() const { return fOutputPath; }
  void SetOutputPath(const QString& value) { fOutputPath = value; }
  void SetSourcePrefix(const QString& value) { fSourcePrefix = value; }

 signals:
  // Complete output lines of the running script (standard output and error together, in the
  // order written, line ends removed), a bounded batch at a time, on this object's thread. A
  // last line without a line end arrives when the script has ended.
  void OutputLinesAdded(const QStringList& ALines);
  // The script has ended and all its output has been delivered.
  void Terminated();

 private:
  friend struct TDynamicScriptTestAccess;

  void ScheduleDelivery();
  void DeliverOutput();
  // Moves complete lines from fPending into ALines until the batch is full; ABatchChars counts
  // the batch's characters.
  void TakeLines(QStringList& ALines, qsizetype& ABatchChars);
  bool HasCompleteLine() const;
  void ProcessError(QProcess::ProcessError AError);
  void ProcessFinished();

  TScriptLines fFile;
  QString fOutputPath;
  QString fSourcePrefix;
  QString fScriptFilename;
  QString fOutputFile;
  QString fErrorMsg;
  QString fShell = kScriptShell;
  QProcess* fProcess;  // child of this object

  bool fRunning = false;
  bool fProcessEnded = false;
  bool fDeliveryQueued = false;
  QStringDecoder fDecoder;
  QString fPending;  // decoded output not yet handed on
};

}  // namespace vellumo
