// The cars of a session: slot loading and unloading, the delayed join, the grid order, the
// data-file check, the remote cars' lag checks and smoothing, and a throttling host's relay.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "engine/filehelp.h"
#include "engine/timer.h"
#include "multiplayer/bandwidthmanager.h"
#include "physics/tiremanager.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "tests/app/multiplayer/session_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace mptest;

namespace {

// Whether the line is on show; it is taken off so that a second showing is seen.
bool Shown(const char *text) {
  const bool has = messageList.Has(text);
  messageList.Remove(text);
  return has;
}

int Occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A counter the test moves by hand: the frame's stopwatch reads it.
int64_t scriptedCount = 0;
uint64_t ScriptedCount() { return uint64_t(scriptedCount); }
bool ScriptedFrequency(uint64_t *f) {
  *f = 1000000;
  return true;
}
uint64_t ScriptedStamp() { return 0; }
const TimerCounterSource kScriptedCounter = {ScriptedCount, ScriptedFrequency, ScriptedStamp};

class CarsTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    for (Setting *s : std::initializer_list<Setting *>{&playerFile.throttling, &playerFile.delayJoinLoading,
                                                       &playerFile.reportMismatches, &playerFile.verrowThreshold,
                                                       &playerFile.verrowMinConstant, &playerFile.verrowMaxConstant,
                                                       &playerFile.dampingMultiplier})
      s->ResetToDefault();
    options.inMenus = true;
    game.phase = PHASE_RUN;
  }
  void TearDown() override {
    playerFile.throttling.ResetToDefault();
    playerFile.delayJoinLoading.ResetToDefault();
    playerFile.reportMismatches.ResetToDefault();
    options.inMenus = false;
    SessionTest::TearDown();
  }
  // A file check as a client would send it with these keys, then changed by `change`.
  PackedRecord FileCheck(const char *path, void (*change)(uint8_t *payload) = nullptr) {
    const uint8_t *keys = S().fileCheckKeys;
    const NetComm::FileCheckValues v = NetComm::ComputeFileCheck(keys);
    PackedRecord r = Control(MSG_FILE_CHECK, 20);
    r.payload[0] = uint8_t(v.program);
    r.payload[1] = uint8_t(v.program >> 8);
    r.payload[4] = uint8_t(v.program2);
    r.payload[5] = uint8_t(v.program2 >> 8);
    WriteWord(r.payload + 6, NetComm::VehicleFileSum(0, keys));
    WriteWord(r.payload + 10, v.effectsAndTrack);
    WriteWord(r.payload + 14, v.trackDatabase);
    r.payload[18] = v.gdb;
    if (change) change(r.payload);
    if (path) {
      strcpy(reinterpret_cast<char *>(r.payload + 20), path);
      r.header = PackedRecord::MakeHeader(RECORD_EVENT, MSG_FILE_CHECK, int(strlen(path)) + 21, 0, game.sessionKind,
                                          DELIVERY_ALL);
    }
    return r;
  }
};

