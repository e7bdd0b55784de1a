#pragma once
// A real main window, shown offscreen and active (so keys and focus behave as for a user),
// with the scripted platform installed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "FakePlatform.h"
#include "uFrmMain.h"

namespace vellumo::test {

class FrmMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first show scans the source folder, which starts as the pictures folder: an empty
    // one lists nothing and asks nothing.
    ASSERT_TRUE(pictures.isValid());
    fake.picturesFolder = QDir::toNativeSeparators(pictures.path());
    frm = std::make_unique<TFrmMain>();
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
  }
  void TearDown() override {
    frm.reset();
    EXPECT_TRUE(fake.boxAnswers.empty()) << "queued answers left unused";
  }

  // Gives AWidget the keyboard focus and waits until it has it.
  static void Focus(QWidget* AWidget) {
    if (!AWidget->isActiveWindow()) {
      AWidget->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(AWidget->window()));
    }
    AWidget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(AWidget->hasFocus()) << AWidget->objectName().toStdString();
  }

  QTemporaryDir pictures;
  FakePlatform fake;
  std::unique_ptr<TFrmMain> frm;
};

}  // namespace vellumo::test
