/*
 * Checks the text store that stands in for the Windows registry, first as text in memory and then
 * as a file on disk. The memory tests put one fixed sample through a small helper that turns each
 * lookup into a string, so a table of keys and names can be compared directly. The file tests
 * point XDG_CONFIG_HOME at a scratch folder before they ask for the store's path, and put the old
 * setting back afterwards. They then place a missing, valid, unsuitable or oversized store at that
 * path and look at both the values read and the refusal reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/sys_registry.h"
#include "tests/scratch_test.h"

namespace {

// The sample mixes line endings, slash directions, long and short root names, blanks round the
// equals sign and quotes. The last two sections, one without its closing bracket and one with an
// unknown root, each carry an InstallDir that must not turn up under another key.
const char kStore[] =
    "// values a machine without the registry keeps\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Quorral! Games\\ZEK]\r\n"
    "InstallDir = /opt/zek \r\n"
    "Quoted=\"  spaced  \"\n"
    "Empty=\n"
    "[hklm/software/motec/directories/]\n"
    "; another comment\n"
    "Logged Data Files=/data/motec\n"
    "[HKEY_CURRENT_USER\\Software\\Quorral! Games\\ZEK]\n"
    "InstallDir=/home/user/zek\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Broken\n"
    "InstallDir=/nowhere\n"
    "[HKEY_NOWHERE\\Software\\Quorral! Games\\ZEK]\n"
    "InstallDir=/unknown-root\n";

std::string Read(int root, const char *key, const char *name, size_t size = 256) {
  char out[256];
  // Filled with a non-zero byte, so an empty text after a failed read can only come from the
  // reader itself.
  memset(out, 'x', sizeof out);
  // The length leaves out the literal's closing null, so the parser has to stop by the count.
  if (!Sys_ReadRegistryText(kStore, sizeof kStore - 1, root, key, name, out, size)) {
    EXPECT_EQ(out[0], 0) << "a failed read leaves an empty text";
    return "<none>";
  }
  return out;
}

}  // namespace

TEST(RegistryStore, FindsValuesByKeyPathAndNameInAnyCase) {
  const struct {
    int root;
    const char *key, *name, *expected;
  } cases[] = {
      {SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", "/opt/zek"},
      {SYSREG_LOCAL_MACHINE, "SOFTWARE/quorral! games/zek", "installdir", "/opt/zek"},
      {SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "Quoted", "  spaced  "},
      {SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "Empty", ""},
      {SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "Missing", "<none>"},
      {SYSREG_LOCAL_MACHINE, "SOFTWARE\\MoTeC\\Directories", "Logged Data Files", "/data/motec"},
      {SYSREG_LOCAL_MACHINE, "SOFTWARE\\\\MoTeC\\Directories\\", "Logged Data Files", "/data/motec"},
      {SYSREG_CURRENT_USER, "Software\\Quorral! Games\\ZEK", "InstallDir", "/home/user/zek"},
      // A value belongs to its own key only; a broken section line opens no key.
      {SYSREG_LOCAL_MACHINE, "SOFTWARE\\MoTeC\\Directories", "InstallDir", "<none>"},
      {SYSREG_LOCAL_MACHINE, "Software\\Broken", "InstallDir", "<none>"},
      {SYSREG_LOCAL_MACHINE, "Software\\MoTeC", "Logged Data Files", "<none>"},
  };
  for (const auto &c : cases) EXPECT_EQ(Read(c.root, c.key, c.name), c.expected) << c.key << " " << c.name;

  // The sample spells this section with a short root, forward slashes and a slash at the end, and
  // it must still match.
  EXPECT_TRUE(Sys_RegistryTextHasKey(kStore, sizeof kStore - 1, SYSREG_LOCAL_MACHINE, "software\\motec\\directories"));
  EXPECT_FALSE(Sys_RegistryTextHasKey(kStore, sizeof kStore - 1, SYSREG_CURRENT_USER, "Software\\MoTeC\\Directories"));
}

TEST(RegistryStore, AValueTooLongForTheBufferIsNotReadAtAll) {
  // "/opt/zek" is 8 characters and needs 9 bytes with its null: 9 just fits, and 8 must fail
  // rather than give a shortened path.
  EXPECT_EQ(Read(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", 9), "/opt/zek");
  EXPECT_EQ(Read(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", 8), "<none>");
}

class RegistryStoreFile : public ScratchFolderTest {
protected:
  std::string oldConfig;
  // Tells an unset variable from one set to an empty text, so that TearDown restores exactly what
  // was there.
  bool hadConfig = false;
  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (const char *old = getenv("XDG_CONFIG_HOME")) {
      hadConfig = true;
      oldConfig = old;
    }
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    ScratchFolderTest::TearDown();
  }
};

TEST_F(RegistryStoreFile, LivesInTheUsersConfigurationFolder) {
  char path[512], value[64];
  ASSERT_TRUE(Sys_RegistryStorePath(path, sizeof path));
  EXPECT_EQ(std::string(path), dir.string() + "/ZEK/registry.txt");
  // Nothing has been written yet: a store that does not exist reads as one without keys.
  EXPECT_FALSE(Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", value,
                                     sizeof value));
  EXPECT_FALSE(Sys_RegistryKeyExists(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK"));

  std::filesystem::create_directories(dir / "ZEK");
  ASSERT_TRUE(WriteFileText(path, "[HKEY_LOCAL_MACHINE\\Software\\Quorral! Games\\ZEK]\nInstallDir=/games/zek\n"));
  ASSERT_TRUE(Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", value,
                                    sizeof value));
  EXPECT_STREQ(value, "/games/zek");
  EXPECT_TRUE(Sys_RegistryKeyExists(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK"));
}

// Only a regular file no larger than a store can be is read, and whatever else is in its place
// is refused at once (a FIFO would otherwise hold the program up for ever) and said.
TEST_F(RegistryStoreFile, OnlyARegularFileWithinItsCapIsRead) {
  char path[512], value[64], why[128];
  ASSERT_TRUE(Sys_RegistryStorePath(path, sizeof path));
  std::filesystem::create_directories(dir / "ZEK");
  EXPECT_FALSE(Sys_RegistryStoreRefused(why, sizeof why)) << "no store is no refusal";
  ASSERT_EQ(mkfifo(path, 0600), 0);
  // The reads run in a child because opening a FIFO with no writer can block; after 20 seconds the
  // alarm kills the child and the code is -1. It is 0 only when both calls gave false.
  const int code = RunInChildWithin(20, [&] {
    return !Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", value,
                                  sizeof value) &&
           !Sys_RegistryKeyExists(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK");
  });
  EXPECT_EQ(code, 0) << "refused without waiting on the FIFO";
  EXPECT_TRUE(Sys_RegistryStoreRefused(why, sizeof why));
  EXPECT_STREQ(why, "not a regular file");
  // The next kind of object needs the same path, so each one is removed first.
  std::filesystem::remove(path);

  std::filesystem::create_directory(path);
  EXPECT_TRUE(Sys_RegistryStoreRefused(why, sizeof why)) << "a folder";
  std::filesystem::remove(path);

  const std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Quorral! Games\\ZEK]\nInstallDir=/games/zek\n";
  // Newlines pad the valid entry to 1,048,577 bytes, one more than 1 << 20, so only the size can
  // be the reason for refusal.
  ASSERT_TRUE(WriteFileText(path, text + std::string((1 << 20) - text.size() + 1, '\n')));
  EXPECT_TRUE(Sys_RegistryStoreRefused(why, sizeof why)) << "one byte over the cap";
  EXPECT_FALSE(Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", value,
                                     sizeof value));
  // Cutting off the last newline leaves exactly 1,048,576 bytes with the entry whole. The same
  // process must now read it, so the earlier refusal may not stick.
  std::filesystem::resize_file(path, 1 << 20);
  EXPECT_FALSE(Sys_RegistryStoreRefused(why, sizeof why)) << "at the cap";
  EXPECT_TRUE(Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, "Software\\Quorral! Games\\ZEK", "InstallDir", value,
                                    sizeof value));
  EXPECT_STREQ(value, "/games/zek");
}