TEST_F(CarsTest, ReadyClientsCarIsLoadedAsRemoteAndUnloadedWhenItLeaves) {
  StartTrace(2);
  // The field as the game prepared it: the host's own car in slot 0.
  UseSlots({{0, CONTROL_PLAYER}});
  slots[0].SetVehicle(0);
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(slots[1].GetControl(), CONTROL_REMOTE);
  EXPECT_STREQ(slots[1].drivers[0].name, "Ann");
  EXPECT_STREQ(S().slotLobbyUser[1], "Ann@lobby");
  EXPECT_STREQ(slots[1].vehicle.graphics.skinName.Get(), "Ann_LIVERY") << "the car wears its player's livery";
  EXPECT_EQ(slots[0].GetControl(), CONTROL_PLAYER) << "the host's own car stays its player's";
  EXPECT_EQ(Occurrences(TraceText(), "*** LOADING Slot (index 1,"), 1);
  EXPECT_EQ(Occurrences(TraceText(), "*** LOADING Slot (index 0,"), 0);
  EXPECT_TRUE(Shown("Ann has entered the game."));
  Frame();
  EXPECT_FALSE(Shown("Ann has entered the game.")) << "once";
  EXPECT_EQ(dynMan.usedCount, 2);

  a.net->Leave();
  Quillwire::Destroy(&a.net);
  for (int i = 0; i < 10 && slots[1].GetControl() != CONTROL_NONE; ++i) {
    Run(0.5);
    Frame();
  }
  EXPECT_EQ(slots[1].GetControl(), CONTROL_NONE);
  EXPECT_STREQ(S().slotLobbyUser[1], "") << "an emptied slot keeps no player's name";
  const std::string trace = TraceText();
  EXPECT_EQ(Occurrences(trace, "*** UNLOADING Slot (index 1)"), 1);
  EXPECT_EQ(Occurrences(trace, "*** Unsetting Slot (index 1)"), 1);
  EXPECT_TRUE(Shown("Ann left the game."));
  Frame();
  EXPECT_FALSE(Shown("Ann left the game.")) << "once";
  EXPECT_EQ(dynMan.usedCount, 1);
}

// The cockpit instruments draw into the textures of the player's car: they let go of them
// whenever the session loads the player's own slot again, and only then.
TEST_F(CarsTest, ReloadingThePlayersOwnCarLetsTheCockpitGo) {
  UseSlots({{0, CONTROL_PLAYER}});
  slots[0].SetVehicle(0);
  onScreen.cockpit.loaded = true;
  Host();
  Frame();
  EXPECT_TRUE(onScreen.cockpit.loaded) << "the player's car stays as it is";
  // A car with graphics to build a body from and no body built: its slot is loaded again.
  vehicleDatabase.entries[0].graphicsFile.Assign("CAR1.CAS");
  Frame();
  vehicleDatabase.entries[0].graphicsFile.Assign("");
  EXPECT_FALSE(onScreen.cockpit.loaded);
  EXPECT_TRUE(onScreen.cockpit.reloadPending) << "loaded again once the new car's model exists";
  onScreen.cockpit.Release();
}

// A car whose load built it no body (a program that draws nothing, or graphics that failed)
// is loaded once: loading it again would put it back on the grid every frame, and a client
// would ask for the best times every frame.
TEST_F(CarsTest, CarLoadedWithoutABodyIsLoadedOnceAndItsTimesAskedOnce) {
  vehicleDatabase.entries[0].graphicsFile.Assign("CAR1.CAS");
  RawNode &host = JoinAsClient();
  net.Init();
  Run(0.5);
  StartTrace(2);
  int requests = 0;
  for (int i = 0; i < 8; ++i) {
    Frame();
    Run(0.02);
    for (int type : Types(host.Received())) requests += type == MSG_BEST_TIMES_REQUEST;
  }
  vehicleDatabase.entries[0].graphicsFile.Assign("");
  EXPECT_EQ(slots[0].GetControl(), CONTROL_REMOTE);
  EXPECT_EQ(Occurrences(TraceText(), "*** LOADING Slot (index 0,"), 1);
  EXPECT_EQ(requests, 1) << "one load, one question";
  // Unloaded and named again, the slot is loaded afresh.
  net.UnloadSlot(0);
  Frame();
  EXPECT_EQ(slots[0].GetControl(), CONTROL_REMOTE);
  EXPECT_EQ(Occurrences(TraceText(), "*** LOADING Slot (index 0,"), 2);
}

// Unloading lets the instruments go of the player's own car only.
TEST_F(CarsTest, UnloadingThePlayersOwnCarLetsTheCockpitGo) {
  Host();
  for (const int slot : {1, 0}) {
    UseSlots({{0, CONTROL_PLAYER}, {1, CONTROL_REMOTE}});
    dynMan.playerSlot = &slots[0];
    onScreen.cockpit.loaded = true;
    EXPECT_TRUE(net.UnloadSlot(slot));
    EXPECT_EQ(onScreen.cockpit.loaded, slot != 0) << slot;
    EXPECT_FALSE(onScreen.cockpit.reloadPending) << slot;
  }
  onScreen.cockpit.Release();
  dynMan.playerSlot = nullptr;
}

