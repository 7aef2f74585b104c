// The per-user single-instance lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/sys_instance.h"
#include "tests/test_files.h"

namespace {

// Points XDG_RUNTIME_DIR at a fresh scratch folder for each test, so the lock files made here stay
// apart from the user's own. The tests read each result from two values together: a null lock with
// the flag true means another holder has the name, while null with the flag false means the
// request itself failed. Environment variables belong to the whole process, so SetUp saves both
// and TearDown puts them back.
class InstanceLockTest : public ::testing::Test {
protected:
  std::string folder;
  std::string savedRuntime, savedData;
  // Kept beside the strings because a variable set to empty and one not set at all are restored
  // differently.
  bool hadRuntime = false, hadData = false;
  void SetUp() override {
    folder = MakeScratchFolder("zek_lock_");
    ASSERT_FALSE(folder.empty());
    if (const char *r = getenv("XDG_RUNTIME_DIR")) hadRuntime = true, savedRuntime = r;
    if (const char *d = getenv("XDG_DATA_HOME")) hadData = true, savedData = d;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    if (hadData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
  }
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
  // Starts true, so the check after the first call proves that success clears it.
  bool refused = true;
  SysInstanceLock *first = Sys_AcquireInstanceLock("game", &refused);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(refused);

  // flock locks belong to the open file, so a second open in this process stands for a
  // second copy of the program.
  SysInstanceLock *second = Sys_AcquireInstanceLock("game", &refused);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(refused);

  // "game" is still held here, so this shows that each name locks separately.
  SysInstanceLock *other = Sys_AcquireInstanceLock("other", &refused);
  EXPECT_NE(other, nullptr);

  Sys_ReleaseInstanceLock(first);
  SysInstanceLock *again = Sys_AcquireInstanceLock("game", &refused);
  EXPECT_NE(again, nullptr);
  Sys_ReleaseInstanceLock(again);
  Sys_ReleaseInstanceLock(other);
  Sys_ReleaseInstanceLock(nullptr);

  // Every lock is released by now, yet the file must remain; the mask drops the file type bits
  // from the mode.
  struct stat st;
  ASSERT_EQ(stat((folder + "/game.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InstanceLockTest, FallsBackToTheUserDataFolder) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  char path[512];
  ASSERT_TRUE(Sys_InstanceLockPath("game", path, sizeof(path)));
  EXPECT_EQ(std::string(path), folder + "/data/ZEK/game.lock");
  bool refused = true;
  SysInstanceLock *lock = Sys_AcquireInstanceLock("game", &refused);  // makes the folders
  EXPECT_NE(lock, nullptr);
  EXPECT_FALSE(refused);
  Sys_ReleaseInstanceLock(lock);
}

TEST_F(InstanceLockTest, RefusesNamesThatLeaveTheFolder) {
  char path[512];
  const char *bad[] = {"", ".", "..", "../x", "a/b", "a\\b"};
  for (const char *name : bad) {
    EXPECT_FALSE(Sys_InstanceLockPath(name, path, sizeof(path))) << name;
    bool refused = true;
    EXPECT_EQ(Sys_AcquireInstanceLock(name, &refused), nullptr) << name;
    // A bad name must not look like a second running copy.
    EXPECT_FALSE(refused);
  }
  // "/game.lock" alone is 10 characters, so 8 bytes are too few whatever the folder.
  char tiny[8];
  EXPECT_FALSE(Sys_InstanceLockPath("game", tiny, sizeof(tiny)));
}

}  // namespace
