// The front-end flow manager's work around a running session, on the globals as a session
// leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "characters/animationmanager.h"
#include "characters/pitmarshal.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/stateman.h"
#include "gui/gizmo.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "presentation/camman.h"
#include "presentation/letterbox.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "screens/appguimanager.h"
#include "shell/autolaunch.h"
#include "multiplayer/replay.h"
#include "records/sessiondesc.h"
#include "shell/game.h"
#include "tests/app/call_probes.h"
#include "tests/app/test_session_role.h"
#include "tests/app/shell/shell_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

int hostAllowsAI = -1;  // -1: the host's description has not arrived
bool ReadScriptedDesc(SessionDesc &out) {
  if (hostAllowsAI < 0) return false;
  out.SetU8(DESC_ALLOW_AI, hostAllowsAI);
  return true;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class OptionsFlowTest : public ShellTest {
protected:
  Game savedGame;
  TestSessionRole role;
  Options saved;
  uint8_t savedHasPlayer = 0;
  Slot *savedPlayer = nullptr;
  int savedReplay = 0;
  int savedIndex = -1;
  void SetUp() override {
    ShellTest::SetUp();
    savedGame = game;
    saved = options;
    savedHasPlayer = dynMan.hasLocalPlayer;
    savedPlayer = dynMan.playerSlot;
    savedReplay = game.replayMode;
    probes.Reset();
    StartTrace(2);
    game.phase = PHASE_RUN;
    options = Options();
    options.readHostDesc = ReadScriptedDesc;
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &slots[3];
    savedIndex = slots[3].slotIndex;
    slots[3].slotIndex = 3;
    slots[3].vehicle.SetControl(CONTROL_PLAYER, false);
  }
  void TearDown() override {
    slots[3].vehicle.SetControl(CONTROL_NONE, false);
    slots[3].slotIndex = savedIndex;
    dynMan.hasLocalPlayer = savedHasPlayer;
    dynMan.playerSlot = savedPlayer;
    game.replayMode = savedReplay;
    options = saved;
    game = savedGame;
    probes.Reset();
    ShellTest::TearDown();
  }
};

TEST_F(OptionsFlowTest, AIPlayerTakesThePlayersCarWhereItMay) {
  struct Case {
    const char *name;
    bool word;
    int replayMode;
    int multiplayer;   // probe answer
    int allow;         // the host's "Allow AI Control"; -1 not arrived
    int control;       // the car's control before the frame
    int after;         // ... and after it
    int driveTraces;   // "aiplayer: the computer drives slot 3" after three frames
    int refusedTraces;
  };
  const Case cases[] = {
      {"offline", true, REPLAY_OFF, NO, -1, CONTROL_PLAYER, CONTROL_AI, 1, 0},
      {"recording a replay", true, REPLAY_RECORDING, NO, -1, CONTROL_PLAYER, CONTROL_AI, 1, 0},
      {"without the word", false, REPLAY_OFF, NO, -1, CONTROL_PLAYER, CONTROL_PLAYER, 0, 0},
      {"viewing a replay", true, REPLAY_VIEWING, NO, -1, CONTROL_PLAYER, CONTROL_PLAYER, 0, 0},
      {"the AI drives already", true, REPLAY_OFF, NO, -1, CONTROL_AI, CONTROL_AI, 0, 0},
      {"a ghost is no player", true, REPLAY_OFF, NO, -1, CONTROL_GHOST, CONTROL_GHOST, 0, 0},
      {"network, allowed", true, REPLAY_OFF, YES, 1, CONTROL_PLAYER, CONTROL_AI, 1, 0},
      {"network, refused", true, REPLAY_OFF, YES, 0, CONTROL_PLAYER, CONTROL_PLAYER, 0, 1},
      {"network, not known yet", true, REPLAY_OFF, YES, -1, CONTROL_PLAYER, CONTROL_PLAYER, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    trace.Close();
    ASSERT_EQ(remove("Logs/trace.txt"), 0);
    StartTrace(2);
    options = Options();
    options.readHostDesc = ReadScriptedDesc;
    options.aiPlayer = c.word;
    game.replayMode = c.replayMode;
    role.multiplayer = c.multiplayer;
    hostAllowsAI = c.allow;
    slots[3].vehicle.SetControl(c.control, false);
    options.UpdateAIPlayer();
    EXPECT_EQ(slots[3].GetControl(), c.after);
    // The player takes the car back (the hand-over after the grid): the next frame gives it
    // to the AI again, without a second trace.
    if (c.after == CONTROL_AI && c.control == CONTROL_PLAYER) {
      slots[3].vehicle.SetControl(CONTROL_PLAYER, false);
      options.UpdateAIPlayer();
      EXPECT_EQ(slots[3].GetControl(), CONTROL_AI);
    } else {
      options.UpdateAIPlayer();
    }
    options.UpdateAIPlayer();
    const std::string text = TraceText();
    EXPECT_EQ(Count(text, ": aiplayer: the computer drives slot 3"), size_t(c.driveTraces)) << text;
    EXPECT_EQ(Count(text, ": aiplayer refused: the session does not allow AI control"), size_t(c.refusedTraces))
        << text;
  }
  game.replayMode = REPLAY_OFF;
  role.multiplayer = NO;

  // A new session traces again; without a local player nothing happens.
  options = Options();
  options.aiPlayer = true;
  slots[3].vehicle.SetControl(CONTROL_PLAYER, false);
  options.UpdateAIPlayer();
  options.Post();
  slots[3].vehicle.SetControl(CONTROL_PLAYER, false);
  options.UpdateAIPlayer();
  EXPECT_EQ(Count(TraceText(), ": aiplayer: the computer drives slot 3"), 2u);
  dynMan.hasLocalPlayer = 0;
  slots[3].vehicle.SetControl(CONTROL_PLAYER, false);
  options.UpdateAIPlayer();
  EXPECT_EQ(slots[3].GetControl(), CONTROL_PLAYER);
}

// The front end as a test scripts it: the frame results in turn, what it was asked for.
struct Script {
  std::vector<int> results;  // frame results in turn; past the end 0
  size_t next = 0;
  std::vector<int> counts;   // the frame counts the frames were given
  std::vector<std::string> pages;
  std::vector<std::string> movies;
  int movieResult = 0;
  bool mutexFree = true;     // the lobby could take the callback mutex during a frame
  bool gui = true;
  std::vector<std::string> messages;
};
Script script;

class CountingGizmo : public Gizmo {
public:
  int refreshes = 0;
  int DrawContent(int &, int &, int &, int &) override { return 0; }
  int OnPress() override { return 0; }
  int OnRelease() override { return 0; }
  int OnHeld() override { return 0; }
  int OnPressed() override { return 0; }
  int OnReleased() override { return 0; }
  int Refresh() override { return ++refreshes; }
  int Tick() override { return 0; }
};
CountingGizmo gizmos[3];  // 21, 22, 860

int ScriptedFrame(int count, bool) {
  script.counts.push_back(count);
  // A lobby callback from its own thread must wait while the frame runs.
  std::thread lobby([] {
    if (netComm.callbackMutex.try_lock()) {
      netComm.callbackMutex.unlock();
      script.mutexFree = true;
    } else {
      script.mutexFree = false;
    }
  });
  lobby.join();
  return script.next < script.results.size() ? script.results[script.next++] : 0;
}
GuiManager *ScriptedGui() { return script.gui ? reinterpret_cast<GuiManager *>(&script) : nullptr; }
Gizmo *ScriptedGizmo(int n) { return n == 21 ? &gizmos[0] : n == 22 ? &gizmos[1] : n == 860 ? &gizmos[2] : nullptr; }
void ScriptedPage(const char *page) { script.pages.push_back(page); }
void ScriptedMessage(const char *text, float) { script.messages.push_back(text); }
int ScriptedMovie(const char *file) {
  script.movies.push_back(file);
  return script.movieResult;
}

// The flow through the Game's phases with the front end scripted.
class FlowTest : public OptionsFlowTest {
protected:
  OptionsLinks savedLinks;
  int savedType = 0, savedMovies = 0, savedLetterbox = 0, savedNA9 = 0, savedRecon = 0, savedEndurance = 0;
  std::string savedChamp;
  void SetUp() override {
    OptionsFlowTest::SetUp();
    savedLinks = Options::links;
    Options::links = {ScriptedFrame, ScriptedGui, ScriptedGizmo, ScriptedPage, ScriptedMessage};
    Options::playMovie = ScriptedMovie;
    script = Script();
    for (CountingGizmo &g : gizmos) g.refreshes = 0;
    savedType = playerFile.settingsType.value;
    savedMovies = playerFile.playMovies.value;
    savedLetterbox = playerFile.letterboxMode.value;
    savedNA9 = playerFile.keepDrivingAfterFinish.value;
    savedRecon = playerFile.reconnaissance[GAMETYPE_CURRENT].value;
    savedEndurance = playerFile.enduranceEvent.value;
    savedChamp = playerFile.champGDB.Get();
    dynMan.hasLocalPlayer = 0;  // the player's steps need a loaded car: the session tests run them
    role.multiplayer = NO;
  }
  void TearDown() override {
    Options::links = savedLinks;
    Options::playMovie = nullptr;
    playerFile.settingsType.value = savedType;
    playerFile.playMovies.value = savedMovies;
    playerFile.letterboxMode.value = savedLetterbox;
    playerFile.keepDrivingAfterFinish.value = savedNA9;
    playerFile.reconnaissance[GAMETYPE_CURRENT].value = savedRecon;
    playerFile.enduranceEvent.value = savedEndurance;
    playerFile.champGDB.Set(savedChamp.c_str());
    game.paused = false;
    OptionsFlowTest::TearDown();
  }
};

TEST_F(FlowTest, MenuLoopRunsFramesUntilASessionStarts) {
  struct Case {
    int type;
    const char *page;  // "" none
    bool menus;
  };
  const Case cases[] = {{GAMETYPE_QUICKRACE, "MONITOR_SINGLE", true}, {GAMETYPE_MULTIPLAYER, "", true},
                        {GAMETYPE_REPLAY, "", true},                   {GAMETYPE_TIMETRIAL, "MONITOR_TIMETRIAL", true},
                        {GAMETYPE_DRIVINGSCHOOL, "MONITOR_SCHOOL", true}, {GAMETYPE_CURRENT, "", false}};
  game.phase = PHASE_SETUP;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    options = Options();
    script = Script();
    script.results = {0, 0, 1};
    playerFile.settingsType.value = c.type;
    EXPECT_EQ(options.Setup(), 0);
    EXPECT_EQ(script.counts, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(script.mutexFree) << "the frame holds the lobby's callback mutex";
    EXPECT_EQ(options.inMenus, c.menus);
    EXPECT_EQ(script.pages, *c.page ? std::vector<std::string>{c.page} : std::vector<std::string>{});
    EXPECT_EQ(options.menuFrameCount, c.menus ? 0 : 3) << "entering the monitor pages counts afresh";
  }
  // A quit frame ends the program; a pending quit is handed to the frame.
  options = Options();
  script = Script();
  script.results = {0, -1};
  EXPECT_EQ(options.Setup(), 1);
  EXPECT_EQ(script.counts.size(), 2u);
  // Without pages nothing could go on: the program ends.
  Options::links = OptionsLinks();
  EXPECT_EQ(options.Setup(), 1);
}

// Over the loaded session the monitor pages run a frame each Run frame; its result decides.
TEST_F(FlowTest, FramesOverTheSessionDecideTheRunFrame) {
  struct Case {
    int frame;
    int state;
    bool menus;  // after
  };
  const Case cases[] = {{0, FRONTEND_CONTINUE, true},  {2, FRONTEND_CONTINUE, false}, {3, FRONTEND_END, true},
                        {-1, FRONTEND_END, true},      {4, FRONTEND_RESTART, true}};
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  playerFile.letterboxMode.value = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame);
    options = Options();
    options.inMenus = true;
    script = Script();
    script.results = {c.frame};
    game.paused = true;
    timeScale = 30.0;
    messageList.Add("old", 1, 0xFFFFFFFFu, 60.0f);
    dynMan.viewSlot = &slots[0];
    EXPECT_EQ(options.PollState(), c.state);
    EXPECT_EQ(options.inMenus, c.menus);
    EXPECT_FALSE(script.mutexFree);
    if (c.frame == 2) {  // driving: unpaused, real time, the player's car in view, letterbox
      EXPECT_FALSE(game.paused);
      EXPECT_EQ(timeScale, 1.0);
      EXPECT_EQ(dynMan.viewSlot, &slots[3]);
      EXPECT_FLOAT_EQ(letterbox.targetCoverage, 1.0f);
      EXPECT_EQ(messageList.LiveCount(), 0);
      EXPECT_EQ(options.menuFrameCount, 0);
    }
  }
  // "skipoptions" runs no frame: the monitor pages leave the session.
  options = Options();
  options.frontEndMode = 2;
  options.inMenus = true;
  script = Script();
  EXPECT_EQ(options.PollState(), FRONTEND_END);
  EXPECT_TRUE(script.counts.empty());
  timeScale = 1.0;
  messageList.Clear();
}

