// The lobby client against the stand-in lobby service on the in-memory network: accounts,
// the proof of a password that never travels, rooms pushed to logged-in clients, a dropped
// connection, and the service's lines the client will not take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/str.h"
#include "multiplayer/lobbyclient.h"
#include "net/netsys_memory.h"
#include "net/passproof.h"
#include "tests/scratch_test.h"
#include "tests/test_files.h"
#include "tools/zektool/lobbyservice.h"

using namespace ktrn;

namespace {

const int kLobbyPort = 47000;

// What the callbacks of one client saw.
struct Seen {
  std::mutex lock;
  std::vector<std::string> events;
  int closed = 0;
  void Add(const std::string &e) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(e);
  }
  bool Has(const std::string &e) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string &x : events)
      if (x == e) return true;
    return false;
  }
  static LobbyCallbacks Callbacks(Seen *seen) {
    LobbyCallbacks cb;
    cb.context = seen;
    cb.roomUpdate = [](void *c, const char *room, const char *venue, int, int kind, int players, int max,
                       const char *number, bool password, bool) {
      static_cast<Seen *>(c)->Add(std::string("room ") + room + " " + venue + " " + std::to_string(kind) + " " +
                                  std::to_string(players) + "/" + std::to_string(max) + " " +
                                  (number ? number : "new") + " " + (password ? "pw" : "open"));
    };
    cb.roomRemove = [](void *c, const char *room) { static_cast<Seen *>(c)->Add(std::string("gone ") + room); };
    cb.roomsPopulated = [](void *c) { static_cast<Seen *>(c)->Add("populated"); };
    cb.chatLine = [](void *c, const char *text) { static_cast<Seen *>(c)->Add(std::string("chat ") + text); };
    cb.chatMark = [](void *c, const char *user) { static_cast<Seen *>(c)->Add(std::string("mark ") + user); };
    return cb;
  }
  static void Closed(void *c) {
    std::lock_guard<std::mutex> hold(static_cast<Seen *>(c)->lock);
    static_cast<Seen *>(c)->closed++;
  }
};

class LobbyTest : public ScratchFolderTest {
protected:
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> serviceSys;
  std::unique_ptr<zektool::LobbyService> service;
  std::thread serviceThread;
  std::atomic<bool> stop{false};
  std::mutex serviceLock;  // the test's own look at the service waits for its round
  std::vector<std::unique_ptr<Quillwire::MemNetSys>> clientSystems;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    serviceSys.reset(network.NewEndpoint());
    service.reset(new zektool::LobbyService(serviceSys.get()));
    ASSERT_TRUE(service->Listen(kLobbyPort));
    serviceThread = std::thread([this] {
      while (!stop) {
        std::lock_guard<std::mutex> hold(serviceLock);
        service->Poll(5);
      }
    });
  }
  void TearDown() override {
    stop = true;
    serviceThread.join();
    ScratchFolderTest::TearDown();
  }
  std::unique_ptr<LobbyClient> Client(Seen *seen = nullptr, int port = kLobbyPort) {
    clientSystems.emplace_back(network.NewEndpoint());
    std::unique_ptr<LobbyClient> c(new LobbyClient(("127.0.0.1:" + std::to_string(port)).c_str(), "test",
                                                   seen ? Seen::Callbacks(seen) : LobbyCallbacks(), nullptr,
                                                   clientSystems.back().get()));
    c->SetLobbyTimeout(5);
    return c;
  }
  template <class F> bool WaitFor(F done) {
    for (int i = 0; i < 500; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return done();
  }
};

}  // namespace

