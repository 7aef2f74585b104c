// Records as peers send them, through the session manager's receive pass, to a host and to a
// client: a dedicated hosting session (its chat goes to the server's vote commands, whose
// votes are decided as the clock moves on) with a plain node joined to it, and a session joined to a plain
// host, on the in-memory network (built once; a session that was booted joins again). The
// input is a run of messages: a selector byte (bit 0: to the client, else to the host; bits 1,
// 2, 6-7: link, immediate, class), a length byte and the bytes; selector 0xFF is node data of
// the host's plain client instead, with two more bits of length in a third byte. After each input every
// queue is empty, the player table within its bounds and every slot table entry a slot. The host
// throttles, so its send-bandwidth manager takes what it relays; every message is also given as
// a record to a manager of its own, whose send lists must hold only whole records. Class-4
// type-32 messages to the host are file-check answers, which it verifies.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_common.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/bandwidthmanager.h"
#include "multiplayer/dedicatedserver.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "net/netsys_memory.h"
#include "net/quillwire.h"
#include "presentation/vidman.h"
#include "records/records.h"
#include "shell/game.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kProtocol[] = "ZEK Q9 Dozazevir 1.000";

struct Plain : Quillwire::Listener {
  std::unique_ptr<Quillwire::MemNetSys> sys;
  Quillwire::Instance *net = nullptr;
  bool OnHostClockQuery(int32_t, double *c, uint8_t *e, int32_t *n) override {
    *c = 100.0;
    e[0] = 1;
    e[1] = 0;
    *n = 2;
    return true;
  }
};

struct World {
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> hostSys, clientSys;
  NetComm host, client;
  Plain guest, server;  // the host's plain client; the client's plain host
  int serverPort = 0;

  void Step() {
    for (int r = 0; r < 3; ++r) {
      host.session->transport->PollIo();
      client.session->transport->PollIo();
      guest.net->PollIo();
      server.net->PollIo();
    }
  }
  void Run(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      network.Advance(0.02);
      Step();
    }
  }
  void MakePlain(Plain &p) {
    p.sys.reset(network.NewEndpoint());
    Quillwire::Settings s;
    s.listener = &p;
    s.system = p.sys.get();
    s.manualIo = 1;
    SafeCopy(s.name, kProtocol);
    Quillwire::CreateInstance(&s, &p.net);
  }
  void JoinClient() {
    char address[32];
    SafeFormat(address, sizeof address, "127.0.0.1:%d", serverPort);
    client.JoinSession(address, "");
    for (int i = 0; i < 60 && client.GetSessionState() != NETSTATE_JOINED; ++i) Run(1);
  }
  void Build() {
    hostSys.reset(network.NewEndpoint());
    clientSys.reset(network.NewEndpoint());
    for (NetComm *n : {&host, &client}) n->manualIo = true;
    host.netSystem = hostSys.get();
    client.netSystem = clientSys.get();
    host.Enter();
    client.Enter();
    MakePlain(guest);
    MakePlain(server);
    host.dedicated = true;
    SessionDesc desc;
    host.BuildSessionDesc(desc);
    int port = 0;
    host.HostSession(desc, "", &port);
    host.Init();
    host.SynchronizeWithServer();
    char address[32];
    SafeFormat(address, sizeof address, "127.0.0.1:%d", port);
    guest.net->Join(address, "");
    Quillwire::PeerInfo info;
    info.SetName("Plain");
    info.flags[3] = 16;
    info.SetUserData(desc.bytes, SESSION_DESC_BYTES);
    Quillwire::GameId id;
    id.Set("ZEK", "Q9", 1.0f);
    int32_t bound = 0;
    server.net->Host(id, &info, "", &bound);
    server.net->SetAcceptingJoins(1);
    serverPort = bound;
    JoinClient();
    client.Init();
    Run(30);
  }
};

World *world = nullptr;
BandwidthManager *manager = nullptr;  // fed every message directly
const uint32_t kManagerNodes[3] = {1, 2, 3};

void Frame(NetComm &n) {
  n.Receive();
  incomingRecords.DispatchAll();
  n.Update();
  n.Send();
  outgoingRecords.DispatchAll();
}

