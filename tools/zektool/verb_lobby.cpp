// zektool lobby: the stand-in lobby service and a client of it.
//   zektool lobby serve --port P [--accounts FILE] [--seconds S] [--log] [--news TEXT] [--folder KIND/NAME]...
//   zektool lobby login ADDR USER PASSWORD [--register]
//   zektool lobby rooms ADDR
//   zektool lobby upload ADDR USER PASSWORD KIND FOLDER FILE
//   zektool lobby download ADDR USER PASSWORD KIND FOLDER NAME OUT
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "multiplayer/cgarageonline.h"
#include "multiplayer/lobbyclient.h"
#include "multiplayer/lobbygarage.h"
#include "net/netsys_posix.h"
#include "tools/zektool/lobbyservice.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

// Runs a small lobby server or acts as one client of it, chosen by the first word. The server side
// prepares accounts, news and folders, then polls in one thread until a signal or the time limit
// ends it. The client side creates a LobbyClient per command; file transfers also log in, open a
// store folder through a shared helper, move one file, drop the store and log out. The stop flag
// below is the link between the signal handler and the server loop.
volatile std::sig_atomic_t stopRequested = 0;
// Sets the flag and nothing more, because very little else is allowed inside a signal handler. The
// loop in Serve sees it after its current Poll.
void OnStop(int) { stopRequested = 1; }

int LobbyUsage() {
  return ZekFail(
      "usage: zektool lobby serve --port P [--accounts FILE] [--seconds S] [--log] [--news TEXT] [--folder KIND/NAME]... "
      "| login ADDR USER PASSWORD [--register] | rooms ADDR | upload ADDR USER PASSWORD KIND FOLDER FILE | download "
      "ADDR USER PASSWORD KIND FOLDER NAME OUT");
}

int Serve(int argc, char **argv) {
  int port = 0;
  // A negative value means no time limit; the option itself accepts only values above zero.
  double seconds = -1.0;
  const char *accounts = nullptr;
  bool log = false;
  const char *news = "";
  std::vector<std::pair<std::string, std::string>> folders;
  for (int i = 2; i < argc; i++) {
    const bool hasValue = i + 1 < argc;
    char *end = nullptr;
    if (!strcmp(argv[i], "--port") && hasValue) {
      port = int(strtol(argv[++i], &end, 10));
      // An empty word parses as 0 and fails the lower bound. Port 0 also stands for "not given"
      // after the loop.
      if (*end || port < 1 || port > 65535) return LobbyUsage();
    } else if (!strcmp(argv[i], "--seconds") && hasValue) {
      seconds = strtod(argv[++i], &end);
      if (*end || !(seconds > 0.0)) return LobbyUsage();
    } else if (!strcmp(argv[i], "--log")) {
      log = true;
    } else if (!strcmp(argv[i], "--accounts") && hasValue) {
      accounts = argv[++i];
    } else if (!strcmp(argv[i], "--news") && hasValue) {
      news = argv[++i];
    } else if (!strcmp(argv[i], "--folder") && hasValue) {
      // A store's folder made ready before anyone logs in, as the operator prepares one.
      const char *slash = strchr(argv[++i], '/');
      // Splits at the first slash: "setups/wet" has it at offset 6, giving kind "setups" and
      // folder "wet". An empty kind is refused here, but whether the kind exists is asked later,
      // from the service.
      if (!slash || slash == argv[i] || !GarageNameValid(slash + 1)) return LobbyUsage();
      folders.emplace_back(std::string(argv[i], size_t(slash - argv[i])), slash + 1);
    } else {
      return LobbyUsage();
    }
  }
  if (!port) return LobbyUsage();
  Quillwire::PosixNetSys system;
  zektool::LobbyService service(&system);
  std::string error;
  if (accounts) {
    if (!service.LoadAccounts(accounts, &error)) return ZekFail("%s", error.c_str());
    // The same path is loaded and then handed over to be kept, so the accounts file must be
    // readable before the service starts.
    service.KeepAccounts(accounts);
  }
  if (!service.Listen(port)) return ZekFail("cannot listen on TCP port %d", port);
  service.SetNews(news);
  for (const auto &f : folders) {
    if (!zektool::LobbyService::StoreKindValid(f.first)) return ZekFail("no file store %s", f.first.c_str());
    service.AddStoreFolder(f.first, f.second);
  }
  if (log) service.LogRequests(stdout);
  printf("lobby service on port %d, %d accounts\n", port, int(service.GetAccounts().size()));
  // Flushed at once so that a program reading this output through a pipe learns that the port is
  // open before the loop begins.
  fflush(stdout);
  signal(SIGINT, OnStop);
  signal(SIGTERM, OnStop);
  const auto start = std::chrono::steady_clock::now();
  while (!stopRequested) {
    // The limit is tested between polls, so the run can last up to one Poll longer than asked. The
    // steady clock is not moved by changes to the system time.
    if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
    service.Poll(100);
  }
  printf("lobby service ends\n");
  return 0;
}

