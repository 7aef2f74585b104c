// A GUI fixture that reads menu descriptions: a manager that answers the menu file it is given
// (and, when asked, an application gizmo from its own factory), the interface and log folders
// pointed at the scratch folder, no intro unless a test asks for it.
#pragma once
#include <string>

#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/optionsoscreader.h"
#include "shell/config.h"
#include "tests/app/gui/gui_fixture.h"
#include "tests/test_files.h"

namespace guitest {

class MenuManager : public TestGuiManager {
public:
  std::string file = "test.mnu";
  ktrn::Gizmo *factoryGizmo = nullptr;  // handed out for "APP_SINGLETON", not owned
  const char *GetMenuFile() override { return file.c_str(); }
  ktrn::Gizmo *CreateGizmo(const char *type) override {
    return std::string(type) == "APP_SINGLETON" ? factoryGizmo : nullptr;
  }
};

class MenuTest : public GuiTest {
protected:
  std::string keptOptions, keptLog, keptMovies;
  bool keptIntro = true;

  void SetUp() override {
    GuiTest::SetUp();
    keptOptions = ktrn::config.optionsDir.Get();
    keptLog = ktrn::config.logDir.Get();
    keptMovies = ktrn::config.movieDir.Get();
    ktrn::config.optionsDir.Set("");
    ktrn::config.logDir.Set("");
    ktrn::config.movieDir.Set("movies/");
    keptIntro = ktrn::guiIntroPending;
    ktrn::guiIntroPending = false;
  }
  void TearDown() override {
    ktrn::config.optionsDir.Set(keptOptions.c_str());
    ktrn::config.logDir.Set(keptLog.c_str());
    ktrn::config.movieDir.Set(keptMovies.c_str());
    ktrn::guiIntroPending = keptIntro;
    GuiTest::TearDown();
  }
  MenuManager *Menu() { return static_cast<MenuManager *>(manager); }
  // The engine and a menu manager; the text written as test.mnu and read. The reader's result.
  int ReadMenu(const std::string &text, bool up = true) {
    if (up) {
      Up();
      delete manager;
      manager = new MenuManager;
    }
    EXPECT_TRUE(WriteFileText("test.mnu", text));
    return manager->reader->Read(manager, 0, 0);
  }
};

}  // namespace guitest