TEST_F(CarsTest, JoinDuringTheRaceWaitsUntilTheClientLeavesTheRaceView) {
  RawNode &host = JoinAsClient();
  RawNode &other = JoinRaw(hostPort);
  net.Init();
  Run(0.5);
  Frame();
  options.inMenus = false;  // the race is on screen
  other.Publish(Player("Bo", "CAR1.car", 2, true));
  Run(0.5);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(slots[2].GetControl(), CONTROL_NONE) << "not loaded while the race is on screen";
  EXPECT_TRUE(Shown("Bo has entered the game.")) << "announced at once";
  options.inMenus = true;
  Frame();
  EXPECT_EQ(slots[2].GetControl(), CONTROL_REMOTE);
  Frame();
  EXPECT_FALSE(Shown("Bo has entered the game.")) << "and only once";
  (void)host;
}

TEST_F(CarsTest, DelayJoinLoadingZeroLoadsAtOnce) {
  playerFile.delayJoinLoading.Set(0);
  JoinAsClient();
  RawNode &other = JoinRaw(hostPort);
  net.Init();
  options.inMenus = false;
  other.Publish(Player("Bo", "CAR1.car", 3, true));
  Run(0.5);
  Frame();
  EXPECT_EQ(slots[3].GetControl(), CONTROL_REMOTE);
}

TEST_F(CarsTest, GridOrderByPositionThenSlotAndTheMissingClientAtTheBack) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  RawNode &b = ReadyClient(port, "Bob");
  RawNode &c = JoinRaw(port);  // a driver without a slot yet
  c.Publish(Player("Cid", "CAR1.car"));
  Run(0.5);
  Frame();
  const int sa = S().SlotOfNode(a.Id()), sb = S().SlotOfNode(b.Id());
  slots[0].scoring.gridPosition = 3;
  slots[sa].scoring.gridPosition = 1;
  slots[sb].scoring.gridPosition = 2;
  net.BuildGridOrder();
  ASSERT_EQ(S().gridCount, 4);
  EXPECT_EQ(S().gridOrder[0], int(a.Id()));
  EXPECT_EQ(S().gridOrder[1], int(b.Id()));
  EXPECT_EQ(S().gridOrder[2], int(net.GetLocalNodeId()));
  EXPECT_EQ(S().gridOrder[3], int(c.Id())) << "no grid position: last";
  EXPECT_EQ(slots[sa].scoring.gridPosition, 1);
  EXPECT_EQ(slots[0].scoring.gridPosition, 3);
}

TEST_F(CarsTest, ClientAppliesTheGridOrderAndGoesToTheBackWhenMissing) {
  JoinAsClient();
  net.Init();
  Run(0.5);
  Frame();
  NetSession &s = S();
  s.slotNode[4] = 501;
  s.slotNode[5] = 502;
  s.gridCount = 2;
  s.gridOrder[0] = 502;
  s.gridOrder[1] = 501;
  NetPlayer local;
  ASSERT_TRUE(net.GetLocalPlayer(local));
  local.slot = 6;
  net.SetLocalPlayer(local);
  slots[6].scoring.position = 2;
  StartTrace(2);
  net.ApplyGridOrder();
  EXPECT_EQ(slots[5].scoring.gridPosition, 1);
  EXPECT_EQ(slots[4].scoring.gridPosition, 2);
  EXPECT_EQ(slots[6].scoring.gridPosition, -1) << "at the back";
  EXPECT_NE(TraceText().find("Could not find self in server's qualification view"), std::string::npos);
  s.gridOrder[1] = int(net.GetLocalNodeId());
  s.slotNode[6] = int(net.GetLocalNodeId());
  net.ApplyGridOrder();
  EXPECT_EQ(slots[6].scoring.gridPosition, 2);
}

