// The session manager against plain transport nodes on the in-memory network: joining, the
// server's OK, relaying, chat, boots, hostile records, the clock and the send rates.
#include <algorithm>

#include "gui/messagelist.h"
#include "gui/options.h"
#include "multiplayer/recordcheck.h"
#include "records/packedstate.h"
#include "tests/app/multiplayer/session_fixture.h"

using namespace mptest;

namespace {

bool Has(const std::vector<int> &types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); }

PackedRecord Chat(const char *text) {
  PackedRecord r = Control(MSG_CHAT, int(strlen(text)));
  memcpy(r.payload, text, strlen(text));
  return r;
}

TEST_F(SessionTest, JoiningClientIsJoinedAtTheNextQuery) {
  RawNode &host = JoinAsClient(false);
  host.net->SetAcceptingJoins(1);
  ASSERT_TRUE(net.JoinSession(At(hostPort).c_str(), ""));
  EXPECT_EQ(S().state, NETSTATE_JOINING);
  // The transport says joined; the manager's own state follows at the first query.
  for (int i = 0; i < 50 && S().transport->GetState() != Quillwire::STATE_JOINED; ++i) Run(0.02);
  ASSERT_EQ(S().state, NETSTATE_JOINING);
  EXPECT_TRUE(net.IsMultiplayer());
  EXPECT_EQ(S().state, NETSTATE_JOINED);
  EXPECT_EQ(net.GetSessionState(), NETSTATE_JOINED);
  EXPECT_FALSE(net.IsHost());
}

TEST_F(SessionTest, HostTakesSlotZeroAndGivesClientsTheNextFreeSlots) {
  StartTrace(2);
  const int port = Host();
  EXPECT_EQ(net.GetSessionState(), NETSTATE_HOST);
  NetPlayer self;
  ASSERT_TRUE(net.GetLocalPlayer(self));
  EXPECT_EQ(self.slot, 0);
  EXPECT_TRUE(self.IsServer() && self.IsReady());
  EXPECT_NE(TraceText().find("NetComm::SetSelfAsReady(): Setting self as slot 0"), std::string::npos);
  EXPECT_NE(TraceText().find("NetComm::SetSelfAsReady(): Setting self as server node"), std::string::npos);

  RawNode &a = JoinRaw(port);
  a.Publish(Player("Ann", "CAR1.car"));
  Run(0.5);
  Frame();
  a.Send(Control(MSG_SERVER_OK, 0));
  Step();
  Frame();
  const std::vector<PackedRecord> got = a.Received();
  // The verify with the slot, the file-check keys and the penalties, in that order.
  std::vector<int> types = Types(got);
  types.erase(std::remove(types.begin(), types.end(), int(MSG_RACE_VIEW_COUNT)), types.end());
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[0], MSG_SERVER_VERIFY);
  EXPECT_EQ(types[1], MSG_FILE_KEYS);
  EXPECT_EQ(types[2], MSG_PENALTIES);
  EXPECT_EQ(int32_t(ReadWord(got[0].payload)), 1);
  EXPECT_EQ(got[0].GetLength(), 132);
  EXPECT_EQ(S().nodeOfSlot[1].load(), int(a.Id()));

  RawNode &b = ReadyClient(port, "Bob");
  (void)b;
  EXPECT_NE(S().nodeOfSlot[2].load(), -1) << "a second client gets the next free slot";
}

TEST_F(SessionTest, DedicatedHostIsAServerNodeWithoutASlot) {
  StartTrace(2);
  Host(true);
  EXPECT_EQ(net.GetSessionState(), NETSTATE_DEDICATED_HOST);
  NetPlayer self;
  ASSERT_TRUE(net.GetLocalPlayer(self));
  EXPECT_EQ(self.kind, NETPLAYER_SPECTATOR);
  EXPECT_EQ(self.slot, NETPLAYER_NO_SLOT);
  EXPECT_TRUE(self.IsServer() && self.IsReady());
  EXPECT_NE(TraceText().find("Setting self as non-participant server node"), std::string::npos);
  for (int k = 0; k < NET_SLOTS; ++k) EXPECT_EQ(S().nodeOfSlot[k].load(), -1);
  net.dedicated = false;
}

