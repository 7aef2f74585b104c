// A test fixture for the application shell: each test runs in a fresh temporary working folder
// with the configuration at its defaults and tracing off.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config.h"
#include "sys_public.h"
#include "util.h"

class ShellTest : public ::testing::Test {
protected:
  std::string oldCwd;
  std::string folder;

  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd = buf;
    char pattern[] = "/tmp/zek_shellXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Sys_FlushPathCache();
    ktrn::trace.Close();
    ktrn::config.SetDefaults();
  }

  void TearDown() override {
    ktrn::trace.Close();
    ktrn::config.SetDefaults();
    ASSERT_EQ(chdir(oldCwd.c_str()), 0);
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  static std::string ReadFile(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
    return text;
  }

  static void WriteFile(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  static bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

  // Tracing on at a level, into "Logs/trace.txt" of the working folder.
  static void StartTrace(int level) {
    ktrn::config.logDir.Set("Logs\\");
    ktrn::trace.level = level;
    ktrn::trace.Open();
  }
  static std::string TraceText() {
    if (ktrn::trace.file) fflush(ktrn::trace.file);
    return ReadFile("Logs/trace.txt");
  }
};