TEST_F(CarsTest, FileCheckReportsBootsOrPasses) {
  struct Case {
    const char *what;
    const char *path;
    void (*change)(uint8_t *);
    int reportMode;
    const char *chat;  // null: no chat line
    bool boot;
  } cases[] = {
      {"equal files", "GAMEDATA\\TEAMS\\ZEK\\CAR1", nullptr, 2, nullptr, false},
      {"equal, no path", nullptr, nullptr, 2, nullptr, false},
      {"track boots", nullptr, [](uint8_t *p) { p[10] ^= 1; }, 2, nullptr, true},
      {"track warns", nullptr, [](uint8_t *p) { p[10] ^= 1; }, 1, "Ann \"track\" mismatch", false},
      {"track ignored", nullptr, [](uint8_t *p) { p[10] ^= 1; }, 0, nullptr, false},
      {"vehicle warns", "X\\CAR1", [](uint8_t *p) { p[6] ^= 1; }, 1, "Ann \"CAR1.car\" mismatch", false},
      {"unknown vehicle", "X\\NOSUCH", nullptr, 1, "Ann \"Unknown Veh File\" mismatch", false},
      {"gdb name", nullptr, [](uint8_t *p) { p[18] ^= 1; }, 1, "mismatch", false},
      {"program only", nullptr, [](uint8_t *p) { p[0] ^= 1; }, 2, nullptr, false},
  };
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  RawNode &b = ReadyClient(port, "Bob");
  for (const Case &c : cases) {
    playerFile.reportMismatches.Set(c.reportMode);
    a.Received();
    b.Received();
    a.Send(FileCheck(c.path, c.change));
    Step();
    Frame();
    Step();
    const std::vector<PackedRecord> atB = b.Received();
    bool booted = false, chatted = false;
    for (const PackedRecord &r : atB) {
      if (r.GetType() == MSG_BOOT && r.GetClass() == RECORD_EVENT) {
        booted = true;
        EXPECT_EQ(ReadWord(r.payload), a.Id()) << c.what;
        EXPECT_EQ(r.payload[4], BOOT_CHEAT) << c.what;
      }
      if (r.GetType() == MSG_CHAT && r.GetClass() == RECORD_EVENT) {
        chatted = true;
        ASSERT_NE(c.chat, nullptr) << c.what;
        EXPECT_NE(std::string(reinterpret_cast<const char *>(r.payload), size_t(r.GetLength())).find(c.chat),
                  std::string::npos)
            << c.what;
      }
    }
    EXPECT_EQ(booted, c.boot) << c.what;
    EXPECT_EQ(chatted, c.chat != nullptr) << c.what;
  }
}

// The host's list holds every tire file beside the cars and game databases: its keyed sum with
// the tire addend, so that a tire file cannot stand in for a car file of the same sum.
TEST_F(CarsTest, HostListsEveryTireFileWithItsKeyedSum) {
  ASSERT_GT(tireManager.LoadBrandsFrom(ZEK_FIXTURES "/simcar/"), -1);
  ASSERT_GT(tireManager.brandCount, 0);
  Host();
  const uint8_t *keys = S().fileCheckKeys;
  for (int i = 0; i < tireManager.brandCount; ++i) {
    const char *path = tireManager.brands[i].path.Get();
    uint32_t sum = 0;
    ASSERT_TRUE(FileChecksum(path, keys[0], keys[1], &sum)) << path;
    int found = 0;
    for (const FileCheckEntry &e : S().fileCheckList) {
      if (strcmp(e.name, GetFileNamePart(path)) != 0) continue;
      ++found;
      EXPECT_EQ(e.sum, sum + uint32_t(FILE_CHECK_TIRE_ADDEND)) << path;
    }
    EXPECT_EQ(found, 1) << path;
  }
  tireManager.Free();
}

