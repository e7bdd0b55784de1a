#pragma once
// The real main window, created offscreen and never shown (so no settings load or scan runs),
// with the scripted platform installed.

#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "FakePlatform.h"
#include "uFrmMain.h"
#include "uMainController.h"

namespace vellumo {

// Reaches the controller's private helpers that a run and the selection use.
struct TMainControllerTestAccess {
  static void EnsureImageConfig(TMainController& c) { c.EnsureImageConfig(); }
  static TImageConfig* ConfigForRun(TMainController& c, const QString& AFilename) {
    return c.ConfigForRun(AFilename);
  }
  static std::map<QString, std::unique_ptr<TImageConfig>>& Records(TMainController& c) {
    return c.fImageConfigList;
  }
  static void SetLoadingPreview(TMainController& c, bool AValue) { c.fLoadingPreview = AValue; }
};

namespace test {

using Access = TMainControllerTestAccess;

inline QString Native(const char* APath) { return QDir::toNativeSeparators(QString::fromUtf8(APath)); }

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.picturesFolder = Native("/home/ann/Pictures");
    form = std::make_unique<TFrmMain>();
    c = form->Controller();
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    if (form) c->ClearConfigList();
    form.reset();
  }

  // Stores a record under APath as a run or a selection would, and returns it.
  TImageConfig* Select(const QString& APath) {
    c->SetSelectedFilename(APath);
    Access::EnsureImageConfig(*c);
    return c->ImageConfig();
  }

  FakePlatform platform;
  std::unique_ptr<TFrmMain> form;
  TMainController* c = nullptr;
};

}  // namespace test
}  // namespace vellumo