// The session's protocol identity: a host of another version refuses the join as incompatible.
TEST_F(SessionTest, AnotherVersionIsRefused) {
  raw.push_back(std::make_unique<RawNode>());
  RawNode &other = *raw.back();
  other.sys.reset(network.NewEndpoint());
  Quillwire::Settings settings;
  settings.listener = &other;
  settings.system = other.sys.get();
  settings.manualIo = 1;
  SafeCopy(settings.name, "ZEK Q9 Dozazevir 1.100");
  ASSERT_TRUE(Quillwire::CreateInstance(&settings, &other.net));
  Quillwire::PeerInfo info;
  info.SetName("Newer");
  info.flags[3] = 16;
  Quillwire::GameId id;
  int32_t port = 0;
  ASSERT_EQ(other.net->Host(id, &info, "", &port), 0);
  other.net->SetAcceptingJoins(1);
  ASSERT_TRUE(net.JoinSession(At(port).c_str(), ""));
  int failure = JOIN_OK;
  for (int i = 0; i < 50 && failure == JOIN_OK; ++i) {
    Run(0.02);
    failure = net.GetJoinFailure();
  }
  EXPECT_EQ(failure, JOIN_INCOMPATIBLE);
  EXPECT_EQ(net.GetLastNoticeCode(), Quillwire::NOTICE_NAME_MISMATCH);
}

// A passenger rides in its driver's slot and watches once the driver has gone.
TEST_F(SessionTest, PassengerFollowsItsDriverThenWatches) {
  RawNode &host = JoinAsClient();
  playerFile.vehicleFile.Set("GAMEDATA\\TEAMS\\ZEK\\CAR2.car");
  RawNode &driver = JoinRaw(hostPort);
  driver.Publish(Player("Dan", "CAR2.car", 5, true));
  Run(0.5);
  net.passenger = 1;
  net.Init();
  net.SynchronizeWithServer();
  Frame();
  NetPlayer self;
  ASSERT_TRUE(net.GetLocalPlayer(self));
  EXPECT_EQ(self.kind, NETPLAYER_PASSENGER);
  EXPECT_EQ(self.slot, 5) << "seated in the driver's car";
  driver.net->Leave();
  Run(1.0);
  Frame();
  Frame();
  ASSERT_TRUE(net.GetLocalPlayer(self));
  EXPECT_EQ(self.kind, NETPLAYER_SPECTATOR);
  (void)host;
  net.passenger = 0;
}

TEST_F(SessionTest, ServerOkFromUnknownNodesWaitsThenBoots) {
  const int port = Host();
  // Joined, but its player record has not arrived: the host does not know what it drives yet.
  RawNode &a = JoinRaw(port);
  Frame();
  a.Send(Control(MSG_SERVER_OK, 0));
  Step();
  Frame();
  EXPECT_EQ(Types(a.Received()), std::vector<int>{MSG_WAIT_FOR_SERVER});
  a.Send(Control(MSG_SERVER_OK_AGAIN, 0));
  Step();
  Frame();
  const std::vector<PackedRecord> got = a.Received();
  ASSERT_EQ(Types(got), std::vector<int>{MSG_BOOT});
  EXPECT_EQ(ReadWord(got[0].payload), a.Id());
  EXPECT_EQ(got[0].payload[4], BOOT_NOT_READY);
  // Its record arrived in time: the repeated request is answered.
  RawNode &b = JoinRaw(port);
  b.Send(Control(MSG_SERVER_OK, 0));
  Step();
  Frame();
  EXPECT_EQ(Types(b.Received()), std::vector<int>{MSG_WAIT_FOR_SERVER});
  b.Publish(Player("Bea", "CAR1.car"));
  Run(0.5);
  Frame();
  b.Send(Control(MSG_SERVER_OK_AGAIN, 0));
  Step();
  Frame();
  EXPECT_TRUE(Has(Types(b.Received()), MSG_SERVER_VERIFY));
}

