#pragma once
// A real main window, shown offscreen and active (so keys and focus behave as for a user),
// with the scripted platform installed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "FakePlatform.h"
#include "uFrmMain.h"

namespace vellumo::test {

class FrmMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  FakePlatform fake;
  std::unique_ptr<TFrmMain> frm;
};

}  // namespace vellumo::test
