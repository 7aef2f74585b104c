// A fixture for the tests that run the built programs: each test gets a scratch folder of its
// own, the programs run there, and their standard output and error are kept.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/scratch_test.h"
#include "tests/test_files.h"

// Runs a shell command line; its exit code, or -1 when it did not exit normally.
inline int RunShell(const std::string &line) {
  const int status = system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ToolRunTest : public ScratchFolderTest {
protected:
  std::string folder;    // the scratch folder, no slash at the end
  std::string out, err;  // standard output and error of the last Run

  void SetUp() override {
    ScratchFolderTest::SetUp();
    folder = dir.string();
  }

  // Runs the program with the words (shell syntax) in the folder, with `env` ("NAME=value ...")
  // in its environment. Its standard output and error are kept in stdout.txt and stderr.txt
  // there, and in out and err. The exit code, or -1 when it did not exit normally. A program
  // still running after kRunLimitSeconds (a display or OpenGL context that never answers, a
  // hang) is stopped, and err says so: the test fails then, not at CTest's limit for the batch.
  static constexpr int kRunLimitSeconds = 300;
  int Run(const std::string &program, const std::string &words, const std::string &env = "") {
    const int code = RunShell("cd '" + folder + "' && " + env + (env.empty() ? "" : " ") + "timeout --foreground -k 10 " +
                              std::to_string(kRunLimitSeconds) + " '" + program + "' " + words +
                              " >stdout.txt 2>stderr.txt");
    out = Read("stdout.txt");
    err = Read("stderr.txt");
    if (code == 124 || code == 137)
      err += "\n[" + program + " " + words + ": stopped after " + std::to_string(kRunLimitSeconds) + " s]\n";
    return code;
  }
  int Tool(const std::string &words) { return Run(ZEKTOOL_PATH, words); }

  // A path in the folder.
  std::string P(const std::string &name) const { return folder + "/" + name; }
  std::string Read(const std::string &name) const { return ReadFileText(P(name)); }
  void Write(const std::string &name, const std::string &text) { ASSERT_TRUE(WriteFileText(P(name), text)); }
  bool Exists(const std::string &name) const { return FileExists(P(name)); }
};
