// The online pages' own rules: the news text's lines and markers, the room list's sort
// presses, and the names of chat rooms.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gamesetup/dictionary.h"
#include "multiplayer/cinet.h"
#include "multiplayer/lobbyclient.h"
#include "multiplayer/netcomm.h"
#include "screens/appguimanager.h"
#include "screens/apptextinput.h"
#include "screens/plainbutton.h"
#include "screens/onlinelobby.h"
#include "screens/onlinenews.h"
#include "net/netsys_memory.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

// Runs both stages the way a page would, SplitNews into lines and then NewsRows into rows, and
// flattens the result to "font:text|" per row. One string then checks the order, the fonts and the
// dropped lines together.
std::string Shown(const char *text) {
  std::vector<std::string> lines;
  SplitNews(text, &lines);
  std::vector<NewsRow> rows;
  NewsRows(lines, &rows);
  std::string out;
  for (const NewsRow &r : rows) out += std::to_string(r.font) + ":" + r.text + "|";
  return out;
}

// A header marker gives no row itself; it sets the font of the line after it, 1 or 2, and the line
// after that is back to 0. A line containing "[" is dropped but still uses up a pending marker, so
// "<HEADER>;[hidden];after" shows "after" in font 0. Of two markers in a row the later wins. Empty
// pieces, even the one after a closing ";", stay as blank rows.
TEST(OnlineNewsText, LinesMarkersAndHiddenLines) {
  struct Case {
    const char *text, *shown;
  } cases[] = {
      {"First;<HEADER>;Title;Last", "0:First|1:Title|0:Last|"},
      {"a;<header2>;Small;b", "0:a|2:Small|0:b|"},
      {"a;b [x];[;c", "0:a|0:c|"},
      {"a;;b;", "0:a|0:|0:b|0:|"},
      {"<HEADER>;[hidden];after", "0:after|"},
      {"<HEADER>;<HEADER2>;x", "2:x|"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.text;

  std::vector<std::string> apology;
  // Emptied first so that entries left in the shared dictionary cannot replace the English texts
  // compared below.
  dictionary.Clear();
  NewsApology(&apology);
  // An assertion that stops the test, because the lines below index three elements.
  ASSERT_EQ(apology.size(), 3u);
  EXPECT_EQ(apology[0], "Sorry, failed to read News from the ZEK Servers.");
  EXPECT_EQ(apology[1], "");
  EXPECT_EQ(apology[2], "Please connect to the internet and try again.");
}

TEST(OnlineRoomSort, PressesToggleAndPlayersPutTheFullestFirst) {
  OnlineGameList list;
  // The player counts 2, 10 and 3 tell a numeric sort from a text sort: fullest first must give A
  // (10), c (3), b (2), whereas as text "10" would stand next to "2".
  for (const char *row : {"b\tMonza\tRace\t2\t40", "A\tSpa\tPractice\t10\t20", "c\tImola\tQualify\t3\t30"})
    list.AddPlainRow(row, nullptr, nullptr, nullptr, false);
  // Names the rows by the first letter of their text, so an order reads as a short string such as
  // "Acb".
  auto order = [&list] {
    std::string s;
    for (int i = 0; i < list.RowCount(); i++) s += list.GetRowText(i)[0];
    return s;
  };
  // The presses run in sequence on one list, so each row depends on the state the previous one
  // left. A new column starts ascending and a second press reverses it. For column 3 "ascending"
  // means the fullest room first, while column 4 puts its smallest number first: 20, 30, 40 gives
  // "Acb".
  struct Press {
    int column;
    const char *order;
    bool ascending;
  } presses[] = {
      {0, "Abc", true}, {0, "cbA", false}, {3, "Acb", true}, {3, "bcA", false},
      {4, "Acb", true}, {1, "cbA", true},  {1, "Abc", false},
  };
  for (const Press &p : presses) {
    list.SortBy(p.column);
    EXPECT_EQ(order(), p.order) << "column " << p.column;
    EXPECT_EQ(list.ascending, p.ascending);
    EXPECT_EQ(list.sortColumn, p.column);
  }
}

TEST(OnlineRoomSort, ChatRoomNamesAndFailureTexts) {
  char out[64];
  // The room name is the text before the first tab; an empty row gives an empty name.
  ChatRoomOfRow("Den\t", out, sizeof out);
  EXPECT_STREQ(out, "Den");
  ChatRoomOfRow("", out, sizeof out);
  EXPECT_STREQ(out, "");
  MainChatRoomName(0, "EN", out, sizeof out);
  EXPECT_STREQ(out, "MAIN-NOV (EN)");
  MainChatRoomName(1, "DE", out, sizeof out);
  EXPECT_STREQ(out, "MAIN-SP (DE)");
  MainChatRoomName(2, "", out, sizeof out);
  EXPECT_STREQ(out, "MAIN-SIM ()");
  EXPECT_STREQ(LoginFailureText(LOBBY_BAD_USER_OR_PASSWORD), "Login Failed: Invalid Username/Password !");
  EXPECT_STREQ(LoginFailureText(LOBBY_SERVER_NOT_FOUND), "Could not find server !");
  // A null result means there is no text to show for that code, so a caller has to test for it
  // before using the string.
  EXPECT_EQ(LoginFailureText(LOBBY_OK), nullptr);
  EXPECT_EQ(LoginFailureText(LOBBY_VERSION_FAILED), nullptr) << "an update is needed: its own page";
  EXPECT_STREQ(RegisterFailureText(LOBBY_NO_CONNECTION), "Registration Failed: Could not connect to the server !");
  EXPECT_EQ(RegisterFailureText(4), nullptr);
}

}  // namespace

namespace {

// A lobby whose update has been downloaded, verified or not.
class DownloadedUpdateLobby : public OfflineINet {
public:
  bool verified = false;
  bool executeNow = false;
  bool DownloadStarted() override { return true; }
  bool DownloadInProgress() override { return false; }
  bool UpdateVerified() override { return verified; }
  bool UpdateExecuteNow() override { return executeNow; }
  void UpdateExecuteNow(bool now) override { executeNow = now; }
  // The path does not exist, so even a wrongly attempted start could not run a program.
  void UpdateToExecute(char *out, size_t size) override { snprintf(out, size, "/nonexistent/updater"); }
};

// The install button asks the question and the OK button carries it out, so the check on an
// unverified update has to hold at the OK button too, whatever the install button let through.
TEST(OnlineUpdatePopup, NothingUnverifiedIsInstalledAndQuitEndsTheFrontEnd) {
  DownloadedUpdateLobby *lobby = new DownloadedUpdateLobby;
  netComm.SetLobbyClient(lobby);
  AppGuiManager manager;
  LabelText question;
  OKCancelOKButton ok;
  // The slots are numbered from zero and the gizmo ids from one, hence the "- 1". These two must
  // be in place before the install button looks for the question label and the OK button.
  manager.uniqueGizmos[33 - 1] = &question;
  manager.uniqueGizmos[756 - 1] = &ok;
  UpdateInstallButton install;
  install.manager = &manager;
  ok.manager = &manager;
  for (bool verified : {false, true}) {
    lobby->verified = verified;
    install.OnFrame();
    EXPECT_EQ(install.disabled, !verified) << "verified " << verified;
  }
  lobby->verified = false;
  // Called directly, past the disabled state. The press still records the wish in executeNow,
  // writes the question and arms the OK button; nothing is started yet.
  install.OnReleased();
  EXPECT_TRUE(lobby->executeNow);
  EXPECT_EQ(question.captions[0], "ZEK will now close and the update will be installed.");
  EXPECT_EQ(ok.action, int(OKCANCEL_INSTALL));
  frontEndState = FRONTEND_OUTCOME_NONE;
  ok.OnReleased();
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_NONE) << "an unverified updater neither starts nor ends the program";
  AskOkCancel(&manager, "Return to Plevi Website ?", OKCANCEL_QUIT);
  EXPECT_EQ(question.captions[0], "Return to Plevi Website ?");
  ok.OnReleased();
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_QUIT);
  frontEndState = FRONTEND_OUTCOME_NONE;
  // The gizmos are locals declared after the manager and so are destroyed before it. Clearing the
  // slots keeps the manager from holding pointers to dead objects.
  manager.uniqueGizmos[33 - 1] = manager.uniqueGizmos[756 - 1] = nullptr;
  netComm.DestroyOnlineObjects();
}

}  // namespace