TEST_F(CarsTest, MalformedFileChecksAreDropped) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  RawNode &b = ReadyClient(port, "Bob");
  playerFile.reportMismatches.Set(2);
  PackedRecord shortOne = FileCheck(nullptr, [](uint8_t *p) { p[10] ^= 1; });
  shortOne.header = PackedRecord::MakeHeader(RECORD_EVENT, MSG_FILE_CHECK, 19, 0, game.sessionKind, DELIVERY_ALL);
  PackedRecord open = FileCheck("X\\CAR1", [](uint8_t *p) { p[10] ^= 1; });
  memset(open.payload + 20, 'A', RECORD_PAYLOAD_MAX - 20);  // no terminator in the record
  open.header = PackedRecord::MakeHeader(RECORD_EVENT, MSG_FILE_CHECK, RECORD_PAYLOAD_MAX, 0, game.sessionKind,
                                         DELIVERY_ALL);
  b.Received();
  a.Send(shortOne);
  a.Send(open);
  Step();
  Frame();
  Step();
  for (const PackedRecord &r : b.Received()) EXPECT_FALSE(r.GetClass() == RECORD_EVENT && r.GetType() == MSG_BOOT);
}

TEST_F(CarsTest, ClientAnswersTheKeysWithItsFileCheck) {
  RawNode &host = JoinAsClient();
  net.Init();
  Run(0.5);
  Frame();
  host.Received();
  const auto checks = [&host]() {
    std::vector<PackedRecord> found;
    for (const PackedRecord &r : host.Received())
      if (r.GetClass() == RECORD_EVENT && r.GetType() == MSG_FILE_CHECK) found.push_back(r);
    return found;
  };
  // Entering the race view before the keys came: any sums would be made with the wrong keys.
  net.EnterRace();
  Step();
  Frame();
  Step();
  EXPECT_TRUE(checks().empty()) << "no file check without the host's keys";
  PackedRecord keys = Control(MSG_FILE_KEYS, 2);
  keys.payload[0] = 77;
  keys.payload[1] = 5;
  host.Send(keys);
  Step();
  Frame();
  Step();
  bool answered = false;
  for (const PackedRecord &r : checks()) {
    answered = true;
    const uint8_t k[2] = {77, 5};
    const NetComm::FileCheckValues v = NetComm::ComputeFileCheck(k);
    EXPECT_EQ(ReadWord(r.payload + 10), v.effectsAndTrack);
    EXPECT_EQ(r.payload[0] | (r.payload[1] << 8), v.program);
    EXPECT_GT(r.GetLength(), 21) << "the keys' answer names the vehicle";
    EXPECT_NE(std::string(reinterpret_cast<const char *>(r.payload + 20)).find("CAR1"), std::string::npos);
  }
  EXPECT_TRUE(answered);
  // With the keys, the race view's check goes out without the vehicle's path.
  net.EnterRace();
  Step();
  Frame();
  Step();
  const std::vector<PackedRecord> again = checks();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].GetLength(), 20);
  const uint8_t k[2] = {77, 5};
  EXPECT_EQ(ReadWord(again[0].payload + 14), NetComm::ComputeFileCheck(k).trackDatabase);
}

TEST_F(CarsTest, SilentRemoteCarStopsCollidingThenHidesThenComesBack) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  Frame();
  const int slot = S().SlotOfNode(a.Id());
  ASSERT_EQ(slots[slot].GetControl(), CONTROL_REMOTE);
  const int player = S().FindPlayer(a.Id());
  struct Case {
    float silence;
    bool active, visible;
  } cases[] = {{0.2f, true, true}, {0.35f, false, true}, {1.05f, false, false}};
  for (const Case &c : cases) {
    slots[slot].SetActive(true);
    slots[slot].SetVisible(true);
    S().lag.silence[player] = c.silence;
    net.CheckRemoteLag();
    EXPECT_EQ((slots[slot].flags & SLOT_ACTIVE) != 0, c.active) << c.silence;
    EXPECT_EQ((slots[slot].flags & SLOT_VISIBLE) != 0, c.visible) << c.silence;
  }
  // Its next state brings it back.
  PackedRecord state;
  memset(static_cast<void *>(&state), 0, sizeof state);
  slots[slot].PackState(state, float(frameClocks.gameClock));
  state.nodeId = a.Id();
  state.header = (state.header & ~255u) | uint32_t(slot);
  state.CompressVehicleState();
  a.Send(state);
  Step();
  Frame();
  EXPECT_TRUE(slots[slot].flags & SLOT_ACTIVE);
  EXPECT_TRUE(slots[slot].flags & SLOT_VISIBLE);
}