TEST_F(LobbyTest, AccountsLogInWithoutThePasswordTravelling) {
  const std::string file = (dir / "accounts.txt").string();
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    service->KeepAccounts(file.c_str());
  }
  network.SetCapture(true);
  auto client = Client();
  struct Step {
    bool reg;
    const char *user;
    const char *password;
    int result;
  } steps[] = {
      {false, "racer", "s3cret-word", LOBBY_BAD_USER_OR_PASSWORD},  // unknown user
      {true, "racer", "s3cret-word", LOBBY_OK},
      {false, "racer", "s3cret-word", LOBBY_OK},
      {true, "racer", "other-word", LOBBY_REGISTER_USER_EXISTS},
      {false, "racer", "wrong-word", LOBBY_BAD_USER_OR_PASSWORD},
      {false, "", "x", LOBBY_BAD_USER_OR_PASSWORD},
      {true, "tab\tname", "x", LOBBY_REGISTER_FAILED},
  };
  for (const Step &s : steps) {
    const int got = s.reg ? client->Register(s.user, s.password) : client->Login(s.user, s.password, 0, 1, 1, 1, 1, "");
    EXPECT_EQ(got, s.result) << (s.reg ? "register " : "login ") << s.user << " " << s.password;
    if (!s.reg && got == LOBBY_OK) {
      char id[16];
      client->GetPublicId(id, sizeof id);
      EXPECT_EQ(strlen(id), size_t(LOBBY_PUBLIC_ID_CHARS));
      EXPECT_TRUE(client->IsLoggedIn());
      client->Logout();
      EXPECT_FALSE(client->IsLoggedIn());
      client->GetPublicId(id, sizeof id);
      EXPECT_STREQ(id, "");
    }
  }
  for (const auto &p : network.Captured()) {
    EXPECT_EQ(p.bytes.find("s3cret"), std::string::npos);
    EXPECT_EQ(p.bytes.find("wrong-word"), std::string::npos);
  }
  // The kept accounts: owner-only, no password, and read back by a new service.
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("s3cret"), std::string::npos);
  EXPECT_EQ(text.str().compare(0, 6, "racer\t"), 0);
  zektool::LobbyService again(serviceSys.get());
  std::string error;
  ASSERT_TRUE(again.LoadAccounts(file.c_str(), &error)) << error;
  EXPECT_EQ(again.GetAccounts().size(), 1u);
  std::ofstream(file, std::ios::app) << "broken line\n";
  EXPECT_FALSE(again.LoadAccounts(file.c_str(), &error));
  EXPECT_NE(error.find("bad account line 2"), std::string::npos);

  // Nothing listens: no connection; a name that is no address: no server.
  EXPECT_EQ(Client(nullptr, kLobbyPort + 1)->Login("racer", "s3cret-word", 0, 0, 0, 0, 0, ""), LOBBY_NO_CONNECTION);
  clientSystems.emplace_back(network.NewEndpoint());
  LobbyClient nowhere("no-port-here", "test", LobbyCallbacks(), nullptr, clientSystems.back().get());
  EXPECT_EQ(nowhere.Register("racer", "x"), LOBBY_SERVER_NOT_FOUND);
}

