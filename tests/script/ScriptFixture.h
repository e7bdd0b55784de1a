#pragma once
// A temporary folder standing in for the program's files folder, with helpers to write and read
// the script files in it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "uAppFiles.h"
#include "uDynamicScript.h"

namespace vellumo::test {

class ScriptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.isValid());
    SetAppFilesFolder(fDir.path());
  }
  void TearDown() override { SetAppFilesFolder(QString()); }

  QString FilePath(const QString& name) const { return QDir(fDir.path()).filePath(name); }

  void WriteBytes(const QString& name, const QByteArray& bytes) const {
    QFile file(FilePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  // The script's text as the user saved it (UTF-8, which is the system encoding here).
  void WriteScript(const QString& text, const QString& name = kDeploymentScriptName) const {
    WriteBytes(name, text.toUtf8());
  }

  QByteArray ReadBytes(const QString& name) const {
    QFile file(FilePath(name));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
  }

  // Lines ended the platform's way.
  static QString Lines(std::initializer_list<const char*> lines) {
    QString text;
    for (const char* line : lines) text += QString::fromUtf8(line) + kScriptLineBreak;
    return text;
  }

  QTemporaryDir fDir;
};

}  // namespace vellumo::test
