// A scratch copy of the bundled sample content for one whole in-process session: the tests that
// run the program's phases from the start-up to the results file derive from this fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/headlessrun.h"
#include "tests/scratch_test.h"

class HeadlessSessionTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    // What one session changes in the managers must never reach another test: CTest gives these
    // suites a process per test (ZEK_OWN_PROCESS_SUITES in tests/CMakeLists.txt), and a batch that
    // holds one anyway fails at once rather than running it among others.
    if (getenv("ZEK_TEST_SHARED"))
      FAIL() << "a whole-session test needs a process of its own: name its suite in ZEK_OWN_PROCESS_SUITES";
    if (ktrn::HeadlessRun::Made()) GTEST_SKIP() << "one whole-session test per process: run this test on its own";
    ScratchFolderTest::SetUp();
    // The program allows one copy per user: each run takes the lock in a folder of its own, so
    // runs that CTest starts side by side do not turn each other away.
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", dir.c_str(), 1), 0);
    ASSERT_EQ(system(("cp -a '" ZEK_DATA_DIR "/.' '" + dir.string() + "/'").c_str()), 0);
  }
};