TEST_F(LobbyTest, RoomsReachLoggedInClientsAndGoWithTheirOwner) {
  Seen seenHost, seenOther;
  auto host = Client(&seenHost);
  auto other = Client(&seenOther);
  ASSERT_EQ(host->Register("host", "pw-host"), LOBBY_OK);
  ASSERT_EQ(other->Register("other", "pw-other"), LOBBY_OK);
  EXPECT_EQ(host->CreateRoom(LobbyRoomValues()), LOBBY_NO_CONNECTION) << "not logged in";
  ASSERT_EQ(host->Login("host", "pw-host", 1, 0, 1, 0, 0, ""), LOBBY_OK);
  EXPECT_TRUE(WaitFor([&] { return !host->PopulatingRooms(); }));

  LobbyRoomValues room;
  SafeCopy(room.name, "Sunday Race");
  SafeCopy(room.venue, "Eifel\tRing");
  room.maxPlayers = 16;
  room.password = true;
  room.port = 34297;
  EXPECT_EQ(host->CreateRoom(room), LOBBY_OK);
  EXPECT_EQ(host->CreateRoom(room), LOBBY_REGISTER_USER_EXISTS) << "a second room of that name";

  ASSERT_EQ(other->Login("other", "pw-other", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  EXPECT_TRUE(WaitFor([&] { return !other->PopulatingRooms(); }));
  EXPECT_TRUE(other->RoomExists("sunday race"));
  EXPECT_TRUE(seenOther.Has("room Sunday Race Eifel Ring 0 1/16 new pw"));
  EXPECT_TRUE(seenOther.Has("populated"));

  host->NextTrack("Monza");
  host->NextSession(-2);
  EXPECT_TRUE(WaitFor([&] { return seenOther.Has("room Sunday Race Monza -2 1/16 34297 pw"); }));
  host->Logout();
  EXPECT_TRUE(WaitFor([&] { return seenOther.Has("gone Sunday Race"); }));
  EXPECT_FALSE(other->RoomExists("Sunday Race"));

  // An anonymous look at the list.
  auto anonymous = Client();
  EXPECT_EQ(anonymous->ListRooms(), LOBBY_OK);
  EXPECT_TRUE(anonymous->Rooms().empty());
}

// A server's user name (a 36-character unique text and its instance number) travels; the
// service's request log names who asked for what and never a salt, key or proof.
TEST_F(LobbyTest, LongUserNamesAndTheRequestLog) {
  FILE *log = tmpfile();
  ASSERT_TRUE(log);
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    service->LogRequests(log);
  }
  network.SetCapture(true);
  const std::string user = "0b8e9d7c-1f2a-4b3c-9d8e-7f6a5b4c3d2e1";
  auto host = Client();
  EXPECT_EQ(host->Register(std::string(64, 'u').c_str(), "pw"), LOBBY_REGISTER_FAILED) << "64 characters";
  ASSERT_EQ(host->Register(user.c_str(), "pw-server"), LOBBY_OK);
  ASSERT_EQ(host->Login(user.c_str(), "wrong", 1, 0, 1, 0, 0, ""), LOBBY_BAD_USER_OR_PASSWORD);
  ASSERT_EQ(host->Login(user.c_str(), "pw-server", 1, 0, 1, 0, 0, ""), LOBBY_OK);
  LobbyRoomValues room;
  SafeCopy(room.name, "Test \"Server\"");
  SafeCopy(room.venue, "Nuerburg");
  room.maxPlayers = 9;
  room.port = 34297;
  ASSERT_EQ(host->CreateRoom(room), LOBBY_OK);
  host->NextTrack("Nuerburg");
  host->NextSession(1);
  host->LeaveRoom("Test \"Server\"");
  host->Logout();
  std::string text;
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(serviceLock);
    // The service writes at the end; read it all and leave the position there.
    text.clear();
    rewind(log);
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
    return text.find("logout\n") != std::string::npos;
  }));
  EXPECT_EQ(text, "register " + user + "\nlogin " + user + "\nlogin " + user +
                      "\ncreate-room \"Test 'Server'\" \"Nuerburg\" \"\" 0 0 0 0 9 0 34297 0 0 0 0 0 0 0 0 0 0\n"
                      "next-track \"Nuerburg\"\nnext-session 1\nleave-room \"Test 'Server'\"\nlogout\n");
  // What travelled in its place: every hexadecimal field of 32 or more digits stays out of the log.
  int secrets = 0;
  for (const auto &p : network.Captured()) {
    for (size_t at = p.bytes.find('\t'); at != std::string::npos; at = p.bytes.find('\t', at + 1)) {
      const size_t end = p.bytes.find_first_of("\t\n", at + 1);
      const std::string field = p.bytes.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      if (field.size() < 32 || field.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
      ++secrets;
      EXPECT_EQ(text.find(field), std::string::npos) << field;
    }
  }
  EXPECT_GT(secrets, 0) << "the salts, keys and proofs were seen travelling";
  fclose(log);
}