TEST_F(SessionTest, CarsTheHostLacksOrHasTwiceAreBootedWithoutAVerify) {
  const struct {
    bool installed, unique, taken;
    int reason;  // -1: verified
  } cases[] = {
      {true, false, false, -1},
      {false, false, false, BOOT_CAR_NOT_PRESENT},
      {true, true, true, BOOT_DUPLICATE_CAR},
      {true, false, true, -1},  // two of a car are fine without the unique check
  };
  for (const auto &c : cases) {
    TearDown();
    SetUp();
    vehicleDatabase.count = c.installed ? 1 : 0;
    vehicleDatabase.entries[0].path.Assign("GAMEDATA\\TEAMS\\ZEK\\CAR1.car");
    playerFile.uniqueVehicleCheck.Set(c.unique);
    const int port = Host();
    if (c.taken) {
      slots[3].SetControl(CONTROL_REMOTE);
      SafeCopy(slots[3].vehicleFile, "GAMEDATA\\TEAMS\\ZEK\\car1.CAR");
    }
    RawNode &a = JoinRaw(port);
    a.Publish(Player("Ann", "CAR1.car"));
    Run(0.5);
    Frame();
    a.Send(Control(MSG_SERVER_OK, 0));
    Step();
    Frame();
    const std::vector<PackedRecord> got = a.Received();
    if (c.reason < 0) {
      EXPECT_TRUE(Has(Types(got), MSG_SERVER_VERIFY));
      continue;
    }
    ASSERT_EQ(Types(got), std::vector<int>{MSG_BOOT}) << c.reason;
    EXPECT_EQ(got[0].payload[4], c.reason);
    for (int k = 0; k < NET_SLOTS; ++k) EXPECT_NE(S().nodeOfSlot[k].load(), int(a.Id())) << "no slot kept";
  }
}

TEST_F(SessionTest, VehicleNamesWithFoldersAreNeverInstalled) {
  const int port = Host();
  RawNode &a = JoinRaw(port);
  a.Publish(Player("Ann", "..\\ZEK\\CAR1.car"));
  Run(0.5);
  Frame();
  a.Send(Control(MSG_SERVER_OK, 0));
  Step();
  Frame();
  const std::vector<PackedRecord> got = a.Received();
  ASSERT_EQ(Types(got), std::vector<int>{MSG_BOOT});
  EXPECT_EQ(got[0].payload[4], BOOT_CAR_NOT_PRESENT);
}

// The host forwards a client's record to every other ready client, never back to its builder;
// records for everybody (delivery 3) reach nodes that are not ready yet.
TEST_F(SessionTest, HostRelaysToOtherReadyClientsOnly) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  RawNode &b = ReadyClient(port, "Bob");
  RawNode &c = JoinRaw(port);  // joined, not ready
  c.Publish(Player("Cid", "CAR1.car"));
  Run(0.5);
  Frame();
  for (auto &n : raw) n->Received();

  PackedRecord effect;
  memset(static_cast<void *>(&effect), 0, sizeof effect);
  effect.header = PackedRecord::MakeHeader(RECORD_EFFECT, 8, 4, 1, game.sessionKind, DELIVERY_NORMAL);
  a.Send(effect);
  a.Send(Chat("hi"));
  Step();
  Frame();
  Step();
  const std::vector<PackedRecord> atA = a.Received(), atB = b.Received(), atC = c.Received();
  auto count = [](const std::vector<PackedRecord> &v, int cls, int type) {
    return int(std::count_if(v.begin(), v.end(), [&](const PackedRecord &r) { return r.GetClass() == cls && r.GetType() == type; }));
  };
  EXPECT_EQ(count(atB, RECORD_EFFECT, 8), 1);
  EXPECT_EQ(count(atB, RECORD_EVENT, MSG_CHAT), 1);
  EXPECT_EQ(count(atA, RECORD_EFFECT, 8) + count(atA, RECORD_EVENT, MSG_CHAT), 0) << "never back to its builder";
  EXPECT_EQ(count(atC, RECORD_EFFECT, 8), 0) << "a node that is not ready gets only records for everybody";
  EXPECT_EQ(count(atC, RECORD_EVENT, MSG_CHAT), 1);
  // The relayed chat names the builder's slot as its owner.
  for (const PackedRecord &r : atB)
    if (r.GetClass() == RECORD_EVENT && r.GetType() == MSG_CHAT) {
      EXPECT_EQ(r.GetOwner(), S().SlotOfNode(a.Id()));
    }
}

TEST_F(SessionTest, ClientSendsToServerNodesOnlyAndKeepsLocalRecords) {
  RawNode &host = JoinAsClient();
  RawNode &other = JoinRaw(hostPort);  // another client of the same host
  net.Init();
  Run(0.5);
  Frame();
  for (auto &n : raw) n->Received();
  outgoingRecords.Alloc()->SetHeader(RECORD_EVENT, 20, 4, 0, 1.0f, DELIVERY_LOCAL);
  outgoingRecords.Alloc()->SetHeader(RECORD_EVENT, 20, 4, 0, 2.0f, DELIVERY_ALL);
  net.Send();
  outgoingRecords.DispatchAll();
  Step();
  const std::vector<PackedRecord> atHost = host.Received();
  ASSERT_EQ(Types(atHost), std::vector<int>{20}) << "the local one stays here";
  EXPECT_EQ(atHost[0].value, 2.0f);
  EXPECT_TRUE(other.Received().empty()) << "a client sends to the server only";
}