TEST_F(CarsTest, RemoteCarIsShownAheadOfItsLastState) {
  PackedRecord state;
  memset(static_cast<void *>(&state), 0, sizeof state);
  state.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 1, 1, DELIVERY_NORMAL);
  state.value = 10.0f;
  WriteFloat(state.payload + STATE_POSITION, 5.0f);
  PackedVelocity::Pack(state.payload + STATE_VELOCITY, Vector3{10.0f, 0.0f, 0.0f});
  EXPECT_EQ(net.GetInterpolator(1), nullptr);
  net.AddRemoteState(1, state);
  EXPECT_NE(net.GetInterpolator(1), nullptr);
  EXPECT_EQ(net.GetInterpolator(2), nullptr);
  PackedRecord shown;
  frameClocks.frameTime = 0.02;
  ASSERT_TRUE(net.GetRemoteState(1, shown, 10.25f));
  const float x = ReadFloat(shown.payload + STATE_POSITION);
  EXPECT_GT(x, 6.0f) << "moved on along its velocity";
  EXPECT_LT(x, 8.0f);
  EXPECT_FALSE(net.GetRemoteState(2, shown, 10.25f)) << "a slot without states shows nothing";
  // An older state of the same session is not taken over the newer one.
  state.value = 9.0f;
  WriteFloat(state.payload + STATE_POSITION, 100.0f);
  net.AddRemoteState(1, state);
  ASSERT_TRUE(net.GetRemoteState(1, shown, 10.3f));
  EXPECT_LT(ReadFloat(shown.payload + STATE_POSITION), 20.0f);
}

// A state sent after the host's frame clock was stepped, read before the next step, is aged
// against the time at which it is read: it keeps its own time. Only one from beyond that
// moment is set to it.
TEST_F(CarsTest, StateReadBetweenFramesKeepsItsTime) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  Frame();
  const int slot = S().SlotOfNode(a.Id());
  ASSERT_EQ(slots[slot].GetControl(), CONTROL_REMOTE);
  const PerfTimer savedWatch = vidMan.frameWatch;
  const bool savedRunning = vidMan.frameWatchRunning;
  Timer_SetCounterSource(&kScriptedCounter);
  scriptedCount = 5000000;
  vidMan.frameWatch.Init(1);
  vidMan.frameWatchRunning = true;
  frameClocks.gameClock = 100.0;
  struct Case {
    double stamp, kept;
  } cases[] = {{100.05, 100.05}, {100.09, 100.08}};
  for (const Case &c : cases) {
    scriptedCount = 5000000 + 80000;  // the state is read 80 ms after the frame's clock step
    PackedRecord state;
    memset(static_cast<void *>(&state), 0, sizeof state);
    slots[slot].PackState(state, float(c.stamp));
    state.header = (state.header & ~255u) | uint32_t(slot);
    state.CompressVehicleState();
    acceptedRecords.clear();
    a.Send(state);
    Step();
    Frame();
    int seen = 0;
    for (const PackedRecord &r : acceptedRecords) {
      if (r.GetClass() != RECORD_STATE || r.GetType() != 0) continue;
      ++seen;
      EXPECT_EQ(r.GetOwner(), slot);
      EXPECT_NEAR(r.value, c.kept, 1e-4) << c.stamp;
    }
    EXPECT_EQ(seen, 1) << c.stamp;
  }
  Timer_SetCounterSource(nullptr);
  vidMan.frameWatch = savedWatch;
  vidMan.frameWatchRunning = savedRunning;
}