// Leaving the car: a race under way goes to the post-race pages; one not started yet restarts
// and waits paused behind the monitor pages (not in multiplayer, not with reconnaissance laps).
TEST_F(FlowTest, LeavingTheRace) {
  struct Case {
    const char *name;
    int type;
    int phase;
    int endurance, recon;
    const char *page;  // "" none
    int refreshed;     // gizmo index in gizmos, -1 none
    bool restart;
  };
  const Case cases[] = {
      {"under way", GAMETYPE_QUICKRACE, SPHASE_GREEN, 0, 0, "POST RACE MONITOR", 0, false},
      {"under way, endurance", GAMETYPE_QUICKRACE, SPHASE_GREEN, 1, 0, "ENDURANCE POST RACE MONITOR", 1, false},
      {"under way, multiplayer", GAMETYPE_MULTIPLAYER, SPHASE_GREEN, 0, 0, "POST RACE MONITOR", -1, false},
      {"before the green", GAMETYPE_QUICKRACE, SPHASE_GRIDDING, 0, 0, "", -1, true},
      {"before the green, reconnaissance", GAMETYPE_QUICKRACE, SPHASE_GRIDDING, 0, 1, "", -1, false},
      {"before the green, multiplayer", GAMETYPE_MULTIPLAYER, SPHASE_GRIDDING, 0, 0, "", -1, false},
  };
  game.sessionKind = SESSION_RACE;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    options = Options();
    script = Script();
    for (CountingGizmo &g : gizmos) g.refreshes = 0;
    playerFile.settingsType.value = c.type;
    playerFile.enduranceEvent.value = c.endurance;
    playerFile.reconnaissance[GAMETYPE_CURRENT].value = c.recon;
    game.sessionPhase = c.phase;
    game.paused = false;
    EXPECT_EQ(options.LeaveRace(), 0);
    EXPECT_TRUE(options.inMenus);
    EXPECT_EQ(script.pages, *c.page ? std::vector<std::string>{c.page} : std::vector<std::string>{});
    for (int i = 0; i < 2; ++i) EXPECT_EQ(gizmos[i].refreshes, i == c.refreshed ? 1 : 0) << i;
    EXPECT_EQ(options.restartPending, c.restart);
    EXPECT_EQ(game.paused, c.restart);
    if (c.restart) {
      // The restart keeps the monitor pages up, and the race waits paused behind them.
      EXPECT_EQ(options.PollState(), FRONTEND_RESTART);
      options.Restart();
      EXPECT_TRUE(options.inMenus);
      vidMan.Restart();
      EXPECT_TRUE(game.paused);
    }
  }
  EXPECT_NE(TraceText().find(": Options: leaving the car at "), std::string::npos);
}

