// The auto-launch settings: their names, the replay list, and the trip from the configuration
// file into the auto-launch object and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/autolaunch.h"
#include "shell/config.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

TEST(AutoLaunch, ModesByNameInAnyCase) {
  AutoLaunch a;
  EXPECT_FLOAT_EQ(a.launchTime, 600.0f);
  EXPECT_EQ(a.mode, AUTOLAUNCH_OFF);
  struct Case {
    const char *name;
    int mode;
  } cases[] = {{"quickrace", AUTOLAUNCH_QUICKRACE}, {"REPLAY", AUTOLAUNCH_REPLAY}, {"MultiServer", AUTOLAUNCH_MULTISERVER},
               {"multiclient", AUTOLAUNCH_MULTICLIENT}, {"Off", AUTOLAUNCH_OFF}, {"Quick Race", AUTOLAUNCH_OFF},
               {"", AUTOLAUNCH_OFF}, {nullptr, AUTOLAUNCH_OFF}};
  for (const Case &c : cases) EXPECT_EQ(AutoLaunch::ModeFromName(c.name), c.mode) << (c.name ? c.name : "null");
  EXPECT_STREQ(AutoLaunch::ModeName(AUTOLAUNCH_MULTICLIENT), "MultiClient");
  EXPECT_STREQ(AutoLaunch::ModeName(9), "Off");
  a.launched = true;
  a.mode = AUTOLAUNCH_MULTISERVER;
  EXPECT_FALSE(a.IsRunning()) << "a server is no showcase";
  a.mode = AUTOLAUNCH_REPLAY;
  EXPECT_TRUE(a.IsRunning());
  a.Reset();
  EXPECT_FALSE(a.IsLaunched());
}

using AutoLaunchConfig = ShellTest;

// The section's values reach the auto-launch object; with the cycle on, the replay list is every
// replay below the replay folder, and the file keeps only the names it had.
TEST_F(AutoLaunchConfig, SettingsGoFromTheFileToTheObjectAndBack) {
  std::filesystem::create_directories("Replays/Old");
  WriteFile("Replays/a.Vcr", "x");
  WriteFile("Replays/Old/b.Vcr", "x");
  WriteFile("Replays/notes.txt", "x");
  WriteFile("Config.ini", "[COMPONENTS]\nREPLAYDIR=Replays\\\n\n[AUTOLAUNCH]\nMODE=replay\nLAUNCHTIME=90\nVCRCYCLE=1\n"
                          "VCRFILE=Mine.Vcr\nIPADDRESS=10.1.2.3\n");
  Config file;
  ASSERT_TRUE(file.Read());
  AutoLaunch a;
  a.TakeConfiguration(file);
  EXPECT_EQ(a.mode, AUTOLAUNCH_REPLAY);
  EXPECT_FLOAT_EQ(a.launchTime, 90.0f);
  EXPECT_TRUE(a.vcrCycle);
  EXPECT_STREQ(a.ipAddress.Get(), "10.1.2.3");
  ASSERT_EQ(a.replays.Count(), 3);
  std::string names;
  for (int i = 0; i < 3; ++i) names += std::string(a.replays.StringAt(i)->Get()) + ";";
  EXPECT_NE(names.find("a.Vcr;"), std::string::npos) << names;
  EXPECT_NE(names.find("b.Vcr;"), std::string::npos) << names;
  EXPECT_EQ(names.substr(names.size() - 9), "Mine.Vcr;") << "the configured ones after the folder's";

  a.mode = AUTOLAUNCH_QUICKRACE;  // changed while running
  a.launchTime = 30.0f;
  a.GiveConfiguration(file);
  ASSERT_TRUE(file.Write());
  const std::string text = ReadFileText("Config.ini");
  EXPECT_NE(text.find("\nMODE=QuickRace\nLAUNCHTIME=30\nVCRCYCLE=1\nVCRFILE=Mine.Vcr\nIPADDRESS=10.1.2.3\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("a.Vcr"), std::string::npos) << "the folder's replays stay out of the file";

  AutoLaunch off;
  off.AddReplay("");
  off.SetVcrCycle(false, "Replays\\");
  EXPECT_EQ(off.replays.Count(), 0);
}
