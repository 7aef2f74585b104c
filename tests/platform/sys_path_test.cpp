#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "tests/scratch_test.h"

namespace fs = std::filesystem;

class PathTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(dir / "UserData" / "Log");
    std::ofstream(dir / "UserData" / "Log" / "Trace.TXT") << "x";
  }
  std::string Resolve(const std::string &p) {
    char out[PATH_MAX];
    EXPECT_TRUE(Sys_ResolvePath(p.c_str(), out, sizeof out));
    return out;
  }
};

TEST_F(PathTest, ResolvesEachComponentWithoutRegardToCase) {
  std::string base = dir.string() + "/";
  EXPECT_EQ(Resolve(base + "userdata\\LOG\\trace.txt"), base + "UserData/Log/Trace.TXT");
  EXPECT_EQ(Resolve(base + "USERDATA/log/"), base + "UserData/Log/");
  // Missing components keep their spelling so a new file can be created there.
  EXPECT_EQ(Resolve(base + "userdata\\New\\File.txt"), base + "UserData/New/File.txt");
  EXPECT_TRUE(Sys_FileExists((base + "USERDATA\\LOG\\TRACE.TXT").c_str()));
  EXPECT_TRUE(Sys_FolderExists((base + "userdata\\log").c_str()));
  EXPECT_FALSE(Sys_FolderExists((base + "userdata\\log\\trace.txt").c_str()));
}

// Names that differ only in case: the exact spelling wins at each level, then the others in
// byte order; and a folder that lacks the rest of the path does not hide a sibling in another
// case that has it.
TEST_F(PathTest, ExactCaseFirstAndEveryCandidateFolderTried) {
  const std::string base = dir.string() + "/";
  std::ofstream(dir / "lower.mas") << "l";
  std::ofstream(dir / "LOWER.MAS") << "L";
  fs::create_directories(dir / "SUB");
  fs::create_directories(dir / "Sub");
  std::ofstream(dir / "Sub" / "x.mas") << "x";
  struct Case {
    const char *given, *resolved;
  } cases[] = {
      {"lower.mas", "lower.mas"},   {"LOWER.MAS", "LOWER.MAS"},   {"Lower.Mas", "LOWER.MAS"},
      {"Sub/x.mas", "Sub/x.mas"},   {"SUB\\X.MAS", "Sub/x.mas"}, {"sub/x.mas", "Sub/x.mas"},
      {"sub/new.txt", "SUB/new.txt"}, {"Sub/new.txt", "Sub/new.txt"},
  };
  for (const Case &c : cases) EXPECT_EQ(Resolve(base + c.given), base + c.resolved) << c.given;
  EXPECT_TRUE(Sys_FileExists((base + "SUB/X.MAS").c_str()));
}

TEST_F(PathTest, SeesFoldersCreatedAfterALookup) {
  std::string base = dir.string() + "/";
  EXPECT_FALSE(Sys_FolderExists((base + "userdata\\Later").c_str()));
  EXPECT_TRUE(Sys_MakeFolder((base + "userdata\\Later").c_str()));
  EXPECT_TRUE(Sys_FolderExists((base + "USERDATA\\LATER").c_str()));
}

TEST_F(PathTest, RefusesAResultThatDoesNotFit) {
  char small[8];
  EXPECT_FALSE(Sys_ResolvePath("somewhat\\long\\path", small, sizeof small));
}

TEST(Locale, MapsLanguageToWindowsNumber) {
  struct { const char *lang; const char *id; } cases[] = {
    {"en_US.UTF-8", "0409"}, {"de_DE.UTF-8", "0407"}, {"de_AT", "0C07"}, {"C", "0409"}, {"fr_FR", "040C"}};
  for (auto &c : cases) {
    setenv("LC_ALL", c.lang, 1);
    char id[5];
    Sys_LocaleId(id);
    EXPECT_STREQ(id, c.id) << c.lang;
  }
  unsetenv("LC_ALL");
}

TEST(PathInside, AFolderHoldsWhatLiesBelowItAndItself) {
  struct Case {
    const char *path, *folder;
    bool inside;
  } cases[] = {
      {"/a/b/c", "/a/b", true},  {"/a/b", "/a/b", true},    {"/a/b", "/a/b/", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},     {"/anything", "/", true},  {"/a/b/c", "", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Sys_PathIsInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// Names a content file gives lead only into the game's folders: a name that climbs out, or a
// link inside that leads out, is not inside; with no folders set, every name is.
TEST_F(PathTest, ContentRootsHoldOnlyWhatLiesInsideThem) {
  const std::string base = dir.string() + "/";
  fs::create_directories(dir / "GameData" / "Teams");
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "GameData" / "Teams" / "CAR.HDC") << "x";
  std::ofstream(dir / "outside" / "passwd") << "x";
  fs::create_symlink(dir / "outside" / "passwd", dir / "GameData" / "Teams" / "LINK.HDC");
  const std::string game = base + "GameData", user = base + "UserData";
  const char *roots[] = {game.c_str(), user.c_str()};
  Sys_SetContentRoots(roots, 2);
  EXPECT_TRUE(Sys_IsInsideContentRoots((base + "gamedata\\teams\\car.hdc").c_str()));
  EXPECT_TRUE(Sys_IsInsideContentRoots((base + "UserData/Log/Trace.TXT").c_str()));
  EXPECT_FALSE(Sys_IsInsideContentRoots((base + "GameData\\Teams\\..\\..\\outside\\passwd").c_str()));
  EXPECT_FALSE(Sys_IsInsideContentRoots((base + "GameData/Teams/LINK.HDC").c_str()));
  EXPECT_FALSE(Sys_IsInsideContentRoots((base + "GameData/Teams/MISSING.HDC").c_str()));
  Sys_SetContentRoots(nullptr, 0);
  EXPECT_TRUE(Sys_IsInsideContentRoots((base + "outside/passwd").c_str()));
}
