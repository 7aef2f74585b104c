// The chat boxes: a finished line goes to the lobby chat (or, in a network session, to the
// session) only while the box holds the keyboard focus, and the box starts an empty line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "screens/navbutton.h"
#include "tests/app/gui/gui_fixture.h"
#include "tests/app/multiplayer/session_fixture.h"

using namespace ktrn;

namespace {

class RecordingLobby : public OfflineINet {
public:
  std::vector<std::string> *lines;
  explicit RecordingLobby(std::vector<std::string> *out) : lines(out) {}
  void Chat(const char *text) override { lines->push_back(text); }
};

// Leaving the game stops an update still coming in; going back to the menu does not.
class DownloadingLobby : public OfflineINet {
public:
  bool downloading = true;
  int cancels = 0;
  bool DownloadInProgress() override { return downloading; }
  void CancelDownload() override {
    cancels++;
    downloading = false;
  }
};

TEST(ExitButtonLobby, ExitCancelsARunningDownload) {
  DownloadingLobby *lobby = new DownloadingLobby;
  netComm.SetLobbyClient(lobby);
  ExitGameButton exit(TYPE_APP_BUTTON_EXITGAME), back(TYPE_APP_BUTTON_BACKTOMAIN);
  frontEndState = 0;
  back.OnReleased();
  EXPECT_EQ(lobby->cancels, 0);
  EXPECT_EQ(exit.OnReleased(), 0);
  EXPECT_EQ(lobby->cancels, 1);
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_QUIT);
  exit.OnReleased();
  EXPECT_EQ(lobby->cancels, 1) << "nothing to cancel any more";
  frontEndState = 0;
  netComm.SetLobbyClient(new OfflineINet);
}

TEST(ChatBoxLines, LobbyLinesGoOutFromTheFocusedBoxOnly) {
  const std::string keptQuickChat = playerFile.quickChat[0].Get();
  std::vector<std::string> sent;
  netComm.SetLobbyClient(new RecordingLobby(&sent));
  guitest::TestGuiManager manager;
  AppTextInput lobby(504), session(479), quick(489);
  for (AppTextInput *box : {&lobby, &session, &quick}) {
    box->manager = &manager;
    box->Refresh();
  }

  manager.SetKeyboardFocus(&lobby);
  lobby.SetText("hello all");
  lobby.OnEditEnd();
  EXPECT_EQ(sent, std::vector<std::string>{"hello all"});
  EXPECT_STREQ(lobby.GetText(), "") << "a new, empty line";
  lobby.OnEditEnd();
  EXPECT_EQ(sent.size(), 1u) << "an empty line is not sent";

  lobby.SetText("not mine");
  manager.SetKeyboardFocus(nullptr);
  lobby.OnEditEnd();
  EXPECT_EQ(sent.size(), 1u) << "a box without the focus sends nothing";
  EXPECT_STREQ(lobby.GetText(), "not mine");

  // Outside a network session the session's chat box keeps its line; other boxes never chat.
  ASSERT_FALSE(netComm.IsMultiplayer());
  for (AppTextInput *box : {&session, &quick}) {
    manager.SetKeyboardFocus(box);
    box->SetText("lap 3");
    box->OnEditEnd();
    EXPECT_STREQ(box->GetText(), "lap 3") << box->id;
  }
  EXPECT_EQ(sent.size(), 1u);
  manager.SetKeyboardFocus(nullptr);
  netComm.SetLobbyClient(new OfflineINet);
  playerFile.quickChat[0].Set(keptQuickChat.c_str());
}

// The program's own session manager hosts on the in-memory network; a plain transport node is
// the other driver, who reads what the host's chat box sends.
class ChatBoxSession : public mptest::SessionTest {
protected:
  std::unique_ptr<Quillwire::MemNetSys> hostSys;
  char keptPath[sizeof playerFile.path];