class SmoothingTest : public CarsTest {
protected:
  int slot = 1;
  // The session's table holds node 9 in slot 1 with a full window of this lag.
  void SetUp() override {
    CarsTest::SetUp();
    NetSession &s = S();
    s.mapNodes[0] = 9;
    s.mapIndex[0] = 0;
    s.mapCount = 1;
    s.playerCount = 1;
    s.state = NETSTATE_JOINED;
    s.slotNode[slot] = 9;
    slots[slot].SetControl(CONTROL_REMOTE);
  }
  void TearDown() override {
    S().state = NETSTATE_OFFLINE;
    CarsTest::TearDown();
  }
  void SetLag(float seconds) {
    NetLag &l = S().lag;
    l.ResetEntry(0);
    for (int i = 0; i < LAG_SAMPLES; ++i) l.samples[0][i] = uint16_t(seconds * 1000.0f);
    l.sampleCount[0] = LAG_SAMPLES;
  }
  PackedRecord At(float x) {
    PackedRecord r;
    memset(static_cast<void *>(&r), 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, slot, 1, DELIVERY_NORMAL);
    WriteFloat(r.payload + STATE_POSITION, x);
    return r;
  }
  // Feeds states moving at 10 m/s along x for n frames of 20 ms.
  void Drive(int frames) {
    for (int i = 1; i <= frames; ++i) {
      PackedRecord r = At(0.2f * float(i));
      net.SmoothRemoteState(slot, r, 0.02f);
    }
  }
};

TEST_F(SmoothingTest, SpringEngagesOnlyBetweenTheThresholds) {
  struct Case {
    float lag, collision, verrow, jump;
    bool moved;  // the shown position differs from the received one
  } cases[] = {
      {0.05f, 0.3f, 0.1f, 3.0f, false},   // below the spring's threshold
      {0.2f, 0.3f, 0.1f, 3.0f, true},     // between: pulled, not jumped
      {0.9f, 0.3f, 0.1f, 3.0f, true},     // past the collision threshold: the softest spring
      {0.2f, 0.3f, 0.1f, 20.0f, false},   // 20 m off: snaps
      {0.2f, 0.2f, 0.2f, 3.0f, false},    // an empty range never engages
  };
  for (const Case &c : cases) {
    playerFile.collisionThreshold.Set(c.collision);
    playerFile.verrowThreshold.Set(c.verrow);
    SetLag(c.lag);
    S().smoothing[slot].Reset();
    Drive(20);
    const float received = 0.2f * 21.0f + c.jump;
    PackedRecord r = At(received);
    net.SmoothRemoteState(slot, r, 0.02f);
    const float x = ReadFloat(r.payload + STATE_POSITION);
    EXPECT_EQ(std::fabs(x - received) > 0.01f, c.moved) << c.lag << " " << c.jump << " shown " << x;
  }
}

TEST_F(SmoothingTest, StiffnessFollowsTheLagAndResetsAtLoad) {
  playerFile.collisionThreshold.Set(0.3f);
  playerFile.verrowThreshold.Set(0.1f);
  SetLag(0.3f);  // at the collision threshold: the minimum constant
  Drive(3);
  EXPECT_FLOAT_EQ(S().smoothing[slot].stiffness, playerFile.verrowMinConstant.value);
  EXPECT_FLOAT_EQ(S().smoothing[slot].damping, 2.0f * std::sqrt(playerFile.verrowMinConstant.value));
  S().smoothing[slot].Reset();
  EXPECT_FLOAT_EQ(S().smoothing[slot].stiffness, 10.0f);
  EXPECT_FLOAT_EQ(S().smoothing[slot].damping, 6.325f);
}