namespace {

// A lobby that writes down the chat it is given.
class ChatLobby : public OfflineINet {
public:
  std::vector<std::string> said;
  void Chat(const char *text) override { said.push_back(text); }
};

TEST(OnlineChatInput, ReturnSendsTheLineToTheLobby) {
  ChatLobby *lobby = new ChatLobby;
  netComm.SetLobbyClient(lobby);
  guitest::TestGuiManager manager;
  AppTextInput box(504);
  box.manager = &manager;
  box.Refresh();
  box.BeginEdit(true);
  manager.SetKeyboardFocus(&box);
  box.SetText("hello <LOGO>x.tga");
  EXPECT_TRUE(lobby->said.empty()) << "nothing goes out before Return";
  // 28 is the code the box takes for Return; the text itself was put in with SetText, so this is
  // the one key the test sends.
  const uint16_t ret[] = {28};
  box.OnChars(ret, 1);
  ASSERT_EQ(lobby->said.size(), 1u);
  EXPECT_EQ(lobby->said[0], "hello <LOGO>x.tga");
  EXPECT_STREQ(box.GetText(), "");
  box.OnChars(ret, 1);
  EXPECT_EQ(lobby->said.size(), 1u) << "an empty line is not sent";
  AppTextInput other(479);
  other.manager = &manager;
  other.Refresh();
  manager.SetKeyboardFocus(&other);
  other.SetText("session line");
  other.OnChars(ret, 1);
  EXPECT_EQ(lobby->said.size(), 1u) << "only the lobby's box talks to the lobby";
  // Both boxes are destroyed before the manager, which must not keep one of them as its focus.
  manager.SetKeyboardFocus(nullptr);
  netComm.DestroyOnlineObjects();
}

}  // namespace