TEST_F(SessionTest, ChatIsShownWithItsAuthorOrTheServer) {
  RawNode &host = JoinAsClient();
  net.Init();
  Run(0.5);
  Frame();
  const struct {
    const char *text;
    int owner;
    const char *line;  // null: nothing shown, nothing queued
  } cases[] = {
      {"", 0, nullptr},
      {"hello", 0, "Host: hello"},             // slot 0 is the host's, ready
      {"from nobody", 16, "SERVER: from nobody"},
  };
  for (const auto &c : cases) {
    options.clientChat.Clear();
    const int before = incomingRecords.count;
    PackedRecord r = Chat(c.text);
    r.header = (r.header & ~255u) | uint32_t(c.owner);
    host.Send(r);
    Step();
    net.Receive();
    net.Update();
    if (!c.line) {
      EXPECT_EQ(incomingRecords.count, before) << "an empty chat is not queued";
      EXPECT_EQ(options.clientChat.count, 0);
    } else {
      ASSERT_GE(options.clientChat.count, 1);
      EXPECT_STREQ(options.clientChat.Line(options.clientChat.count - 1), c.line);
    }
    incomingRecords.DispatchAll();
  }
}

TEST_F(SessionTest, QueueRuleDropsRecordsOfAnotherSession) {
  RawNode &host = JoinAsClient();
  Frame();
  game.sessionKind = SESSION_QUALIFY2;
  const struct {
    int kind, delivery;
    bool queued;
  } cases[] = {{SESSION_QUALIFY1, DELIVERY_NORMAL, false}, {SESSION_QUALIFY1, DELIVERY_ALL, true},
               {SESSION_QUALIFY2, DELIVERY_NORMAL, true}};
  for (const auto &c : cases) {
    PackedRecord r;
    memset(static_cast<void *>(&r), 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_EVENT, 20, 4, RECORD_NO_OWNER, c.kind, c.delivery);
    const int before = incomingRecords.count;
    host.Send(r);
    Step();
    net.Receive();
    EXPECT_EQ(incomingRecords.count - before, c.queued ? 1 : 0) << c.kind << " " << c.delivery;
  }
}

TEST_F(SessionTest, BootsOfOthersAreShownUnlessTheServerWasNotReady) {
  RawNode &host = JoinAsClient();
  RawNode &other = JoinRaw(hostPort);
  other.Publish(Player("Zed", "CAR1.car"));
  net.Init();
  Run(0.5);
  Frame();
  for (int reason : {BOOT_NOT_READY, BOOT_CHEAT}) {
    options.clientChat.Clear();
    PackedRecord boot = Control(MSG_BOOT, 5, RECORD_NO_OWNER);
    WriteWord(boot.payload, other.Id());
    boot.payload[4] = uint8_t(reason);
    host.Send(boot);
    Step();
    Frame();
    if (reason == BOOT_NOT_READY) {
      EXPECT_EQ(options.clientChat.count, 0);
    } else {
      ASSERT_EQ(options.clientChat.count, 2);
      EXPECT_STREQ(options.clientChat.Line(0), "Zed was removed from the game");
      EXPECT_STREQ(options.clientChat.Line(1), "Reason: Booted as possible cheat");
    }
  }
  // Booted itself: the node leaves the session.
  PackedRecord boot = Control(MSG_BOOT, 5, RECORD_NO_OWNER);
  WriteWord(boot.payload, net.GetLocalNodeId());
  boot.payload[4] = BOOT_VOTED_OFF;
  host.Send(boot);
  Step();
  Frame();
  EXPECT_EQ(S().transport->GetState(), Quillwire::STATE_IDLE);
}