TEST_F(FlowTest, ExitToMenuPages) {
  struct Case {
    int type;
    const char *champ;
    const char *page;
    int typeAfter;
  };
  const Case cases[] = {
      {GAMETYPE_CHAMPIONSHIP, "Custom_2.gdb", "CUSTOM_CHAMP", GAMETYPE_CHAMPIONSHIP},
      {GAMETYPE_CHAMPIONSHIP, "custom.gdb", "RESUMEORNEW_CHAMP", GAMETYPE_CHAMPIONSHIP},
      {GAMETYPE_DRIVINGSCHOOL, "", "DRIVERSTANDING_SCHOOL", GAMETYPE_DRIVINGSCHOOL},
      {GAMETYPE_REPLAY, "", "REPLAY_STUDIO_SIMMAIN", GAMETYPE_PRACTICE},
      {GAMETYPE_QUICKRACE, "", "MAIN MENU", GAMETYPE_QUICKRACE},
      {GAMETYPE_TIMETRIAL, "", "MAIN MENU", GAMETYPE_TIMETRIAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    script = Script();
    playerFile.settingsType.value = c.type;
    playerFile.champGDB.Set(c.champ);
    game.phase = PHASE_RUN;
    game.paused = true;
    frontEndState = 0;
    gizmos[2].valueTexts = {"a lap"};
    EXPECT_EQ(options.ExitToMenu(), 0);
    EXPECT_EQ(script.pages, std::vector<std::string>{c.page});
    EXPECT_EQ(playerFile.settingsType.value, c.typeAfter);
    EXPECT_EQ(frontEndState, 3);
    EXPECT_FALSE(game.paused);
    EXPECT_EQ(gizmos[2].valueTexts.empty(), c.type == GAMETYPE_TIMETRIAL);
  }
}

// The host leaving a network race under way for the main menu stays in the network session:
// its "leave" goes to the session's state, where race control ends the race on every node
// first. Before the race is under way, in any other session, and for a client, the page leaves
// the network session at once.
TEST_F(FlowTest, AHostLeavesItsRaceUnderWayThroughRaceControl) {
  const struct {
    int state, kind, phase;
    bool stays;
  } cases[] = {
      {NETSTATE_HOST, SESSION_RACE, SPHASE_GREEN, true},
      {NETSTATE_HOST, SESSION_RACE, SPHASE_FORMATION, true},
      {NETSTATE_HOST, SESSION_RACE, SPHASE_OVER, true},
      {NETSTATE_HOST, SESSION_RACE, SPHASE_LIGHTS, false},
      {NETSTATE_HOST, SESSION_PRACTICE1, SPHASE_GREEN, false},
      {NETSTATE_JOINED, SESSION_RACE, SPHASE_GREEN, false},
  };
  NetSession &session = *netComm.session;
  const int keptState = session.state, keptKind = game.sessionKind, keptPhase = game.sessionPhase;
  const int keptHost = role.host;
  role.multiplayer = role.host = PASS;  // the session's own answers
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.kind << " " << c.phase);
    script = Script();
    playerFile.settingsType.value = GAMETYPE_MULTIPLAYER;
    session.state = c.state;
    game.sessionKind = c.kind;
    game.sessionPhase = c.phase;
    game.phase = PHASE_RUN;
    frontEndState = 0;
    EXPECT_EQ(options.ExitToMenu(), 0);
    EXPECT_EQ(frontEndState, 3);
    EXPECT_EQ(script.pages, std::vector<std::string>{"MAIN MENU"});
    EXPECT_EQ(netComm.IsMultiplayer(), c.stays);
    EXPECT_EQ(options.HostsNetworkRaceUnderWay(), c.stays);
  }
  session.state = keptState;
  game.sessionKind = keptKind;
  game.sessionPhase = keptPhase;
  role.multiplayer = NO;
  role.host = keptHost;
}