TEST_F(LobbyTest, ADroppedServiceConnectionIsToldOnce) {
  Seen seen;
  auto client = Client(&seen);
  client->SetConnectionClosedCallback(Seen::Closed, &seen);
  ASSERT_EQ(client->Register("racer", "pw"), LOBBY_OK);
  ASSERT_EQ(client->Login("racer", "pw", 0, 0, 0, 0, 0, ""), LOBBY_OK);
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    ASSERT_EQ(service->ClientCount(), 1);
    stop = true;
  }
  serviceThread.join();
  service.reset();  // closes every connection
  serviceThread = std::thread([] {});
  EXPECT_TRUE(WaitFor([&] { return !client->IsLoggedIn(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.closed, 1);
  }
  client->Logout();  // after the drop: nothing more is told
  std::lock_guard<std::mutex> hold(seen.lock);
  EXPECT_EQ(seen.closed, 1);
}

TEST(LobbyLines, TheClientTakesOnlyWellFormedServiceLines) {
  Seen seen;
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> sys(network.NewEndpoint());
  LobbyClient client("127.0.0.1:1", "test", Seen::Callbacks(&seen), nullptr, sys.get());
  const std::string longName(32, 'n');
  const char *refused[] = {
      "ROOM\tName\tVenue\tText\t9\t1\t16\t1\t0",        // no such session kind
      "ROOM\tName\tVenue\tText\t0\t1\t16\t70000\t0",    // no such port
      "ROOM\tName\tVenue\tText\t0\tone\t16\t1\t0",      // not a number
      "ROOM\tName\tVenue\tText\t0\t1\t16\t1",           // a field short
      "ROOMS\tMAYBE",
      "ROOMGONE\tNever listed",
  };
  for (const char *line : refused) client.HandleLine(line);
  client.HandleLine(("ROOM\t" + longName + "\tV\tT\t0\t1\t16\t1\t0").c_str());
  client.HandleLine(("ROOM\tLong\t" + std::string(2000, 'v') + "\tT\t0\t1\t16\t1\t0").c_str());
  EXPECT_TRUE(client.Rooms().empty());
  EXPECT_TRUE(seen.events.empty());
  client.HandleLine("ROOM\tName\tVenue\tText\t6\t3\t8\t4000\t1");
  ASSERT_EQ(client.Rooms().size(), 1u);
  EXPECT_EQ(client.Rooms()[0].kind, 6);
  EXPECT_TRUE(client.RoomExists("NAME"));
  client.HandleLine("ROOMGONE\tName");
  EXPECT_FALSE(client.RoomExists("Name"));
  // A log-in answer only counts as one when it comes whole; a public id that is too long is
  // not taken.
  client.HandleLine("LOGIN\t0\tlongerthanseven");
  char id[32] = "stale";
  client.GetPublicId(id, sizeof id);
  EXPECT_STREQ(id, "");
}

// The rules a host opens its room with reach the other clients, whether the room was listed at
// their log-in or opened afterwards; the length goes from the host's minutes to seconds.
TEST_F(LobbyTest, RoomRulesReachTheOtherClients) {
  auto host = Client();
  auto other = Client();
  ASSERT_EQ(host->Register("host", "pw-host"), LOBBY_OK);
  ASSERT_EQ(other->Register("other", "pw-other"), LOBBY_OK);
  ASSERT_EQ(host->Login("host", "pw-host", 0, 0, 0, 0, 0, ""), LOBBY_OK);
  struct Case {
    const char *name;
    bool beforeLogin;  // opened before the other client logs in (taken from the list)
    int minutes, laps, collisions, rate, weather, wear, fuel, flags, failures, aids;
    int wantSeconds;
  } cases[] = {
      {"Timed", true, 12, 5, 1, 4, 2, 3, 2, 1, 2, (1 << 5) | (1 << 2), 720},
      {"Laps", false, 0, 15, 0, 1, 0, 1, 1, 2, 0, -1, 0},
      {"Wide", false, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x7ffffffe, 60},  // every aid but aid 0
  };
  auto open = [&](const Case &c) {
    LobbyRoomValues v;
    SafeCopy(v.name, c.name);
    v.maxPlayers = 8;
    v.port = 34297;
    v.raceMinutes = c.minutes;
    v.raceLaps = c.laps;
    v.collisions = c.collisions;
    v.dataRate = c.rate;
    v.weather = c.weather;
    v.tyreWear = c.wear;
    v.fuelUsage = c.fuel;
    v.flagRules = c.flags;
    v.mechanicalFailures = c.failures;
    v.allowedAids = c.aids;
    ASSERT_EQ(host->CreateRoom(v), LOBBY_OK) << c.name;
  };
  for (const Case &c : cases)
    if (c.beforeLogin) open(c);
  ASSERT_EQ(other->Login("other", "pw-other", 0, 0, 0, 0, 0, ""), LOBBY_OK);
  for (const Case &c : cases)
    if (!c.beforeLogin) open(c);
  ASSERT_TRUE(WaitFor([&] { return other->GetRoomDataRate("Wide") == 1; }));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(other->GetRoomRaceLength(c.name), c.wantSeconds);
    EXPECT_EQ(other->GetRoomRaceLaps(c.name), c.laps);
    EXPECT_EQ(other->GetRoomCollisions(c.name), c.collisions);
    EXPECT_EQ(other->GetRoomDataRate(c.name), c.rate);
    EXPECT_EQ(other->GetRoomWeather(c.name), c.weather);
    EXPECT_EQ(other->GetRoomTyreWear(c.name), c.wear);
    EXPECT_EQ(other->GetRoomFuelUsage(c.name), c.fuel);
    EXPECT_EQ(other->GetRoomFlagRules(c.name), c.flags);
    EXPECT_EQ(other->GetRoomMechFails(c.name), c.failures);
    for (int aid = 0; aid < 32; aid++)
      EXPECT_EQ(other->GetRoomDrivingAssist(c.name, aid), (uint32_t(c.aids) >> aid) & 1u) << "aid " << aid;
  }
  // A new state of a room keeps its rules; an unknown room and an aid out of range have none.
  host->NextSession(2);
  EXPECT_TRUE(WaitFor([&] { return other->RoomStatus("Laps") == 2; }));
  EXPECT_EQ(other->GetRoomRaceLaps("Laps"), 15);
  EXPECT_EQ(other->GetRoomRaceLaps("Nowhere"), 0);
  EXPECT_EQ(other->GetRoomDrivingAssist("Laps", 32), 0);
  EXPECT_EQ(other->GetRoomDrivingAssist("Laps", -1), 0);
}

