// Loading and expanding the deployment script: the two variables, the line ends, the encodings.

#include <QStringDecoder>
#include <QStringEncoder>

#include "ScriptFixture.h"

namespace vellumo::test {
namespace {

using ExpansionTest = ScriptFixture;

// Replacement runs in two passes, the output folder first and the prefix over its result. With
// output folder "/srv/[SOURCE_PREFIX]/x" and prefix "img", "echo [OUTPUT_DIR]" first turns into
// "echo /srv/[SOURCE_PREFIX]/x" and then into "echo /srv/img/x". The other way round nothing more
// happens, since the first pass is over when a prefix brings in "[OUTPUT_DIR]".
TEST_F(ExpansionTest, ReplacesExactlyTheTwoVariablesOutputFolderFirst) {
  struct Case {
    const char* name;
    const char* script;
    const char* outputPath;
    const char* prefix;
    // The whole expanded text. The null QString of the empty-script row compares equal to an empty
    // one.
    QString expected;
  };
  const Case cases[] = {
      {"no variables: copied unchanged", "cd /tmp\necho 'a b'\n", "/out", "img/",
       Lines({"cd /tmp", "echo 'a b'"})},
      {"every occurrence, both variables", "cp -r [OUTPUT_DIR] host:[SOURCE_PREFIX]\nls [OUTPUT_DIR]/[SOURCE_PREFIX]",
       "/home/u/Compressed", "images/",
       Lines({"cp -r /home/u/Compressed host:images/", "ls /home/u/Compressed/images/"})},
      {"other letter case or no brackets left alone",
       "[output_dir] [Source_Prefix] OUTPUT_DIR SOURCE_PREFIX [OUTPUT_DIR ]", "/out", "img/",
       Lines({"[output_dir] [Source_Prefix] OUTPUT_DIR SOURCE_PREFIX [OUTPUT_DIR ]"})},
      {"a prefix inside the output folder's text is replaced too", "echo [OUTPUT_DIR]",
       "/srv/[SOURCE_PREFIX]/x", "img", Lines({"echo /srv/img/x"})},
      {"an output folder inside the prefix stays", "echo [SOURCE_PREFIX]", "/out",
       "p/[OUTPUT_DIR]", Lines({"echo p/[OUTPUT_DIR]"})},
      {"inserted text is not scanned again", "[OUTPUT_DIR][OUTPUT_DIR]", "<[OUTPUT_DIR]>", "",
       Lines({"<[OUTPUT_DIR]><[OUTPUT_DIR]>"})},
      {"empty values remove the variables", "a[OUTPUT_DIR]b[SOURCE_PREFIX]c", "", "",
       Lines({"abc"})},
      {"values are inserted as text, as they stand", "cd \"[OUTPUT_DIR]\"", "C:\\Users\\a b\\", "",
       Lines({"cd \"C:\\Users\\a b\\\""})},
      {"CR LF, CR and a missing last line end all become line ends", "a\r\nb\rc\n\nd", "", "",
       Lines({"a", "b", "c", "", "d"})},
      {"an empty script stays empty", "", "/out", "img/", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript(QString::fromUtf8(c.script));
    // A new runner for each row, so no folder, prefix or expanded text carries over from the row
    // before.
    TDynamicScript script;
    script.SetOutputPath(QString::fromUtf8(c.outputPath));
    script.SetSourcePrefix(QString::fromUtf8(c.prefix));
    EXPECT_EQ(script.Parse(), c.expected);
    EXPECT_EQ(script.OutputFile(), c.expected);
  }
}

TEST_F(ExpansionTest, StartsEmptyAndReadsTheDeploymentScriptByDefault) {
  TDynamicScript script;
  EXPECT_EQ(script.ScriptFilename(), kDeploymentScriptName);
  EXPECT_TRUE(script.OutputPath().isEmpty());
  EXPECT_TRUE(script.OutputFile().isEmpty());
  EXPECT_TRUE(script.ErrorMsg().isEmpty());
  EXPECT_FALSE(script.Running());

  // The two scripts differ in their text, so each result below shows which file was read.
  WriteScript("echo deploy\n");
  WriteScript("echo test\n", kTestScriptName);
  EXPECT_EQ(script.Parse(), Lines({"echo deploy"}));
  script.SetScriptFilename(kTestScriptName);
  EXPECT_EQ(script.Parse(), Lines({"echo test"}));
  // An absolute name is taken as it is.
  script.SetScriptFilename(FilePath(kDeploymentScriptName));
  // The runner last held "echo test", so this result can't be left over from the call before.
  EXPECT_EQ(script.Parse(), Lines({"echo deploy"}));
}

TEST_F(ExpansionTest, UnreadableScriptThrowsAndLeavesNoExpandedText) {
  WriteScript("echo [OUTPUT_DIR]\n");
  TDynamicScript script;
  // A first successful run leaves text behind; without it the check for empty text at the end
  // would prove nothing.
  script.Parse();
  ASSERT_FALSE(script.OutputFile().isEmpty());

  script.SetScriptFilename(QStringLiteral("missing") + kScriptExtension);
  // Parse itself throws, while RunScript returns false and reports the same kind of error in
  // ErrorMsg.
  EXPECT_THROW(script.Parse(), EFileError);
  EXPECT_TRUE(script.OutputFile().isEmpty());
}

TEST_F(ExpansionTest, ByteOrderMarkSelectsTheEncodingAndIsKeptOnSaving) {
  // Characters outside ASCII, whose bytes differ in all three encodings, so a wrong choice changes
  // the text.
  const QString text = QStringLiteral("echo \u00e9t\u00e9 \u65e5\u672c [OUTPUT_DIR]");
  struct Case {
    const char* name;
    QStringConverter::Encoding encoding;
  };
  const Case cases[] = {{"UTF-8", QStringConverter::Utf8},
                        {"UTF-16LE", QStringConverter::Utf16LE},
                        {"UTF-16BE", QStringConverter::Utf16BE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringEncoder encoder(c.encoding, QStringConverter::Flag::WriteBom);
    // Keep the explicit QByteArray: encode() returns a lazy proxy that refers to its argument,
    // here a temporary, and converts only on assignment to a byte array.
    const QByteArray bytes = encoder.encode(text + u'\n');
    WriteBytes(kDeploymentScriptName, bytes);

    TDynamicScript script;
    script.SetOutputPath(QStringLiteral("/out"));
    EXPECT_EQ(script.Parse(), QStringLiteral("echo \u00e9t\u00e9 \u65e5\u672c /out") + kScriptLineBreak);

    // The editor writes back what it loaded in the same encoding, mark included.
    TScriptLines lines;
    lines.LoadFromFile(FilePath(kDeploymentScriptName));
    EXPECT_TRUE(lines.ByteOrderMark);
    // Saved under the second name, because over the loaded file a save that wrote nothing would
    // pass too.
    lines.SaveToFile(FilePath(kTestScriptName));
    EXPECT_EQ(ReadBytes(kTestScriptName), bytes);
  }
}

TEST_F(ExpansionTest, ScriptWithoutByteOrderMarkIsReadInTheSystemEncoding) {
  const QString text = QStringLiteral("echo \u00e9t\u00e9");
  // Needs a system encoding that can hold é, as the encoder replaces what it can't represent. The
  // text has no line end; Parse adds it.
  WriteBytes(kDeploymentScriptName, QStringEncoder(QStringConverter::System).encode(text));
  TDynamicScript script;
  EXPECT_EQ(script.Parse(), text + kScriptLineBreak);
}

}  // namespace
}  // namespace vellumo::test
