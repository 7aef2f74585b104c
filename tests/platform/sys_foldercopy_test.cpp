/*
 * Runs the folder copier on real files and checks both its return value and what lands on disk.
 * Each test builds a source tree, and sometimes a target, with Write, then calls
 * Sys_CopyFolderTree and reads the result back. The value returned counts files, not folders, and
 * includes files the target already held with equal content. A refused copy gives -1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sys_files.h"
#include "tests/scratch_test.h"

namespace fs = std::filesystem;

class FolderCopyTest : public ScratchFolderTest {
protected:
  std::string Path(const std::string &relative) { return (dir / relative).string(); }
  // Makes the parent folders first, so a test can name a deep path directly. A failed ASSERT here
  // only leaves this helper; the calling test runs on.
  void Write(const std::string &relative, const std::string &text) {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    ASSERT_TRUE(WriteFileText(Path(relative), text));
  }
};

TEST_F(FolderCopyTest, CopiesFilesAndSubfoldersAndMakesTheTarget) {
  Write("src/a.txt", "alpha");
  Write("src/Sub/b.txt", "beta");
  Write("src/Sub/Deeper/c.txt", "");
  // Neither new nor new/profile exists yet. The 3 is a.txt, b.txt and the empty c.txt; Sub and
  // Deeper add nothing.
  EXPECT_EQ(Sys_CopyFolderTree(Path("src").c_str(), Path("new/profile/Settings").c_str()), 3);
  EXPECT_EQ(ReadFileText(Path("new/profile/Settings/a.txt")), "alpha");
  EXPECT_EQ(ReadFileText(Path("new/profile/Settings/Sub/b.txt")), "beta");
  EXPECT_TRUE(FileExists(Path("new/profile/Settings/Sub/Deeper/c.txt")));
  // Names are resolved as the program writes them: either separator, any case.
  EXPECT_EQ(Sys_CopyFolderTree((Path("SRC") + "\\sub").c_str(), Path("again").c_str()), 2);
  EXPECT_EQ(ReadFileText(Path("again/b.txt")), "beta");
}

TEST_F(FolderCopyTest, NeverLeavesTheSourceThroughALink) {
  Write("outside/secret.txt", "private");
  Write("src/inside.txt", "shared");
  ASSERT_EQ(symlink(Path("outside/secret.txt").c_str(), Path("src/leak.txt").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("src/leakdir").c_str()), 0);
  ASSERT_EQ(symlink("inside.txt", Path("src/alias.txt").c_str()), 0);
  // Points back at src itself, so following it would recurse.
  ASSERT_EQ(symlink(".", Path("src/loop").c_str()), 0);
  ASSERT_EQ(symlink("missing.txt", Path("src/dangling.txt").c_str()), 0);
  // Opening a pipe for reading blocks until a writer comes, so a copier that opened it would hang
  // here.
  ASSERT_EQ(mkfifo(Path("src/pipe").c_str(), 0600), 0);

  EXPECT_EQ(Sys_CopyFolderTree(Path("src").c_str(), Path("dst").c_str()), 2);
  EXPECT_EQ(ReadFileText(Path("dst/inside.txt")), "shared");
  EXPECT_EQ(ReadFileText(Path("dst/alias.txt")), "shared") << "a link to a file inside is copied as that file";
  // symlink_status looks at the entry itself; a plain exists would follow a copied dangling link
  // and miss it.
  for (const char *skipped : {"dst/leak.txt", "dst/leakdir", "dst/loop", "dst/dangling.txt", "dst/pipe"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path(skipped)))) << skipped;
}

TEST_F(FolderCopyTest, KeepsWhatTheTargetAlreadyHolds) {
  Write("src/same.txt", "same");
  Write("src/changed.txt", "new text");
  Write("src/new.txt", "fresh");
  Write("dst/same.txt", "same");
  Write("dst/changed.txt", "the player's own");
  Write("outside.txt", "untouched");
  ASSERT_EQ(symlink(Path("outside.txt").c_str(), Path("dst/new.txt").c_str()), 0);

  // changed.txt differs and new.txt is blocked by the link, so neither adds to the count.
  EXPECT_EQ(Sys_CopyFolderTree(Path("src").c_str(), Path("dst").c_str()), 1) << "only the equal file counts";
  EXPECT_EQ(ReadFileText(Path("dst/changed.txt")), "the player's own");
  EXPECT_EQ(ReadFileText(Path("outside.txt")), "untouched") << "never written through a link of the target";
}

TEST_F(FolderCopyTest, RefusesMissingSourcesAndCopyingIntoItself) {
  Write("src/a.txt", "alpha");
  EXPECT_EQ(Sys_CopyFolderTree(Path("absent").c_str(), Path("dst").c_str()), -1);
  EXPECT_EQ(Sys_CopyFolderTree(Path("src/a.txt").c_str(), Path("dst").c_str()), -1);
  EXPECT_EQ(Sys_CopyFolderTree(Path("src").c_str(), Path("src").c_str()), -1);
  // A target inside the source gets the source's files but not copies of itself.
  EXPECT_EQ(Sys_CopyFolderTree(Path("src").c_str(), Path("src/Inner").c_str()), 1);
  EXPECT_EQ(ReadFileText(Path("src/Inner/a.txt")), "alpha");
  // Would exist if the walk had entered the target as part of the source.
  EXPECT_FALSE(fs::exists(Path("src/Inner/Inner")));
}
