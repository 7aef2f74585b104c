// Starting another program: a fixed argument list that no shell reads, and a clear refusal of a
// program that is not there or cannot run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sys_public.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"

using SysProgramTest = ScratchFolderTest;

// The script records its argument count and first argument, then moves the finished file into
// place, so a reader never finds half of it.
TEST_F(SysProgramTest, StartsWithTheArgumentAsItIs) {
  const std::string script = (dir / "tool.sh").string(), out = (dir / "out.txt").string();
  ASSERT_TRUE(WriteFileText(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + out + ".tmp\"\nmv \"" + out +
                                        ".tmp\" \"" + out + "\"\n"));
  // A new file has no execute permission, and the start would be refused without it.
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // Words a shell would split, expand or run stay one argument.
  const char *argument = "/opt/a b;touch HACKED $(id) `id` *";
  ASSERT_TRUE(Sys_StartProgram(script.c_str(), argument));
  // The program runs on its own after the start returns, so the test polls for up to five seconds
  // (500 waits of 10 ms).
  for (int i = 0; i < 500 && !FileExists(out); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The leading 1 is the count: had the blanks split the argument, the number would be higher and
  // the text cut short.
  EXPECT_EQ(ReadFileText(out), std::string("1|") + argument);
  EXPECT_FALSE(FileExists((dir / "HACKED").string()));

  const std::string plain = (dir / "plain.txt").string();
  ASSERT_TRUE(WriteFileText(plain, "not a program"));
  EXPECT_FALSE(Sys_StartProgram(plain.c_str(), "x"));  // not executable
  EXPECT_FALSE(Sys_StartProgram((dir / "none").string().c_str(), "x"));
  EXPECT_FALSE(Sys_StartProgram(nullptr, "x"));
}

TEST_F(SysProgramTest, StartsInTheFolderGiven) {
  const std::string script = (dir / "where.sh").string(), folder = (dir / "work").string();
  // The output names are relative, so where here.txt appears shows which folder the script ran in.
  ASSERT_TRUE(WriteFileText(script, "#!/bin/sh\npwd > here.tmp && mv here.tmp here.txt\n"));
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(Sys_StartProgram(script.c_str(), " ", folder.c_str()));
  const std::string out = folder + "/here.txt";
  for (int i = 0; i < 500 && !FileExists(out); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  char real[4096];
  // The scratch path may pass through a link, so the expected text is the resolved path.
  ASSERT_NE(realpath(folder.c_str(), real), nullptr);
  EXPECT_EQ(ReadFileText(out), std::string(real) + "\n");
  EXPECT_FALSE(Sys_StartProgram(script.c_str(), " ", (dir / "missing").string().c_str()));
}
