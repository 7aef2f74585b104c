/*
 * Checks when the trace log is opened, where it is placed and what lands in it. A test opens the
 * log either through ParseCommandLine, which takes the level from the switch, or through
 * StartTrace, which points the folder at Logs and calls Open itself. All of them share the global
 * trace and config objects, which the fixture resets around each test. Relative paths work because
 * each test runs in its own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

class TraceTest : public ShellTest {};

TEST_F(TraceTest, NoSwitchNoFileNoFolder) {
  // The switch is case-sensitive and needs a positive number: "Trace=2" and "trace=0" both leave
  // the level at 0 or below.
  for (const char *line : {"", "Trace=2", "trace=", "trace=x", "trace=0", "trace=-1"}) {
    trace.ParseCommandLine(line);
    EXPECT_LE(trace.level, 0) << line;
    EXPECT_EQ(trace.file, nullptr) << line;
  }
  EXPECT_FALSE(FileExists("UserData"));
  EXPECT_FALSE(FileExists("trace.txt"));
}

TEST_F(TraceTest, SwitchCreatesFolderAndHeader) {
  trace.ParseCommandLine("noPlayer trace=3 skipoptions");
  EXPECT_EQ(trace.level, 3);
  ASSERT_NE(trace.file, nullptr);
  // Closing flushes the buffered header, so the file can be read back.
  trace.Close();
  EXPECT_EQ(ReadFileText("UserData/Log/trace.txt"), "\nTRACE LEVEL = 3");
}

TEST_F(TraceTest, ExistingFileIsEmptied) {
  ASSERT_EQ(system("mkdir -p Logs"), 0);
  WriteFile("Logs/trace.txt", "old content");
  StartTrace(1);
  EXPECT_EQ(TraceText(), "\nTRACE LEVEL = 1");
}

// A link or a FIFO in the log's place is never written through (or waited on): tracing is off
// and the file the link names keeps its contents.
TEST_F(TraceTest, LinkOrFifoInTheLogsPlaceTurnsTracingOff) {
  ASSERT_EQ(system("mkdir -p Logs"), 0);
  WriteFile("elsewhere.txt", "not the log's");
  ASSERT_EQ(symlink((folder + "/elsewhere.txt").c_str(), "Logs/trace.txt"), 0);
  StartTrace(2);
  EXPECT_EQ(trace.file, nullptr);
  EXPECT_EQ(trace.level, 0);
  EXPECT_EQ(ReadFileText("elsewhere.txt"), "not the log's");

  // symlink and mkfifo fail on a name that exists, so the previous entry has to go first.
  ASSERT_EQ(unlink("Logs/trace.txt"), 0);
  ASSERT_EQ(symlink((folder + "/missing.txt").c_str(), "Logs/trace.txt"), 0);
  StartTrace(2);
  EXPECT_EQ(trace.file, nullptr);
  // Opening through a dangling link with creation allowed would make missing.txt, so its absence
  // shows the link was not followed.
  EXPECT_FALSE(FileExists("missing.txt"));

  ASSERT_EQ(unlink("Logs/trace.txt"), 0);
  // A plain open of a FIFO for writing blocks until a reader comes, so a regression here would
  // hang the test.
  ASSERT_EQ(mkfifo("Logs/trace.txt", 0600), 0);
  StartTrace(2);
  EXPECT_EQ(trace.file, nullptr);
}

// Messages raised before the log opens (the configuration is read first) are kept and written
// when it opens, at the levels it takes; without a log they are dropped at the switch.
TEST_F(TraceTest, StartUpMessagesReachTheLogWhenItOpens) {
  trace.earlyDone = false;  // as when the program starts
  TRACE(1, "early error %d", 1);
  TRACE(2, "early course");
  TRACE(3, "too detailed");
  config.logDir.Set("Logs\\");
  trace.ParseCommandLine("trace=2");
  TRACE(1, "later");
  const std::string text = TraceText();
  // rfind with position 0 matches only at the start of the text. The file name appears as
  // "trace_test.c", cut to 12 characters.
  EXPECT_EQ(text.rfind("\nTRACE LEVEL = 2\ntrace_test.c", 0), 0u) << text;
  const size_t error = text.find(": early error 1"), course = text.find(": early course"), later = text.find(": later");
  EXPECT_NE(error, std::string::npos) << text;
  EXPECT_LT(error, course);
  EXPECT_LT(course, later);
  EXPECT_EQ(text.find("too detailed"), std::string::npos);

  trace.Close();
  trace.earlyDone = false;
  TRACE(1, "nobody asked for a log");
  trace.ParseCommandLine("noPlayer");
  // The second log holds only its header, so the message kept before the switch was read is really
  // gone.
  StartTrace(1);
  EXPECT_EQ(TraceText(), "\nTRACE LEVEL = 1");
}

TEST_F(TraceTest, LevelsDecideWhatIsWritten) {
  struct Case {
    int level;
    bool one, two;
  };
  for (Case c : {Case{1, true, false}, Case{2, true, true}, Case{9, true, true}}) {
    // Each case starts on a newly emptied file, otherwise lines from the previous level would
    // satisfy the searches.
    trace.Close();
    StartTrace(c.level);
    TRACE(1, "error %d", 1);
    TRACE(2, "course %s", "two");
    const std::string text = TraceText();
    EXPECT_EQ(text.find("error 1") != std::string::npos, c.one) << c.level;
    EXPECT_EQ(text.find("course two") != std::string::npos, c.two) << c.level;
  }
}

TEST_F(TraceTest, PrefixCutsAndPadsTheFileName) {
  StartTrace(2);
  ASSERT_TRUE(trace.Begin(2, "/src/App/Source/averyverylongname.cpp", 7));
  trace.Printf("long");
  ASSERT_TRUE(trace.Begin(2, "C:\\build\\game.cpp", 568));
  trace.Printf("Entered Game::Enter()");
  ASSERT_TRUE(trace.Begin(1, "plain.cpp", 12345));
  trace.Printf("two\nlines");
  // The name without its folders fills 12 columns and the line number 5, right-aligned: "game.cpp"
  // gets 4 spaces of padding, then "  568".
  EXPECT_EQ(TraceText(),
            "\nTRACE LEVEL = 2"
            "\naveryverylon    7: long"
            "\ngame.cpp      568: Entered Game::Enter()"
            "\nplain.cpp   12345: two\nlines");
}

TEST_F(TraceTest, UnwritableLogFolderLeavesTracingOff) {
  // A file where the folder should be: the log cannot be created.
  WriteFile("Logs", "not a folder");
  StartTrace(2);
  EXPECT_EQ(trace.level, 0);
  EXPECT_EQ(trace.file, nullptr);
  EXPECT_FALSE(trace.Begin(1, "x.cpp", 1));
}

TEST_F(TraceTest, OverlongLogFolderIsRefused) {
  config.logDir.Set((std::string(300, 'a') + "\\").c_str());
  // The level is set by hand, so the 0 expected below can only come from Open giving up.
  trace.level = 2;
  trace.Open();
  EXPECT_EQ(trace.level, 0);
  EXPECT_EQ(trace.file, nullptr);
}

}  // namespace
