// The online pages' buttons against the stand-in lobby service on the in-memory network:
// log-in and registration failures, chat rooms whose password only the service checks, and
// the setup exchange where only a file's owner may overwrite or delete it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/lobbyclient.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replaytape.h"
#include "net/netsys_memory.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "screens/navbutton.h"
#include "screens/onlineexchange.h"
#include "screens/onlinelobby.h"
#include "screens/onlinenews.h"
#include "screens/setupfiles.h"
#include "screens/timetrial.h"
#include "shell/config.h"
#include "tests/scratch_test.h"
#include "tools/zektool/lobbyservice.h"

using namespace ktrn;

namespace {

// The port exists only inside a test's own MemNet. The fixture, and the network with it, is built
// anew for each test, so tests can reuse the number without colliding.
const int kOnlineLobbyPort = 47100;

// The line goes through the shell, so callers put single quotes around paths. They compare the
// result with 0, which means that the command ran and succeeded.
int RunLine(const std::string &line) { return system(line.c_str()); }

// What one client's lobby callbacks saw.
struct ChatSeen {
  // Guards lines, because the chat callback runs on another thread than the test that asks Has.
  std::mutex lock;
  std::vector<std::string> lines;
  // LobbyCallbacks takes a plain function and a context pointer, so this is static and gets its
  // object back from the context NewClient stored. The ChatSeen must therefore outlive the client,
  // which is why a test declares it first.
  static void Line(void *c, const char *text) {
    auto *s = static_cast<ChatSeen *>(c);
    std::lock_guard<std::mutex> hold(s->lock);
    s->lines.push_back(text);
  }
  bool Has(const std::string &text) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string &l : lines)
      if (l == text) return true;
    return false;
  }
};

// Runs the lobby service on its own thread, so that a client call made on the test's thread can
// block until the service answers. Clients reach it over the in-memory network, either held by the
// test itself or handed to netComm, where the front end's buttons find them.
class LobbyOnlinePages : public ScratchFolderTest {
protected:
  Quillwire::MemNet network;
  // Declared after network and before service, since members are destroyed in reverse: the service
  // goes first, then the endpoint it was given, then the network.
  std::unique_ptr<Quillwire::MemNetSys> serviceSys;
  std::unique_ptr<zektool::LobbyService> service;
  std::thread serviceThread;
  // Atomic because the service thread reads it without taking serviceLock.
  std::atomic<bool> stop{false};
  // Held by the service thread during a poll and by a test while it changes or reads the service's
  // store. A test must let go of it before it makes a lobby call, because no poll can run, and so
  // no answer can come, while the test has it.
  std::mutex serviceLock;
  // Clients get raw pointers to these endpoints. The unique_ptr keeps an endpoint at its address
  // when the vector grows, and as a fixture member it outlives the clients that are locals of a
  // test.
  std::vector<std::unique_ptr<Quillwire::MemNetSys>> clientSystems;
  std::string requests;  // what the service logged
  FILE *log = nullptr;

  // Listening and the log are set up before the thread starts, so the first client finds an open
  // port and neither step needs the lock.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    serviceSys.reset(network.NewEndpoint());
    service.reset(new zektool::LobbyService(serviceSys.get()));
    ASSERT_TRUE(service->Listen(kOnlineLobbyPort));
    log = tmpfile();
    service->LogRequests(log);
    serviceThread = std::thread([this] {
      while (!stop) {
        // Taken anew for each poll and released at the end of the round, which gives the test's
        // thread its chance to get in between two polls.
        std::lock_guard<std::mutex> hold(serviceLock);
        service->Poll(5);
      }
    });
    // The text is global to the program, so one left by an earlier test would otherwise be read as
    // this test's result.
    failureMessage.Set("");
  }
  // The order matters. The session manager's client goes while the service still answers and its
  // endpoint still exists; stop must be set before the join or the join would never return; and
  // the log is closed after the join because the service thread writes to it.
  void TearDown() override {
    netComm.DestroyOnlineObjects();
    stop = true;
    serviceThread.join();
    if (log) fclose(log);
    ClearFrontEndTexts();
    ScratchFolderTest::TearDown();
  }
  // The caller takes over the returned client, either in a unique_ptr or by giving it to netComm
  // as UseClient does. Each client gets an endpoint of its own, so several accounts can be logged
  // in side by side.
  LobbyClient *NewClient(ChatSeen *seen = nullptr) {
    clientSystems.emplace_back(network.NewEndpoint());
    LobbyCallbacks cb;
    if (seen) {
      cb.context = seen;
      cb.chatLine = ChatSeen::Line;
    }
    auto *c = new LobbyClient(("127.0.0.1:" + std::to_string(kOnlineLobbyPort)).c_str(), "test", cb, nullptr,
                              clientSystems.back().get());
    c->SetLobbyTimeout(5);
    return c;
  }
  // The session manager's lobby becomes a networked client (the front end's lobby).
  LobbyClient *UseClient() {
    LobbyClient *c = NewClient();
    netComm.SetLobbyClient(c);
    return c;
  }
  // The lock keeps the service from writing while the file is read. A stream must be flushed and
  // repositioned between writing and reading, hence fflush and rewind. Reading to the end leaves
  // the position there, so later log lines are appended and the function can be called repeatedly
  // within a test.
  std::string Logged() {
    std::lock_guard<std::mutex> hold(serviceLock);
    fflush(log);
    rewind(log);
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, log)) text += buffer;
    return text;
  }
  // Checks up to 500 times with 4 ms between, about two seconds in all, and once more after the
  // last sleep so that a change during it still counts. It returns false instead of failing, so
  // the caller decides what a timeout means.
  template <class F> bool WaitFor(F done) {
    for (int i = 0; i < 500; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return done();
  }
  // Uses a client of its own that is gone on return, so the account exists but nobody is logged
  // in. The ASSERT leaves this helper alone: on failure the test is marked failed but the calling
  // test runs on.
  void Register(const char *user, const char *password) {
    std::unique_ptr<LobbyClient> c(NewClient());
    ASSERT_EQ(c->Register(user, password), LOBBY_OK);
  }
};

