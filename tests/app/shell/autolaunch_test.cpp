// The auto-launch settings: their names, the replay list, and the trip from the configuration
// file into the auto-launch object and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "presentation/vidman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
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

namespace {

const char *page = "MAIN MENU";
const char *ShownPage() { return page; }

// The attract mode driven frame by frame as the front end drives it, on the globals.
class AttractMode : public ShellTest {
protected:
  Game savedGame;
  Options savedOptions;
  int savedType = 0, savedNoPlayer = 0;
  uint32_t savedWord = 0;
  void SetUp() override {
    ShellTest::SetUp();
    savedGame = game;
    savedOptions = options;
    savedType = playerFile.settingsType.value;
    savedNoPlayer = playerFile.noPlayer;
    savedWord = hwInput.keyboard.active;
    options = Options();
    savedLinks = Options::links;
    Options::links.goToPage = nullptr;  // no pages
    page = "MAIN MENU";
    autoLaunch->shownPage = ShownPage;
    autoLaunch->Reset();
    autoLaunch->mode = AUTOLAUNCH_QUICKRACE;
    autoLaunch->launchTime = 600.0f;
    game.phase = PHASE_SETUP;
    hwInput.mouse.x = hwInput.mouse.y = 0;
    for (int &v : autoLaunch->lastInput) v = 0;
    hwInput.keyboard.active = 1;
    playerFile.settingsType.value = GAMETYPE_PRACTICE;
    playerFile.noPlayer = 0;
  }
  void TearDown() override {
    autoLaunch->shownPage = nullptr;
    autoLaunch->Reset();
    autoLaunch->mode = AUTOLAUNCH_OFF;
    playerFile.settingsType.value = savedType;
    playerFile.noPlayer = savedNoPlayer;
    hwInput.keyboard.active = savedWord;
    options = savedOptions;
    Options::links = savedLinks;
    game = savedGame;
    ShellTest::TearDown();
  }
  // Frames of the front end's loop until the launch or the limit; the frames run.
  int FramesToLaunch(double frameTime, int limit) {
    frameClocks.frameTime = frameTime;
    for (int i = 1; i <= limit; ++i) {
      autoLaunch->Update();
      if (autoLaunch->IsLaunched()) return i;
    }
    return -1;
  }
  OptionsLinks savedLinks;
};

TEST_F(AttractMode, IdleMainMenuLaunchesTheShowcase) {
  // 600 s of unchanged mouse on the main menu, at 0.5 s a frame.
  EXPECT_EQ(FramesToLaunch(0.5, 5000), 1200);
  EXPECT_FLOAT_EQ(autoLaunch->idleTime, 0.0f);

  struct Case {
    const char *name;
    int mode;
    double frameTime;
    int frames;  // -1: no launch within 3000 frames
  };
  const Case cases[] = {
      {"off never launches", AUTOLAUNCH_OFF, 0.5, -1},
      {"a long frame counts 0.5 s", AUTOLAUNCH_QUICKRACE, 0.8, 1200},
      {"a short one its own time", AUTOLAUNCH_REPLAY, 0.25, 2400},
  };
  for (const Case &c : cases) {
    autoLaunch->Reset();
    autoLaunch->mode = c.mode;
    EXPECT_EQ(FramesToLaunch(c.frameTime, 3000), c.frames) << c.name;
  }

  // A mouse move or another page starts the count again; keys do not count at all.
  autoLaunch->Reset();
  autoLaunch->mode = AUTOLAUNCH_QUICKRACE;
  EXPECT_EQ(FramesToLaunch(0.5, 1000), -1);
  hwInput.mouse.x = 5;
  EXPECT_EQ(FramesToLaunch(0.5, 1199), -1) << "the move restarted the count";
  page = "OPTIONS";
  autoLaunch->Update();
  EXPECT_FLOAT_EQ(autoLaunch->idleTime, 0.0f);
  page = "main menu";
  hwInput.keyboard.state[0x1E] = KEY_DOWN | KEY_EVENT;
  EXPECT_EQ(FramesToLaunch(0.5, 5000), 1200);
  hwInput.keyboard.state[0x1E] = 0;
}

// The showcase's quick race: no player, a quick race read by the front end only; Escape in
// it ends the session in the same frame and gives every setting back.
TEST_F(AttractMode, QuickRaceLaunchAndEscape) {
  autoLaunch->Launch();
  EXPECT_TRUE(autoLaunch->IsLaunched());
  EXPECT_EQ(playerFile.noPlayer, 1);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_QUICKRACE);
  EXPECT_EQ(hwInput.keyboard.active, 2u);
  EXPECT_TRUE(options.autoLaunchPending);
  EXPECT_TRUE(options.inMenus) << "the monitor page of the quick race";

  // Its race: Escape (the front end's keyboard word) ends it in this frame.
  game.phase = PHASE_RUN;
  game.sessionKind = SESSION_PRACTICE1;
  options.inMenus = false;
  HWKeyboard &k = hwInput.keyboard;
  k.foundMarker = KEYBOARD_FOUND;
  k.state[0x01] = KEY_DOWN | KEY_EVENT;
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  k.state[0x01] = 0;
  EXPECT_EQ(game.phase, PHASE_POST);
  EXPECT_EQ(playerFile.noPlayer, 0);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_PRACTICE);
  EXPECT_EQ(hwInput.keyboard.active, 1u);

  // The replay mode only marks its launch.
  autoLaunch->Reset();
  autoLaunch->mode = AUTOLAUNCH_REPLAY;
  options = Options();
  autoLaunch->Launch();
  EXPECT_TRUE(autoLaunch->IsLaunched());
  EXPECT_FALSE(options.autoLaunchPending);
  EXPECT_EQ(playerFile.noPlayer, 0);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_PRACTICE);
}

}  // namespace
