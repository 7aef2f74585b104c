// A test fixture with a scratch folder of its own, made before each test and removed after it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_files.h"

class ScratchFolderTest : public ::testing::Test {
protected:
  std::filesystem::path dir;

  void SetUp() override {
    // Named after the test suite, to tell whose folder is left behind after a crash.
    std::string prefix = std::string("zek_") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    for (char &c : prefix)
      if (c == '/') c = '_';
    dir = MakeScratchFolder(prefix);
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { EXPECT_TRUE(RemoveFolder(dir.string())); }
};