TEST_F(LobbyOnlinePages, LogInAndRegistrationFailuresShowTheirTexts) {
  Register("racer", "right-word");
  UseClient();
  struct Case {
    const char *user, *password;
    const char *failure;  // "" when the log-in succeeds
  } cases[] = {
      {"racer", "wrong-word", "Login Failed: Invalid Username/Password !"},
      {"nobody", "right-word", "Login Failed: Invalid Username/Password !"},
      {"racer", "right-word", ""},
  };
  // The successful case comes last because the log-out below needs somebody logged in. The message
  // and inLobby are reset each round so that a result left by the round before cannot pass for
  // this one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user + std::string(" ") + c.password);
    failureMessage.Set("");
    netComm.inLobby = false;
    SetFrontEndText(TEXT_ONLINE_USER, c.user);
    SetFrontEndText(TEXT_ONLINE_PASSWORD, c.password);
    OnlineLoginButton login;
    login.OnPressed();
    EXPECT_STREQ(failureMessage.Get(), c.failure);
    // An empty failure text starts with the terminating zero, so !*c.failure is true exactly for
    // the log-in expected to succeed.
    EXPECT_EQ(netComm.inLobby, !*c.failure);
    // The typed name is kept in the player file after a refused log-in too.
    EXPECT_STREQ(playerFile.onlineUserName.Get(), c.user);
  }

  // Differing confirmation: the failure text, and the service hears nothing of it.
  netComm.lobby->Logout();
  const size_t accounts = service->GetAccounts().size();
  SetFrontEndText(TEXT_ONLINE_USER, "newcomer");
  SetFrontEndText(TEXT_ONLINE_PASSWORD, "one-word");
  SetFrontEndText(TEXT_ONLINE_PASSWORD_CONFIRM, "other-word");
  OnlineRegisterButton reg;
  reg.OnPressed();
  EXPECT_STREQ(failureMessage.Get(), "Password Confirmation Failed!|Please re-enter passwords");
  // The two checks cover different slips: the log would show a request that was sent and refused,
  // the count an account that was made.
  EXPECT_EQ(Logged().find("register newcomer"), std::string::npos) << Logged();
  EXPECT_EQ(service->GetAccounts().size(), accounts);

  // The same name again with a matching confirmation: the service says it exists.
  SetFrontEndText(TEXT_ONLINE_USER, "racer");
  // The password text is still "one-word" from the step before, so setting the confirmation alone
  // makes the two agree and lets the request through to the service.
  SetFrontEndText(TEXT_ONLINE_PASSWORD_CONFIRM, "one-word");
  reg.OnPressed();
  EXPECT_STREQ(failureMessage.Get(), "Registration Failed: User already exists, please try another UserName");
}

TEST_F(LobbyOnlinePages, NoServiceMeansNoConnection) {
  // A client whose service does not answer, and the session manager without any lobby.
  for (bool none : {true, false}) {
    // The round without a lobby has to be first, because the client set in the other round stays
    // in netComm until TearDown.
    SCOPED_TRACE(none ? "no lobby" : "silent service");
    if (!none) {
      clientSystems.emplace_back(network.NewEndpoint());
      // The service listens on 47100, so nothing on this network answers at 47199. The button must
      // give the same text for this as for having no client at all.
      netComm.SetLobbyClient(new LobbyClient("127.0.0.1:47199", "test", LobbyCallbacks(), nullptr,
                                             clientSystems.back().get()));
    }
    failureMessage.Set("");
    SetFrontEndText(TEXT_ONLINE_USER, "racer");
    OnlineLoginButton login;
    login.OnPressed();
    EXPECT_STREQ(failureMessage.Get(), "Could not connect to the server !");
  }
}

