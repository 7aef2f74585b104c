#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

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

// A name is resolved on the disk once and answered from memory after that; but whatever changes
// on the disk between two looks (made here with plain system calls, behind the program's back)
// is seen at the second look: no name is answered from before the change.
TEST_F(PathTest, NamesResolveOnceAndAChangeOnDiskIsSeenAtTheNextLook) {
  if (Sys_NameLookupsOnDisk() < 0) GTEST_SKIP() << "no notification of changes here: names are not kept";
  const std::string base = dir.string() + "/";
  const std::string trace = base + "userdata\\log\\trace.txt";
  char real[PATH_MAX];
  auto Real = [&](const std::string &p) { return Sys_RealPath(p.c_str(), real, sizeof real) ? std::string(real) : "-"; };
  auto Exists = [&](const std::string &p) { return Sys_FileExists(p.c_str()); };
  const std::string realBase = Real(base);
  ASSERT_NE(realBase, "-");

  EXPECT_EQ(Resolve(trace), base + "UserData/Log/Trace.TXT");
  EXPECT_FALSE(Exists(base + "userdata/log/new.txt"));
  EXPECT_EQ(Real(trace), realBase + "/UserData/Log/Trace.TXT");
  // The missing name's answer depends on the whole listing of every folder above it, /tmp among
  // them, where other tests running beside this one make and remove their own folders: a round
  // of looks may be dropped by such a change, but not every one of many.
  bool answeredFromMemory = false;
  for (int round = 0; round < 50 && !answeredFromMemory; round++) {
    const int64_t looked = Sys_NameLookupsOnDisk();
    for (int again = 0; again < 3; again++) {
      EXPECT_EQ(Resolve(trace), base + "UserData/Log/Trace.TXT");
      EXPECT_TRUE(Exists(trace));
      EXPECT_FALSE(Exists(base + "userdata/log/new.txt"));
      EXPECT_EQ(Real(trace), realBase + "/UserData/Log/Trace.TXT");
    }
    answeredFromMemory = Sys_NameLookupsOnDisk() == looked;
  }
  EXPECT_TRUE(answeredFromMemory) << "names resolved once were resolved on the disk again";

  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::ofstream(dir / "a" / "x.dat") << "a";
  std::ofstream(dir / "b" / "x.dat") << "b";
  fs::create_symlink("a", dir / "Data");
  fs::create_symlink("target.dat", dir / "late.dat");
  EXPECT_EQ(Real(base + "data/X.DAT"), realBase + "/a/x.dat");
  EXPECT_FALSE(Exists(base + "LATE.DAT"));
  struct Change {
    const char *what;
    std::function<void()> make;
    std::function<void()> check;
  } changes[] = {
      {"the file renamed in another case", [&] { ASSERT_EQ(rename((dir / "UserData/Log/Trace.TXT").c_str(), (dir / "UserData/Log/TRACE.txt").c_str()), 0); },
       [&] { EXPECT_EQ(Resolve(trace), base + "UserData/Log/TRACE.txt"); }},
      {"the exact spelling made beside it", [&] { std::ofstream(dir / "UserData/Log/trace.txt") << "y"; },
       [&] { EXPECT_EQ(Resolve(trace), base + "UserData/Log/trace.txt"); }},
      {"its folder renamed", [&] { ASSERT_EQ(rename((dir / "UserData/Log").c_str(), (dir / "UserData/LOG").c_str()), 0); },
       [&] {
         EXPECT_EQ(Resolve(trace), base + "UserData/LOG/trace.txt");
         EXPECT_EQ(Real(trace), realBase + "/UserData/LOG/trace.txt");
       }},
      {"the file removed", [&] { ASSERT_EQ(unlink((dir / "UserData/LOG/trace.txt").c_str()), 0); },
       [&] { EXPECT_EQ(Resolve(trace), base + "UserData/LOG/TRACE.txt"); }},
      {"every spelling removed", [&] { ASSERT_EQ(unlink((dir / "UserData/LOG/TRACE.txt").c_str()), 0); },
       [&] {
         EXPECT_FALSE(Exists(trace));
         EXPECT_FALSE(Sys_PathExists(trace.c_str()));
         EXPECT_EQ(Real(trace), "-");
       }},
      {"a missing name made in another case", [&] { std::ofstream(dir / "UserData/LOG/NEW.TXT") << "n"; },
       [&] { EXPECT_TRUE(Exists(base + "userdata/log/new.txt")); }},
      {"a link led elsewhere", [&] {
         fs::create_symlink("b", dir / "Data.new");
         ASSERT_EQ(rename((dir / "Data.new").c_str(), (dir / "Data").c_str()), 0);
       },
       [&] { EXPECT_EQ(Real(base + "data/X.DAT"), realBase + "/b/x.dat"); }},
      {"what a link leads to made", [&] { std::ofstream(dir / "target.dat") << "t"; },
       [&] { EXPECT_TRUE(Exists(base + "LATE.DAT")); }},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    c.check();
  }

  // A relative name answers for the working folder it is looked up in.
  char home[PATH_MAX];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  std::ofstream(dir / "a" / "Only.A") << "a";
  std::ofstream(dir / "b" / "ONLY.a") << "b";
  ASSERT_TRUE(Sys_ChangeFolder((dir / "a").c_str()));
  EXPECT_EQ(Resolve("only.a"), "Only.A");
  ASSERT_TRUE(Sys_ChangeFolder((dir / "b").c_str()));
  EXPECT_EQ(Resolve("only.a"), "ONLY.a");
  ASSERT_TRUE(Sys_ChangeFolder(home));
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