// A room's message comes when asked for and only to those inside; private lines sent to an
// account that is away wait for it and are handed over once.
TEST_F(LobbyTest, RoomMessageAndPendingChat) {
  Seen seenHost, seenGuest, seenAway;
  auto host = Client(&seenHost);
  auto guest = Client(&seenGuest);
  for (const char *user : {"host", "guest", "away"}) ASSERT_EQ(Client()->Register(user, "pw"), LOBBY_OK);
  ASSERT_EQ(host->Login("host", "pw", 0, 0, 0, 0, 0, ""), LOBBY_OK);
  ASSERT_EQ(guest->Login("guest", "pw", 0, 0, 0, 0, 0, ""), LOBBY_OK);
  ASSERT_EQ(host->CreateChatRoom("Den", "", "Welcome to the den"), LOBBY_OK);
  ASSERT_EQ(host->JoinChatRoom("Den", ""), LOBBY_OK);
  ASSERT_TRUE(WaitFor([&] { return guest->GetChatRoomCount() == 1; }));

  // Outside the room the message is not given; a line of the guest's own room marks the end
  // of what the service answered so far.
  guest->GetChatRoomMessage("Den");
  ASSERT_EQ(guest->CreateChatRoom("Porch", "", ""), LOBBY_OK);
  ASSERT_EQ(guest->JoinChatRoom("Porch", ""), LOBBY_OK);
  guest->Chat("marker");
  ASSERT_TRUE(WaitFor([&] { return seenGuest.Has("chat guest: marker"); }));
  EXPECT_FALSE(seenGuest.Has("chat Welcome to the den"));
  ASSERT_EQ(guest->JoinChatRoom("Den", ""), LOBBY_OK);
  EXPECT_FALSE(seenGuest.Has("chat Welcome to the den")) << "joining alone does not bring it";
  guest->GetChatRoomMessage("Den");
  EXPECT_TRUE(WaitFor([&] { return seenGuest.Has("chat Welcome to the den"); }));

  // Private lines to an account that is away, and one to a name nobody has.
  host->ChatTo("away");
  host->Chat("first");
  host->Chat("second");
  host->ChatTo("ghost");
  host->Chat("lost");
  ASSERT_TRUE(WaitFor([&] { return seenHost.Has("chat host: second"); })) << "the sender sees its line";
  auto away = Client(&seenAway);
  ASSERT_EQ(away->Login("away", "pw", 0, 0, 0, 0, 0, ""), LOBBY_OK);
  away->GetPendingChat();
  ASSERT_TRUE(WaitFor([&] { return seenAway.Has("chat host: second"); }));
  std::vector<std::string> events;
  {
    std::lock_guard<std::mutex> hold(seenAway.lock);
    for (const std::string &e : seenAway.events)
      if (e.compare(0, 5, "chat ") == 0 || e.compare(0, 5, "mark ") == 0) events.push_back(e);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"mark host", "chat host: first", "mark host", "chat host: second"}));
  EXPECT_FALSE(seenHost.Has("chat host: lost")) << "a line to nobody is neither kept nor echoed";
  // Handed over once: asking again brings nothing more.
  away->GetPendingChat();
  ASSERT_EQ(away->CreateChatRoom("Hall", "", ""), LOBBY_OK);
  ASSERT_EQ(away->JoinChatRoom("Hall", ""), LOBBY_OK);
  away->Chat("end");
  ASSERT_TRUE(WaitFor([&] { return seenAway.Has("chat away: end"); }));
  std::lock_guard<std::mutex> hold(seenAway.lock);
  int first = 0;
  for (const std::string &e : seenAway.events) first += e == "chat host: first";
  EXPECT_EQ(first, 1);
}

