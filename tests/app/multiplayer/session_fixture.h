// A multiplayer session on the in-memory network: one session manager under test (its own
// NetComm object, its transport stepped by hand) and plain transport nodes as the other side,
// which send and receive records byte for byte as a peer would.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/messagelist.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/netsys_memory.h"
#include "net/quillwire.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/trace.h"
#include "tests/app/vehicle/slots_fixture.h"

namespace mptest {

using namespace ktrn;

const char kProtocol[] = "ZEK Q9 Dozazevir 1.000";

// A transport node of the test: it answers host-clock queries with a set clock.
struct RawNode : Quillwire::Listener {
  std::unique_ptr<Quillwire::MemNetSys> sys;
  Quillwire::Instance *net = nullptr;
  double clock = 0.0;
  uint8_t extra[2] = {SESSION_PRACTICE1, 0};

  ~RawNode() override {
    if (net) Quillwire::Destroy(&net);
  }
  bool OnHostClockQuery(int32_t, double *c, uint8_t *e, int32_t *n) override {
    *c = clock;
    memcpy(e, extra, 2);
    *n = 2;
    return true;
  }
  // Sends the record's wire form (or `bytes` of it) to everyone it reaches.
  void Send(const PackedRecord &r, int bytes = -1) {
    net->Send(&r, bytes < 0 ? r.GetLength() + 8 : bytes, nullptr, true, 2, -1, true);
  }
  void SendRaw(const void *data, int length) { net->Send(data, length, nullptr, true, 2, -1, true); }
  std::vector<PackedRecord> Received() {
    std::vector<PackedRecord> got;
    for (;;) {
      PackedRecord r;
      memset(static_cast<void *>(&r), 0, sizeof r);
      int32_t length = RECORD_PAYLOAD_MAX + 8, sender = 0;
      const int result = net->Receive(&r, &length, &sender);
      if (result == Quillwire::RESULT_NOTHING) break;
      if (result == Quillwire::RESULT_OK) got.push_back(r);
    }
    return got;
  }
  void Publish(const NetPlayer &p) { net->SetLocalData(&p, NET_PLAYER_BYTES); }
  uint32_t Id() const { return uint32_t(net->GetLocalNodeId()); }
};

// The class-4 types of a list of records.
inline std::vector<int> Types(const std::vector<PackedRecord> &records) {
  std::vector<int> types;
  for (const PackedRecord &r : records)
    if (r.GetClass() == RECORD_EVENT) types.push_back(r.GetType());
  return types;
}

inline PackedRecord Control(int type, int length, int owner = 0) {
  PackedRecord r;
  memset(static_cast<void *>(&r), 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_EVENT, type, length, owner, game.sessionKind, DELIVERY_ALL);
  return r;
}

inline NetPlayer Player(const char *name, const char *vehicle, int slot = NETPLAYER_NO_SLOT, bool ready = false) {
  NetPlayer p;
  p.kind = NETPLAYER_DRIVER;
  p.state = 3;
  SafeCopy(p.name, name);
  SafeCopy(p.vehicleFile, vehicle);
  SafeFormat(p.livery, sizeof p.livery, "%s_LIVERY", name);
  SafeFormat(p.lobbyUser, sizeof p.lobbyUser, "%s@lobby", name);
  p.slot = uint8_t(slot);
  p.flags = ready ? NETPLAYER_READY : 0;
  return p;
}

class SessionTest : public SlotsTest {
protected:
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> sys;
  NetComm net;  // the session under test
  std::vector<std::unique_ptr<RawNode>> raw;
  int accepted = 0;  // records Receive let through to the dispatcher
  std::vector<PackedRecord> acceptedRecords;

  static void Count(const PackedRecord &r, void *self) {
    static_cast<SessionTest *>(self)->accepted++;
    static_cast<SessionTest *>(self)->acceptedRecords.push_back(r);
  }