// Logs in and opens a store on one of its folders; false with a message printed.
bool OpenStoreFolder(LobbyClient &client, std::unique_ptr<CGarageOnline> &store, char **argv, const char *extension) {
  client.SetLobbyTimeout(10);
  const int login = client.Login(argv[3], argv[4], 0, 1, 1, 1, 1, "");
  if (login != LOBBY_OK) {
    printf("login %d\n", login);
    return false;
  }
  GarageSetup setup;
  setup.folder = argv[5];
  setup.extension = extension;
  // 1 << 20 is 1048576 bytes, or 1 MiB.
  setup.sizeLimit = 1 << 20;
  store.reset(client.CreateGarage(setup, nullptr));
  // The ID is noted before the request goes out. Read afterwards, it might already include the
  // answer, and the loop below would wait its full time for a change that had happened.
  const int before = store->GetContentID();
  store->GetFolderList();
  // The folders arrive on the client's own thread.
  for (int i = 0; i < 1000 && store->GetContentID() == before; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!store->SetFolder(argv[6], 1)) {
    ZekFail("no folder %s in the store %s", argv[6], argv[5]);
    return false;
  }
  return true;
}

// Sends FILE into a store's folder under its own name, as USER.
int Upload(char **argv) {
  LobbyClient client(argv[2], "ZEK Q9 Dozazevir", LobbyCallbacks(), nullptr);
  // Declared after the client, so on an early return the store is destroyed first, while the
  // client that made it still exists.
  std::unique_ptr<CGarageOnline> store;
  if (!OpenStoreFolder(client, store, argv, "")) return 1;
  const int result = store->UploadFile(argv[3], "", argv[7]);
  printf("upload %d\n", result);
  // The store goes before the logout, since it was created by this client and belongs to its
  // session.
  store.reset();
  client.Logout();
  return result == GARAGE_OK ? 0 : 1;
}

// Writes the store's file NAME of a folder to OUT (its name is NAME's, so OUT is a folder).
int Download(char **argv) {
  LobbyClient client(argv[2], "ZEK Q9 Dozazevir", LobbyCallbacks(), nullptr);
  std::unique_ptr<CGarageOnline> store;
  if (!OpenStoreFolder(client, store, argv, "")) return 1;
  // NAME becomes part of a local path below, so it has to pass the name check before it is joined
  // to the folder: "out" and "wet.dat" make "out/wet.dat".
  if (!GarageNameValid(argv[7])) return ZekFail("bad file name %s", argv[7]);
  const std::string path = std::string(argv[8]) + "/" + argv[7];
  const int result = store->DownloadFile(path.c_str());
  printf("download %d\n", result);
  store.reset();
  client.Logout();
  return result == GARAGE_OK ? 0 : 1;
}

}  // namespace

int VerbLobby(int argc, char **argv) {
  if (argc < 2) return LobbyUsage();
  if (!strcmp(argv[1], "serve")) return Serve(argc, argv);
  const bool login = !strcmp(argv[1], "login");
  // Five words are a plain login; a sixth must be exactly "--register" and turns the call into a
  // registration. Anything else falls through to the usage text.
  if (login && (argc == 5 || (argc == 6 && !strcmp(argv[5], "--register")))) {
    LobbyClient client(argv[2], "ZEK Q9 Dozazevir", LobbyCallbacks(), nullptr);
    client.SetLobbyTimeout(10);
    const int result = argc == 6 ? client.Register(argv[3], argv[4]) : client.Login(argv[3], argv[4], 0, 1, 1, 1, 1, "");
    printf("%s %d\n", argc == 6 ? "register" : "login", result);
    if (argc == 6 && result != LOBBY_OK && !client.RegisterRefusal().empty())
      printf("refused: %s\n", client.RegisterRefusal().c_str());
    // The public ID is asked for after a successful login and before Logout; a registration does
    // not open a session here.
    if (result == LOBBY_OK && argc == 5) {
      char id[16];
      client.GetPublicId(id, sizeof id);
      printf("public id %s\n", id);
      client.Logout();
    }
    return 0;
  }
  if (!strcmp(argv[1], "rooms") && argc == 3) {
    LobbyClient client(argv[2], "ZEK Q9 Dozazevir", LobbyCallbacks(), nullptr);
    client.SetLobbyTimeout(10);
    const int result = client.ListRooms();
    if (result != LOBBY_OK) {
      printf("rooms %d\n", result);
      return 1;
    }
    // Zero rooms print nothing and still count as success. The password field shows whether a room
    // needs one, not its text.
    for (const LobbyRoom &r : client.Rooms())
      printf("room \"%s\" venue \"%s\" session %d players %d/%d port %d password %d\n", r.name.c_str(), r.venue.c_str(),
             r.kind, r.players, r.maxPlayers, r.port, r.password ? 1 : 0);
    return 0;
  }
  // The exact counts matter because Upload reads up to argv[7] and Download up to argv[8] without
  // checking again.
  if (!strcmp(argv[1], "upload") && argc == 8) return Upload(argv);
  if (!strcmp(argv[1], "download") && argc == 9) return Download(argv);
  return LobbyUsage();
}
