// Runs the real programs in an empty working folder.
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class ProgramTest : public ToolRunTest {
protected:
  // Exit code of the program run in the folder with these words. Own data and runtime folders:
  // runs of other tests at the same time hold their own single-instance lock.
  int Run(const char *program, const std::string &words) {
    return ToolRunTest::Run(program, words,
                            "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + folder +
                                "/xdg' XDG_RUNTIME_DIR='" + folder + "'");
  }
};

// One trace line: the file name cut or padded to 12 characters, the line in 5, then the text.
bool HasTraceLine(const std::string &text, const std::string &file, const std::string &message) {
  std::string name = file.substr(0, 12);
  name.resize(12, ' ');
  const std::regex line("\n" + name + "[ 0-9]{4}[0-9]: " + std::regex_replace(message, std::regex(R"([()\\.])"), R"(\$&)") +
                        "(\n|$)");
  return std::regex_search(text, line);
}

// Without data the start-up check of the shipped files fails on the first of them.
const char kCheckFailed[] = "Data file check failed: GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK";

TEST_F(ProgramTest, GameWithoutDataEndsCleanly) {
  ASSERT_EQ(Run(ZEK_PATH, "trace=2"), 0);

  const std::string config = Read("Config.ini");
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.compare(0, 6, "//[[qZ"), 0) << "data-file header line first";
  const size_t components = config.find("\n[COMPONENTS]\nSEASONDIR=GameData\\\n");
  EXPECT_NE(components, std::string::npos);
  EXPECT_NE(config.find("\nGRIDSIZE=16\n"), std::string::npos);
  const std::string last = "\n[VERSION]\nVERSION=-1.000000";
  ASSERT_GE(config.size(), last.size());
  EXPECT_EQ(config.substr(config.size() - last.size()), last) << "the version is the last line";

  const std::string trace = Read("UserData/Log/trace.txt");
  EXPECT_EQ(trace.compare(0, 16, "\nTRACE LEVEL = 2"), 0) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Enter()")) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "vehicledatabase.cpp", kCheckFailed)) << trace;
  EXPECT_TRUE(HasTraceLine(trace, "game.cpp", "Entered Game::Exit()")) << trace;
  EXPECT_EQ(trace.find("Entered Game::Setup()"), std::string::npos);
  EXPECT_EQ(trace.find("No scene files found"), std::string::npos) << "the check comes first";
  EXPECT_LT(trace.find("Data file check failed:"), trace.find("Entered Game::Exit()"));
  const size_t noBrands = trace.find(": No tire brands (*.tyr) in GameData\\Teams\\ or memory allocation error\n");
  ASSERT_NE(noBrands, std::string::npos) << trace;
  EXPECT_EQ(trace.rfind("\ntiremanager.", noBrands), noBrands - 18) << "written by the tire manager";
  EXPECT_LT(noBrands, trace.find("Data file check failed:"));
  EXPECT_TRUE(HasTraceLine(trace, "osman.cpp", "Entered OSMan::Exit()")) << "the window manager goes last";
  EXPECT_GT(trace.rfind("Entered OSMan::Exit()"), trace.find("Entered Game::Exit()"));
}

TEST_F(ProgramTest, TraceSwitchIsCaseSensitive) {
  ASSERT_EQ(Run(ZEK_PATH, "Trace=2"), 0);
  EXPECT_FALSE(Exists("UserData"));
  EXPECT_TRUE(Exists("Config.ini"));
}

TEST_F(ProgramTest, ConfigSwitchNamesTheFileInEitherOrder) {
  ASSERT_EQ(Run(ZEK_PATH, "config=Mine.ini trace=1"), 0);
  EXPECT_TRUE(Exists("Mine.ini"));
  EXPECT_FALSE(Exists("Config.ini"));
  EXPECT_TRUE(HasTraceLine(Read("UserData/Log/trace.txt"), "vehicledatabase.cpp", kCheckFailed));
  EXPECT_EQ(Read("UserData/Log/trace.txt").find("Entered"), std::string::npos) << "level 1 only";
}

TEST_F(ProgramTest, ServerKeepsItsLogApart) {
  ASSERT_EQ(Run(ZEKDEDICATED_PATH, "trace=2"), 0);
  EXPECT_FALSE(Exists("UserData/Log/trace.txt"));
  const std::string trace = Read("UserData/Log_Dedicated/trace.txt");
  EXPECT_TRUE(HasTraceLine(trace, "vehicledatabase.cpp", kCheckFailed)) << trace;
  // The server's run forces the windowed mode but writes the user's value back.
  EXPECT_NE(Read("Config.ini").find("\nWINDOWEDMODE=0\n"), std::string::npos);
  EXPECT_NE(Read("Config.ini").find("\nLOGDIR=UserData\\Log\\\n"), std::string::npos);
}

// A working folder the user cannot write to: the user's files move to the per-user folder.
// Needs a second user to run as, so it runs only where the tests run as root.
TEST_F(ProgramTest, ReadOnlyInstallMovesUserFilesToTheUserFolder) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string install = folder + "/install";
  const std::string home = folder + "/xdg";
  std::string cmd = "mkdir -p '" + install + "/UserData/Log' '" + install + "/ReplayData' '" + home + "' && echo old > '" +
                    install + "/UserData/Log/kept.txt'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  Write("install/Config.ini", "[COMPONENTS]\nREPLAYDIR=ReplayData\\\nMOVIEDIR=Films\\\nLOGDIR=UserData\\Log\\\n");
  cmd = "chmod -R a+rX '" + folder + "' && chmod 777 '" + home + "' && chmod 555 '" + install + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string run = "cd '" + install + "' && SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + home +
                          "' XDG_RUNTIME_DIR='" + home + "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + ZEK_PATH +
                          "' trace=2 >/dev/null 2>&1";
  ASSERT_EQ(RunShell(run), 0);
  const std::string user = "xdg/ZEK/";
  const std::string config = Read(user + "Config.ini");
  EXPECT_NE(config.find("\nMOVIEDIR=Films\\\n"), std::string::npos) << "copied from the program's own file";
  EXPECT_NE(config.find("\nLOGDIR=" + home + "/ZEK/UserData\\Log\\\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nREPLAYDIR=" + home + "/ZEK/ReplayData\\\n"), std::string::npos) << config;
  EXPECT_EQ(Read(user + "UserData/Log/kept.txt"), "old\n");
  EXPECT_TRUE(HasTraceLine(Read(user + "UserData/Log/trace.txt"), "vehicledatabase.cpp", kCheckFailed));
  EXPECT_FALSE(Exists("install/UserData/Log/trace.txt"));

  // The second start copies nothing again: a file removed from the user's folder stays away.
  ASSERT_EQ(system(("rm '" + home + "/ZEK/UserData/Log/kept.txt'").c_str()), 0);
  ASSERT_EQ(RunShell(run), 0);
  EXPECT_FALSE(Exists(user + "UserData/Log/kept.txt"));
  ASSERT_EQ(system(("chmod 755 '" + install + "'").c_str()), 0);
}

}  // namespace