  void SetUp() override {
    SessionTest::SetUp();
    SafeCopy(keptPath, playerFile.path);
    SafeCopy(playerFile.path, "/profiles/kim/kim.PLR");
    hostSys.reset(network.NewEndpoint());
    netComm.netSystem = hostSys.get();
    netComm.manualIo = true;
    netComm.Enter();
  }
  void TearDown() override {
    netComm.Exit();
    netComm.netSystem = nullptr;
    netComm.manualIo = false;
    SafeCopy(playerFile.path, keptPath);
    SessionTest::TearDown();
  }
  void Poll(int rounds = 3) {
    for (int r = 0; r < rounds; ++r) {
      if (netComm.session->transport) netComm.session->transport->PollIo();
      for (auto &n : raw)
        if (n->net) n->net->PollIo();
    }
  }
  void Wait(double seconds) {
    for (double t = 0; t < seconds; t += 0.02) {
      network.Advance(0.02);
      Poll(2);
    }
  }
  void HostFrame() {
    netComm.Receive();
    incomingRecords.DispatchAll();
    netComm.Update();
    netComm.Send();
    outgoingRecords.DispatchAll();
    Poll();
  }
  int HostWithLocalDriver() {
    SessionDesc desc;
    netComm.BuildSessionDesc(desc);
    desc.SetText(DESC_GAME_NAME, 32, "Chat");
    int port = 0;
    EXPECT_TRUE(netComm.HostSession(desc, "", &port));
    netComm.Init();
    netComm.SynchronizeWithServer();
    HostFrame();
    return port;
  }
  // A driver joined to the host, with his record published and the host's OK taken.
  mptest::RawNode &Driver(int port, const char *name) {
    mptest::RawNode &n = Raw();
    EXPECT_EQ(n.net->Join(At(port).c_str(), ""), 0);
    for (int i = 0; i < 100 && n.net->GetState() != Quillwire::STATE_JOINED; ++i) Wait(0.02);
    EXPECT_EQ(n.net->GetState(), Quillwire::STATE_JOINED);
    n.Publish(mptest::Player(name, "CAR1.car"));
    Wait(0.5);
    HostFrame();
    n.Send(mptest::Control(MSG_SERVER_OK, 0));
    Poll();
    HostFrame();
    n.Received();
    return n;
  }
  static std::vector<std::string> ChatLines(std::vector<PackedRecord> records) {
    std::vector<std::string> lines;
    for (const PackedRecord &r : records)
      if (r.GetClass() == RECORD_EVENT && r.GetType() == MSG_CHAT)
        lines.emplace_back(reinterpret_cast<const char *>(r.payload), size_t(r.GetLength()));
    return lines;
  }
};

// Outside a session the box is a plain 160-character box; in one it leaves room for "kim: "
// (159 - 5 = 154 characters), takes the keys, and a finished line arrives at the other driver
// and in the host's own chat list; the box stays the focus with an empty line.
TEST_F(ChatBoxSession, SessionLineArrivesAtTheOtherDriver) {
  guitest::TestGuiManager manager;
  AppTextInput box(479);
  box.manager = &manager;
  box.Refresh();
  box.OnPageShow();
  EXPECT_EQ(box.capacity, 161);
  EXPECT_EQ(manager.GetKeyboardFocus(), nullptr);

  const int port = HostWithLocalDriver();
  ASSERT_TRUE(netComm.IsMultiplayer());
  mptest::RawNode &ann = Driver(port, "Ann");
  box.OnPageShow();
  EXPECT_EQ(box.capacity, 155);
  EXPECT_EQ(manager.GetKeyboardFocus(), &box);

  const std::string longLine(200, 'x');
  box.SetText(longLine.c_str());
  EXPECT_EQ(strlen(box.GetText()), 154u);
  box.OnEditEnd();
  EXPECT_STREQ(box.GetText(), "");
  EXPECT_EQ(manager.GetKeyboardFocus(), &box);
  box.SetText("see you in turn one");
  box.OnEditEnd();
  box.OnEditEnd();  // an empty line sends nothing
  HostFrame();
  Wait(0.1);
  EXPECT_EQ(ChatLines(ann.Received()), (std::vector<std::string>{longLine.substr(0, 154), "see you in turn one"}));
  ASSERT_GE(options.hostChat.count, 2);
  EXPECT_STREQ(options.hostChat.Line(options.hostChat.count - 1), "kim: see you in turn one");
  manager.SetKeyboardFocus(nullptr);
}

}  // namespace