// Every index a received record carries is checked before it is used: the hostile form of each
// rule is dropped (the dispatcher never sees it), its well-formed twin passes.
TEST_F(SessionTest, HostileRecordsToAClientAreDropped) {
  RawNode &host = JoinAsClient();
  net.Init();
  Run(0.5);
  Frame();
  auto sync = [](int count, int length) {
    PackedRecord r = Control(MSG_SESSION_SYNC, length, RECORD_NO_OWNER);
    r.payload[1] = uint8_t(count);
    return r;
  };
  auto verify = [](int32_t slot) {
    PackedRecord r = Control(MSG_SERVER_VERIFY, 132, RECORD_NO_OWNER);
    WriteWord(r.payload, uint32_t(slot));
    return r;
  };
  auto penalties = [](int highest, int length) {
    PackedRecord r = Control(MSG_PENALTIES, length, 0);
    r.payload[0] = uint8_t(highest);
    return r;
  };
  PackedRecord state;
  memset(static_cast<void *>(&state), 0, sizeof state);
  state.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 3, game.sessionKind, DELIVERY_NORMAL);
  PackedRecord compressed = state;
  compressed.header = PackedRecord::MakeHeader(RECORD_STATE, 0, COMPRESSED_STATE_BYTES, 3, game.sessionKind, 0);
  const struct {
    const char *what;
    PackedRecord record;
    int bytes;  // -1: length + 8
    bool passes;
  } cases[] = {
      {"byte count short of the length", Chat("hello"), 10, false},
      {"byte count past the length", Chat("hello"), 20, false},
      {"length past the payload", Control(MSG_CHAT, 161), 168, false},
      {"state not compressed", state, -1, false},
      {"compressed state", compressed, -1, true},
      {"sync of 17 cars", sync(17, 70), -1, false},
      {"sync length not 4n + 2", sync(2, 9), -1, false},
      {"sync of 2 cars", sync(2, 10), -1, true},
      {"verify slot 16", verify(16), -1, false},
      {"verify slot -2", verify(-2), -1, false},
      {"verify slot -1", verify(-1), -1, true},
      {"verify slot 15", verify(15), -1, true},
      {"penalties up to slot 16", penalties(16, 20), -1, false},
      {"penalties past their length", penalties(5, 6), -1, false},
      {"penalties up to slot 4", penalties(4, 6), -1, true},
  };
  for (const auto &c : cases) {
    accepted = 0;
    host.Send(c.record, c.bytes);
    Step();
    net.Receive();
    incomingRecords.DispatchAll();
    EXPECT_EQ(accepted, c.passes ? 1 : 0) << c.what;
  }
}

TEST_F(SessionTest, HostileRecordsToAHostAreDropped) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  auto driverChange = [](int player) {
    PackedRecord r = Control(MSG_DRIVER_CHANGE, 4, 0);
    r.payload[2] = uint8_t(player);
    return r;
  };
  PackedRecord claim = Control(MSG_VEHICLE_CLAIM, 129);
  PackedRecord fair = Control(MSG_VEHICLE_CLAIM, 8);
  memcpy(fair.payload, "CAR2.car", 8);
  const struct {
    const char *what;
    PackedRecord record;
    bool passes;
  } cases[] = {
      {"claim of 129 bytes", claim, false},
      {"claim of a file name", fair, true},
      {"a race decision of a client", Control(19, 8, 0), false},
  };
  for (const auto &c : cases) {
    accepted = 0;
    a.Send(c.record);
    Step();
    net.Receive();
    incomingRecords.DispatchAll();
    EXPECT_EQ(accepted, c.passes ? 1 : 0) << c.what;
  }
  // A driver change naming a player the table does not hold indexes nothing.
  const int before = S().nodeOfSlot[1].load();
  a.Send(driverChange(S().playerCount + 3));
  Step();
  net.Receive();
  incomingRecords.DispatchAll();
  EXPECT_EQ(S().nodeOfSlot[1].load(), before);
  // Node records of another size than a player record's are not taken into the table.
  const int players = net.GetPlayerCount();
  uint8_t odd[NET_PLAYER_BYTES - 1] = {};
  a.net->SetLocalData(odd, sizeof odd);
  Run(0.5);
  Frame();
  EXPECT_EQ(net.GetPlayerCount(), players - 1);
  net.OnNode(NET_PLAYER_ROOM, 77, 1, nullptr, 0);
  EXPECT_EQ(S().FindPlayer(77), -1);
}

