#include <gtest/gtest.h>
#include <sys/stat.h>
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

}  // namespace