// However long the frames, the spring keeps the shown car on the received one at a steady
// speed; a frame longer than half a second shows the received car.
TEST_F(SmoothingTest, ShownCarKeepsUpOverLongFrames) {
  playerFile.collisionThreshold.Set(0.3f);
  playerFile.verrowThreshold.Set(0.1f);
  SetLag(0.2f);
  for (const float frame : {0.02f, 0.1f, 0.25f, 0.45f, 0.8f}) {
    S().smoothing[slot].Reset();
    float worst = 0.0f, x = 0.0f, received = 0.0f;
    const int frames = int(6.0f / frame);
    for (int i = 1; i <= frames; ++i) {
      received = 20.0f * frame * float(i);
      PackedRecord r = At(received);
      net.SmoothRemoteState(slot, r, frame);
      x = ReadFloat(r.payload + STATE_POSITION);
      if (float(i) * frame > 3.0f) worst = std::max(worst, std::fabs(x - received));
    }
    EXPECT_LT(worst, 0.05f) << "frames of " << frame << " s";
    if (frame > 0.5f) {
      EXPECT_EQ(x, received);
    }
  }
}

TEST_F(CarsTest, ThrottlingHostRelaysThroughTheManager) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  RawNode &b = ReadyClient(port, "Bob");
  Frame();
  EXPECT_NE(GetBandwidthManager().FindPeer(a.Id()), nullptr);
  EXPECT_NE(GetBandwidthManager().FindPeer(b.Id()), nullptr);
  for (auto &n : raw) n->Received();
  PackedRecord chat = Control(MSG_CHAT, 3);
  memcpy(chat.payload, "hi", 3);
  a.Send(chat);
  Step();
  Frame();
  Step();
  const auto atA = a.Received(), atB = b.Received();
  const auto chats = [](const std::vector<PackedRecord> &v) {
    return std::count_if(v.begin(), v.end(),
                         [](const PackedRecord &r) { return r.GetClass() == RECORD_EVENT && r.GetType() == MSG_CHAT; });
  };
  EXPECT_EQ(chats(atB), 1);
  EXPECT_EQ(chats(atA), 0) << "never back to its builder";
}

}  // namespace

namespace {

// The race view of each client counts for its own car (clients stamp the record with owner 0):
// the host's grid count, which the start waits for, follows the cars whose players watch.
TEST_F(CarsTest, RaceViewCountsTheSendersCarOnTheGrid) {
  // The clients join in practice, as joins to a race under way are refused; the grid counts
  // in the race.
  const int port = Host(true);
  RawNode &a = ReadyClient(port, "Ann");
  RawNode &b = ReadyClient(port, "Bob");
  game.sessionKind = SESSION_RACE;
  for (int i = 0; i < 3; ++i) Frame();
  int slotOf[2] = {-1, -1};
  for (int k = 0; k < NET_SLOTS; ++k) {
    if (S().nodeOfSlot[k] == int(a.Id())) slotOf[0] = k;
    if (S().nodeOfSlot[k] == int(b.Id())) slotOf[1] = k;
  }
  ASSERT_GE(slotOf[0], 0);
  ASSERT_GE(slotOf[1], 0);
  ASSERT_EQ(slots[slotOf[0]].GetControl(), CONTROL_REMOTE);
  ASSERT_EQ(slots[slotOf[1]].GetControl(), CONTROL_REMOTE);
  const struct {
    RawNode *from;
    int type;
    int grid;
    bool annWatching, bobWatching;
  } steps[] = {
      {&a, MSG_IN_RACE_VIEW, 1, true, false},
      {&a, MSG_IN_RACE_VIEW, 1, true, false},  // said again: still one car
      {&b, MSG_IN_RACE_VIEW, 2, true, true},
      {&a, MSG_LEFT_RACE_VIEW, 1, false, true},
  };
  for (const auto &s : steps) {
    s.from->Send(Control(s.type, 0, 0));
    Step();
    Frame();
    EXPECT_EQ(steward.gridJoinedCount, s.grid);
    EXPECT_EQ(steward.raceViewCount, s.grid);
    EXPECT_EQ(S().raceViewFlags[slotOf[0]], s.annWatching);
    EXPECT_EQ(S().raceViewFlags[slotOf[1]], s.bobWatching);
  }
  game.sessionKind = SESSION_PRACTICE1;
}

}  // namespace
