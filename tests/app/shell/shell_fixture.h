// A test fixture for the application shell: each test runs in a fresh temporary working folder
// with the configuration at its defaults and tracing off.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "shell/config.h"
#include "tests/scratch_test.h"
#include "platform/sys_public.h"
#include "tests/test_files.h"
#include "shell/trace.h"

class ShellTest : public ScratchFolderTest {
protected:
  std::string oldCwd;
  std::string folder;

  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd = buf;
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    folder = dir.string();
    ASSERT_TRUE(Sys_ChangeFolder(folder.c_str()));
    Sys_FlushPathCache();
    ktrn::trace.Close();
    ktrn::config.SetDefaults();
  }

  void TearDown() override {
    ktrn::trace.Close();
    ktrn::config.SetDefaults();
    ASSERT_TRUE(Sys_ChangeFolder(oldCwd.c_str()));
    ScratchFolderTest::TearDown();
  }

  static void WriteFile(const std::string &path, const std::string &text) {
    ASSERT_TRUE(WriteFileText(path, text));
  }

  // Tracing on at a level, into "Logs/trace.txt" of the working folder.
  static void StartTrace(int level) {
    ktrn::config.logDir.Set("Logs\\");
    ktrn::trace.level = level;
    ktrn::trace.Open();
  }
  static std::string TraceText() {
    if (ktrn::trace.file) fflush(ktrn::trace.file);
    return ReadFileText("Logs/trace.txt");
  }
};