// The movie before a championship race, and what a movie that cannot be played changes.
TEST_F(FlowTest, MovieBeforeAChampionshipRace) {
  struct Case {
    int type, kind, movies, result;
    const char *movie;  // "" none
    int entered;
  };
  const Case cases[] = {
      {GAMETYPE_CHAMPIONSHIP, SESSION_RACE, 1, 0, "PreRace.bik", 0},
      {GAMETYPE_CHAMPIONSHIP, SESSION_RACE, 1, -1, "PreRace.bik", 0},  // skipped counts as played
      {GAMETYPE_CHAMPIONSHIP, SESSION_RACE, 1, 1, "PreRace.bik", 1},   // not opened
      {GAMETYPE_CHAMPIONSHIP, SESSION_RACE, 0, 1, "", 0},
      {GAMETYPE_CHAMPIONSHIP, SESSION_QUALIFY1, 1, 1, "", 0},
      {GAMETYPE_QUICKRACE, SESSION_RACE, 1, 1, "", 0},
  };
  config.movieDir.Set("Movies\\");
  for (const Case &c : cases) {
    script = Script();
    script.movieResult = c.result;
    playerFile.settingsType.value = c.type;
    playerFile.playMovies.value = c.movies;
    game.sessionKind = c.kind;
    options.inMenus = true;
    game.paused = true;
    EXPECT_EQ(options.EnterRace(), c.entered) << c.type << " " << c.kind << " " << c.movies;
    EXPECT_EQ(script.movies, *c.movie ? std::vector<std::string>{std::string(config.movieDir.Get()) + c.movie}
                                      : std::vector<std::string>{});
    EXPECT_FALSE(options.inMenus) << "the other steps run all the same";
    EXPECT_FALSE(game.paused);
  }
}

