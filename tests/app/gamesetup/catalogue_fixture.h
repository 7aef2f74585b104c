// A fixture for the game's catalogue: a fresh working folder (the shell fixture's) with the
// vehicle and track tables, the vehicle list and the game database emptied before and after
// each test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/datatree.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/game.h"
#include "tests/app/shell/shell_fixture.h"

class CatalogueTest : public ShellTest {
protected:
  int savedSettingsType = 0;
  int savedDifficulty = 0;

  void SetUp() override {
    ShellTest::SetUp();
    savedSettingsType = ktrn::playerFile.settingsType.value;
    savedDifficulty = ktrn::playerFile.difficultyType.value;
    Reset();
  }
  void TearDown() override {
    Reset();
    ktrn::playerFile.settingsType.value = savedSettingsType;
    ktrn::playerFile.difficultyType.value = savedDifficulty;
    ShellTest::TearDown();
  }

  static void Reset() {
    ktrn::vehicleDatabase.Clear();
    ktrn::vehicleDatabase.dataFileTable = nullptr;
    ktrn::trackDatabase.Clear();
    ktrn::gameFilterList.Clear();
    ktrn::gameDatabase.Clear();
    ktrn::careerProgress.trackUnlockGolds = 0;
    ktrn::careerProgress.trackUnlockPasses = 0;
    ktrn::careerProgress.credits = 0.0f;
  }

  // Writes a file of the working folder, making the folders along its path.
  static void Put(const std::string &path, const std::string &text) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(WriteFileText(path, text)) << path;
  }
};