  // The trace goes to memory while a test wants to read it.
  FILE *traceFile = nullptr;
  char *traceBuffer = nullptr;
  size_t traceSize = 0;
  void StartTrace(int level) {
    traceFile = open_memstream(&traceBuffer, &traceSize);
    ASSERT_NE(traceFile, nullptr);
    trace.file = traceFile;
    trace.level = level;
  }
  std::string TraceText() {
    if (!traceFile) return "";
    fflush(traceFile);
    return std::string(traceBuffer, traceSize);
  }
  void StopTrace() {
    if (!traceFile) return;
    trace.file = nullptr;
    trace.level = 0;
    fclose(traceFile);
    free(traceBuffer);
    traceFile = nullptr;
    traceBuffer = nullptr;
  }

  void SetUp() override {
    SlotsTest::SetUp();
    ResetSettings();
    // The car every test client names is installed here.
    vehicleDatabase.count = 1;
    vehicleDatabase.entries[0].path.Assign("GAMEDATA\\TEAMS\\ZEK\\CAR1.car");
    frameClocks.gameClock = 100.0;
    frameClocks.frameTime = 0.02;
    sys.reset(network.NewEndpoint());
    net.netSystem = sys.get();
    net.manualIo = true;
    net.receiveHook = Count;
    net.receiveHookContext = this;
    net.Enter();
  }
  void TearDown() override {
    StopTrace();
    net.Exit();
    vehicleDatabase.count = 0;
    raw.clear();
    ResetSettings();
    messageList.Clear();
    options.hostChat.Clear();
    options.clientChat.Clear();
    options.endPending = options.restartPending = options.quitPending = options.trackChangePending = false;
    options.endRequest = END_REQUEST_NONE;
    SlotsTest::TearDown();
  }
  static void ResetSettings() {
    PlayerFile &p = playerFile;
    for (Setting *s : std::initializer_list<Setting *>{
             &p.netDataRate, &p.netDataRateMax, &p.netConnectionType, &p.uniqueVehicleCheck,
             &p.serverInstalledCarsOnly, &p.collisionThreshold, &p.acceptableLatency, &p.maxMPPlayers,
             &p.forcePhysics, &p.vehicleFile, &p.allowChatInCar, &p.netJoinTimeout, &p.settingsType,
             &p.collisionsEnabled, &p.closedMPQualifySessions, &p.announceHost, &p.damageDynamics,
             &p.multiAllowedAids, &p.mpClassFilterIndex, &p.carFilterIndex, &p.difficultyType,
             &p.forceCockpitView, &p.allowAIControl, &p.timescaleDedSessions, &p.halfRate, &p.startMode,
             &p.reconPitOpen, &p.reconPitClosed, &p.runPractice1, &p.runQualify, &p.damageMultiplier})
      s->ResetToDefault();
    for (int g = 0; g < GAMETYPE_COUNT; ++g) {
      p.raceLaps[g].ResetToDefault();
      p.raceLength[g].ResetToDefault();
      p.fuelConsumptionMultiplier[g].ResetToDefault();
      p.weather[g].ResetToDefault();
      p.flagRules[g].ResetToDefault();
      p.reconnaissance[g].ResetToDefault();
      p.gridWalkthrough[g].ResetToDefault();
      p.mechanicalFailures[g].ResetToDefault();
      p.tireWearMultiplier[g].ResetToDefault();
    }
    p.vehicleFile.Set("GAMEDATA\\TEAMS\\ZEK\\CAR1.car");
  }

  NetSession &S() { return *net.session; }

  RawNode &Raw() {
    raw.push_back(std::make_unique<RawNode>());
    RawNode &n = *raw.back();
    n.sys.reset(network.NewEndpoint());
    Quillwire::Settings s;
    s.listener = &n;
    s.system = n.sys.get();
    s.manualIo = 1;
    s.basePort = 34297;
    SafeCopy(s.name, kProtocol);
    EXPECT_TRUE(Quillwire::CreateInstance(&s, &n.net));
    return n;
  }