// The player finished: the AI drives on and the monitor pages return 10 s later; with "NA9"
// the player drives on with a message and nothing returns.
TEST_F(FlowTest, PlayerFinishes) {
  dynMan.hasLocalPlayer = 1;
  playerFile.keepDrivingAfterFinish.value = 1;
  options.OnCarFinished(slots[3]);
  EXPECT_EQ(slots[3].GetControl(), CONTROL_PLAYER);
  EXPECT_FALSE(options.returnTimerRunning);
  EXPECT_EQ(messageList.LiveCount(), 1);
  messageList.Clear();

  playerFile.keepDrivingAfterFinish.value = 0;
  options.OnCarFinished(slots[4]);
  EXPECT_FALSE(options.returnTimerRunning) << "another car's finish";
  const int savedMode = camMan.mode;
  camMan.mode = 0;
  options.OnCarFinished(slots[3]);
  EXPECT_EQ(camMan.mode, 5) << "the TV cameras";
  camMan.mode = savedMode;
  EXPECT_EQ(slots[3].GetControl(), CONTROL_AI);
  EXPECT_TRUE(options.returnTimerRunning);
  EXPECT_FLOAT_EQ(options.returnTimer, 10.0f);
  EXPECT_NE(TraceText().find(": Options: the player finished at "), std::string::npos);
}