TEST_F(SessionTest, ClockBehindJumpsThenSlews) {
  RawNode &host = JoinAsClient();
  const struct {
    double behind;    // seconds the client's clock is behind the host's
    double jumpedTo;  // the client's clock after the reply, relative to the host's
    double pending;
    const char *message;
  } cases[] = {
      {0.7, -0.5, 0.5, "Synchronizing game (200 ms)"},
      {-0.8, 0.5, -0.5, "Synchronizing game (-300 ms)"},
      {1.5, 0.0, 0.0, "Synchronizing game"},
      {0.3, -0.3, 0.3, nullptr},
  };
  for (const auto &c : cases) {
    messageList.Clear();
    host.clock = 500.0;
    S().clockRequestCountdown = -1.0f;
    net.UpdateClock(0.0f);  // the request goes out
    Step();
    frameClocks.gameClock = 500.0 - c.behind;
    net.UpdateClock(0.0f);  // the reply is applied
    EXPECT_NEAR(frameClocks.gameClock, 500.0 + c.jumpedTo, 1e-6) << c.behind;
    EXPECT_NEAR(S().pendingCorrection, c.pending, 1e-6) << c.behind;
    if (c.message) {
      EXPECT_TRUE(messageList.Has(c.message)) << c.behind;
    }
  }
  // The rest is used up at 1 % of each frame.
  S().pendingCorrection = 0.5;
  EXPECT_NEAR(net.SlewFrameTime(0.1), 0.101, 1e-12);
  EXPECT_NEAR(S().pendingCorrection, 0.499, 1e-12);
  S().pendingCorrection = -0.0005;
  EXPECT_NEAR(net.SlewFrameTime(0.1), 0.0995, 1e-12);
  EXPECT_EQ(S().pendingCorrection, 0.0);
  EXPECT_EQ(net.SlewFrameTime(0.1), 0.1);
}

// The client follows: its session restarts with the host's kind (ending it would leave the
// host's session). With front-end pages the race is left for them; without ("skipoptions")
// the car stays on track.
TEST_F(SessionTest, HostMovedOnToAnotherSessionRestartsIntoIt) {
  RawNode &host = JoinAsClient();
  const struct {
    int frontEndMode;
    int kind;
    bool inMenus;
  } cases[] = {{0, SESSION_QUALIFY1, true}, {2, SESSION_RACE, false}};
  for (const auto &c : cases) {
    options.frontEndMode = c.frontEndMode;
    options.inMenus = false;
    options.endPending = options.restartPending = false;
    host.clock = 100.0;
    host.extra[0] = uint8_t(c.kind);
    S().clockRequestCountdown = -1.0f;
    net.UpdateClock(0.0f);
    Step();
    net.UpdateClock(0.0f);
    EXPECT_EQ(game.sessionKind, c.kind);
    EXPECT_TRUE(options.restartPending) << c.frontEndMode;
    EXPECT_FALSE(options.endPending) << c.frontEndMode;
    EXPECT_EQ(options.inMenus, c.inMenus) << c.frontEndMode;
    EXPECT_FLOAT_EQ(S().clockRequestCountdown, 2.0f);
  }
  options.frontEndMode = 0;
  options.inMenus = false;
}

// The host's end of the race goes to its clients first; its own session ends a second later,
// when the notice has left, and only one notice goes however often the end is asked for.
TEST_F(SessionTest, HostEndsTheRaceOnEveryClientAfterTheNoticeLeft) {
  const int port = Host();
  RawNode &a = ReadyClient(port, "Ann");
  a.Received();
  options.endPending = false;
  net.EndSessionEverywhere();
  Frame();
  Step();
  int notices = 0;
  for (const PackedRecord &r : a.Received()) notices += r.GetClass() == RECORD_EVENT && r.GetType() == MSG_SESSION_END;
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(options.endPending) << "the host waits for its notice to leave";
  net.EndSessionEverywhere();
  for (int i = 0; i < 60; ++i) Frame();  // 1.2 s of 20 ms frames
  EXPECT_TRUE(options.endPending);
  for (const PackedRecord &r : a.Received()) EXPECT_NE(r.GetType(), MSG_SESSION_END) << "a second notice";
}

// A client takes the end of the race from its host only, as a pending request that race
// control hands over; another client cannot end it.
TEST_F(SessionTest, ClientTakesTheEndOfTheRaceFromItsHostOnly) {
  RawNode &host = JoinAsClient();
  RawNode &other = JoinRaw(hostPort);
  other.Publish(Player("Oz", "CAR1.car", 1, true));
  Run(0.5);
  Frame();
  options.endRequest = END_REQUEST_NONE;
  other.Send(Control(MSG_SESSION_END, 0, RECORD_NO_OWNER));
  Step();
  Frame();
  EXPECT_EQ(options.endRequest, END_REQUEST_NONE);
  host.Send(Control(MSG_SESSION_END, 0, RECORD_NO_OWNER));
  Step();
  Frame();
  EXPECT_EQ(options.endRequest, END_REQUEST_PENDING);
  EXPECT_FALSE(options.endPending) << "race control ends it, when the phase allows";
  // A client's own hand-over ends its session at once.
  net.EndSessionEverywhere();
  EXPECT_TRUE(options.endPending);
  options.endRequest = END_REQUEST_NONE;
}