void Check(NetComm &n) {
  const NetSession &s = *n.session;
  if (incomingRecords.count || incomingRecords.end || outgoingRecords.count || outgoingRecords.end)
    Fuzz_Fail("a record queue is not empty after its dispatch");
  if (s.playerCount < 0 || s.playerCount > NET_PLAYER_ROOM) Fuzz_Fail("player count out of the table");
  // A host's slots belong to nodes of its table once the frame's enumeration has run.
  if (s.Hosting())
    for (int k = 0; k < NET_SLOTS; ++k) {
      const int node = s.nodeOfSlot[k].load();
      if (node != -1 && s.FindPlayer(uint32_t(node)) < 0) Fuzz_Fail("a slot kept by a node that has gone");
    }
  if (s.pendingCount < 0 || s.pendingCount > PENDING_LOG_LINES) Fuzz_Fail("pending lines out of their ring");
  const DedicatedServer &server = DedicatedServer::Instance();
  if (server.chatCount < 0 || server.chatCount > DEDICATED_CHAT_LINES) Fuzz_Fail("chat history out of its ring");
  if (server.vote.voters < 0 || server.vote.voters > VOTE_ELECTORATE_ROOM) Fuzz_Fail("voters out of their table");
  if (server.vote.kind != VOTE_NONE && server.vote.yes + server.vote.no > server.vote.VotesCast())
    Fuzz_Fail("more votes than voters who cast them");
  for (int i = 0; i < s.playerCount; ++i)
    if (strnlen(s.players[i].name, sizeof s.players[i].name) == sizeof s.players[i].name)
      Fuzz_Fail("a player name without its end");
}

}  // namespace

void Fuzz_Prepare() {
  for (int i = 0; i < SLOT_COUNT; ++i) slots[i].SetIndex(i);
  playerFile.throttling.Set(1);
  playerFile.reportMismatches.Set(1);
  manager = new BandwidthManager;
  manager->Reset(3);
  manager->Advance(kManagerNodes, 3, 0.0);
  for (uint32_t node : kManagerNodes) manager->AddPeer(node);
  for (uint32_t node : kManagerNodes) manager->SetPeerConnection(node, int(node));
  frameClocks.frameTime = 0.02;
  frameClocks.gameClock = 100.0;
  game.sessionKind = SESSION_PRACTICE1;
  world = new World;
  world->Build();
  if (world->host.GetSessionState() != NETSTATE_DEDICATED_HOST) Fuzz_Fail("the host is not a dedicated one");
  DedicatedServer &server = DedicatedServer::Instance();
  server.sessionPeers.net = &world->host;
  server.chatToStdout = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  World &w = *world;
  if (w.client.session->transport->GetState() == Quillwire::STATE_IDLE) w.JoinClient();
  size_t at = 0;
  bool toHost = false, toClient = false;
  while (at + 2 <= size) {
    const uint8_t selector = data[at];
    size_t length = data[at + 1];
    at += 2;
    if (selector == 0xFF && at < size) length |= size_t(data[at++] & 3) << 8;  // node data: ten bits
    const size_t n = length <= size - at ? length : size - at;
    Plain &from = (selector & 1) ? w.server : w.guest;
    if (selector == 0xFF)
      from.net->SetLocalData(data + at, int32_t(n));
    else
      from.net->Send(data + at, int32_t(n), nullptr, (selector & 2) != 0, selector >> 6, -1, (selector & 4) != 0);
    (selector & 1 ? toClient : toHost) = true;
    if (selector != 0xFF) {
      PackedRecord r;
      memset(static_cast<void *>(&r), 0, sizeof r);
      memcpy(&r, data + at, n < RECORD_BYTES - 4 ? n : RECORD_BYTES - 4);
      r.nodeId = kManagerNodes[(selector >> 3) % 3];
      manager->Enqueue(r);
    }
    at += n;
  }
  for (uint32_t node : kManagerNodes) {
    manager->Schedule(int(node), node);
    PackedRecord out;
    while (manager->PopNext(out))
      if (!out.HasValidLength() || out.nodeId == node) Fuzz_Fail("a send list holds a broken or returning record");
  }
  manager->Advance(kManagerNodes, 3, 0.02);
  for (uint32_t node : kManagerNodes) manager->AddPeer(node);
  w.Step();
  if (toHost) {
    // Half a second passes for the server's vote at every input.
    // Every so often an event is loaded, which empties the name lists.
    static double clock = 0.0;
    static int inputs = 0;
    clock += 0.5;
    DedicatedServer &server = DedicatedServer::Instance();
    if (++inputs % 256 == 0) server.ClearNameLists();
    server.vote.Update(server, clock);
    Frame(w.host);
    Check(w.host);
  }
  if (toClient) {
    Frame(w.client);
    Check(w.client);
  }
  w.Step();
  // What the sessions answered is read and dropped.
  uint8_t buffer[2048];
  for (Plain *p : {&w.guest, &w.server}) {
    int32_t length = sizeof buffer, sender = 0;
    while (p->net->Receive(buffer, &length, &sender) != Quillwire::RESULT_NOTHING) length = sizeof buffer;
  }
  return 0;
}