TEST_F(FlowTest, WaitMessageOnlyWherePagesAreShown) {
  struct Case {
    int phase;
    bool menus, gui, shown;
  };
  const Case cases[] = {{PHASE_SETUP, false, true, true}, {PHASE_POST, false, true, true}, {PHASE_RUN, true, true, true},
                        {PHASE_RUN, false, true, false},  {PHASE_SETUP, false, false, false}};
  for (const Case &c : cases) {
    script = Script();
    script.gui = c.gui;
    game.phase = c.phase;
    options.inMenus = c.menus;
    EXPECT_EQ(options.ShowWaitMessage("Please wait", 500), c.shown) << c.phase << c.menus << c.gui;
    EXPECT_EQ(script.messages.size(), c.shown ? 1u : 0u);
  }
}

// The probe log reduced to the calls a test looks at (those starting with one of the names).
std::vector<std::string> Calls(std::initializer_list<const char *> names) {
  std::vector<std::string> out;
  for (const std::string &entry : probes.log)
    for (const char *name : names)
      if (entry.rfind(name, 0) == 0) {
        out.push_back(entry);
        break;
      }
  return out;
}

// The monitor pages over a new session: input and aids reloaded in their order where the game
// type drives, and the garage's readouts of the last run cleared in every case.
TEST_F(FlowTest, MonitorPageReloadsInputAndAidsInOrder) {
  const std::vector<std::string> reload = {"HWInput::ApplyAxisSettings", "HWInput::LoadBindings",
                                           "PlayerFile::ComputeDrivingAids", "PlayerFile::ApplyDifficultyAI",
                                           "CarSetup::ResetReadouts"};
  const std::vector<std::string> readoutsOnly = {"CarSetup::ResetReadouts"};
  const struct {
    int type;
    bool reloads;
  } cases[] = {{GAMETYPE_PRACTICE, true},     {GAMETYPE_CHAMPIONSHIP, true}, {GAMETYPE_MULTIPLAYER, true},
               {GAMETYPE_REPLAY, false},      {GAMETYPE_TIMETRIAL, true},    {GAMETYPE_DRIVINGSCHOOL, true},
               {GAMETYPE_CURRENT, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    playerFile.settingsType.value = c.type;
    garage.waterTemp = 360.0f;
    garage.tirePressure[2] = 190.0f;
    garage.brakeWear[1] = 0.4f;
    probes.log.clear();
    probes.logging = true;
    EXPECT_EQ(options.ShowMonitorPage(), 0);
    probes.logging = false;
    EXPECT_EQ(Calls({"HWInput::", "PlayerFile::", "CarSetup::"}), c.reloads ? reload : readoutsOnly);
    EXPECT_FLOAT_EQ(garage.waterTemp, 293.16f);
    EXPECT_FLOAT_EQ(garage.tirePressure[2], 155.0f);
    EXPECT_FLOAT_EQ(garage.brakeWear[1], 0.0f);
  }
}

// Into the car: the player gets it back from the AI, the garage's setup is saved before the
// car is reset to it, the AI's path speeds follow the car, and a time trial starts its lap.
TEST_F(FlowTest, EnterRaceHandsThePlayerTheCarInOrder) {
  const float savedLapTime = aiDatabase.estimatedLapTime;
  const std::vector<std::string> carSteps = {"SetupManager::SaveCurrent", "Slot::ResetVehicle 3",
                                             "Vehicle::BuildWaypointSpeeds"};
  std::vector<std::string> timeTrial = carSteps;
  timeTrial.push_back("HotLap::EnterRace");
  const struct {
    const char *name;
    int type;
    bool localPlayer;
    int control;  // before
    int after;
    const std::vector<std::string> *calls;
  } cases[] = {
      {"quick race, the AI drove", GAMETYPE_QUICKRACE, true, CONTROL_AI, CONTROL_PLAYER, &carSteps},
      {"practice", GAMETYPE_PRACTICE, true, CONTROL_PLAYER, CONTROL_PLAYER, &carSteps},
      {"time trial", GAMETYPE_TIMETRIAL, true, CONTROL_AI, CONTROL_PLAYER, &timeTrial},
      {"replay", GAMETYPE_REPLAY, true, CONTROL_AI, CONTROL_AI, nullptr},
      {"no car in the slot", GAMETYPE_QUICKRACE, true, CONTROL_NONE, CONTROL_NONE, nullptr},
      {"no local player", GAMETYPE_QUICKRACE, false, CONTROL_AI, CONTROL_AI, nullptr},
  };
  playerFile.playMovies.value = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    playerFile.settingsType.value = c.type;
    dynMan.hasLocalPlayer = c.localPlayer;
    slots[3].vehicle.SetControl(c.control, false);
    options.inMenus = true;
    // With a known lap time the reset itself leaves the path speeds alone (building them on a
    // fixture without a path forgets the lap time again).
    aiDatabase.estimatedLapTime = 90.0f;
    probes.log.clear();
    probes.logging = true;
    EXPECT_EQ(options.EnterRace(), 0);
    probes.logging = false;
    EXPECT_EQ(Calls({"SetupManager::", "Slot::ResetVehicle", "Vehicle::", "HotLap::"}),
              c.calls ? *c.calls : std::vector<std::string>{});
    EXPECT_EQ(slots[3].GetControl(), c.after);
    EXPECT_FALSE(options.inMenus);
  }
  aiDatabase.estimatedLapTime = savedLapTime;
}

