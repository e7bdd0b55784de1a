// Running the expanded script: output lines in order on the UI thread, the end-of-run signal,
// refused and failed starts, floods that must not hold up the event loop.

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

#include "ScriptFixture.h"

namespace vellumo {

struct TDynamicScriptTestAccess {
  static void SetShell(TDynamicScript& script, const QString& shell) { script.fShell = shell; }
};

namespace test {
namespace {

// Generous: a waiting test only ever fails by timing out when something is broken.
constexpr int kWaitMs = 30000;

class ScriptRunTest : public ScriptFixture {
 protected:
  void SetUp() override {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the scripts here are POSIX shell scripts";
#endif
    ScriptFixture::SetUp();
  }

  // Collects every line the runner hands on, in order.
  void Collect(TDynamicScript& script) {
    QObject::connect(&script, &TDynamicScript::OutputLinesAdded, &script,
                     [this](const QStringList& lines) {
                       output += lines;
                       batches.push_back(lines.size());
                     });
  }

  QStringList output;
  std::vector<qsizetype> batches;
};

TEST_F(ScriptRunTest, RunsTheExpandedScriptAndDeliversMergedOutputInOrder) {
  WriteScript(
      "echo first\n"
      "echo to-stderr >&2\n"
      "echo \"out=[OUTPUT_DIR] prefix=[SOURCE_PREFIX]\"\n"
      "echo third\n"
      "printf 'no line end'\n");
  TDynamicScript script;
  Collect(script);
  QSignalSpy ended(&script, &TDynamicScript::Terminated);
  script.SetOutputPath(QStringLiteral("/home/u/Compressed"));
  script.SetSourcePrefix(QStringLiteral("images/"));

  ASSERT_TRUE(script.RunScript()) << script.ErrorMsg().toStdString();
  EXPECT_TRUE(script.ErrorMsg().isEmpty());
  EXPECT_TRUE(script.Running());
  // The expanded script is on disk before the shell reads it, and stays there afterwards.
  EXPECT_EQ(ReadBytes(kTempScriptName), script.OutputFile().toUtf8());

  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_EQ(output, (QStringList{"first", "to-stderr", "out=/home/u/Compressed prefix=images/",
                                 "third", "no line end"}));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(script.Running());
  EXPECT_EQ(ReadBytes(kTempScriptName),
            "echo first\necho to-stderr >&2\necho \"out=/home/u/Compressed prefix=images/\"\n"
            "echo third\nprintf 'no line end'\n");
  // The user's own script is never touched.
  EXPECT_EQ(ReadBytes(kDeploymentScriptName).count("[OUTPUT_DIR]"), 1);
}

TEST_F(ScriptRunTest, TwoRunsGiveTwoBlocksOneAfterTheOther) {
  WriteScript("echo \"begin [OUTPUT_DIR]\"\nfalse\necho \"end [OUTPUT_DIR]\"\nexit 3\n");
  TDynamicScript script;
  Collect(script);
  QSignalSpy ended(&script, &TDynamicScript::Terminated);

  script.SetOutputPath(QStringLiteral("A"));
  ASSERT_TRUE(script.RunScript());
  ASSERT_TRUE(ended.wait(kWaitMs));
  // A failing script is the script's own business.
  EXPECT_TRUE(script.ErrorMsg().isEmpty());

  script.SetOutputPath(QStringLiteral("B"));
  ASSERT_TRUE(script.RunScript());
  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_EQ(output, (QStringList{"begin A", "end A", "begin B", "end B"}));
  EXPECT_EQ(ended.count(), 2);
}

TEST_F(ScriptRunTest, SecondStartWhileRunningIsRefusedAndLeavesTheRunningScriptAlone) {
  // Runs until the test drops a file named "stop" beside it.
  WriteScript("echo \"running [OUTPUT_DIR]\"\nwhile [ ! -f stop ]; do sleep 0.05; done\necho stopped\n");
  TDynamicScript script;
  Collect(script);
  QSignalSpy ended(&script, &TDynamicScript::Terminated);
  script.SetOutputPath(QStringLiteral("first"));
  ASSERT_TRUE(script.RunScript());
  const QByteArray firstTemp = ReadBytes(kTempScriptName);

  script.SetOutputPath(QStringLiteral("second"));
  EXPECT_FALSE(script.RunScript());
  EXPECT_EQ(script.ErrorMsg(), "EScriptError The script started earlier is still running");
  EXPECT_TRUE(script.Running());
  EXPECT_EQ(ReadBytes(kTempScriptName), firstTemp);

  WriteBytes(QStringLiteral("stop"), "");
  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_EQ(output, (QStringList{"running first", "stopped"}));
  EXPECT_EQ(ended.count(), 1);
  // The refusal is still on record; the next start clears it.
  EXPECT_FALSE(script.ErrorMsg().isEmpty());
  ASSERT_TRUE(script.RunScript());
  EXPECT_TRUE(script.ErrorMsg().isEmpty());
  ASSERT_TRUE(ended.wait(kWaitMs));
}

TEST_F(ScriptRunTest, RefusedStartsReportInErrorMsgWithoutAnEndOfRun) {
  TDynamicScript script;
  QSignalSpy ended(&script, &TDynamicScript::Terminated);

  // No script at all.
  EXPECT_FALSE(script.RunScript());
  EXPECT_TRUE(script.ErrorMsg().startsWith("EFileError Cannot read ")) << script.ErrorMsg().toStdString();
  EXPECT_EQ(ReadBytes(kTempScriptName), "<missing>");

  // The temporary script cannot be written.
  WriteScript("echo hi\n");
  ASSERT_TRUE(QDir(fDir.path()).mkdir(kTempScriptName));
  EXPECT_FALSE(script.RunScript());
  EXPECT_TRUE(script.ErrorMsg().startsWith("EFileError ")) << script.ErrorMsg().toStdString();

  EXPECT_FALSE(script.Running());
  QCoreApplication::processEvents();
  EXPECT_EQ(ended.count(), 0);
}

TEST_F(ScriptRunTest, ShellThatCannotStartStillEndsTheRunAndTheRunnerRecovers) {
  WriteScript("echo hi\n");
  TDynamicScript script;
  Collect(script);
  QSignalSpy ended(&script, &TDynamicScript::Terminated);

  TDynamicScriptTestAccess::SetShell(script, FilePath("no-such-shell"));
  ASSERT_TRUE(script.RunScript());
  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_TRUE(script.ErrorMsg().startsWith("EScriptError Cannot start ")) << script.ErrorMsg().toStdString();
  EXPECT_FALSE(script.Running());
  EXPECT_TRUE(output.isEmpty());

  TDynamicScriptTestAccess::SetShell(script, kScriptShell);
  ASSERT_TRUE(script.RunScript());
  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_EQ(output, QStringList{"hi"});
  EXPECT_TRUE(script.ErrorMsg().isEmpty());
}

TEST_F(ScriptRunTest, LongLinesArriveInPiecesAndCharactersSplitAcrossReadsStayWhole) {
  // One line of "a" and 20000 two-byte characters, written at once, so the runner's reads end
  // in the middle of a character; then 100000 x without a line end.
  WriteScript(
      "s=; i=0; while [ $i -lt 20000 ]; do s=\"$s\u00e9\"; i=$((i+1)); done\n"
      "printf '%s\\n' \"a$s\"\n"
      "head -c 100000 /dev/zero | tr '\\000' x\n");
  TDynamicScript script;
  Collect(script);
  QSignalSpy ended(&script, &TDynamicScript::Terminated);
  ASSERT_TRUE(script.RunScript());
  ASSERT_TRUE(ended.wait(kWaitMs));

  ASSERT_EQ(output.size(), 5);
  EXPECT_EQ(output[0], u'a' + QString(20000, QChar(0xe9)));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(output[i], QString(kOutputMaxLineLength, u'x'));
  EXPECT_EQ(output[4], QString(100000 - 3 * kOutputMaxLineLength, u'x'));
}

TEST_F(ScriptRunTest, EndlessFloodComesInBoundedBatchesAndFreeingTheRunnerStopsIt) {
  WriteScript("while :; do echo 0123456789; done\n");
  auto script = std::make_unique<TDynamicScript>();
  Collect(*script);
  QSignalSpy ended(script.get(), &TDynamicScript::Terminated);

  // Something else that needs the event loop while the flood goes on.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(0);

  QEventLoop loop;
  QObject::connect(script.get(), &TDynamicScript::OutputLinesAdded, &loop, [&] {
    if (output.size() >= 20 * kOutputBatchLines) loop.quit();
  });
  QTimer::singleShot(kWaitMs, &loop, [&] { loop.exit(1); });
  ASSERT_TRUE(script->RunScript());
  ASSERT_EQ(loop.exec(), 0) << "only " << output.size() << " lines arrived";

  EXPECT_GE(batches.size(), 20u);
  for (qsizetype size : batches) EXPECT_LE(size, kOutputBatchLines);
  EXPECT_GT(ticks, 0);
  for (const QString& line : output) ASSERT_EQ(line, "0123456789");

  script.reset();
  const qsizetype delivered = output.size();
  QCoreApplication::processEvents();
  EXPECT_EQ(output.size(), delivered);
  EXPECT_EQ(ended.count(), 0);
}

}  // namespace
}  // namespace test
}  // namespace vellumo
