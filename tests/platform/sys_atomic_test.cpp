#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/sys_atomic.h"
#include "tests/scratch_test.h"

namespace fs = std::filesystem;

namespace {

class ReplaceTest : public ScratchFolderTest {
protected:
  std::string P(const std::string &name) const { return (dir / name).string(); }
  // Every name in the folder, so a temporary left behind shows.
  std::string Listing() const {
    std::set<std::string> sorted;
    for (const auto &e : fs::directory_iterator(dir)) sorted.insert(e.path().filename().string());
    std::string names;
    for (const std::string &n : sorted) names += n + " ";
    return names;
  }
  bool Replace(const std::string &name, const std::string &text, int mode = SYS_REPLACE_SHARED) {
    why[0] = 0;
    return Sys_ReplaceFile(P(name).c_str(), text.data(), text.size(), mode, why, sizeof why);
  }
  char why[200];
};

TEST_F(ReplaceTest, NewContentsTakeTheOldFilesPlaceWithItsPermissions) {
  ASSERT_TRUE(WriteFileText(P("a.ini"), "old"));
  ASSERT_EQ(chmod(P("a.ini").c_str(), 0640), 0);
  ASSERT_TRUE(Replace("a.ini", "new contents"));
  EXPECT_EQ(ReadFileText(P("a.ini")), "new contents");
  struct stat st;
  ASSERT_EQ(stat(P("a.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Listing(), "a.ini ");

  // A file that is not there yet is made; a private one is the owner's alone, whatever it was.
  ASSERT_TRUE(Replace("new.key", "secret", SYS_REPLACE_PRIVATE));
  ASSERT_EQ(stat(P("new.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(P("new.key").c_str(), 0644), 0);
  ASSERT_TRUE(Replace("new.key", "other", SYS_REPLACE_PRIVATE));
  ASSERT_EQ(stat(P("new.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A disk that fills up midway: the old file stays byte for byte, no temporary is left, and the
// reason is given.
TEST_F(ReplaceTest, FullDiskKeepsTheOldFileWhole) {
  const std::string old(3000, 'o');
  ASSERT_TRUE(WriteFileText(P("Config.ini"), old));
  {
    FileSizeLimit full(1024);
    ASSERT_TRUE(full.active);
    EXPECT_FALSE(Replace("Config.ini", std::string(200000, 'n')));
  }
  EXPECT_NE(std::string(why), "");
  EXPECT_EQ(ReadFileText(P("Config.ini")), old);
  EXPECT_EQ(Listing(), "Config.ini ");

  // The same through the stream: a write that fails is found at the commit.
  SysReplace *r;
  {
    FileSizeLimit full(100);
    r = Sys_ReplaceBegin(P("Config.ini").c_str(), SYS_REPLACE_SHARED, why, sizeof why);
    ASSERT_NE(r, nullptr);
    fputs(std::string(500, 'x').c_str(), Sys_ReplaceStream(r));
    EXPECT_FALSE(Sys_ReplaceCommit(r, why, sizeof why));
  }
  EXPECT_EQ(ReadFileText(P("Config.ini")), old);
  EXPECT_EQ(Listing(), "Config.ini ");

  r = Sys_ReplaceBegin(P("Config.ini").c_str(), SYS_REPLACE_SHARED, why, sizeof why);
  ASSERT_NE(r, nullptr);
  fputs("given up", Sys_ReplaceStream(r));
  Sys_ReplaceAbandon(r);
  EXPECT_EQ(ReadFileText(P("Config.ini")), old);
  EXPECT_EQ(Listing(), "Config.ini ");
}

// A linked file has its target rewritten and the link kept; a link to nothing and anything but
// a regular file are refused without creating or touching anything.
TEST_F(ReplaceTest, LinksKeepTheirTargetAndOddFilesAreRefused) {
  fs::create_directory(dir / "real");
  ASSERT_TRUE(WriteFileText(P("real/target.ini"), "old"));
  fs::create_symlink(dir / "real" / "target.ini", dir / "Config.ini");
  ASSERT_TRUE(Replace("Config.ini", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "Config.ini"));
  EXPECT_EQ(fs::read_symlink(dir / "Config.ini"), dir / "real" / "target.ini");
  EXPECT_EQ(ReadFileText(P("real/target.ini")), "new");
  EXPECT_EQ(Listing(), "Config.ini real ");

  fs::create_symlink(dir / "real" / "missing.ini", dir / "dangling.ini");
  EXPECT_FALSE(Replace("dangling.ini", "x"));
  EXPECT_FALSE(fs::exists(dir / "real" / "missing.ini"));

  ASSERT_EQ(mkfifo(P("fifo.ini").c_str(), 0600), 0);
  EXPECT_FALSE(Replace("fifo.ini", "x"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.ini"));
  EXPECT_STREQ(why, "not a regular file");
  EXPECT_FALSE(Replace("real", "x"));
  EXPECT_TRUE(fs::is_directory(dir / "real"));
  EXPECT_EQ(Listing(), "Config.ini dangling.ini fifo.ini real ");
}

// Files written into a folder others may have put links in: a link that leads out of the
// folder (or nowhere) is replaced itself and its target never touched; a link to a file of the
// same folder still has that file rewritten.
TEST_F(ReplaceTest, StayingInTheFolderReplacesLinksThatLeadOut) {
  const int mode = SYS_REPLACE_WRITABLE | SYS_REPLACE_STAY_IN_FOLDER;
  fs::create_directory(dir / "Results");
  ASSERT_TRUE(WriteFileText(P("victim.txt"), "precious"));
  fs::create_symlink(dir / "victim.txt", dir / "Results" / "raceresults.txt");
  ASSERT_TRUE(Replace("Results/raceresults.txt", "results", mode)) << why;
  EXPECT_EQ(ReadFileText(P("victim.txt")), "precious");
  EXPECT_FALSE(fs::is_symlink(dir / "Results" / "raceresults.txt"));
  EXPECT_EQ(ReadFileText(P("Results/raceresults.txt")), "results");

  fs::create_symlink("../nowhere.txt", dir / "Results" / "dangling.txt");
  ASSERT_TRUE(Replace("Results/dangling.txt", "made", mode)) << why;
  EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
  EXPECT_EQ(ReadFileText(P("Results/dangling.txt")), "made");

  ASSERT_TRUE(WriteFileText(P("Results/kept.txt"), "old"));
  fs::create_symlink("kept.txt", dir / "Results" / "alias.txt");
  ASSERT_TRUE(Replace("Results/alias.txt", "new", mode)) << why;
  EXPECT_TRUE(fs::is_symlink(dir / "Results" / "alias.txt"));
  EXPECT_EQ(ReadFileText(P("Results/kept.txt")), "new");

  // Anything but a file or a link is still refused.
  ASSERT_EQ(mkfifo(P("Results/fifo.txt").c_str(), 0600), 0);
  EXPECT_FALSE(Replace("Results/fifo.txt", "x", mode));
  EXPECT_TRUE(fs::is_fifo(dir / "Results" / "fifo.txt"));
}

TEST(ReplaceTemporaryNames, OnlyTheLayersOwnNamingCounts) {
  struct Case {
    const char *name;
    bool ours;
    long pid;
  } cases[] = {
      {".Headless.PLR.4242-0.tmp", true, 4242},
      {".raceresults.txt.17-12.tmp", true, 17},
      {".a.1-1.tmp", true, 1},
      {"Headless.PLR.4242-0.tmp", false, 0},  // no leading dot
      {"..4242-0.tmp", false, 0},             // no name between the dots
      {".Headless.PLR.4242-.tmp", false, 0},
      {".Headless.PLR.-0.tmp", false, 0},
      {".Headless.PLR.42x2-0.tmp", false, 0},
      {".Headless.PLR.4242-0.tmpx", false, 0},
      {".Headless.PLR4242-0.tmp", false, 0},
  };
  for (const Case &c : cases) {
    long pid = 0;
    EXPECT_EQ(Sys_IsReplaceTemporary(c.name, &pid), c.ours) << c.name;
    if (c.ours) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
}

// A kill between the write and the rename leaves a temporary; the next start removes those of
// processes that are gone, and nothing else: not another running process's, not a look-alike
// folder, not what a link points at.
TEST_F(ReplaceTest, StaleTemporariesOfDeadProcessesAreRemoved) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a number no process has now
  const std::string dead = std::to_string((long)child), self = std::to_string((long)getpid());
  fs::create_directories(dir / "Ann" / "Settings");
  fs::create_directories(dir / "elsewhere");
  ASSERT_TRUE(WriteFileText(P(".Config.ini." + dead + "-0.tmp"), "cut"));
  ASSERT_TRUE(WriteFileText(P("Ann/.Ann.PLR." + dead + "-3.tmp"), "cut"));
  ASSERT_TRUE(WriteFileText(P("Ann/Settings/.x.svm." + dead + "-1.tmp"), "cut"));
  ASSERT_TRUE(WriteFileText(P("Ann/.Ann.PLR." + self + "-4.tmp"), "being written"));
  ASSERT_TRUE(WriteFileText(P("Ann/Ann.PLR"), "profile"));
  ASSERT_TRUE(WriteFileText(P("elsewhere/.other." + dead + "-0.tmp"), "not ours to judge"));
  fs::create_directory_symlink(dir / "elsewhere", dir / "Ann" / "link");
  fs::create_directory(dir / ("Ann/.dir." + dead + "-0.tmp"));
  // A whole-folder copy cut short goes with what it holds; one still being made stays.
  fs::create_directories(dir / ("Ann/.Settings." + dead + "-2.copy") / "Inner");
  ASSERT_TRUE(WriteFileText(P("Ann/.Settings." + dead + "-2.copy/Inner/x.svm"), "copied"));
  fs::create_directory(dir / ("Ann/.Log." + self + "-5.copy"));

  EXPECT_EQ(Sys_RemoveStaleTemporaries(P("Ann").c_str(), true), 3);
  EXPECT_FALSE(fs::exists(dir / ("Ann/.Settings." + dead + "-2.copy")));
  EXPECT_TRUE(fs::is_directory(dir / ("Ann/.Log." + self + "-5.copy")));
  EXPECT_TRUE(fs::exists(dir / ("Ann/.Ann.PLR." + self + "-4.tmp")));
  EXPECT_TRUE(fs::exists(dir / "Ann" / "Ann.PLR"));
  EXPECT_TRUE(fs::exists(dir / ("elsewhere/.other." + dead + "-0.tmp")));
  EXPECT_TRUE(fs::is_directory(dir / ("Ann/.dir." + dead + "-0.tmp")));
  EXPECT_FALSE(fs::exists(dir / ("Ann/.Ann.PLR." + dead + "-3.tmp")));
  EXPECT_FALSE(fs::exists(dir / ("Ann/Settings/.x.svm." + dead + "-1.tmp")));
  // Without recursion only the folder itself.
  EXPECT_EQ(Sys_RemoveStaleTemporaries(dir.c_str(), false), 1);
  EXPECT_FALSE(fs::exists(dir / (".Config.ini." + dead + "-0.tmp")));
}

}  // namespace