// Into the car: the car's own marshal is placed beside the garage, and when the reset car stands
// in its pit it first takes up the stop's end; a marshal given another car is left alone.
TEST_F(FlowTest, EnterRacePlacesTheCarsPitMarshal) {
  const struct {
    const char *name;
    Slot *marshalCar;
    bool own;
  } cases[] = {{"its own marshal", &slots[3], true}, {"another car's marshal", &slots[2], false}};
  playerFile.playMovies.value = 0;
  playerFile.settingsType.value = GAMETYPE_PRACTICE;
  dynMan.hasLocalPlayer = 1;
  PitMarshal *marshal = new PitMarshal;
  animationManager.objects.push_back(marshal);
  const float savedLapTime = aiDatabase.estimatedLapTime;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    marshal->playerSlot = c.marshalCar;
    options.inMenus = true;
    // With a known lap time the reset leaves the path speeds alone: the one build marks the
    // end of the car's steps.
    aiDatabase.estimatedLapTime = 90.0f;
    probes.log.clear();
    probes.logging = true;
    EXPECT_EQ(options.EnterRace(), 0);
    probes.logging = false;
    // The animation manager's restart at the end runs the marshal's own checks: only the
    // calls before it count.
    std::vector<std::string> calls = Calls({"PitMarshal::", "Vehicle::BuildWaypointSpeeds"});
    const auto end = std::find(calls.begin(), calls.end(), "Vehicle::BuildWaypointSpeeds");
    ASSERT_NE(end, calls.end());
    std::vector<std::string> want;
    if (c.own && slots[3].vehicle.pitAction.onPitLane) want.push_back("PitMarshal::CheckShow");
    if (c.own) want.push_back("PitMarshal::Place");
    EXPECT_EQ(std::vector<std::string>(calls.begin(), end), want);
  }
  aiDatabase.estimatedLapTime = savedLapTime;
  slots[3].vehicle.pitAction.onPitLane = 0;
  animationManager.objects.pop_back();
  delete marshal;
}

// Leaving the car ends a chat entry first and clears the sound device's effect.
TEST_F(FlowTest, LeaveRaceEndsChatEntryAndDeviceEffect) {
  game.sessionKind = SESSION_PRACTICE1;
  probes.log.clear();
  probes.logging = true;
  EXPECT_EQ(options.LeaveRace(), 0);
  probes.logging = false;
  EXPECT_EQ(Calls({"NetComm::", "Sound::"}), (std::vector<std::string>{"NetComm::EndChatInput", "Sound::ClearEffect"}));
  EXPECT_TRUE(options.inMenus);
}