namespace {

// A lobby with an update on offer whose download reports two texts.
class OfferedUpdateLobby : public OfflineINet {
public:
  bool executeNow = false;
  int downloads = 0;
  bool UpdateExecuteNow() override { return executeNow; }
  // Reports two texts in a row, so the test can tell that the later one replaces the earlier on
  // the label. The callback may be null, in which case the download is still counted.
  bool DownloadUpdate(const char *, LobbyProgress progress, void *context) override {
    downloads++;
    if (progress) {
      progress(context, "Downloading 1 of 2 bytes");
      progress(context, "Downloaded complete. Ready to Install.");
    }
    return true;
  }
};

// The OK of the download question shows every progress text on the update status label (the
// last one stays); with the install already asked for it downloads nothing.
TEST(OnlineUpdatePopup, DownloadProgressGoesToTheStatusLabel) {
  AppGuiManager manager;
  LabelText status;
  OKCancelOKButton ok;
  manager.uniqueGizmos[32 - 1] = &status;
  ok.manager = &manager;
  ok.action = OKCANCEL_DOWNLOAD;

  OfferedUpdateLobby *offered = new OfferedUpdateLobby;
  netComm.SetLobbyClient(offered);
  // The same button with the same action is pressed twice; executeNow alone decides whether the
  // press reaches DownloadUpdate.
  offered->executeNow = true;
  ok.OnReleased();
  EXPECT_EQ(offered->downloads, 0) << "an install already asked for downloads nothing";
  offered->executeNow = false;
  ok.OnReleased();
  EXPECT_EQ(offered->downloads, 1);
  EXPECT_EQ(status.captions[0], "Downloaded complete. Ready to Install.");

  // Our lobby client has no update to give: the label says the server has no such file.
  Quillwire::MemNet network;
  std::unique_ptr<Quillwire::MemNetSys> sys(network.NewEndpoint());
  const char *texts[LOBBY_DOWNLOAD_TEXTS] = {};
  // Just this one text is supplied; the others stay null. The client puts its product name after
  // it, which gives "File does not exist on Server - ZEK Test".
  texts[5] = "File does not exist on Server - ";
  netComm.SetLobbyClient(new LobbyClient("127.0.0.1:1", "ZEK Test", LobbyCallbacks(), texts, sys.get()));
  ok.OnReleased();
  EXPECT_EQ(status.captions[0], "File does not exist on Server - ZEK Test");
  // The client works on the endpoint held by sys, so it has to go before sys is destroyed at the
  // end of the test.
  netComm.DestroyOnlineObjects();
  manager.uniqueGizmos[32 - 1] = nullptr;
}

}  // namespace
