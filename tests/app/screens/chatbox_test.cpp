// The chat boxes: a finished line goes to the lobby chat (or, in a network session, to the
// session) only while the box holds the keyboard focus, and the box starts an empty line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "screens/apptextinput.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

class RecordingLobby : public OfflineINet {
public:
  std::vector<std::string> *lines;
  explicit RecordingLobby(std::vector<std::string> *out) : lines(out) {}
  void Chat(const char *text) override { lines->push_back(text); }
};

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

}  // namespace