// The next-session button: which session follows, what is refused, the flags a host sets
// after a race, the career's record of the session left and the restart into the new kind.
TEST_F(FlowTest, StartSessionMovesTheWeekendOn) {
  const struct {
    const char *name;
    int phase, current, asked, host;
    bool accepted;
    int next;        // the kind after the restart
    bool flags;      // the per-car session-change flags
  } cases[] = {
      {"practice 1, the next one", PHASE_RUN, SESSION_PRACTICE1, -1, NO, true, SESSION_PRACTICE2, false},
      {"warm-up, the next one", PHASE_RUN, SESSION_WARMUP, -1, NO, true, SESSION_RACE, false},
      {"race, the next one is the race", PHASE_RUN, SESSION_RACE, -1, NO, true, SESSION_RACE, false},
      {"test day has no next one", PHASE_RUN, SESSION_TESTDAY, -1, NO, false, SESSION_TESTDAY, false},
      {"qualifying 1 to 2 by name", PHASE_RUN, SESSION_QUALIFY1, SESSION_QUALIFY2, NO, true, SESSION_QUALIFY2, false},
      {"kind 7 is refused", PHASE_RUN, SESSION_QUALIFY1, 7, NO, false, SESSION_QUALIFY1, false},
      {"host after a race", PHASE_RUN, SESSION_RACE, SESSION_PRACTICE1, YES, true, SESSION_PRACTICE1, true},
      {"host after a race, 7 refused but flagged", PHASE_RUN, SESSION_RACE, 7, YES, false, SESSION_RACE, true},
      {"host after qualifying", PHASE_RUN, SESSION_QUALIFY1, -1, YES, true, SESSION_QUALIFY2, false},
      {"no session runs", PHASE_SETUP, SESSION_PRACTICE1, -1, NO, false, SESSION_PRACTICE1, false},
  };
  dynMan.hasLocalPlayer = 1;
  const int savedUsed = dynMan.usedCount;
  dynMan.usedCount = 1;
  dynMan.SortSlots();  // the player's car (slot 3) is the only one: its list position is 0
  const int savedLaps = playerFile.career.totalLaps;
  playerFile.settingsType.value = GAMETYPE_RACEWEEKEND;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    options = Options();
    memset(game.sessionChangeFlags, 0, sizeof game.sessionChangeFlags);
    game.phase = c.phase;
    game.sessionKind = c.current;
    role.host = c.host;
    slots[3].scoring.laps = 4;
    const int laps = playerFile.career.totalLaps;
    EXPECT_EQ(options.StartSession(c.asked), c.accepted);
    EXPECT_EQ(options.restartPending, c.accepted);
    EXPECT_EQ(game.GetSessionChangeFlag(7), c.flags ? 1 : 0);
    EXPECT_EQ(playerFile.career.totalLaps, laps + (c.accepted ? 4 : 0)) << "the career counts the session left";
    EXPECT_EQ(game.sessionKind, c.current) << "the kind changes with the restart";
    if (c.accepted) {
      EXPECT_EQ(options.PollState(), FRONTEND_RESTART);
      EXPECT_EQ(game.sessionKind, c.next);
    }
  }
  role.host = PASS;
  playerFile.career.totalLaps = savedLaps;
  slots[3].scoring.laps = 0;
  dynMan.usedCount = savedUsed;
  memset(game.sessionChangeFlags, 0, sizeof game.sessionChangeFlags);
}

// In a championship the season moves on with the weekend, unless a saved session waits to be
// restored.
TEST_F(FlowTest, StartSessionAdvancesTheChampionshipSeason) {
  playerFile.settingsType.value = GAMETYPE_CHAMPIONSHIP;
  Season *season = new Season();
  season->raceSession = SESSION_QUALIFY1;
  playerFile.career.seasons.Append(season);
  const uint8_t savedPending = stateMan.pendingRestore;
  for (int pending = 0; pending < 2; ++pending) {
    SCOPED_TRACE(pending);
    options = Options();
    season->raceSession = SESSION_QUALIFY1;
    stateMan.pendingRestore = uint8_t(pending);
    game.phase = PHASE_RUN;
    game.sessionKind = SESSION_QUALIFY1;
    EXPECT_TRUE(options.StartSession(-1));
    EXPECT_EQ(season->raceSession, pending ? SESSION_QUALIFY1 : SESSION_QUALIFY2);
  }
  stateMan.pendingRestore = savedPending;
  playerFile.career.seasons.Clear();
}

// A network session moving to its next track starts it from Setup at once; a joined client
// keeps the host's field (no opponents drawn), a host draws its computer cars anew.
TEST_F(FlowTest, TrackChangeKeepsAClientsField) {
  const uint8_t kept = dynMan.slotsPrepared;
  game.phase = PHASE_SETUP;
  const struct {
    int host;
    uint8_t prepared;
  } cases[] = {{NO, 1}, {YES, 0}};
  for (const auto &c : cases) {
    options = Options();
    options.trackChangePending = true;
    role.host = c.host;
    dynMan.slotsPrepared = 0;
    script = Script();
    EXPECT_EQ(options.Setup(), 0);
    EXPECT_TRUE(script.counts.empty()) << "no menu page runs";
    EXPECT_EQ(dynMan.slotsPrepared, c.prepared) << c.host;
  }
  role.host = PASS;
  dynMan.slotsPrepared = kept;
}

}  // namespace
