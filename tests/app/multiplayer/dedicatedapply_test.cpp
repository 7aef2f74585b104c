// The dedicated server's settings applied to a hosted session (the program's own session
// manager on the in-memory network): the profile settings, the description every client reads
// with its name rules and session fields, and what a steward makes of those fields.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gamesetup/plrfile.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/netsys_memory.h"
#include "net/quillwire.h"
#include "race/steward.h"
#include "records/sessiondesc.h"
#include "shell/game.h"
#include "tests/app/vehicle/slots_fixture.h"

using namespace ktrn;

namespace {

// Each test hosts a real session, but the server, netComm, playerFile and the steward are globals
// that outlive it. Whatever a test or ApplySettings changes in them has to be put back in
// TearDown, or it leaks into the next test.
class DedicatedApplyTest : public SlotsTest {
protected:
  // Declared before sys because members are destroyed in reverse order, so the endpoint goes
  // before the network that made it.
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> sys;
  DedicatedServer &server = DedicatedServer::Instance();
  FILE *out = tmpfile();
  std::string folder;

  void SetUp() override {
    SlotsTest::SetUp();
    // The process id keeps test processes that run side by side from sharing one settings file.
    folder = (std::filesystem::temp_directory_path() / ("zek_dsapply_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    server.settingsPath.Assign((folder + "/DedicatedServer.ini").c_str());
    server.settings.SetDefaults();
    server.out = out;
    server.rotation.Clear();
    server.state = DEDICATED_RUNNING;
    sys.reset(network.NewEndpoint());
    netComm.netSystem = sys.get();
    netComm.manualIo = true;
    netComm.Enter();
    netComm.dedicated = true;
    playerFile.settingsType.Set(GAMETYPE_MULTIPLAYER);
    SessionDesc desc;
    netComm.BuildSessionDesc(desc);
    desc.SetFlag(DESC_FLAG_DEDICATED, true);
    int port = 0;
    // A failure here skips the test body, but TearDown still runs, so it has to cope with a
    // session that was never hosted.
    ASSERT_TRUE(netComm.HostSession(desc, "", &port));
    steward.writeResults = false;
  }
  void TearDown() override {
    netComm.dedicated = false;
    // The session is left while its endpoint is still set and alive; only then is the pointer
    // cleared.
    netComm.Exit();
    netComm.netSystem = nullptr;
    netComm.manualIo = false;
    server.out = stdout;
    server.settingsPath.Assign("");
    server.settings.SetDefaults();
    server.state = DEDICATED_SETUP;
    steward.writeResults = true;
    // Closed only after server.out points to stdout again, so the server never holds a closed
    // stream.
    fclose(out);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // ApplySettings writes into the shared profile. These go back to their defaults, not to the
    // values they had before the test.
    for (Setting *s : std::initializer_list<Setting *>{
             &playerFile.netConnectionType, &playerFile.throttleUpstreamOverride, &playerFile.throttling,
             &playerFile.maxMPPlayers, &playerFile.uniqueVehicleCheck, &playerFile.collisionsEnabled,
             &playerFile.forceCockpitView, &playerFile.allowAIControl, &playerFile.damageMultiplier,
             &playerFile.rainIntensity, &playerFile.startMode, &playerFile.settingsType,
             &playerFile.difficultyType, &playerFile.difficulty, &playerFile.multiAllowedAids})
      s->ResetToDefault();
    playerFile.ComputeDrivingAids();
    for (int g = 0; g < GAMETYPE_COUNT; ++g) {
      playerFile.raceLaps[g].ResetToDefault();
      playerFile.flagRules[g].ResetToDefault();
      playerFile.weather[g].ResetToDefault();
      playerFile.tireWearMultiplier[g].ResetToDefault();
      playerFile.mechanicalFailures[g].ResetToDefault();
      playerFile.fuelConsumptionMultiplier[g].ResetToDefault();
    }
    SlotsTest::TearDown();
  }
  // Returns a fresh copy, so a test has to call it again after each ApplySettings to see the new
  // values. EXPECT is used because ASSERT cannot return from a function with a result.
  SessionDesc Published() {
    SessionDesc desc;
    EXPECT_TRUE(netComm.GetHostSessionDesc(desc));
    return desc;
  }
};

TEST_F(DedicatedApplyTest, ConnectionAndProfileSettings) {
  // Types 0 to 4 have a fixed speed and ignore the upload value: type 0 with 999 still gives 22.
  // Type 5 takes the upload speed, capped at 10000, and its class follows from the speed: 120
  // gives class 2, 200 gives class 3. Player counts are clamped: 1 becomes 2, 20 becomes 16, and
  // 16 with dsfm set becomes 15.
  struct Case {
    int type, upload, maxPlayers, dsfm;
    int cls, speed, players;
  } cases[] = {
      {0, 999, 3, 0, 1, 22, 3},  {1, 0, 8, 0, 2, 51, 8},       {2, 0, 1, 0, 2, 102, 2},
      {3, 0, 20, 0, 3, 205, 16}, {4, 0, 16, 1, 4, 10000, 15},  {5, 120, 7, 0, 2, 120, 7},
      {5, 200, 9, 0, 3, 200, 9}, {5, 20000, 12, 0, 4, 10000, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.upload));
    server.settings.connectionType = c.type;
    server.settings.uploadSpeed = c.upload;
    server.settings.maxPlayers = c.maxPlayers;
    server.settings.dsfm = c.dsfm;
    // Odd types allow duplicates, and the profile stores the opposite sense, so uniqueVehicleCheck
    // is expected to be 0 for them.
    server.settings.allowDupVehicles = c.type & 1;
    // Type 3 gets the out-of-range value 7. The pass before it left 2 in the profile, so a kept
    // value differs both from 7 and from a fallback to 0.
    server.settings.flagRules = c.type == 3 ? 7 : c.type % 3;
    server.settings.weather = c.type == 2 ? 2 : 1;
    // The previous pass ended in DEDICATED_LOAD_NEXT; without this reset the state check below
    // would pass even if ApplySettings left the state alone.
    server.state = DEDICATED_RUNNING;
    const int flagsBefore = playerFile.flagRules[GAMETYPE_MULTIPLAYER].value;
    server.ApplySettings(false);
    EXPECT_EQ(playerFile.netConnectionType.value, c.cls);
    EXPECT_EQ(playerFile.throttleUpstreamOverride.value, c.speed);
    EXPECT_EQ(playerFile.throttling.value, 1);
    EXPECT_EQ(playerFile.maxMPPlayers.value, c.players + 1);
    // The clamped count is also written back into the server's own settings, not just into the
    // profile.
    EXPECT_EQ(server.settings.maxPlayers, c.players);
    EXPECT_EQ(playerFile.uniqueVehicleCheck.value, (c.type & 1) ? 0 : 1);
    EXPECT_EQ(playerFile.flagRules[GAMETYPE_MULTIPLAYER].value, c.type == 3 ? flagsBefore : c.type % 3)
        << "only 0..2 are taken";
    EXPECT_EQ(server.state, DEDICATED_LOAD_NEXT) << "the new settings start with an event";
    // The places for players; the server's own node is counted only in the transport's limit.
    EXPECT_EQ(Published().U8(DESC_MAX_PLAYERS), c.players);
    Quillwire::NodeInfo *info = netComm.session->transport->NewNodeInfo();
    ASSERT_NE(info, nullptr);
    netComm.session->transport->GetSessionInfo(info);
    EXPECT_EQ(info->flags[3], c.players + 1);
    // The transport that allocated the info also frees it. The check before this is an EXPECT, so
    // a mismatch still gets here.
    netComm.session->transport->FreeNodeInfo(info);
  }
}

// "LivePeriod" counts only with "LiveReporting" set, and only as a number of seconds the
// server can keep; the applied settings hand it to the session.
TEST_F(DedicatedApplyTest, LiveReportsComeEveryLivePeriodWhenSwitchedOn) {
  // A result of 0 means no live reports. The whole text has to be a number, so "10s" fails like
  // "ten", and 0.5 and 1e9 fall outside the accepted range.
  const struct {
    int on;
    const char *period;
    float seconds;
  } cases[] = {{1, "10", 10.0f}, {1, "2.5", 2.5f}, {0, "10", 0.0f}, {1, "", 0.0f},      {1, "ten", 0.0f},
               {1, "10s", 0.0f}, {1, "0.5", 0.0f}, {1, "nan", 0.0f}, {1, "1e9", 0.0f}, {1, "-10", 0.0f}};
  for (const auto &c : cases) {
    EXPECT_EQ(DedicatedServer::LiveReportPeriod(c.on, c.period), c.seconds) << c.on << " " << c.period;
  }
  server.settings.liveReporting = 1;
  SafeCopy(server.settings.livePeriod, "10");
  server.state = DEDICATED_RUNNING;
  server.ApplySettings(false);
  EXPECT_EQ(steward.liveReportPeriod, 10.0f);
  // The period text is still "10", so the switch alone has to bring the steward's earlier 10
  // seconds back to 0.
  server.settings.liveReporting = 0;
  server.ApplySettings(false);
  EXPECT_EQ(steward.liveReportPeriod, 0.0f);
}

TEST_F(DedicatedApplyTest, NameRulesAndTheSettingsFile) {
  struct Case {
    const char *setting;
    const char *before;  // the published name before
    // A name in the settings wins, an empty one keeps the published name, and if both are empty
    // the default is used. The field has 32 bytes, so the long name is cut to 31 characters and a
    // terminator.
    const char *name;
  } cases[] = {
      {"Test Server", "Old", "Test Server"},
      {"", "Old", "Old"},
      {"", "", "My Server"},
      {"A name far longer than thirty-one characters", "", "A name far longer than thirty-o"},
  };
  for (const Case &c : cases) {
    // The name is published anew for each case, so the result does not depend on what the previous
    // case left behind.
    SessionDesc desc = Published();
    desc.SetText(DESC_GAME_NAME, 32, c.before);
    ASSERT_TRUE(netComm.PublishSessionDesc(desc));
    SafeCopy(server.settings.raceName, c.setting);
    server.ApplySettings(false);
    char name[32];
    Published().GetText(DESC_GAME_NAME, 32, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.setting;
    // The steward gets the name that was finally chosen, not the raw setting, which may be empty
    // or too long.
    EXPECT_STREQ(steward.serverSessionName.Get(), c.name);
  }
  // The file is written; a password given on the command line is used but never written.
  SafeCopy(server.settings.password, "filepw");
  SafeCopy(server.runPassword, "cmdpw");
  server.runPasswordGiven = true;
  server.ApplySettings(false);
  // TearDown does not reset the command-line password, so it is cleared here before it can reach
  // later tests.
  server.runPasswordGiven = false;
  server.runPassword[0] = 0;
  EXPECT_TRUE(Published().TestFlag(DESC_FLAG_PASSWORD));
  FILE *f = fopen((folder + "/DedicatedServer.ini").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text(8192, 0);
  // Cut to the bytes actually read, so that the searches do not run over the zero filling.
  text.resize(fread(&text[0], 1, text.size(), f));
  fclose(f);
  EXPECT_NE(text.find("Password=\"filepw\""), std::string::npos);
  EXPECT_EQ(text.find("cmdpw"), std::string::npos);
}

// A reload asked for while an event loads is applied when the server runs again, not lost.
TEST_F(DedicatedApplyTest, AReloadDuringALoadWaitsForTheRunningServer) {
  FILE *f = fopen((folder + "/DedicatedServer.ini").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("[SETTINGS]\nRaceName=\"Later Name\"\n", f);
  fclose(f);
  SafeCopy(server.settings.raceName, "Early Name");
  // The request is repeated in each loading state. The name is the telling check for
  // DEDICATED_LOAD_NEXT, since applying the settings would leave that same state.
  for (int loading : {int(DEDICATED_LOAD_NEXT), int(DEDICATED_RELOAD), int(DEDICATED_NEXT_SESSION)}) {
    server.state = loading;
    server.console.HandleLine("reload");
    server.ProcessCommands();
    EXPECT_STREQ(server.settings.raceName, "Early Name") << loading;
    EXPECT_EQ(server.state, loading);
  }
  server.state = DEDICATED_RUNNING;
  server.ProcessCommands();
  EXPECT_STREQ(server.settings.raceName, "Later Name");
  char name[32];
  Published().GetText(DESC_GAME_NAME, 32, name, sizeof name);
  EXPECT_STREQ(name, "Later Name");
  EXPECT_EQ(server.state, DEDICATED_LOAD_NEXT);
  // Taken once: the next frame reads nothing again.
  SafeCopy(server.settings.raceName, "Kept");
  // Applying left the server in DEDICATED_LOAD_NEXT, where a pending reload would wait anyway.
  // Only a running server shows that the three requests were used up by one read.
  server.state = DEDICATED_RUNNING;
  server.ProcessCommands();
  EXPECT_STREQ(server.settings.raceName, "Kept");
}

// "start" typed while an event loads applies the settings once the server runs, not before.
TEST_F(DedicatedApplyTest, AStartDuringALoadAppliesOnceTheServerRuns) {
  SafeCopy(server.settings.raceName, "Typed Name");
  char name[32];
  // Typed once, before the loop, so the one request has to survive three ProcessCommands calls in
  // loading states.
  server.console.HandleLine("start");
  for (int loading : {int(DEDICATED_LOAD_NEXT), int(DEDICATED_RELOAD), int(DEDICATED_NEXT_SESSION)}) {
    server.state = loading;
    server.ProcessCommands();
    // The settings hold the typed name from the start, so only the published description shows
    // whether they were applied.
    Published().GetText(DESC_GAME_NAME, 32, name, sizeof name);
    EXPECT_STRNE(name, "Typed Name") << loading;
    EXPECT_EQ(server.state, loading);
  }
  server.state = DEDICATED_RUNNING;
  server.ProcessCommands();
  Published().GetText(DESC_GAME_NAME, 32, name, sizeof name);
  EXPECT_STREQ(name, "Typed Name");
  EXPECT_EQ(server.state, DEDICATED_LOAD_NEXT) << "the event starts again with them";
}

TEST_F(DedicatedApplyTest, SessionFieldsReachTheSteward) {
  server.settings.practice1Mins = 12;
  server.settings.practice2Mins = 7;
  server.settings.qualify1Mins = 20;
  server.settings.qualify2Mins = 0;
  server.settings.warmupMins = 3;
  server.settings.raceMins = 0;
  server.settings.raceLaps = 9;
  server.settings.raceStart = 1;
  server.settings.startHour = 17;
  server.settings.enableCollisions = 0;
  server.ApplySettings(false);
  SessionDesc desc = Published();
  EXPECT_EQ(desc.U8(DESC_FIELDS_SET), 1);
  EXPECT_EQ(desc.U16(DESC_SESSION_MINUTES), 12);
  // The minutes are 16-bit values in a row, so byte offset 4 is the third entry, the first
  // qualifying.
  EXPECT_EQ(desc.U16(DESC_SESSION_MINUTES + 4), 20);
  EXPECT_EQ(desc.U16(DESC_RACE_MINUTES), 0);
  EXPECT_EQ(desc.U16(DESC_RACE_LAPS), 9);
  EXPECT_EQ(desc.U8(DESC_RACE_START), 1);
  EXPECT_NE(desc.U16(DESC_PHYSICS) & (1 << 11), 0);
  EXPECT_EQ(desc.U8(DESC_START_HOUR), 17);
  EXPECT_EQ(desc.U8(DESC_COLLISIONS), 0);
  // SetUp set this flag when hosting; applying the settings must not lose it.
  EXPECT_TRUE(desc.TestFlag(DESC_FLAG_DEDICATED));

  // Session lengths by kind; a zero length keeps the steward's own.
  struct Case {
    // Ends are counted from a clock at 0 with 30 seconds ahead of the session: 12 minutes of
    // practice end at 30 + 720 = 750. The second qualifying was set to 0 and falls back to the
    // steward's 3600 seconds.
    int kind;
    float end;
  } cases[] = {{SESSION_PRACTICE1, 30.0f + 12 * 60}, {SESSION_PRACTICE2, 30.0f + 7 * 60},
               {SESSION_QUALIFY1, 30.0f + 20 * 60}, {SESSION_QUALIFY2, 30.0f + 3600},
               {SESSION_WARMUP, 30.0f + 3 * 60}};
  for (const Case &c : cases) {
    // The clock and the session kind are set before Restart, which works out the end of the phase
    // from them.
    frameClocks.gameClock = 0.0;
    game.sessionKind = c.kind;
    steward.Restart();
    EXPECT_FLOAT_EQ(steward.phaseEnd, c.end) << c.kind;
    EXPECT_FLOAT_EQ(steward.timeOfDayStart, 17 * 3600.0f);
  }
  frameClocks.gameClock = 0.0;
  game.sessionKind = SESSION_RACE;
  steward.Restart();
  EXPECT_EQ(steward.GetRaceLaps(), 9) << "laps beyond the profile's cap of 30 would come from the server too";
  EXPECT_EQ(game.startMode, 1);

  // A timed race: minutes, no lap limit.
  server.settings.raceMins = 25;
  server.ApplySettings(false);
  // The session kind is still the race, and Restart makes the steward take up the newly published
  // length.
  steward.Restart();
  EXPECT_FLOAT_EQ(steward.raceLength, 25 * 60.0f);
  // The 9 laps are still in the settings, but with minutes given they no longer limit the race.
  EXPECT_EQ(steward.lapsLimit, INT_MAX);
}

}  // namespace