TEST_F(SessionTest, SendRatesFollowTheConnection) {
  JoinAsClient();
  const struct {
    int type;
    int rate;  // "Net Data Rate" after Init
  } types[] = {{0, 6}, {1, 8}, {2, 12}, {3, 14}, {4, 32}};
  for (const auto &t : types) {
    playerFile.netConnectionType.Set(t.type);
    net.Init();
    EXPECT_EQ(playerFile.netDataRate.value, t.rate) << t.type;
  }
  const struct {
    int rate, max;
    float perSecond;
  } rates[] = {{40, 32, 20}, {10, 32, 6}, {12, 32, 10}, {14, 32, 10}, {8, 32, 8}, {32, 12, 10}, {6, 32, 6}};
  for (const auto &r : rates) {
    playerFile.netDataRate.Set(r.rate);
    playerFile.netDataRateMax.Set(r.max);
    net.SynchronizeWithServer();
    EXPECT_FLOAT_EQ(1.0f / S().stateInterval, r.perSecond) << r.rate << " " << r.max;
  }
  // A car's own interval: stopped 2.25 times, out of sight four times, never above 0.5 s.
  S().stateInterval = 0.1f;
  slots[2].vehicle.velocity = Vector3{0, 0, 0};
  EXPECT_FLOAT_EQ(net.GetStateInterval(2), 0.225f);
  slots[2].vehicle.velocity = Vector3{30, 0, 0};
  EXPECT_FLOAT_EQ(net.GetStateInterval(2), 0.1f);
  slots[2].flags &= ~uint32_t(SLOT_VISIBLE);
  EXPECT_FLOAT_EQ(net.GetStateInterval(2), 0.4f);
  slots[2].vehicle.velocity = Vector3{0, 0, 0};
  EXPECT_FLOAT_EQ(net.GetStateInterval(2), 0.5f);
}

TEST_F(SessionTest, ConnectionProblemAfterTwentySecondsOnAHostAndOneQuarterOnAClient) {
  JoinAsClient();
  frameClocks.frameTime = 1.0;
  net.Update();
  EXPECT_FALSE(net.HasConnectionProblem());
  frameClocks.frameTime = 0.3;
  net.Update();
  EXPECT_TRUE(net.HasConnectionProblem()) << "1.3 s without a message";
  S().sinceLastMessage = 0.0f;
  S().state = NETSTATE_HOST;
  S().playerCount = 2;
  S().sinceLastMessage = 19.9f;
  EXPECT_FALSE(net.HasConnectionProblem());
  S().sinceLastMessage = 20.1f;
  EXPECT_TRUE(net.HasConnectionProblem());
}

TEST_F(SessionTest, AutoJoinRetriesEveryTenSecondsWhileTheHostIsClosed) {
  RawNode &host = JoinAsClient(false);
  net.ReadCommandLine(("+connect " + At(hostPort)).c_str());
  network.SetCapture(true);
  StartTrace(2);
  messageList.Clear();
  ASSERT_EQ(net.AutoJoinBegin(), 1);
  auto requests = [&] {
    int n = 0;
    for (const auto &p : network.Captured()) n += !p.stream && p.bytes.find("TCPReq") != std::string::npos;
    return n;
  };
  double t = 0.0;
  for (; t < 25.0; t += 0.5) {
    Run(0.05);
    ASSERT_EQ(net.AutoJoinPoll(t), -1) << "a closed host is asked again, not given up at " << t;
  }
  EXPECT_EQ(S().autoJoinAttempt, 3);
  EXPECT_EQ(requests(), 3);
  // Why, and when it will be let in: said once, then each attempt's refusal at level 2.
  const std::string said = TraceText();
  const std::string why = "Join refused: the host takes no new drivers during its warmup, a closed qualifying or its "
                          "race; it lets them in at its next open session: asking again every 10 s for up to ";
  size_t told = 0;
  for (size_t at = said.find(why); at != std::string::npos; at = said.find(why, at + 1)) ++told;
  EXPECT_EQ(told, 1u) << said;
  EXPECT_NE(said.find("AutoJoin attempt 3 refused: the host's session is still closed to new drivers"), std::string::npos)
      << said;
  EXPECT_TRUE(messageList.Has("You can only join during practice sessions."));
  EXPECT_FALSE(messageList.Has("Join timed out.")) << "the join has not timed out";
  // The host, for its part, kept the refused asker's address to tell.
  char address[16];
  EXPECT_EQ(host.net->TakeJoinRefusal(address), Quillwire::NOTICE_NOT_ACCEPTING);
  EXPECT_STREQ(address, "127.0.0.1");
  StopTrace();
  host.net->SetAcceptingJoins(1);
  int result = -1;
  for (; result < 0 && t < 40.0; t += 0.5) {
    Run(0.05);
    result = net.AutoJoinPoll(t);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(game.authority, 2);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_MULTIPLAYER);
}