TEST(LobbyLines, RoomRulesLinesAreCheckedAndKept) {
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> sys(network.NewEndpoint());
  LobbyClient client("127.0.0.1:1", "test", LobbyCallbacks(), nullptr, sys.get());
  client.HandleLine("ROOM\tR\tV\tT\t0\t1\t8\t1\t0");
  const char *refused[] = {
      "RULES\tR\t60\t-1\t0\t0\t0\t0\t0\t0\t0\t0",        // a negative count
      "RULES\tR\t60\t3\t0\t0\t0\t0\t0\t0\t0",             // a field short
      "RULES\tR\t60\t3\t0\t0\t0\t0\t0\t0\t0\tmany",      // not a number
      "RULES\tR\t99999999999\t3\t0\t0\t0\t0\t0\t0\t0\t0",  // beyond an int
      "RULES\tGone\t60\t3\t0\t0\t0\t0\t0\t0\t0\t0",      // no such room
  };
  for (const char *line : refused) {
    client.HandleLine(line);
    EXPECT_EQ(client.GetRoomRaceLength("R"), 0) << line;
    EXPECT_EQ(client.GetRoomRaceLaps("R"), 0) << line;
  }
  client.HandleLine("RULES\tR\t90\t3\t1\t2\t3\t4\t5\t2\t3\t-2");
  client.HandleLine("ROOM\tR\tV2\tT\t2\t1\t8\t1\t0");  // a new state of the room
  EXPECT_EQ(client.GetRoomRaceLength("R"), 90);
  EXPECT_EQ(client.GetRoomMechFails("R"), 3);
  EXPECT_EQ(client.GetRoomDrivingAssist("R", 0), 0);
  EXPECT_EQ(client.GetRoomDrivingAssist("R", 31), 1);
  client.HandleLine("ROOMGONE\tR");
  EXPECT_EQ(client.GetRoomRaceLength("R"), 0);
}