TEST_F(LobbyOnlinePages, ChatRoomPasswordIsCheckedByTheService) {
  Register("host", "host-word");
  Register("guest", "guest-word");
  // Declared before the host client, so it is still there for a chat line that arrives while that
  // client is being destroyed.
  ChatSeen hostSeen;
  std::unique_ptr<LobbyClient> host(NewClient(&hostSeen));
  ASSERT_EQ(host->Login("host", "host-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  LobbyClient *guest = UseClient();
  ASSERT_EQ(guest->Login("guest", "guest-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);

  ASSERT_EQ(host->CreateChatRoom("Den", "door-word", "Welcome"), LOBBY_OK);
  EXPECT_EQ(host->CreateChatRoom("Den", "", ""), LOBBY_CHAT_NO_ROOM) << "a name is taken once";
  ASSERT_EQ(host->JoinChatRoom("Den", "door-word"), LOBBY_OK);
  // The guest did not ask for the list; news of the room reaches it in its own time, so the count
  // is polled before anything reads the room.
  ASSERT_TRUE(WaitFor([&] { return guest->GetChatRoomCount() == 1; }));
  char needed[8], name[32];
  guest->GetChatRoomPassword("Den", needed, sizeof needed);
  EXPECT_STREQ(needed, "*") << "only whether a password is needed reaches a client";
  guest->GetChatRoomName(0, name, sizeof name);
  EXPECT_STREQ(name, "Den");

  // The list shows the room; the password page's OK enters only with the right password.
  OnlineChatList rooms;
  rooms.Rebuild();
  ASSERT_EQ(rooms.RowCount(), 1);
  EXPECT_STREQ(rooms.GetRowText(0), "Den\t");
  rooms.SelectRow(1, false);  // rows count from 1
  // Wrong, then empty, then right. The right password enters the room, which the chat line after
  // the loop depends on, so it has to stay last.
  struct Try {
    const char *password;
    const char *failure;
  } tries[] = {{"bad-word", "Incorrect Password."}, {"", "Incorrect Password."}, {"door-word", ""}};
  // The password page's OK button: the selected row of the room list (unique 35) and the
  // typed password, which only the service compares.
  AppGuiManager manager;
  // Unique numbers count from 1 and the array from 0, so unique 35 sits in slot 34. The slot holds
  // a pointer to a local and is emptied again after the loop, before rooms and manager go out of
  // scope.
  manager.uniqueGizmos[35 - 1] = &rooms;
  MultiplayerChatPasswordOKButton ok;
  ok.manager = &manager;
  for (const Try &t : tries) {
    SCOPED_TRACE(t.password);
    failureMessage.Set("");
    SetFrontEndText(TEXT_CHATROOM_PASSWORD, t.password);
    ok.OnPressed();
    EXPECT_STREQ(failureMessage.Get(), t.failure);
  }
  manager.uniqueGizmos[35 - 1] = nullptr;
  // Inside, chat reaches the room's other member.
  guest->Chat("hello den");
  // The line arrives with the sender's name and a colon in front, and Has compares whole lines, so
  // the expected text includes both.
  EXPECT_TRUE(WaitFor([&] { return hostSeen.Has("guest: hello den"); }));
  EXPECT_EQ(Logged().find("door-word"), std::string::npos) << "the service logs no password";
}

TEST_F(LobbyOnlinePages, OnlyTheOwnerOverwritesOrDeletesASetup) {
  Register("owner", "owner-word");
  Register("other", "other-word");
  // The trailing slash belongs to the root, as it does for the other root passed to
  // BuildExchangePath below.
  const std::string root = (dir / "Settings").string() + "/";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  // The exchange's paths are program paths ("\\" separators): resolved before the test's own
  // reads and writes.
  auto linux = [](const std::string &path) {
    char out[1024];
    EXPECT_TRUE(Sys_ResolvePath(path.c_str(), out, sizeof out));
    return std::string(out);
  };
  auto writeFile = [&](const std::string &path, const std::string &bytes) {
    // The stream is a temporary, so it is closed at the end of this statement and the bytes are on
    // disk before an upload reads them.
    std::ofstream(linux(path), std::ios::binary) << bytes;
  };
  auto readFile = [&](const std::string &path) {
    // A file that cannot be opened gives an empty string, which no expected content here equals.
    std::ifstream in(linux(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  GarageSetup setup;
  setup.folder = "setups";
  setup.extension = ".svm";
  setup.sizeLimit = 5000;
  std::unique_ptr<LobbyClient> ownerClient(NewClient()), otherClient(NewClient());
  ASSERT_EQ(ownerClient->Login("owner", "owner-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  ASSERT_EQ(otherClient->Login("other", "other-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  std::unique_ptr<CGarageOnline> mine(ownerClient->CreateGarage(setup, nullptr));
  std::unique_ptr<CGarageOnline> theirs(otherClient->CreateGarage(setup, nullptr));
  {
    // The braces end the lock before the folder lists are asked for. Held any longer, it would
    // keep the service from polling and the requests would go unanswered.
    std::lock_guard<std::mutex> hold(serviceLock);
    service->AddStoreFolder("setups", "Monza");
  }
  for (CGarageOnline *g : {mine.get(), theirs.get()}) {
    // The content ID changes when a list arrives. It must be read before the request: read
    // afterwards, it might already be the new one, and the wait would then never see a change.
    const int before = g->GetContentID();
    g->GetFolderList();
    ASSERT_TRUE(WaitFor([&] { return g->GetContentID() != before; }));
    ASSERT_TRUE(g->SetFolder("Monza", 1));
  }

  char path[1024];
  // One path serves both accounts, since both stores have "Monza" open. It names the same local
  // file and the same remote one, so the two uploads below meet on one name.
  ASSERT_TRUE(BuildExchangePath(root.c_str(), *mine, "fast", ".svm", path, sizeof path));
  writeFile(path, "[owner setup]\n");
  EXPECT_EQ(mine->UploadFile("owner", "quick one", path), GARAGE_OK);

  // The other account's file of the same name: refused before and at the upload.
  writeFile(path, "[other setup]\n");
  // Asking beforehand and acting are checked separately: the upload and the deletion must be
  // refused on their own, not just because a caller heeded the question.
  EXPECT_EQ(theirs->CanUploadFile("other", path), GARAGE_NOT_OWNER);
  EXPECT_EQ(theirs->UploadFile("other", "mine now", path), GARAGE_NOT_OWNER);
  EXPECT_EQ(theirs->CanDeleteFile("other", path), GARAGE_NOT_OWNER_DELETE);
  EXPECT_EQ(theirs->DeleteRemoteFile("other", path), GARAGE_NOT_OWNER_DELETE);
  EXPECT_TRUE(ShowExchangeFailure(nullptr, EXCHANGE_SETUPS, false, GARAGE_NOT_OWNER));
  EXPECT_STREQ(failureMessage.Get(), "Cannot overwrite setup. You are not the owner of this file.");
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    // The reference points into the service's own store, so it is used only while the lock is
    // held. If the refused upload or deletion had removed an entry, at would throw and fail the
    // test.
    const auto &file = service->GetStore().at("setups").at("Monza").at("fast.svm");
    EXPECT_EQ(file.owner, "owner");
    EXPECT_EQ(file.bytes, "[owner setup]\n");
    EXPECT_EQ(file.description, "quick one");
  }

  // The other account lists, reads the details of and downloads the owner's file.
  const int before = theirs->GetContentID();
  theirs->GetFileList("");
  ASSERT_TRUE(WaitFor([&] { return theirs->GetContentID() != before; }));
  ASSERT_EQ(theirs->GetFileCount(), 1);
  char name[64], line[256];
  // File names count from 1, but the detail lines read below count from 0.
  theirs->GetFileName(1, name, sizeof name);
  EXPECT_STREQ(name, "fast.svm");
  EXPECT_TRUE(theirs->FileExists(path));
  theirs->GetFileDetails(path);
  ASSERT_EQ(theirs->GetFileDetailsCount(), 3);
  theirs->GetFileDetails(0, line, sizeof line);
  EXPECT_NE(std::string(line).find("owner"), std::string::npos) << line;
  // The local file still holds "[other setup]" from the refused upload, so finding the owner's
  // text afterwards proves that the download replaced it.
  EXPECT_EQ(theirs->DownloadFile(path), GARAGE_OK);
  EXPECT_EQ(readFile(path), "[owner setup]\n");

  // The owner overwrites and deletes.
  writeFile(path, "[owner setup 2]\n");
  EXPECT_EQ(mine->CanUploadFile("owner", path), GARAGE_OK);
  EXPECT_EQ(mine->UploadFile("owner", "better", path), GARAGE_OK);
  EXPECT_EQ(mine->DeleteRemoteFile("owner", path), GARAGE_OK);
  // Declared last and so released first, before the clients and stores above it are destroyed and
  // may still need the service.
  std::lock_guard<std::mutex> hold(serviceLock);
  EXPECT_EQ(service->GetStore().at("setups").at("Monza").count("fast.svm"), 0u);
}

TEST_F(LobbyOnlinePages, UploadButtonRefusesANameAnotherAccountOwns) {
  Register("owner", "owner-word");
  Register("other", "other-word");
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    service->AddStoreFolder("setups", "Monza");
  }
  // The profile's setups live below its folder's "Settings".
  char savedPath[sizeof playerFile.path];
  // The whole buffer is kept and put back at the end, because playerFile is global and later tests
  // would otherwise work in this test's folder.
  memcpy(savedPath, playerFile.path, sizeof savedPath);
  snprintf(playerFile.path, sizeof playerFile.path, "%s/Prof/Prof.PLR", dir.string().c_str());
  const std::string monza = (dir / "Prof" / "Settings" / "Monza").string();
  ASSERT_EQ(RunLine("mkdir -p '" + monza + "'"), 0);
  std::ofstream(monza + "/fast.svm") << "[other setup]\n";
  // The local file list shows that folder: the upload's local path is the list's own folder.
  ASSERT_TRUE(setupManager.fileList.Home());
  ASSERT_TRUE(setupManager.fileList.Enter("Monza"));

  GarageSetup setup;
  setup.folder = "setups";
  setup.sizeLimit = 5000;
  std::unique_ptr<LobbyClient> ownerClient(NewClient());
  ASSERT_EQ(ownerClient->Login("owner", "owner-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  std::unique_ptr<CGarageOnline> ownerStore(ownerClient->CreateGarage(setup, nullptr));
  int before = ownerStore->GetContentID();
  ownerStore->GetFolderList();
  ASSERT_TRUE(WaitFor([&] { return ownerStore->GetContentID() != before; }));
  ASSERT_TRUE(ownerStore->SetFolder("Monza", 1));
  // The owner's file goes up first under the name the other account's local file has.
  const std::string ownerFile = (dir / "fast.svm").string();
  std::ofstream(ownerFile) << "[owner setup]\n";
  // The remote name comes from the last part of the path and the remote folder from SetFolder. The
  // file lies directly in the scratch folder, yet it is stored as "fast.svm" in "Monza".
  ASSERT_EQ(ownerStore->UploadFile("owner", "owner's", ownerFile.c_str()), GARAGE_OK);

  LobbyClient *other = UseClient();
  ASSERT_EQ(other->Login("other", "other-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  // The session manager's own store, there after the log-in without a CreateGarage call in the
  // test. The buttons work on this one.
  CGarageOnline *store = netComm.setupGarage;
  ASSERT_NE(store, nullptr);
  before = store->GetContentID();
  store->GetFolderList();
  ASSERT_TRUE(WaitFor([&] { return store->GetContentID() != before; }));
  ASSERT_TRUE(store->SetFolder("Monza", 1));
  // Read again because the folder list has already changed it. The file list is a second request
  // and needs a wait of its own, or the remote list below could be empty.
  before = store->GetContentID();
  store->GetFileList("");
  ASSERT_TRUE(WaitFor([&] { return store->GetContentID() != before; }));

  AppGuiManager manager;
  // Plain boxes take the places of the page's local folder and file lists. "Monza" is the second
  // row, so a button that ignored the selection would not find the right folder by luck.
  SelectBoxGizmo folders, files;
  folders.AddPlainRow("Common", nullptr, nullptr, nullptr, false);
  folders.AddPlainRow("Monza", nullptr, nullptr, nullptr, false);
  folders.SelectRow(2, false);
  files.AddPlainRow("fast", nullptr, nullptr, nullptr, false);
  files.SelectRow(1, false);
  manager.uniqueGizmos[50 - 1] = &folders;
  manager.uniqueGizmos[51 - 1] = &files;
  // The store's lists as the exchange page shows them: folders, and names without extension.
  RemoteSetupFolderList remoteFolders;
  RemoteFileList remoteFiles(EXCHANGE_SETUPS);
  // The answers are already in the store, but the boxes turn them into rows only when ticked.
  remoteFolders.Tick();
  remoteFiles.Tick();
  ASSERT_EQ(remoteFolders.RowCount(), 1);
  EXPECT_STREQ(remoteFolders.GetRowText(0), "Monza");
  ASSERT_EQ(remoteFiles.RowCount(), 1);
  EXPECT_STREQ(remoteFiles.GetRowText(0), "fast");
  // The number selects the button's action: 159 uploads a setup, while the tests below use 136 to
  // download a setup and 137 to download a lap.
  ExchangeActionButton upload(159);
  upload.manager = &manager;
  failureMessage.Set("");
  // The -1 is no sign of failure, as a successful download returns it too. The refusal shows in
  // the text alone.
  EXPECT_EQ(upload.OnReleased(), -1);
  EXPECT_STREQ(failureMessage.Get(), "Cannot overwrite setup. You are not the owner of this file.");
  manager.uniqueGizmos[50 - 1] = manager.uniqueGizmos[51 - 1] = nullptr;
  memcpy(playerFile.path, savedPath, sizeof savedPath);
  // Comes after the path is restored, so that the list does not go home while the test's profile
  // path is still in force.
  setupManager.fileList.Home();
  std::lock_guard<std::mutex> hold(serviceLock);
  const auto &file = service->GetStore().at("setups").at("Monza").at("fast.svm");
  EXPECT_EQ(file.owner, "owner");
  EXPECT_EQ(file.bytes, "[owner setup]\n");
}

TEST_F(LobbyOnlinePages, AnAnswerIsNotStuckBehindAWaitingCallback) {
  Register("host", "host-word");
  Register("guest", "guest-word");
  // The guest's chat callback waits for a gate the test holds, as a lobby callback waits for
  // the front end's frame; meanwhile the front end asks the lobby something.
  struct Gate {
    // The test holds this for as long as the callback is to be kept waiting.
    std::mutex gate;
    // Atomic because the callback raises it while the test's thread reads it.
    std::atomic<int> lines{0};
  } g;
  LobbyCallbacks cb;
  cb.context = &g;
  // A lambda without captures converts to the plain function pointer the callbacks need, so the
  // gate comes in through the context.
  cb.chatLine = [](void *c, const char *) {
    auto *gate = static_cast<Gate *>(c);
    std::lock_guard<std::mutex> hold(gate->gate);
    gate->lines++;
  };
  clientSystems.emplace_back(network.NewEndpoint());
  std::unique_ptr<LobbyClient> guest(new LobbyClient(("127.0.0.1:" + std::to_string(kOnlineLobbyPort)).c_str(), "test", cb,
                                                     nullptr, clientSystems.back().get()));
  guest->SetLobbyTimeout(10);
  std::unique_ptr<LobbyClient> host(NewClient());
  ASSERT_EQ(host->Login("host", "host-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  ASSERT_EQ(guest->Login("guest", "guest-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  // Declared after the guest client, so on leaving the test early the gate opens before that
  // client is destroyed and no callback is left waiting on it.
  std::unique_lock<std::mutex> frame(g.gate);
  host->Chat("one");
  host->Chat("two");
  // Gives the first line time to arrive and block in the callback. Without the pause the question
  // below might be answered before anything was waiting, and the test would pass without showing
  // anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(guest->CreateChatRoom("Quiet", "", ""), LOBBY_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the answer waited for the callback";
  // Shows that the callback really was held throughout, so the quick answer did not come from the
  // lines having been delivered first.
  EXPECT_EQ(g.lines, 0);
  frame.unlock();
  EXPECT_TRUE(WaitFor([&] { return g.lines == 2; })) << "the held lines come afterwards, in order";
}

TEST_F(LobbyOnlinePages, NewsIsTheServicesTextAndEmptyByDefault) {
  LobbyClient *client = UseClient();
  char news[2048];
  client->GetNews(news, sizeof news);
  EXPECT_STREQ(news, "");
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    service->SetNews("First;<HEADER>;Title;[hidden];Last");
  }
  // The same client asks again, so a first, empty answer that was kept and reused would fail here.
  client->GetNews(news, sizeof news);
  EXPECT_STREQ(news, "First;<HEADER>;Title;[hidden];Last");
}

}  // namespace

namespace {

// A store that names whatever files it is told to and writes down what it is asked.
class StoreDouble : public OfflineGarage {
public:
  std::string folder;
  std::vector<std::string> downloads;
  StoreDouble() : OfflineGarage(nullptr, GarageSetup(), nullptr) {}
  int Connect() override { return GARAGE_OK; }
  void GetCurrentFolder(char *out, size_t size) override { snprintf(out, size, "%s", folder.c_str()); }
  // Says yes to any name, so when nothing is downloaded below, the cause is the refused path and
  // not a file the store lacks.
  bool FileExists(const char *) override { return true; }
  // Writes down the path and touches no file, which lets the test see exactly what a button would
  // have fetched.
  int DownloadFile(const char *path) override {
    downloads.push_back(path);
    return GARAGE_OK;
  }
};

class OnlineExchangePath : public ScratchFolderTest {};

TEST_F(OnlineExchangePath, NamesThatLeaveTheFolderAreRefusedBeforeAnyPath) {
  const std::string root = (dir / "laps").string() + "/";
  const std::string outside = (dir / "outside").string();
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  // A link inside the root that leads out of it: "away" holds no dots or separators, so it can be
  // refused only by looking at where it leads.
  ASSERT_EQ(symlink(outside.c_str(), (root + "away").c_str()), 0);
  StoreDouble store;
  // Either part can cause the refusal. An empty folder is accepted and means the root itself, but
  // an empty name is not; "a/.." is refused although it would lead back to the root.
  struct Case {
    const char *folder, *name;
    bool built;
  } cases[] = {
      {"Monza", "fast", true},     {"", "fast", true},           {"Monza", "../x", false},
      {"Monza", "..", false},      {"Monza", "a/b", false},      {"Monza", "a\\b", false},
      {"Monza", "C:x", false},     {"Monza", "tab\tname", false}, {"..", "fast", false},
      {"a/..", "fast", false},     {"away", "fast", false},      {"Monza", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " | " + c.name);
    store.folder = c.folder;
    char path[1024] = "unchanged";
    EXPECT_EQ(BuildExchangePath(root.c_str(), store, c.name, ".HQL", path, sizeof path), c.built);
    if (c.built) {
      char real[1024];
      EXPECT_TRUE(Sys_AbsolutePath(path, real, sizeof real));
      // Compares the absolute form, since the built path may hold program separators. Searching
      // with rfind from position 0 tests for a prefix, so the result must be 0.
      EXPECT_EQ(std::string(real).rfind((dir / "laps").string(), 0), 0u) << real;
    }
  }
  // No folder was made for a refused name, and nothing lies outside.
  EXPECT_FALSE(Sys_FolderExists((dir / "x").string().c_str()));
  EXPECT_FALSE(Sys_FolderExists((dir / "laps" / "a").string().c_str()));

  // The download button with the store's row "../x" selected writes nothing; a plain name
  // is downloaded into the root.
  const std::string savedRoot = config.timeTrialDir.Get();
  config.timeTrialDir.Set(root.c_str());
  CGarageOnline *saved = netComm.timeTrialGarage;
  netComm.timeTrialGarage = &store;
  // Puts the globals back on any way out, including an ASSERT that returns early. It is declared
  // after store and therefore runs before store is destroyed, so netComm never keeps a pointer to
  // a dead local.
  struct Restore {
    CGarageOnline *saved;
    std::string root;
    ~Restore() {
      netComm.timeTrialGarage = saved;
      config.timeTrialDir.Set(root.c_str());
    }
  } restore{saved, savedRoot};
  store.folder = "Monza";
  AppGuiManager manager;
  RemoteFileList laps(EXCHANGE_TIMETRIALS);
  manager.uniqueGizmos[54 - 1] = &laps;
  ExchangeActionButton download(137);
  download.manager = &manager;
  // A lap row is the name, a tab and the rating. The selected text is the whole row, so the button
  // has to cut at the tab before it builds the path.
  laps.AddPlainRow("../x\t50", nullptr, nullptr, nullptr, false);
  laps.AddPlainRow("fine\t87", nullptr, nullptr, nullptr, false);
  laps.SelectRow(1, false);  // rows count from 1
  ASSERT_STREQ(laps.GetSelectedText(), "../x\t50");
  download.OnReleased();
  EXPECT_TRUE(store.downloads.empty());
  laps.SelectRow(2, false);
  download.OnReleased();
  // Stops the test if the list is empty, because the next lines read its first entry.
  ASSERT_EQ(store.downloads.size(), 1u);
  EXPECT_NE(store.downloads[0].find("Monza"), std::string::npos);
  EXPECT_NE(store.downloads[0].find("fine.HQL"), std::string::npos) << "the rating after the tab is no part of it";
  manager.uniqueGizmos[54 - 1] = nullptr;

  // The same for a setup: the row "../x" of the remote setups downloads nothing.
  char savedPath[sizeof playerFile.path];
  memcpy(savedPath, playerFile.path, sizeof savedPath);
  snprintf(playerFile.path, sizeof playerFile.path, "%s/Prof/Prof.PLR", dir.string().c_str());
  ASSERT_EQ(RunLine("mkdir -p '" + (dir / "Prof" / "Settings").string() + "'"), 0);
  CGarageOnline *savedSetups = netComm.setupGarage;
  netComm.setupGarage = &store;
  // Drops the "fine" lap recorded above, so that an empty list again means that nothing was
  // downloaded.
  store.downloads.clear();
  RemoteFileList setups(EXCHANGE_SETUPS);
  manager.uniqueGizmos[49 - 1] = &setups;
  setups.AddPlainRow("../x", nullptr, nullptr, nullptr, false);
  setups.SelectRow(1, false);
  ExchangeActionButton downloadSetup(136);
  downloadSetup.manager = &manager;
  downloadSetup.OnReleased();
  EXPECT_TRUE(store.downloads.empty());
  EXPECT_FALSE(Sys_PathExists((dir / "Prof" / "x.svm").string().c_str()));
  manager.uniqueGizmos[49 - 1] = nullptr;
  netComm.setupGarage = savedSetups;
  memcpy(playerFile.path, savedPath, sizeof savedPath);
}

}  // namespace

namespace {

class LinkButtonOpen : public ScratchFolderTest {};

TEST_F(LinkButtonOpen, OnlyWebAddressesReachTheOpenerAsOneArgument) {
  // A stand-in opener first on PATH writes down its arguments, one a line, after their count.
  const std::string bin = (dir / "bin").string();
  const std::string record = (dir / "opened.txt").string();
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  {
    std::ofstream script(bin + "/xdg-open");
    // The record is written under another name and then renamed. A rename within one folder
    // happens in one step, so the polling test sees either no record or a whole one, never the
    // count without the arguments.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part' && mv '" << record << ".part' '"
           << record << "'\n";
  }
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
  // getenv gives null for an unset variable, and a string must not be built from null.
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  // Looks every 10 ms and returns as soon as the record exists: 5000 allows 500 looks, 300 allows
  // 30. An empty result means that the opener did not run in that time.
  auto opened = [&](int waitMs) {
    for (int i = 0; i < waitMs / 10; i++) {
      std::ifstream in(record);
      if (in) {
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
  };
  struct Case {
    const char *address;
    // The first line is the number of arguments and the second the address. In the last case "?",
    // "=" and ";" must come through unchanged in a single argument, which a shell reading the
    // address would not do.
    const char *recorded;  // "" nothing started
  } cases[] = {
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"https://example.org x", ""},
      {"-https://example.org", ""},
      {"https://example.org", "1\nhttps://example.org\n"},
      {"HTTP://example.org/a?b=c;d", "1\nHTTP://example.org/a?b=c;d\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    // Without this, a case that starts nothing would find the record of an earlier one.
    unlink(record.c_str());
    HTTPButton link;
    link.captions[1] = c.address;
    link.OnReleased();
    EXPECT_EQ(WebAddressAllowed(c.address), *c.recorded != '\0');
    // A case that expects a record stops waiting once it appears, so its limit can be long. A
    // refused one sits out the full 300 ms, so the four of them take about 1.2 s.
    EXPECT_EQ(opened(*c.recorded ? 5000 : 300), c.recorded);
  }
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace

namespace {

class OnlineJoinChecks : public ScratchFolderTest {};

TEST_F(OnlineJoinChecks, GameDatabaseMustMatchExactlyAndLoadingRoomsWait) {
  const std::string season = (dir / "Season").string();
  ASSERT_EQ(mkdir(season.c_str(), 0700), 0);
  std::ofstream((dir / "Season" / "SIM_OFFICIAL.GDB").string()) << "x";
  std::ofstream((dir / "Season" / "notes.txt").string()) << "x";
  const std::string savedSeason = playerFile.seasonFolder.Get();
  playerFile.seasonFolder.Set((season + "/").c_str());
  // Letter case counts in the name and in the extension. "notes.txt" exists but is no database,
  // and the name with "../" is refused although it leads to the installed file.
  struct Case {
    const char *name;
    bool installed;
  } cases[] = {{"SIM_OFFICIAL.GDB", true}, {"sim_official.gdb", false}, {"SIM_OFFICIAL.gdb", false},
               {"notes.txt", false},       {"../Season/SIM_OFFICIAL.GDB", false}, {"", false}};
  for (const Case &c : cases) EXPECT_EQ(GameDatabaseInstalled(c.name), c.installed) << c.name;
  playerFile.seasonFolder.Set(savedSeason.c_str());

  // A room still loading is not joined: its failure text, and no join starts.
  auto *lobby = new LobbyClient("127.0.0.1:1", "test", LobbyCallbacks(), nullptr, nullptr);
  netComm.SetLobbyClient(lobby);
  // The room is fed in as a line of the service's text, so no service is needed. The fourth field
  // after the word ROOM is the status, and the -2 there is what RoomStatus returns below for a
  // room still loading.
  lobby->HandleLine("ROOM\tLoading Room\tMonza\tSIM_OFFICIAL.GDB\t-2\t1\t8\t5000\t0");
  ASSERT_EQ(lobby->RoomStatus("Loading Room"), -2);
  AppGuiManager manager;
  OnlineGameList rooms;
  manager.uniqueGizmos[36 - 1] = &rooms;
  rooms.AddPlainRow("Loading Room\tMonza\tLoading\t1\t30", nullptr, nullptr, nullptr, false);
  OnlineJoinButton join;
  join.manager = &manager;
  failureMessage.Set("");
  join.OnReleased();
  EXPECT_STREQ(failureMessage.Get(), "") << "nothing without a chosen room";
  rooms.SelectRow(1, false);
  join.OnReleased();
  EXPECT_STREQ(failureMessage.Get(), "Cannot join game until loading is complete");
  // Together with a countdown that is not above zero, this shows that the refused press did not
  // start a join.
  EXPECT_EQ(join.nextAddress, -1);
  EXPECT_LE(join.countdown, 0.0f);
  manager.uniqueGizmos[36 - 1] = nullptr;
  // This fixture has no TearDown that does it, so the client set above would otherwise stay in
  // netComm for the next test.
  netComm.DestroyOnlineObjects();
}

}  // namespace

namespace {

// A hot lap of one car on a track, recorded on the recorder's tape and saved as a lap file by
// the hot-lap recorder.
bool WriteLapFile(const std::string &path, const char *track, const char *driver, float lapTime) {
  // The track is taken from the global player file, so it is swapped for the recording and put
  // back on the way out, also when the tape could not be opened.
  const std::string keptTrack = playerFile.trackFile.value.Get();
  playerFile.trackFile.value.Assign(track);
  ReplayTape tape(TAPE_GHOST);
  // The tape writes into a memory file, not to disk. SaveLap gets nothing but the target path, so
  // the lap reaches it through this file.
  bool ok = tape.Open(kStoredLapFile, true);
  if (ok) {
    tape.Reset();
    SafeCopy(tape.hotLap.driver, driver);
    SafeCopy(tape.hotLap.vehicle, "Test Car");
    tape.hotLap.lapTime = lapTime;
    PackedRecord r;
    // Clears the fields that are not set below, so that no leftover stack bytes end up in the lap
    // file.
    memset(&r, 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 0, SESSION_RACE, DELIVERY_NORMAL);
    // Five records a quarter lap apart: for 83.4567 s at about 0, 20.86, 41.73, 62.59 and 83.46.
    // The added 0.001 keeps the last one if rounding carries the sum just past lapTime. The lap
    // time must be above zero, or t would never advance.
    for (float t = 0.0f; t <= lapTime + 0.001f; t += lapTime / 4.0f) {
      r.value = t;
      tape.StartBucket(t);
      tape.AddRecord(r, t);
    }
    tape.FlushAll();
    // Must come before SaveLap, so that the lap is complete in the memory file by then.
    tape.Close(true, nullptr);
    ok = hotLap.SaveLap(path.c_str());
  }
  DeleteMemFile(kStoredLapFile);
  playerFile.trackFile.value.Assign(keptTrack.c_str());
  return ok;
}

// The garage's and the time trial's online buttons against the stand-in service. A setup and a
// lap another account shared are downloaded into the folders the stores have open; the online
// default and save act in the setup store's open folder while the local lists show the settings
// root, and follow the store when another remote folder opens; the downloaded lap is listed
// under its saved name and loads as the ghost.
TEST_F(LobbyOnlinePages, OnlineFileButtonsActInTheStoresOpenFolders) {
  const char kTrack[] = "GameData\\Locations\\X\\GPTest.TRK";
  Register("sharer", "sharer-word");
  Register("racer", "racer-word");
  {
    std::lock_guard<std::mutex> hold(serviceLock);
    service->AddStoreFolder("setups", "Monza");
    service->AddStoreFolder("setups", "Spa");
    service->AddStoreFolder("timetrials", "Gptest");
  }
  // Takes a copy of the globals this test changes and puts them back when it ends, also when an
  // ASSERT returns early. The strings are copied by their initialisers, while the path array needs
  // the memcpy in the constructor.
  struct Kept {
    char path[sizeof playerFile.path];
    std::string track = playerFile.trackFile.value.Get(), laps = config.timeTrialDir.Get(),
                ghosts = hotLap.ghostFolder.Get();
    AppGuiManager *gui = appGui;
    Kept() { memcpy(path, playerFile.path, sizeof path); }
    ~Kept() {
      memcpy(playerFile.path, path, sizeof path);
      playerFile.trackFile.value.Assign(track.c_str());
      config.timeTrialDir.Set(laps.c_str());
      hotLap.ghostFolder.Assign(ghosts.c_str());
      hotLap.LoadGhostFile(nullptr);
      appGui = gui;
      setupManager.fileList.Home();
      setupManager.autoLoad.Clear();
      setupManager.autoLoad.loaded = false;
      setupManager.currentFile.Assign("");
      setupFileName[0] = 0;
    }
  } kept;

  // What the other account shares: a setup in "Spa" and a lap of the track, named as the
  // time trial's save names it, with its lap record.
  GarageSetup setups;
  setups.folder = "setups";
  setups.extension = ".svm";
  setups.sizeLimit = 5000;
  GarageSetup laps = setups;
  laps.folder = "timetrials";
  laps.extension = ".HQL";
  laps.sizeLimit = 256000;
  std::unique_ptr<LobbyClient> sharer(NewClient());
  ASSERT_EQ(sharer->Login("sharer", "sharer-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  std::unique_ptr<CGarageOnline> sharedSetups(sharer->CreateGarage(setups, nullptr));
  std::unique_ptr<CGarageOnline> sharedLaps(sharer->CreateGarage(laps, nullptr));
  const int before = sharedSetups->GetContentID();
  sharedSetups->GetFolderList();
  ASSERT_TRUE(WaitFor([&] { return sharedSetups->GetContentID() != before; }));
  ASSERT_TRUE(sharedSetups->SetFolder("Spa", 1));
  const std::string setupFile = (dir / "fast.svm").string();
  std::ofstream(setupFile) << "[GENERAL]\nFuelSetting=9\n";
  ASSERT_EQ(sharedSetups->UploadFile("sharer", "wet", setupFile.c_str()), GARAGE_OK);
  sharedLaps->SetFTPFolder("Gptest");
  // The time in the name is the lap time below: 83.4567 s is 1 minute and 23.4567 s, rounded to
  // 23.457 and written with underscores.
  const std::string lapFile = (dir / "Ann - 1_23_457.HQL").string();
  ASSERT_TRUE(WriteLapFile(lapFile, kTrack, "Ann", 83.4567f));
  ASSERT_EQ(sharedLaps->UploadFile("sharer", "quick", lapFile.c_str()), GARAGE_OK);
  TimeTrialInfo info;
  info.driver = "Ann";
  info.vehicle = "Test Car";
  info.lapTime = 83.4567f;
  // The lap record is sent apart from the file, so its driver, vehicle and time are filled in by
  // hand to match what WriteLapFile put into the lap.
  ASSERT_EQ(sharedLaps->AddTimeTrialInfo("sharer", "GPTest", lapFile.c_str(), info), GARAGE_OK);

  // The racer's front end: the session manager's lobby and its two stores.
  LobbyClient *racer = UseClient();
  ASSERT_EQ(racer->Login("racer", "racer-word", 0, 1, 1, 1, 1, ""), LOBBY_OK);
  ASSERT_NE(netComm.setupGarage, nullptr);
  ASSERT_NE(netComm.timeTrialGarage, nullptr);
  snprintf(playerFile.path, sizeof playerFile.path, "%s/Prof/Prof.PLR", dir.string().c_str());
  const std::filesystem::path settings = dir / "Prof" / "Settings";
  // Only "Monza" is made. The setup comes from "Spa", so the download has to create that local
  // folder itself.
  std::filesystem::create_directories(settings / "Monza");
  ASSERT_TRUE(setupManager.fileList.Home());  // the local lists show "Common"
  AppGuiManager manager;
  RemoteSetupFolderList remoteFolders;
  RemoteFileList remoteSetups(EXCHANGE_SETUPS), remoteLaps(EXCHANGE_TIMETRIALS);
  SetupFileListBox localSetups;
  TimeTrialFileList localLaps(TYPE_TIMETRIAL_LIST_ONLINE_LOCAL);
  const std::pair<int, Gizmo *> uniques[] = {
      {48, &remoteFolders}, {49, &remoteSetups}, {51, &localSetups}, {54, &remoteLaps}, {55, &localLaps}};
  for (const auto &u : uniques) {
    manager.uniqueGizmos[u.first - 1] = u.second;
    u.second->manager = &manager;
  }
  // Declared after manager and the lists, so it runs first and empties the slots while the locals
  // they point to still exist.
  struct Unhook {
    AppGuiManager &m;
    ~Unhook() {
      for (Gizmo *&g : m.uniqueGizmos) g = nullptr;
    }
  } unhook{manager};
  appGui = &manager;

  // Showing the page sends the request, and ticking turns the answer into rows, so the wait has to
  // tick as it polls.
  remoteFolders.OnPageShow();
  ASSERT_TRUE(WaitFor([&] {
    remoteFolders.Tick();
    return remoteFolders.RowCount() == 2;
  }));
  // Row texts count from 0 and selections from 1, so "Spa" is text 1 here and row 2 in the next
  // call.
  ASSERT_STREQ(remoteFolders.GetRowText(1), "Spa");
  remoteFolders.SelectRow(2, false);
  // Opens the selected folder in the store. The file list then fills with that folder's names,
  // which is why the wait looks for "fast" and not just for a row.
  remoteFolders.OnPressed();
  ASSERT_TRUE(WaitFor([&] {
    remoteSetups.Tick();
    return remoteSetups.RowCount() == 1 && strcmp(remoteSetups.GetRowText(0), "fast") == 0;
  }));
  remoteSetups.SelectRow(1, false);
  ExchangeActionButton download(136);
  download.manager = &manager;
  EXPECT_EQ(download.OnReleased(), -1);
  std::ifstream downloaded(settings / "Spa" / "fast.svm");
  std::stringstream bytes;
  bytes << downloaded.rdbuf();
  EXPECT_EQ(bytes.str(), "[GENERAL]\nFuelSetting=9\n");

  // The online default and save, with "fast" chosen in the local list and the local lists at
  // the settings root.
  localSetups.AddPlainRow("fast", nullptr, nullptr, nullptr, false);
  localSetups.SelectRow(1, false);
  setupManager.autoLoad.Clear();
  GarageSetDefaultSetupButton makeDefault(true);
  makeDefault.manager = &manager;
  makeDefault.OnReleased();
  // Exactly one entry must exist before MoveFirst, whose result is used at once without a null
  // check.
  ASSERT_EQ(setupManager.autoLoad.entries.Count(), 1);
  const std::string made = static_cast<AutoLoadEntry *>(setupManager.autoLoad.entries.MoveFirst())->file.Get();
  // The path is kept with program separators, so the backslashes are part of the expected text.
  EXPECT_NE(made.find("Settings\\Spa\\fast.svm"), std::string::npos) << made;
  SafeCopy(setupFileName, "mine");
  GarageSaveSetupButton save(true);
  save.manager = &manager;
  EXPECT_EQ(save.OnReleased(), 0);
  EXPECT_TRUE(std::filesystem::exists(settings / "Spa" / "mine.svm"));
  EXPECT_FALSE(std::filesystem::exists(settings / "mine.svm")) << "not in the local lists' folder";
  remoteFolders.SelectRow(1, false);
  remoteFolders.OnPressed();
  // The same button object is pressed again, so a folder remembered from the first save would put
  // the file into "Spa" once more.
  EXPECT_EQ(save.OnReleased(), 0);
  EXPECT_TRUE(std::filesystem::exists(settings / "Monza" / "mine.svm")) << "the store's folder now";

  // The lap: listed by the store for the track, downloaded into the hot-lap folder, listed
  // there and loaded as the ghost by the online load.
  const std::string lapRoot = (dir / "Laps").string() + "\\";
  // The folder is "Gptest" although the track file is GPTest.TRK, and the same spelling is used in
  // the service's store and in ghostFolder. On a file system where letter case counts, another
  // spelling would be another folder.
  std::filesystem::create_directories(dir / "Laps" / "Gptest");
  config.timeTrialDir.Set(lapRoot.c_str());
  hotLap.ghostFolder.Assign((lapRoot + "Gptest\\").c_str());
  playerFile.trackFile.value.Assign(kTrack);
  // Comes after the track is set, since the store lists the laps of the current track. The row is
  // matched only up to the tab, as a rating follows it.
  remoteLaps.OnPageShow();
  ASSERT_TRUE(WaitFor([&] {
    remoteLaps.Tick();
    return remoteLaps.RowCount() == 1 && std::string(remoteLaps.GetRowText(0)).rfind("Ann - 1_23_457\t", 0) == 0;
  }));
  remoteLaps.SelectRow(1, false);
  ExchangeActionButton downloadLap(137);
  downloadLap.manager = &manager;
  EXPECT_EQ(downloadLap.OnReleased(), -1);
  EXPECT_TRUE(std::filesystem::exists(dir / "Laps" / "Gptest" / "Ann - 1_23_457.HQL"));
  // Reads the folder again, because the lap arrived there after the list was made.
  localLaps.Rebuild();
  ASSERT_EQ(localLaps.RowCount(), 1);
  EXPECT_STREQ(localLaps.GetRowText(0), "Ann - 1_23_457");
  localLaps.SelectRow(1, false);
  TimeTrialLoadButton load(TYPE_TIMETRIAL_LOAD_CONFIRM_ONLINE);
  load.manager = &manager;
  EXPECT_EQ(load.OnReleased(), 0);
  EXPECT_TRUE(hotLap.IsGhostFromFile());
  // The ghost's path must lie in the track's folder, which shows that the lap loaded is the
  // downloaded one and not some other file.
  EXPECT_NE(std::string(hotLap.ghostTape.viewPath.Get()).find("Gptest"), std::string::npos)
      << hotLap.ghostTape.viewPath.Get();
}

}  // namespace