  // Every node runs its I/O rounds; no time passes.
  void Step(int rounds = 3) {
    for (int r = 0; r < rounds; ++r) {
      if (S().transport) S().transport->PollIo();
      for (auto &n : raw)
        if (n->net) n->net->PollIo();
    }
  }
  void Run(double seconds, double step = 0.02) {
    for (double t = 0; t < seconds; t += step) {
      network.Advance(step);
      Step(2);
    }
  }
  // One frame of the session under test as the Game runs it.
  void Frame() {
    net.Receive();
    incomingRecords.DispatchAll();
    net.Update();
    net.Send();
    outgoingRecords.DispatchAll();
    Step();
  }

  // The session under test hosts (with a local driver unless dedicated) and is set up as
  // after Init and Restart; its port.
  int Host(bool dedicated = false) {
    net.dedicated = dedicated;
    SessionDesc desc;
    net.BuildSessionDesc(desc);
    desc.SetText(DESC_GAME_NAME, 32, "Test");
    int port = 0;
    EXPECT_TRUE(net.HostSession(desc, "", &port));
    net.Init();
    net.SynchronizeWithServer();
    Frame();
    return port;
  }
  static std::string At(int port) { return "127.0.0.1:" + std::to_string(port); }

  // A plain node joined to the session under test.
  RawNode &JoinRaw(int port) {
    RawNode &n = Raw();
    EXPECT_EQ(n.net->Join(At(port).c_str(), ""), 0);
    for (int i = 0; i < 100 && n.net->GetState() != Quillwire::STATE_JOINED; ++i) Run(0.02);
    EXPECT_EQ(n.net->GetState(), Quillwire::STATE_JOINED);
    return n;
  }
  // A joined client that has its slot: its record published and the server's OK taken.
  RawNode &ReadyClient(int port, const char *name) {
    RawNode &n = JoinRaw(port);
    n.Publish(Player(name, "CAR1.car"));
    Run(0.5);
    Frame();
    n.Send(Control(MSG_SERVER_OK, 0));
    Step();
    Frame();
    int slot = -1;
    for (const PackedRecord &r : n.Received())
      if (r.GetType() == MSG_SERVER_VERIFY) slot = int(int32_t(ReadWord(r.payload)));
    EXPECT_GE(slot, 0);
    n.Publish(Player(name, "CAR1.car", slot, true));
    Run(0.5);
    Frame();
    return n;
  }

  // A plain node hosts (its description from BuildSessionDesc) and the session under test joins
  // it as a client; the host node.
  RawNode &JoinAsClient(bool accepting = true) {
    RawNode &host = Raw();
    SessionDesc desc;
    net.BuildSessionDesc(desc);
    desc.SetText(DESC_GAME_NAME, 32, "Raw host");
    Quillwire::PeerInfo info;
    info.SetName("Raw host");
    info.flags[3] = 16;
    info.SetUserData(desc.bytes, SESSION_DESC_BYTES);
    Quillwire::GameId id;
    id.Set("ZEK", "Q9", 1.0f);
    int32_t port = 0;
    EXPECT_EQ(host.net->Host(id, &info, "", &port), 0);
    host.net->SetAcceptingJoins(accepting ? 1 : 0);
    NetPlayer self = Player("Host", "CAR1.car", 0, true);
    self.flags |= NETPLAYER_SERVER;
    host.Publish(self);
    hostPort = port;
    if (!accepting) return host;
    EXPECT_TRUE(net.JoinSession(At(port).c_str(), ""));
    for (int i = 0; i < 100 && net.GetSessionState() != NETSTATE_JOINED; ++i) Run(0.02);
    EXPECT_EQ(net.GetSessionState(), NETSTATE_JOINED);
    return host;
  }
  int hostPort = 0;
};

}  // namespace mptest