// Connections that never log in cannot keep a log-in out: one address keeps only a few of
// them waiting (the stalest goes for a new one), and past the log-in deadline they are closed,
// while a logged-in connection stays however quiet it is.
TEST_F(LobbyTest, IdleConnectionsNeitherKeepALogInOutNorStay) {
  ASSERT_EQ(Client()->Register("racer", "pw"), LOBBY_OK);
  clientSystems.emplace_back(network.NewEndpoint());
  Quillwire::MemNetSys &idle = *clientSystems.back();
  std::vector<int> sockets;
  for (int i = 0; i < 300; ++i) {
    sockets.push_back(idle.OpenTcp());
    ASSERT_EQ(idle.Connect(sockets.back(), Quillwire::MakeAddr(Quillwire::NET_LOOPBACK, kLobbyPort)), 0);
  }
  // The service closes all but its share of them as it takes them.
  auto closedCount = [&] {
    int closed = 0;
    char byte;
    for (int s : sockets) closed += idle.Recv(s, &byte, 1) == 0;
    return closed;
  };
  EXPECT_TRUE(WaitFor([&] { return closedCount() == 300 - zektool::LobbyService::kPendingPerAddress; }))
      << closedCount();
  auto client = Client();
  EXPECT_EQ(client->Login("racer", "pw", 0, 1, 1, 1, 1, ""), LOBBY_OK) << "a log-in gets in";
  network.Advance(zektool::LobbyService::kLoginSeconds + 1.0);
  EXPECT_TRUE(WaitFor([&] { return closedCount() == 300; })) << closedCount();
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(serviceLock);
    return service->ClientCount() == 1;
  }));
  EXPECT_TRUE(client->IsLoggedIn());
}

// Logged-in connections cannot fill the service either: one account keeps only a few log-ins
// (and one address a few dozen), a new one replacing the oldest, so another account still logs
// in and registrations are still answered after one account logged in 256 times.
TEST_F(LobbyTest, OneAccountOrAddressCannotFillTheServiceWithLogIns) {
  const std::string keys = std::string("\t") + std::string(32, 'a') + "\t" + std::string(64, 'b');
  uint8_t key[LOBBY_KEY_BYTES];
  ASSERT_TRUE(FromHex(std::string(64, 'b').c_str(), key, sizeof key));
  // Logs a connection in with the test's key; the service's answer to the log-in.
  const auto logIn = [&](int client, const std::string &user) {
    service->HandleLine(client, ("SALT\t" + user).c_str());
    const std::string salt = service->TakeOutput(client);
    const size_t nonceAt = salt.find('\t', 5) + 1;
    uint8_t nonce[LOBBY_NONCE_BYTES], proof[32];
    char proofHex[65];
    if (salt.compare(0, 5, "SALT\t") || !FromHex(salt.substr(nonceAt, 2 * LOBBY_NONCE_BYTES).c_str(), nonce, sizeof nonce) ||
        !Quillwire::KeyProof(key, sizeof key, nonce, sizeof nonce, proof))
      return std::string("no salt: ") + salt;
    ToHex(proof, sizeof proof, proofHex);
    service->HandleLine(client, ("LOGIN\t" + user + "\t" + proofHex).c_str());
    const std::string answer = service->TakeOutput(client);
    return answer.substr(0, answer.find('\n'));
  };
  std::vector<int> hogs, crowd;
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    for (int i = 0; i < 80; ++i) {
      const int registrar = service->AddVirtualClient("203.0.113." + std::to_string(i));
      service->HandleLine(registrar, ("REGISTER\tuser" + std::to_string(i) + keys).c_str());
      ASSERT_EQ(service->TakeOutput(registrar), "REGISTER\t0\n") << i;
      service->DropClient(registrar);
    }
    for (int i = 0; i < 256; ++i) {
      hogs.push_back(service->AddVirtualClient("127.0.0.1"));
      ASSERT_EQ(logIn(hogs.back(), "user0").rfind("LOGIN\t0\t", 0), 0u) << i;
    }
    // The oldest log-ins of the account went; the newest stay.
    EXPECT_EQ(service->ClientCount(), zektool::LobbyService::kLoggedInPerAccount);
    service->HandleLine(hogs.back(), "LIST");
    EXPECT_NE(service->TakeOutput(hogs.back()).find("ROOMS\tBEGIN"), std::string::npos) << "the newest is kept";
    service->HandleLine(hogs.front(), "LIST");
    EXPECT_EQ(service->TakeOutput(hogs.front()), "") << "the oldest is closed";
    // One address with many accounts keeps its share of log-ins.
    for (int i = 1; i < 80; ++i) {
      crowd.push_back(service->AddVirtualClient("198.51.100.9"));
      ASSERT_EQ(logIn(crowd.back(), "user" + std::to_string(i)).rfind("LOGIN\t0\t", 0), 0u) << i;
    }
    int kept = 0;
    for (int id : crowd) {
      service->HandleLine(id, "LIST");
      kept += !service->TakeOutput(id).empty();
    }
    EXPECT_EQ(kept, zektool::LobbyService::kLoggedInPerAddress);
    service->HandleLine(crowd.back(), "LIST");
    EXPECT_NE(service->TakeOutput(crowd.back()), "");
  }
  // Over the network, another account logs in and a registration is answered at once.
  auto client = Client();
  EXPECT_EQ(client->Register("newcomer", "pw"), LOBBY_OK);
  EXPECT_EQ(client->Login("newcomer", "pw", 0, 1, 1, 1, 1, ""), LOBBY_OK);
}