TEST_F(SessionTest, AutoJoinGivesUpOnAWrongPassword) {
  RawNode &host = JoinAsClient(false);
  host.net->SetPassword("right");
  host.net->SetAcceptingJoins(1);
  net.ReadCommandLine(("+connect " + At(hostPort) + " +password \"wrong\"").c_str());
  ASSERT_EQ(net.AutoJoinBegin(), 1);
  int result = -1;
  for (double t = 0.0; result < 0 && t < 20.0; t += 0.5) {
    Run(0.05);
    result = net.AutoJoinPoll(t);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(net.GetLastNoticeCode(), Quillwire::NOTICE_WRONG_PASSWORD);
  // What the program says as it ends: who refused, and why.
  ASSERT_NE(net.GetAutoJoinFailure(), nullptr);
  EXPECT_EQ(std::string(net.GetAutoJoinFailure()), "the server at " + At(hostPort) + " refused the join: Bad password.");
}

// A host that never answers: the join goes on for the profile's whole "Net Join Timeout", then
// fails, and the failure names the address and the wait.
TEST_F(SessionTest, AutoJoinThatNobodyAnswersFailsAfterTheJoinTimeout) {
  JoinAsClient(false);
  const std::string nobody = At(hostPort + 7);  // no node there
  net.ReadCommandLine(("+connect " + nobody).c_str());
  const float kept = playerFile.netJoinTimeout.value;
  playerFile.netJoinTimeout.Set(30.0f);
  ASSERT_EQ(net.AutoJoinBegin(), 1);
  EXPECT_EQ(net.GetAutoJoinFailure(), nullptr);
  int result = -1;
  double t = 0.0;
  for (; result < 0 && t < 60.0; t += 0.5) {
    Run(0.05);
    result = net.AutoJoinPoll(t);
  }
  playerFile.netJoinTimeout.Set(kept);
  EXPECT_EQ(result, 0);
  EXPECT_GT(t, 30.0) << "not before the timeout";
  ASSERT_NE(net.GetAutoJoinFailure(), nullptr);
  EXPECT_EQ(std::string(net.GetAutoJoinFailure()),
            "no server answered the join at " + nobody + " within 30 s (the profile's \"Net Join Timeout\")");
}

TEST_F(SessionTest, LagReportsMoveTheClientsTolerance) {
  RawNode &host = JoinAsClient();
  net.Init();
  Run(0.5);
  Frame();
  // Sixteen samples of 100 ms from the host's node.
  const int index = S().FindPlayer(host.Id());
  ASSERT_GE(index, 0);
  slots[0].SetControl(CONTROL_REMOTE);  // the host's car is a remote car here
  for (int k = 0; k < LAG_SAMPLES; ++k) S().lag.samples[index][k] = 100;
  S().lag.sampleCount[index] = LAG_SAMPLES;
  S().lag.lag[index] = -1.0f;
  S().lag.sampleAge[index] = -1000.0f;  // the reports themselves add no samples
  const struct {
    int16_t report;
    float tolerance;
    float countdown;
  } cases[] = {
      {400, 0.01f, 10.0f},         // 0.1 s as measured: agreed, at the floor
      {800, 0.035f, 1.0f},         // 0.2 s: the clock is asked for in a second
      {400, 0.03325f, 1.0f},       // agreed again: 5 % less
      {-4, 0.05825f, 1.0f},        // a negative report never agrees
  };
  S().clockRequestCountdown = 10.0f;
  for (const auto &c : cases) {
    PackedRecord r = Control(MSG_LAG_REPORT, 2, RECORD_NO_OWNER);
    memcpy(r.payload, &c.report, 2);
    host.Send(r);
    Step();
    net.Receive();
    EXPECT_NEAR(S().clockTolerance, c.tolerance, 1e-6) << c.report;
    EXPECT_FLOAT_EQ(S().clockRequestCountdown, c.countdown) << c.report;
  }
}

}  // namespace
