/*
 * Checks the order of the game's lifecycle calls, then the real global game, its data scan and the
 * program's start-up. The phase loop runs on a scripted object that logs what is called, while the
 * other tests drive the shared globals and look at return values, state and the trace text.
 * Because those globals outlive a test, the fixtures copy the game in SetUp and put it back in
 * TearDown; changes to other globals are undone by hand, in TearDown or at the end of the test. A
 * test that calls Enter also calls Exit, even where Enter fails.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/cipher.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "shell/entry.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "sound/ambientsounds.h"
#include "sound/sound.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "engine/scene/renderer.h"
#include "platform/sys_window.h"
#include "multiplayer/netcomm.h"
#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "multiplayer/replay.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "vehicle/dynman.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "tests/app/shell/shell_fixture.h"

using namespace ktrn;

namespace {

// Records the order of lifecycle calls and answers from a script.
struct ScriptedGame {
  std::vector<std::string> calls;
  int enterResult = 0;
  std::vector<int> setupResults;    // one per Setup call; missing entries quit
  std::vector<int> initResults;     // missing entries succeed
  std::vector<int> restartResults;  // missing entries succeed
  std::vector<int> runResults;      // missing entries end the session
  // One cursor per script. They start at zero and go on counting past the end of their script.
  size_t setups = 0, inits = 0, restarts = 0, runs = 0;

  // Takes the next scripted answer, or the given default once the script is used up. With {0, 1}
  // the calls answer 0, 1, then the default. Setup and Run default to 1 and Init and Restart to 0,
  // so a loop that asks too often ends instead of spinning forever.
  static int Next(const std::vector<int> &script, size_t &i, int otherwise) {
    return i < script.size() ? script[i++] : (++i, otherwise);
  }
  int Enter() { calls.push_back("Enter"); return enterResult; }
  int Setup() { calls.push_back("Setup"); return Next(setupResults, setups, 1); }
  int Init() { calls.push_back("Init"); return Next(initResults, inits, 0); }
  // The loop is expected to pass mode 1 and not to keep the weather, both on the first start of a
  // session and on a restart request.
  int Restart(int mode, bool keepWeather) {
    EXPECT_EQ(mode, 1);
    EXPECT_FALSE(keepWeather);
    calls.push_back("Restart");
    return Next(restartResults, restarts, 0);
  }
  int Run() { calls.push_back("Run"); return Next(runResults, runs, 1); }
  void Post() { calls.push_back("Post"); }
  void Exit() { calls.push_back("Exit"); }
};

// Puts a space before each name but the first, so the result compares directly with the expected
// text; no calls give an empty string.
std::string Joined(const std::vector<std::string> &calls) {
  std::string text;
  for (const std::string &c : calls) text += (text.empty() ? "" : " ") + c;
  return text;
}

TEST(PhaseLoop, CallOrders) {
  struct Case {
    const char *name;
    int enter;
    std::vector<int> setup, init, restart, run;
    const char *expected;
  };
  // The run script carries on across sessions. In "two sessions" with {1, 0, 1}, the first session
  // takes 1 and ends, the second takes 0, restarts, then takes 1 and ends. A failing Init or
  // Restart leads straight to Exit without Post, and Exit is reached even when Enter failed.
  const Case cases[] = {
      {"enter fails", 1, {}, {}, {}, {}, "Enter Exit"},
      {"quit in setup", 0, {1}, {}, {}, {}, "Enter Setup Exit"},
      {"init fails", 0, {0}, {1}, {}, {}, "Enter Setup Init Exit"},
      {"restart fails", 0, {0}, {0}, {1}, {}, "Enter Setup Init Restart Exit"},
      {"one session", 0, {0, 1}, {}, {}, {1}, "Enter Setup Init Restart Run Post Setup Exit"},
      {"restart request", 0, {0, 1}, {}, {}, {0, 0, 1},
       "Enter Setup Init Restart Run Restart Run Restart Run Post Setup Exit"},
      {"two sessions", 0, {0, 0, 1}, {}, {}, {1, 0, 1},
       "Enter Setup Init Restart Run Post Setup Init Restart Run Restart Run Post Setup Exit"},
  };
  for (const Case &c : cases) {
    // A new object per case, so that the log and the cursors start empty.
    ScriptedGame g;
    g.enterResult = c.enter;
    g.setupResults = c.setup;
    g.initResults = c.init;
    g.restartResults = c.restart;
    g.runResults = c.run;
    RunPhaseLoop(g);
    EXPECT_EQ(Joined(g.calls), c.expected) << c.name;
  }
}

// The real Game, with the front end's answers scripted.
std::vector<int> frontEndScript;
size_t frontEndPolls;
// A used-up script answers 6, which ends Run, and leaves the poll count alone. The count therefore
// cannot exceed the script's length, and a test whose Run polls more often than scripted still
// finishes.
int ScriptedFrontEnd() { return frontEndPolls < frontEndScript.size() ? frontEndScript[frontEndPolls++] : 6; }

// Replaces the front end of the global game with the script and turns tracing on. SetUp rewinds
// the poll count but not the script, so a test that calls Run has to set its own.
class GameTest : public ShellTest {
protected:
  Game saved;  // the global Game as other tests expect to find it
  void SetUp() override {
    ShellTest::SetUp();
    // Copied before the scripted front end goes in, so that restoring the copy also takes the
    // script out again.
    saved = game;
    game.pollFrontEnd = ScriptedFrontEnd;
    frontEndPolls = 0;
    StartTrace(2);
  }
  void TearDown() override {
    // Enter fills these links with functions that look at the game's state. They are emptied here
    // so that a later test does not call into them.
    osMan.links = OSManLinks();
    Sound::links.monitorShown = Sound::links.viewingReplay = nullptr;
    Sound::links.garageSpot = nullptr;
    Sound::links.showSoundGroup = nullptr;
    AmbientSounds::links = AmbientLinks();
    game = saved;
    // The settings type belongs to the player file, outside the saved copy, and the game type test
    // leaves it at 8.
    playerFile.settingsType.Set(1);
    ShellTest::TearDown();
  }
};

// An answer of 5 keeps Run going, 4 makes it return 0 and 6 makes it return 1. In the phase loop 0
// leads to another Restart and 1 to Post, so the two values must not be swapped.
TEST_F(GameTest, RunFollowsTheFrontEnd) {
  frontEndScript = {5, 5, 4};
  EXPECT_EQ(game.Run(), 0) << "a restart request";
  EXPECT_EQ(frontEndPolls, 3u);
  EXPECT_EQ(game.phase, PHASE_RUN);

  frontEndScript = {5, 6};
  // Run reads on from the current count, so a new script needs the count back at zero.
  frontEndPolls = 0;
  EXPECT_EQ(game.Run(), 1) << "the session is over";
  EXPECT_EQ(frontEndPolls, 2u);
  EXPECT_EQ(TraceText().find("Entered Game::Run"), std::string::npos) << "Run writes no entry message";
}

// The scripted 6 would make Run return 1 if it were asked for. Getting 0 twice with a poll count
// of zero shows that neither call looked at the front end.
TEST_F(GameTest, DedicatedServerRunsOneFrameWithoutAskingTheFrontEnd) {
  frontEndScript = {6};
  netComm.dedicated = true;
  EXPECT_EQ(game.Run(), 0);
  EXPECT_EQ(game.Run(), 0);
  // The flag lives in netComm, which the saved game does not cover.
  netComm.dedicated = false;
  EXPECT_EQ(frontEndPolls, 0u);
}

// The value 7 ends the session with the same result as 6; just the trace message tells the two
// apart.
TEST_F(GameTest, UnexpectedFrontEndStateEndsTheSession) {
  frontEndScript = {5, 7};
  EXPECT_EQ(game.Run(), 1);
  const std::string text = TraceText();
  EXPECT_NE(text.find(": Next state 7 was not expected"), std::string::npos) << text;
}

TEST_F(GameTest, EnterStopsWithoutData) {
  // Enter fails at the data check, but the window manager has been entered by then, as the trace
  // below shows. This is why Exit is still due after a failure.
  EXPECT_EQ(game.Enter(), 1);
  const std::string text = TraceText();
  EXPECT_NE(text.find("\ngame.cpp    "), std::string::npos);
  EXPECT_NE(text.find(": Entered Game::Enter()"), std::string::npos);
  EXPECT_NE(text.find(": Entered OSMan::Enter()"), std::string::npos);
  EXPECT_NE(text.find(": Data file check failed: GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK"),
            std::string::npos)
      << text;
  // Two messages that must be missing fix the order of the steps: the data check comes before the
  // search for scene files, and the video manager is entered after the scan.
  EXPECT_EQ(text.find("No scene files found"), std::string::npos) << "the check comes first";
  EXPECT_EQ(text.find("Entered VidMan::Enter()"), std::string::npos) << "nothing after the failed scan";
  game.Exit();  // as the entry function does: lets go of what Enter took (the instance lock)
  EXPECT_NE(TraceText().find(": Entered OSMan::Exit()"), std::string::npos);
}

// The game links the window manager to the renderer and the replay: the renderer hears the
// window go out of front and back, and a replay being viewed goes on when the focus goes,
// where a session pauses.
TEST_F(GameTest, FocusLostWhileAReplayIsViewedDoesNotPauseIt) {
  Renderer base;
  Renderer *const savedRenderer = renderer;
  // The plain renderer becomes the global one so that its windowActive can be read after each
  // event. It is a local object, so the old pointer goes back before the test returns.
  renderer = &base;
  game.Enter();  // stops at the data check, after the links are made
  ASSERT_EQ(osMan.CreateMainWindow(320, 240, 1), 0);
  const uint32_t id = Sys_WindowId(osMan.mainWindow);
  game.phase = PHASE_RUN;
  game.paused = false;
  const struct {
    int replayMode;
    bool pauses;
  } cases[] = {{REPLAY_VIEWING, false}, {REPLAY_OFF, true}};
  // The last field of the event is 0 for losing the focus and 1 for gaining it. The renderer hears
  // both in either mode. With a replay in view the pause flag stays off throughout; with no replay
  // the loss sets it and the return clears it.
  for (const auto &c : cases) {
    game.replayMode = c.replayMode;
    osMan.WindowProc({SYS_EVENT_ACTIVATE, id, 0, 0, 0, 0});
    EXPECT_EQ(base.windowActive, 0) << c.replayMode;
    EXPECT_EQ(game.paused, c.pauses) << c.replayMode;
    osMan.WindowProc({SYS_EVENT_ACTIVATE, id, 0, 0, 0, 1});
    EXPECT_EQ(base.windowActive, 1) << c.replayMode;
    EXPECT_FALSE(game.paused) << c.replayMode;
  }
  game.replayMode = REPLAY_OFF;
  renderer = savedRenderer;
  game.Exit();
}

// The sound manager's links answer from the program's state: the monitor pages over a running
// session, a replay playing forward, the garage spot the monitor's listener takes (spot 0 of pit
// 0 without a local player) and the scene's group of sound sources.
TEST_F(GameTest, SoundHearsTheMonitorTheReplayAndTheGarageSpot) {
  // The result is ignored because Enter may stop at the data check; the links are made before that
  // point.
  game.Enter();
  // The links are called through their pointers below, so a missing one has to end the test here.
  ASSERT_NE(Sound::links.monitorShown, nullptr);
  // The monitor counts as shown when the game is in its run phase and the menus are up. Either
  // condition alone is not enough.
  const struct {
    int phase;
    bool inMenus, shown;
  } monitor[] = {{PHASE_RUN, true, true}, {PHASE_RUN, false, false}, {PHASE_SETUP, true, false}};
  for (const auto &c : monitor) {
    game.phase = c.phase;
    options.inMenus = c.inMenus;
    EXPECT_EQ(Sound::links.monitorShown(), c.shown) << c.phase << c.inMenus;
  }
  options.inMenus = false;

  game.replayMode = REPLAY_VIEWING;
  replay.tape.transportMode = TRANSPORT_PLAY;
  EXPECT_TRUE(Sound::links.viewingReplay());
  replay.tape.transportMode = TRANSPORT_PAUSED;
  EXPECT_FALSE(Sound::links.viewingReplay()) << "a paused replay is not heard as playing";
  game.replayMode = REPLAY_OFF;
  EXPECT_FALSE(Sound::links.viewingReplay());

  // The second spot stays zeroed, so picking the wrong one would give a position of 0 instead of
  // 10.
  PathSpot spots[2] = {};
  spots[0].position = Vector3{10.0f, 1.0f, -4.0f};
  spots[0].orientation = Vector3{0.0f, 1.5f, 0.0f};
  PathSpot *const savedSpots = aiDatabase.garageSpots;
  const int savedPits = aiDatabase.pitspots, savedGarages = aiDatabase.garagespots;
  aiDatabase.garageSpots = spots;
  aiDatabase.pitspots = 1;
  aiDatabase.garagespots = 2;
  const int savedLocal = dynMan.hasLocalPlayer;
  dynMan.hasLocalPlayer = 0;
  float position[3] = {}, orientation[3] = {};
  EXPECT_TRUE(Sound::links.garageSpot(position, orientation));
  EXPECT_FLOAT_EQ(position[0], 10.0f);
  EXPECT_FLOAT_EQ(position[2], -4.0f);
  EXPECT_FLOAT_EQ(orientation[1], 1.5f);
  aiDatabase.garageSpots = nullptr;
  EXPECT_FALSE(Sound::links.garageSpot(position, orientation)) << "no garage spot, no listener move";
  // The database points at the local array until here, so its own pointer and counts must return
  // before the array goes away.
  aiDatabase.garageSpots = savedSpots;
  aiDatabase.pitspots = savedPits;
  aiDatabase.garagespots = savedGarages;
  dynMan.hasLocalPlayer = savedLocal;

  // Bit 0x20 is cleared first, so finding it set afterwards can only come from the link. The check
  // masks that one bit and ignores the other groups.
  SetVisibleGroups(0x20, false);
  Sound::links.showSoundGroup();
  EXPECT_NE(engineState.visibleGroups & 0x20u, 0u);
  game.Exit();
}

// Every game type but "current" goes on to load the track; here there is none, so those
// sessions fail one step later, at the scene.
TEST_F(GameTest, InitAcceptsEveryGameTypeButCurrent) {
  for (int type = 0; type <= 8; ++type) {
    playerFile.settingsType.Set(type);
    // The trace keeps growing over the loop. Remembering its length lets the checks see just what
    // this call to Init wrote.
    const size_t before = TraceText().size();
    EXPECT_EQ(game.Init(), 1) << type;
    const std::string said = TraceText().substr(before);
    // Init returns 1 for all nine types, so the trace has to tell the cases apart. Comparing
    // against the type checks both directions: type 0 must give the refusal and types 1 to 8 must
    // not, with the track message the other way round.
    EXPECT_EQ(said.find("cannot start a session") != std::string::npos, type == 0) << type << said;
    EXPECT_EQ(said.find("VOSK error loading TRK file") != std::string::npos, type != 0) << type << said;
  }
  EXPECT_EQ(game.authority, 3);
}

// Post sets the phase and brings authority back from 2 to 3. Restart succeeds here with no track
// loaded.
TEST_F(GameTest, PostAndPhases) {
  game.authority = 2;
  game.Post();
  EXPECT_EQ(game.authority, 3);
  EXPECT_EQ(game.phase, PHASE_POST);
  EXPECT_EQ(game.Restart(1, true), 0);
  EXPECT_EQ(game.phase, PHASE_RESTART);
  const std::string text = TraceText();
  const size_t post = text.find(": Entered Game::Post()");
  const size_t restart = text.find(": Entered Game::Restart()");
  // A message that is not found gives npos, the largest size value, which would let the order
  // check below pass for a missing restart. Both are therefore asserted first.
  ASSERT_NE(post, std::string::npos);
  ASSERT_NE(restart, std::string::npos);
  EXPECT_LT(post, restart);
}

// Clearing slot 5 must leave its neighbour set, which shows that the sixteen flags are separate.
// Start mode 0 is a standing case for IsRollingStart, while 1 and 2 both count as rolling.
TEST_F(GameTest, SessionChangeFlagsAndStartMode) {
  game.SetAllSessionChangeFlags();
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(game.GetSessionChangeFlag(slot), 1);
  game.ClearSessionChangeFlag(5);
  EXPECT_EQ(game.GetSessionChangeFlag(5), 0);
  EXPECT_EQ(game.GetSessionChangeFlag(6), 1);
  for (int slot = 0; slot < 16; ++slot) game.ClearSessionChangeFlag(slot);
  const int savedMode = game.startMode;
  for (auto [mode, rolling] : {std::pair{0, false}, std::pair{1, true}, std::pair{2, true}}) {
    game.startMode = mode;
    EXPECT_EQ(game.IsRollingStart(), rolling);
  }
  game.startMode = savedMode;
}

// The game's defaults come from a fresh object, but the later values are read from the shared
// globals. A test that changes one of those has to put it back, or this one depends on the running
// order.
TEST(GameGlobals, InitialValues) {
  // What the other parts rely on before the entry function runs.
  Game fresh;
  EXPECT_EQ(fresh.phase, PHASE_ENTER);
  EXPECT_EQ(fresh.authority, 3);
  EXPECT_EQ(fresh.sessionKind, SESSION_PRACTICE1);
  EXPECT_EQ(fresh.startMode, START_FORMATION_ROLLING);
  // This value stands until ScanDataFiles computes the program's checksum.
  EXPECT_EQ(fresh.exeChecksum, 0xFFFFFFFFu);
  // Stays zero until StartUp sets it to kSaveStateVersion.
  EXPECT_FLOAT_EQ(fresh.saveStateVersion, 0.0f);
  EXPECT_FALSE(fresh.paused);

  // The values their owners hold from the start, as the program's own globals have them.
  EXPECT_EQ(netComm.connectionSpeed, 22);
  EXPECT_EQ(NetComm::kConnectionSpeeds[0], 22);
  EXPECT_EQ(NetComm::kConnectionSpeeds[1], 51);
  EXPECT_EQ(NetComm::kConnectionSpeeds[2], 102);
  EXPECT_EQ(NetComm::kConnectionSpeeds[3], 205);
  // Exact comparison works here because 0.03125 is 1/32, which a float holds without rounding.
  EXPECT_EQ(netComm.bandwidthShare, 0.03125f);
  EXPECT_EQ(messageList.fourLineHeight, 0.14f);
  EXPECT_EQ(onScreen.hudBase, 150);
  EXPECT_EQ(replay.version, 1.05f);
}

// The lower-case switch makes one Setup return 0, the answer that lets the phase loop go on to
// Init. The next Setup returns non-zero again, so the loop ends after a single session.
TEST_F(GameTest, SkipOptionsStartsOneSession) {
  Options o;
  o.ParseCommandLine("SkipOptions");
  EXPECT_NE(o.Setup(), 0) << "the switch is case-sensitive";
  o.ParseCommandLine("trace=2 skipoptions");
  EXPECT_EQ(o.Setup(), 0);
  EXPECT_NE(o.Setup(), 0);
}

}  // namespace

namespace {

// The name is shortened in place: "ZEKDedicated.exe" loses "Dedicated" and keeps its folder and
// extension, with or without an extension and with either kind of slash. The result tells whether
// anything changed; a name without that ending stays as it was.
TEST(GameProgramBeside, ServerNamesTheGameFile) {
  struct Case {
    const char *path;
    bool changed;
    const char *expected;
  };
  for (Case c : {Case{"C:\\Racing\\ZEKDedicated.exe", true, "C:\\Racing\\ZEK.exe"},
                 Case{"/opt/zek/ZEKDedicated", true, "/opt/zek/ZEK"},
                 Case{"/opt/zek/ZEK", false, "/opt/zek/ZEK"},
                 Case{"x", false, "x"}}) {
    // The function writes into its argument, so each path is copied to a buffer first.
    char path[256];
    snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(GameProgramBeside(path, sizeof path), c.changed) << c.path;
    EXPECT_STREQ(path, c.expected);
  }
}

}  // namespace

namespace {

// Adds an empty game database and a GameData folder tree to the game fixture. The database is
// cleared on both sides of a test, since the lookups would also find entries left by an earlier
// load.
class GameDataTest : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    gameDatabase.Clear();
    ASSERT_EQ(system("mkdir -p GameData/Drivers/Deep"), 0);
  }
  void TearDown() override {
    gameDatabase.Clear();
    playerFile.gdb.Set("SIM_OFFICIAL.gdb");
    GameTest::TearDown();
  }
};

// Neither the profile's database nor the official one exists, so the one .gdb file present is
// loaded and its name is written back to the player file. Driver and pit files are read as well,
// while a .txt file in the same tree is passed over.
TEST_F(GameDataTest, DatabaseFallsBackToTheFirstOneFound) {
  WriteFile("GameData/Only.gdb", "SeasonName = Test Season\n");
  WriteFile("GameData/Drivers/Deep/bob.rcd", "Bob\n{\n  Team = Blue\n}\n");
  WriteFile("GameData/crew.PIT", "PitCrew\n{\n  Size = 4\n}\n");
  WriteFile("GameData/Drivers/notes.txt", "Ignored = 1\n");
  playerFile.gdb.Set("Missing.gdb");
  game.LoadGameDatabase();
  EXPECT_STREQ(playerFile.gdb.Get(), "Only.gdb");
  EXPECT_STREQ(gameDatabase.GetValue("SeasonName"), "Test Season");
  ASSERT_NE(gameDatabase.Find("Bob"), nullptr) << "driver files of subfolders";
  EXPECT_NE(gameDatabase.Find("PitCrew"), nullptr) << "pit files";
  EXPECT_EQ(gameDatabase.Find("Ignored"), nullptr);
}

// The search order is the profile's choice, then SIM_OFFICIAL.gdb. In the second half Mine.gdb is
// still on disk, yet the official file is taken and its name replaces the missing one.
TEST_F(GameDataTest, ProfileDatabaseWinsAndOfficialIsTheFallback) {
  WriteFile("GameData/SIM_OFFICIAL.gdb", "Official = 1\n");
  WriteFile("GameData/Mine.gdb", "Mine = 1\n");
  playerFile.gdb.Set("Mine.gdb");
  game.LoadGameDatabase();
  EXPECT_NE(gameDatabase.Find("Mine"), nullptr);
  EXPECT_EQ(gameDatabase.Find("Official"), nullptr);

  // Emptied so that the official entry can come only from the second load.
  gameDatabase.Clear();
  playerFile.gdb.Set("Gone.gdb");
  game.LoadGameDatabase();
  EXPECT_STREQ(playerFile.gdb.Get(), "SIM_OFFICIAL.gdb");
  EXPECT_NE(gameDatabase.Find("Official"), nullptr);
}

// The checksum is computed even though the scan then fails for want of data files. The expected
// value is worked out separately over the running test program, with the same two seeds.
TEST_F(GameDataTest, ScanComputesTheProgramChecksum) {
  game.exeChecksum = 0xFFFFFFFFu;
  EXPECT_EQ(game.ScanDataFiles(), 1) << "no data files";
  char path[256];
  ASSERT_TRUE(Sys_ProgramPath(path, sizeof path));
  uint32_t expected = 0;
  ASSERT_TRUE(FileChecksum(path, EXE_CHECKSUM_MODULUS_SEED, EXE_CHECKSUM_WEIGHT_SEED, &expected));
  EXPECT_EQ(game.exeChecksum, expected);
  EXPECT_NE(TraceText().find(": Data file check failed: "), std::string::npos);
}

// With the data files intact the scan goes on to the tables: both layouts (whether their
// databases are there or not) and the cars, of which the check's first car is one.
TEST_F(GameDataTest, ScanReadsTheTablesOnceTheDataFilesAreIntact) {
  std::vector<DataFileSum> sums;
  for (int i = 0; i < DATA_CHECK_FILE_COUNT; ++i) {
    std::string path = VehicleDatabase::DataCheckPath(i);
    // The check's paths use backslashes; creating the files here needs forward slashes. The table
    // below keeps the original spelling, which is also how the trace names a failed file.
    for (char &c : path)
      if (c == '\\') c = '/';
    // The path is cut at its last slash to get the folder, and quoted because folder names contain
    // spaces.
    ASSERT_EQ(system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
    // File 8 is the car that the vehicle table reads later, so it needs a real Number line; the
    // others need just some content to sum.
    WriteFile(path, i == 8 ? "Number=\"7\"\n" : "data " + std::to_string(i));
    uint32_t sum = 0;
    // The sum is taken from the file just written, so the table agrees with the disk.
    ASSERT_TRUE(VehicleDatabase::DataCheckSum(i, &sum));
    sums.push_back({VehicleDatabase::DataCheckPath(i), sum, true});
  }
  // The table borrows the vector's storage, so it is built once the vector has stopped growing.
  const DataFileTable table = {sums.data(), int(sums.size())};
  vehicleDatabase.dataFileTable = &table;
  EXPECT_EQ(game.ScanDataFiles(), 0);
  EXPECT_EQ(trackDatabase.count, 2);
  ASSERT_EQ(vehicleDatabase.count, 1);
  EXPECT_STREQ(vehicleDatabase.entries[0].number, "7");
  EXPECT_EQ(TraceText().find("Data file check failed"), std::string::npos);

  // The first car changed: the check stops the scan before the tables.
  vehicleDatabase.Clear();
  // The content differs from what was summed, so the check fails. The vehicle table was emptied
  // just before, and a count of 0 shows that the scan did not fill it again.
  WriteFile("GameData/Teams/ZEK/ZEK Q9/ZEK Cars/07001_ZEK_Q9.car", "Number=\"8\"\n");
  EXPECT_EQ(game.ScanDataFiles(), 1);
  EXPECT_EQ(vehicleDatabase.count, 0);
  EXPECT_NE(TraceText().find(": Data file check failed: GameData\\Teams\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car"),
            std::string::npos);
  // The table is a local, so the database must let go of it before the test returns.
  vehicleDatabase.dataFileTable = nullptr;
  vehicleDatabase.Clear();
  trackDatabase.Clear();
}

}  // namespace

namespace {

// Builds on ShellTest directly, so neither tracing nor a scripted front end is set up beforehand;
// what StartUp itself does can be seen.
class StartUpTest : public ShellTest {
protected:
  Game saved;
  void SetUp() override {
    ShellTest::SetUp();
    saved = game;
  }
  void TearDown() override {
    game = saved;
    playerFile.noPlayer = 0;
    netComm.dedicated = false;
    ShellTest::TearDown();
  }
};

TEST_F(StartUpTest, EachComponentReadsItsOwnSwitches) {
  // Three switches for three components on one line: "Trace=2" is ignored for its capital letter,
  // "NOPLAYER" is accepted in capitals, and the config switch names the file that must exist
  // afterwards.
  StartUp("Trace=2 NOPLAYER config=Start.ini");
  EXPECT_LE(trace.level, 0) << "the trace switch is case-sensitive";
  EXPECT_FALSE(FileExists("UserData/Log/trace.txt"));
  EXPECT_TRUE(Sys_FolderExists("UserData/Log")) << "the log folder is made whether or not tracing is on";
  EXPECT_EQ(playerFile.noPlayer, 1) << "the no-player switch is not";
  EXPECT_TRUE(FileExists("Start.ini"));
  EXPECT_FALSE(netComm.IsDedicatedServer());
  EXPECT_FLOAT_EQ(game.saveStateVersion, kSaveStateVersion);
  EXPECT_EQ(game.authority, 3);
}

// The processors a thread of this process may run on, as the system lists them in its status.
std::string AllowedProcessors(const std::string &status) {
  std::ifstream in(status);
  // The prefix is 18 characters long, so a line "Cpus_allowed_list:" followed by a tab and "0-3"
  // gives "0-3". A file that cannot be opened ends the loop at once and gives an empty string,
  // which the caller takes as a thread that is gone.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Cpus_allowed_list:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 18));
  return "";
}

TEST_F(StartUpTest, TheProcessKeepsEveryProcessorItWasGiven) {
  cpu_set_t given;
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  if (CPU_COUNT(&given) < 2) GTEST_SKIP() << "this process may use one processor only: a pin would not show";
  const std::string start = AllowedProcessors("/proc/thread-self/status");
  ASSERT_FALSE(start.empty());
  StartUp("NOPLAYER config=Start.ini");
  std::string later;
  // A new thread inherits the processor set of the thread that creates it, so a pin put on this
  // thread by StartUp would show here. The join comes before the text is read.
  std::thread([&] { later = AllowedProcessors("/proc/thread-self/status"); }).join();
  EXPECT_EQ(later, start) << "a thread started afterwards is held to fewer processors";
  int threads = 0;
  // Threads that StartUp left running may have been pinned on their own, which the new thread
  // above would not reveal, so the process's threads are looked at one by one.
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string list = AllowedProcessors(task.path().string() + "/status");
    if (list.empty()) continue;  // the thread ended meanwhile
    ++threads;
    EXPECT_EQ(list, start) << "thread " << task.path().filename().string();
  }
  // Without a minimum the loop would also pass if no status could be read.
  EXPECT_GE(threads, 1);
}

TEST_F(StartUpTest, ProfileAndSessionSwitches) {
  const int generation = dynMan.setupGeneration;
  // This buffer hides the fixture's saved game inside the test; TearDown still uses the member.
  char saved[PROFILE_PATH_CHARS], name[64];
  SafeCopy(saved, playerFile.path);
  SafeCopy(playerFile.path, "UserData\\Ann\\Ann.PLR");
  StartUp("+name Kim +GENTELEM");
  EXPECT_STREQ(playerFile.GetPlayerName(name, sizeof name), "Kim") << "the command line's name wins";
  EXPECT_EQ(dynMan.setupGeneration, SETUP_GENERATION_REQUESTED);
  EXPECT_EQ(playerFile.noPlayer, 0);
  // With no name on the command line the player's name is the profile's again, so the "Kim" of the
  // first start does not linger.
  StartUp("");
  EXPECT_STREQ(playerFile.GetPlayerName(name, sizeof name), "Ann");
  SafeCopy(playerFile.path, saved);
  dynMan.setupGeneration = generation;
}

// A dedicated run switches to windowed mode in memory, from 0 to 1, and netComm.Exit brings the
// configured 0 back.
TEST_F(StartUpTest, DedicatedRunKeepsTheUsersWindowedMode) {
  WriteFile("Config.ini", "[COMPONENTS]\nWINDOWEDMODE=0\nCIPHERKEY=4242\n");
  StartUp("+DEDICATED trace=2");
  EXPECT_TRUE(netComm.IsDedicatedServer());
  EXPECT_EQ(config.windowedMode, 1);
  EXPECT_EQ(Cipher_DefaultKey(), 4242) << "the configured cipher key is the default from now on";
  netComm.Exit();
  EXPECT_EQ(config.windowedMode, 0);
  // The default key is shared by the whole process, so the built-in one has to return for later
  // tests.
  Cipher_SetDefaultKey(CIPHER_BUILTIN_KEY);
}

}  // namespace