// An address registers a few accounts at once and then one a minute; what goes beyond is
// refused with the reason. Each account is added at the end of the kept file (which is not
// written anew), and a line cut short by a crash is left out and mended at the next write.
TEST_F(LobbyTest, RegistrationsBeyondTheAllowanceAreRefusedAndTheFileStaysWhole) {
  const std::string file = (dir / "accounts.txt").string();
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    service->KeepAccounts(file.c_str());
  }
  const int allowance = int(zektool::LobbyService::kRegistrationBurst);
  auto client = Client();
  for (int i = 0; i < allowance; ++i) ASSERT_EQ(client->Register(("user" + std::to_string(i)).c_str(), "pw"), LOBBY_OK);
  EXPECT_EQ(client->Register("one-more", "pw"), LOBBY_REGISTER_FAILED);
  EXPECT_NE(client->RegisterRefusal().find("Too many registrations from your address"), std::string::npos)
      << client->RegisterRefusal();
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  // A flood from another address gets that address's allowance and no more.
  const std::string keys = std::string("\t") + std::string(32, 'a') + "\t" + std::string(64, 'b');
  int accepted = 0, refused = 0;
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    const int flood = service->AddVirtualClient("192.0.2.7");
    for (int i = 0; i < 3000; ++i) {
      service->HandleLine(flood, ("REGISTER\tflood" + std::to_string(i) + keys).c_str());
      const std::string answer = service->TakeOutput(flood);
      accepted += answer == "REGISTER\t0\n";
      refused += answer.compare(0, 11, "REGISTER\t6\t") == 0;
    }
  }
  EXPECT_EQ(accepted, allowance);
  EXPECT_EQ(refused, 3000 - allowance);
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "lines added, the file not written anew";
  EXPECT_EQ(after.st_mode & 0777, 0600u);

  network.Advance(zektool::LobbyService::kRegistrationSeconds);
  EXPECT_EQ(client->Register("a-minute-later", "pw"), LOBBY_OK);
  EXPECT_EQ(client->Register("too-soon", "pw"), LOBBY_REGISTER_FAILED);

  zektool::LobbyService again(serviceSys.get());
  std::string error;
  ASSERT_TRUE(again.LoadAccounts(file.c_str(), &error)) << error;
  EXPECT_EQ(again.GetAccounts().size(), size_t(2 * allowance + 1));
  std::ofstream(file, std::ios::app) << "half-written\t0123";
  ASSERT_TRUE(again.LoadAccounts(file.c_str(), &error)) << error;
  EXPECT_EQ(again.GetAccounts().size(), size_t(2 * allowance + 1));
  again.KeepAccounts(file.c_str());
  const int late = again.AddVirtualClient("198.51.100.1");
  again.HandleLine(late, ("REGISTER\tlate" + keys).c_str());
  EXPECT_EQ(again.TakeOutput(late), "REGISTER\t0\n");
  ASSERT_TRUE(again.LoadAccounts(file.c_str(), &error)) << error;
  EXPECT_EQ(again.GetAccounts().size(), size_t(2 * allowance + 2));
  EXPECT_EQ(ReadFileText(file).find("half-written"), std::string::npos);
}
