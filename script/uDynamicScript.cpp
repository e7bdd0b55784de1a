/*
 * Runs an expanded script in a shell process and hands its output on in bounded batches. RunScript
 * expands and saves the text, then starts the shell; from there the process signals only queue
 * DeliverOutput, which reads bytes, decodes them into fPending and cuts lines from it. fRunning
 * spans the whole run, while fProcessEnded says only that the process is over, so Terminated waits
 * until the remaining output is drained. The state has no locks and belongs to this object's
 * thread.
 */
#include "uDynamicScript.h"

#include <QByteArrayView>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "uAppFiles.h"
#include "uFileUtil.h"

namespace vellumo {

namespace {

inline const QString kBusyMessage = QStringLiteral("The script started earlier is still running");

// Bytes read from the shell's output in one go.
constexpr qint64 kReadChunk = 16 * 1024;
// How long the destructor waits for a killed shell to be reaped.
constexpr int kKillWaitMs = 2000;

#ifdef Q_OS_WIN
// CreateProcess flag: a console program started without a console window.
constexpr unsigned long kCreateNoWindow = 0x08000000;
#endif

std::filesystem::path ToPath(const QString& AFilename) {
  return PathFromUtf8(AFilename.toUtf8().toStdString());
}

QString FailureText(const std::exception& e) {
  return QString::fromUtf8(ExceptionClassName(e)) + u' ' + QString::fromUtf8(e.what());
}

}  // namespace

// --- TScriptLines ---------------------------------------------------------------------------

void TScriptLines::LoadFromFile(const QString& AFilename) {
  const TBytes bytes = ReadFileBytes(ToPath(AFilename));
  // This is a view, not a copy, so bytes must outlive it.
  const QByteArrayView data(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size()));
  const auto marked = QStringConverter::encodingForData(data);
  Encoding = marked.value_or(QStringConverter::System);
  ByteOrderMark = marked.has_value();
  // The decoder drops a leading byte-order mark.
  QStringDecoder decoder(Encoding);
  SetText(decoder.decode(data));
}

void TScriptLines::SaveToFile(const QString& AFilename) const {
  QStringEncoder encoder(Encoding, ByteOrderMark ? QStringConverter::Flag::WriteBom
                                                 : QStringConverter::Flag::Default);
  const QByteArray bytes = encoder.encode(Text());
  WriteFileAtomic(ToPath(AFilename), bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString TScriptLines::Text() const {
  QString text;
  for (const QString& line : Lines) {
    text += line;
    text += kScriptLineBreak;
  }
  return text;
}

void TScriptLines::SetText(const QString& AText) {
  Lines.clear();
  qsizetype start = 0;
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText.at(i);
    if (c != u'\r' && c != u'\n') continue;
    Lines.append(AText.mid(start, i - start));
    // CR LF counts as one break: "a\r\n\nb" gives "a", an empty line and "b".
    if (c == u'\r' && i + 1 < n && AText.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) Lines.append(AText.mid(start));
}

QString ReplaceVariable(const QString& AText, const QString& AVariable, const QString& AValue) {
  // An empty variable would match at every position without moving from forward, and the loop
  // would not end.
  if (AVariable.isEmpty()) return AText;
  QString result;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = AText.indexOf(AVariable, from, Qt::CaseSensitive);
    if (at < 0) break;
    result += QStringView(AText).mid(from, at - from);
    result += AValue;
    from = at + AVariable.size();
  }
  result += QStringView(AText).mid(from);
  return result;
}

// --- TDynamicScript -------------------------------------------------------------------------

TDynamicScript::TDynamicScript(QObject* AOwner)
    : QObject(AOwner),
      fScriptFilename(kDeploymentScriptName),
      fProcess(new QProcess(this)),
      fDecoder(QStringConverter::System) {
  fProcess->setProcessChannelMode(QProcess::MergedChannels);
  // A script waiting for keyboard input would otherwise wait for ever.
  fProcess->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
  fProcess->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= kCreateNoWindow; });
#endif
  connect(fProcess, &QProcess::readyRead, this, &TDynamicScript::ScheduleDelivery);
  connect(fProcess, &QProcess::finished, this, [this] { ProcessFinished(); });
  connect(fProcess, &QProcess::errorOccurred, this, &TDynamicScript::ProcessError);
}

TDynamicScript::~TDynamicScript() {
  // Waiting below can still emit finished(); disconnecting first keeps that from reaching an
  // object being destroyed.
  disconnect(fProcess, nullptr, this, nullptr);
  if (fProcess->state() != QProcess::NotRunning) {
    fProcess->kill();
    fProcess->waitForFinished(kKillWaitMs);
  }
}

QString TDynamicScript::Parse() {
  fOutputFile.clear();
  fFile.LoadFromFile(AppFilePath(fScriptFilename));
  // "[OUTPUT_DIR]" goes first, so a "[SOURCE_PREFIX]" inside the output folder's text is
  // replaced too; the reverse never happens.
  QString text = ReplaceVariable(fFile.Text(), kOutputDirVariable, fOutputPath);
  text = ReplaceVariable(text, kSourcePrefixVariable, fSourcePrefix);
  fOutputFile = text;
  return text;
}

bool TDynamicScript::RunScript() {
  fErrorMsg.clear();
  try {
    // Checked before anything is written: the running script may still be reading the
    // temporary script.
    if (fRunning) throw EScriptError(kBusyMessage.toStdString());
    // A new TScriptLines has the system encoding and no byte-order mark, so the shell gets its
    // script that way whatever the user's file was saved in.
    TScriptLines expanded;
    expanded.SetText(Parse());
    expanded.SaveToFile(AppFilePath(kTempScriptName));

    fPending.clear();
    // A new decoder forgets half a character that the previous run's output may have ended with.
    fDecoder = QStringDecoder(QStringConverter::System);
    fProcessEnded = false;
    // Set before start(), because ProcessError ignores a failed start while fRunning is false.
    fRunning = true;
    // The shell runs where the temporary script was written.
    fProcess->setWorkingDirectory(AppFilesFolder());
    fProcess->setProgram(fShell);
#ifdef Q_OS_WIN
    // cmd.exe does not follow the usual argument quoting, so its command line is given as is.
    fProcess->setArguments({});
    fProcess->setNativeArguments(QStringLiteral("/c \"%1\"").arg(kTempScriptName));
#else
    fProcess->setArguments({kTempScriptName});
#endif
    fProcess->start();
  } catch (const std::exception& e) {
    fErrorMsg = FailureText(e);
    return false;
  }
  return true;
}

void TDynamicScript::ProcessError(QProcess::ProcessError AError) {
  // Other errors (a crash) end with finished() like any other end.
  if (AError != QProcess::FailedToStart || !fRunning) return;
  fErrorMsg = FailureText(
      EScriptError(("Cannot start " + fShell + ": " + fProcess->errorString()).toStdString()));
  // A failed start is not followed by finished(), so the end is recorded here and Terminated still
  // goes out through the queued delivery.
  fProcessEnded = true;
  ScheduleDelivery();
}

void TDynamicScript::ProcessFinished() {
  if (!fRunning) return;
  fProcessEnded = true;
  ScheduleDelivery();
}

void TDynamicScript::ScheduleDelivery() {
  // Many signals collapse into one queued call, which clears the flag as it begins so that later
  // data can queue the next.
  if (fDeliveryQueued) return;
  fDeliveryQueued = true;
  QMetaObject::invokeMethod(this, &TDynamicScript::DeliverOutput, Qt::QueuedConnection);
}

bool TDynamicScript::HasCompleteLine() const {
  // Must be true only when TakeLines could take something from fPending; otherwise DeliverOutput
  // would keep rescheduling itself without progress.
  return fPending.contains(u'\n') || fPending.size() >= kOutputMaxLineLength;
}

void TDynamicScript::TakeLines(QStringList& ALines, qsizetype& ABatchChars) {
  qsizetype start = 0;
  // Both limits are checked before a line is taken, so the last one may overshoot: 65535
  // characters plus a line of 32768 make 98303. Empty lines add no characters and are bounded by
  // the line count alone.
  while (ALines.size() < kOutputBatchLines && ABatchChars < kOutputBatchChars) {
    const qsizetype newline = fPending.indexOf(u'\n', start);
    qsizetype end;
    qsizetype next;
    // A line of exactly 32768 characters goes out whole with its newline; one of 32769 becomes
    // pieces of 32768 and 1.
    if (newline >= 0 && newline - start <= kOutputMaxLineLength) {
      end = newline;
      next = newline + 1;
      if (end > start && fPending.at(end - 1) == u'\r') --end;
    } else if (fPending.size() - start >= kOutputMaxLineLength) {
      // An over-long line goes out in pieces; a surrogate pair is never split.
      end = start + kOutputMaxLineLength;
      if (fPending.at(end - 1).isHighSurrogate()) --end;
      next = end;
    } else {
      break;
    }
    ALines.append(fPending.mid(start, end - start));
    ABatchChars += end - start;
    start = next;
  }
  // The taken text is removed once at the end, so the remainder is not shifted for every line.
  fPending.remove(0, start);
}

void TDynamicScript::DeliverOutput() {
  fDeliveryQueued = false;
  if (!fRunning) return;

  QStringList lines;
  qsizetype batchChars = 0;
  // Cutting comes before reading, so a full batch leaves unread bytes in the process's buffer
  // instead of piling them up in fPending.
  for (;;) {
    TakeLines(lines, batchChars);
    if (lines.size() >= kOutputBatchLines || batchChars >= kOutputBatchChars) break;
    const qint64 available = std::min(fProcess->bytesAvailable(), kReadChunk);
    if (available <= 0) break;
    const QByteArray chunk = fProcess->read(available);
    if (chunk.isEmpty()) break;
    // The decoder keeps an incomplete multi-byte character until the next chunk brings the rest.
    fPending += fDecoder.decode(chunk);
  }

  const bool batchFull = lines.size() >= kOutputBatchLines || batchChars >= kOutputBatchChars;
  // A full batch counts as more even if nothing is left; that costs one extra pass, which then
  // finishes the run.
  const bool more = batchFull || fProcess->bytesAvailable() > 0 || HasCompleteLine();
  const bool finishing = fProcessEnded && !more;
  if (finishing && !fPending.isEmpty()) {
    // The last line had no line end.
    if (fPending.endsWith(u'\r')) fPending.chop(1);
    lines.append(fPending);
    fPending.clear();
  }

  // A slot may delete this runner, so no member may be touched after the signal until this pointer
  // has been checked.
  const QPointer<TDynamicScript> alive(this);
  if (!lines.isEmpty()) emit OutputLinesAdded(lines);
  if (!alive) return;

  if (finishing) {
    // Cleared before the signal so that a slot of Terminated can call RunScript again at once;
    // nothing here touches the object afterwards.
    fRunning = false;
    emit Terminated();
  } else if (more) {
    ScheduleDelivery();
  }
}

}  // namespace vellumo
