// The front end's multiplayer and online lists: chat lines wrapped into plain rows with the chat
// cue, the lobby's user, driver and room rows with their fonts and columns, the captions over
// them and the online file lists, all on real select boxes drawn with the fixture font.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gamesetup/dictionary.h"
#include "gui/options.h"
#include "gui/selectboxgizmo.h"
#include "multiplayer/cgarageonline.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "screens/multiplayersession.h"
#include "screens/plainbutton.h"
#include "tests/app/gui/gizmo_fixture.h"

using namespace ktrn;

namespace {

std::map<int, Gizmo *> uniques;
Gizmo *Unique(int number) {
  auto it = uniques.find(number);
  return it == uniques.end() ? nullptr : it->second;
}

std::vector<std::pair<int, float>> cues;
void RecordCue(int index, float volume) { cues.push_back({index, volume}); }

// A garage that answers each file's details with its index and remembers what it was asked.
class CountingGarage : public OfflineGarage {
public:
  std::vector<int> asked;
  CountingGarage() : OfflineGarage(nullptr, GarageSetup(), kColumns) {}
  void GetFileDetails(int index, char *out, size_t size) override {
    asked.push_back(index);
    snprintf(out, size, "file%d.svm\t<LOGO>owner%d", index, index);
  }
  static constexpr const char *kColumns[GARAGE_COLUMN_TEXTS] = {"", "", "", "", "", ""};
};

class MpLists : public guitest::GizmoPageTest {
protected:
  OptionsLinks keptLinks;
  void (*keptCue)(int, float) = nullptr;
  int keptState = 0;
  CGarageOnline *keptGarages[2] = {};

  void SetUp() override {
    GizmoPageTest::SetUp();
    keptLinks = Options::links;
    keptCue = Options::playCue;
    Options::links.uniqueGizmo = Unique;
    Options::playCue = RecordCue;
    keptState = netComm.session->state;
    keptGarages[0] = netComm.setupGarage;
    keptGarages[1] = netComm.timeTrialGarage;
    uniques.clear();
    cues.clear();
  }
  void TearDown() override {
    netComm.session->state = keptState;
    netComm.setupGarage = keptGarages[0];
    netComm.timeTrialGarage = keptGarages[1];
    Options::links = keptLinks;
    Options::playCue = keptCue;
    uniques.clear();
    dictionary.Clear();
    GizmoPageTest::TearDown();
  }
  // A list of that unique number at (x, y), rows 200 units wide (20 fixture characters).
  template <class G> G *List(int number, int x, int y, G *g) {
    Place(g, x, y, 300, 160);
    g->AddAnchor(210, 0);
    g->UpdateLayout();
    uniques[number] = g;
    return g;
  }
  static std::vector<std::string> Rows(const SelectBoxGizmo *b) {
    std::vector<std::string> out;
    for (int i = 0; i < b->RowCount(); i++) out.push_back(b->GetRowText(i));
    return out;
  }
  static std::vector<std::string> Fonts(const SelectBoxGizmo *b) {
    std::vector<std::string> out;
    for (int i = 0; i < b->RowCount(); i++) out.push_back(b->GetRowFont(i));
    return out;
  }
};

// A chat line reaches the list of the node's role only; a long one wraps into several plain
// rows, the last is selected and shown, and the chat cue plays at full volume each time.
TEST_F(MpLists, ChatLinesWrapIntoPlainRowsOfTheRolesList) {
  Build();
  auto *host = List(24, 0, 0, new ChatOutputList);
  auto *client = List(25, 0, 200, new ChatOutputList);
  auto *online = List(34, 400, 0, new ChatOutputList);
  const struct {
    int state;
    SelectBoxGizmo *list;
  } cases[] = {{NETSTATE_JOINED, client}, {NETSTATE_HOST, host}, {NETSTATE_OFFLINE, nullptr},
               {NETSTATE_DEDICATED_HOST, nullptr}, {NETSTATE_JOINING, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    host->ClearRows();
    client->ClearRows();
    cues.clear();
    netComm.session->state = c.state;
    options.AddChatLine("Ann: the quick brown fox jumps over <LOGO>x.tga");
    if (!c.list) {
      EXPECT_EQ(host->RowCount() + client->RowCount(), 0);
      EXPECT_TRUE(cues.empty()) << "a dropped line plays no cue";
      continue;
    }
    EXPECT_EQ(Rows(c.list), (std::vector<std::string>{"Ann: the quick brown", "fox jumps over", "<LOGO>x.tga"}));
    EXPECT_EQ(c.list->GetSelectedIndex(), 2);
    EXPECT_GE(2, c.list->firstVisibleRow);
    EXPECT_LT(2, c.list->firstVisibleRow + c.list->visibleRows) << "the last row is in view";
    for (int i = 0; i < c.list->RowCount(); i++) EXPECT_TRUE(c.list->GetRow(i)->plain) << i;
    EXPECT_EQ(cues, (std::vector<std::pair<int, float>>{{4, 1.0f}}));
  }
  // The row shows its tag as text and loads no picture.
  client->ClearRows();
  netComm.session->state = NETSTATE_JOINED;
  options.AddChatLine("<LOGO>x.tga");
  log.Clear();
  int t, b, l, r;
  client->DrawContent(t, b, l, r);
  bool shown = false;
  for (const std::string &line : Texts()) shown = shown || line.find("<LOGO>x.tga") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(manager->FindSurface("x.tga"), nullptr);

  // The lobby's chat goes to its own list in every state.
  netComm.session->state = NETSTATE_OFFLINE;
  cues.clear();
  options.AddOnlineChatLine("hello");
  EXPECT_EQ(Rows(online), (std::vector<std::string>{"hello"}));
  EXPECT_TRUE(online->GetRow(0)->plain);
  EXPECT_EQ(cues.size(), 1u);
}

// A chat list keeps its 64 newest rows, also after a refresh.
TEST_F(MpLists, ChatListKeepsItsNewestRows) {
  Build();
  auto *host = List(24, 0, 0, new ChatOutputList);
  netComm.session->state = NETSTATE_HOST;
  for (int i = 0; i < 70; i++) options.AddChatLine(("line " + std::to_string(i)).c_str());
  ASSERT_EQ(host->RowCount(), 64);
  EXPECT_STREQ(host->GetRowText(0), "line 6");
  EXPECT_STREQ(host->GetRowText(63), "line 69");
  EXPECT_EQ(host->GetSelectedIndex(), 63);
  host->maxRows = -1;
  host->AddRow("extra", nullptr, nullptr, nullptr, false);
  host->Refresh();
  EXPECT_EQ(host->RowCount(), 64) << "the refresh sets the limit again";
  EXPECT_STREQ(host->GetRowText(63), "extra");
}

// The lobby's users, drivers and rooms: keyed rows replaced in place, plain, in the fonts their
// flags ask for; a room's update has the number column a new row does not.
TEST_F(MpLists, LobbyRowsByKeyWithTheirFontsAndColumns) {
  Build();
  auto *chat = List(34, 0, 0, new ChatOutputList);
  auto *users = List(35, 0, 200, new SelectBoxGizmo);
  auto *games = List(36, 400, 0, new SelectBoxGizmo);
  auto *players = List(37, 400, 200, new SelectBoxGizmo);

  options.SetOnlinePlayer("ann", "in lobby", true);
  options.SetOnlinePlayer("bob", "<LOGO>b.tga", false);
  options.SetOnlinePlayer("ann", "racing", false);
  EXPECT_EQ(Rows(players), (std::vector<std::string>{"ann\tracing", "bob\t<LOGO>b.tga"}));
  EXPECT_EQ(Fonts(players), (std::vector<std::string>{"FT_STANDARD_DULL", "FT_STANDARD_DULL"}));
  options.SetOnlinePlayer("bob", "back", true);
  EXPECT_EQ(Fonts(players), (std::vector<std::string>{"FT_STANDARD_DULL", "FT_LISTBOX_NORMAL"}));
  EXPECT_TRUE(players->GetRow(1)->plain);

  chat->AddPlainRow("old line", nullptr, nullptr, nullptr, false);
  options.MarkChatPartner("bob");
  EXPECT_STREQ(players->GetRowText(1), "bob\t<--CHAT");
  options.ClearChatPartner("bob");
  EXPECT_STREQ(players->GetRowText(1), "bob\t");
  EXPECT_EQ(chat->RowCount(), 0) << "opening a chat empties the chat output";
  options.RemoveOnlinePlayer("ann");
  EXPECT_EQ(Rows(players), (std::vector<std::string>{"bob\t"}));
  options.ClearOnlinePlayers();
  EXPECT_EQ(players->RowCount(), 0);

  const struct {
    const char *key;
    bool red, blue;
    const char *font;
  } drivers[] = {{"red", true, false, "FT_LISTBOX_RED_SMALL"},
                 {"blue", true, true, "FT_LISTBOX_BLUE_SMALL"},
                 {"plain", false, false, users->GetFont1Name()}};
  for (const auto &d : drivers) options.SetChatUser(d.key, d.red, d.blue);
  options.SetChatUser("red", false, true);  // an update keeps the row's font
  EXPECT_EQ(Rows(users), (std::vector<std::string>{"red\t", "blue\t", "plain\t"}));
  for (int i = 0; i < 3; i++) EXPECT_STREQ(users->GetRowFont(i), drivers[i].font) << drivers[i].key;
  options.RemoveChatUser("blue");
  EXPECT_EQ(Rows(users), (std::vector<std::string>{"red\t", "plain\t"}));

  options.SetOnlineGame("room1", "Sunday Cup", 6, 3, 16, "42", false, true);
  options.SetOnlineGame("room2", "Practice", -2, 1, 8, nullptr, true, false);
  options.SetOnlineGame("room3", "Open", 0, 1, 8, nullptr, false, false);
  EXPECT_EQ(Rows(games), (std::vector<std::string>{"room1\tSunday Cup\tRACE\t3/16", "room2\tPractice\tLOADING\t1/8",
                                                   "room3\tOpen\tOPEN PRACTICE\t1/8"}));
  EXPECT_EQ(Fonts(games), (std::vector<std::string>{"FT_LISTBOX_BLUE", "FT_LISTBOX_RED", ""}));
  options.SetOnlineGame("room1", "Sunday Cup", 3, 4, 16, "42", false, false);
  options.SetOnlineGame("room2", "Practice", 1, 2, 8, nullptr, false, false);
  EXPECT_STREQ(games->GetRowText(0), "room1\tSunday Cup\tQUALIFYING 1\t4/16\t42");
  EXPECT_STREQ(games->GetRowText(1), "room2\tPractice\tPRACTICE 1\t2/8\t---");
  EXPECT_STREQ(games->GetRowFont(0), "FT_LISTBOX_BLUE") << "an update keeps the font";
  for (int i = 0; i < games->RowCount(); i++) EXPECT_TRUE(games->GetRow(i)->plain);
  options.RemoveOnlineGame("room2");
  EXPECT_EQ(games->RowCount(), 2);
  options.ClearOnlineGames();
  EXPECT_EQ(games->RowCount(), 0);

  // The lobby's callbacks reach the same lists.
  options.OnLobbyUserUpdate("cat", "idle", true);
  options.OnLobbyDriverUpdate("dan", false, true);
  options.OnLobbyRoomUpdate("room9", "Night", 5, 1, 4, nullptr, false, false);
  EXPECT_EQ(Rows(players), (std::vector<std::string>{"cat\tidle"}));
  EXPECT_EQ(users->RowCount(), 3);
  EXPECT_EQ(Rows(games), (std::vector<std::string>{"room9\tNight\tWARMUP\t1/4"}));
}

// The headers take the translated caption, held to 255 characters; the populating captions and
// their ends come from the lobby's callbacks.
TEST_F(MpLists, HeaderCaptionsAreTranslatedAndHeld) {
  Build();
  auto *playersHeader = new PlainButton(0);
  auto *gameHeader = new PlainButton(0);
  Place(playersHeader, 0, 0, 200, 40);
  Place(gameHeader, 0, 50, 200, 40);
  uniques[28] = playersHeader;
  uniques[31] = gameHeader;
  options.OnLobbyUsersPopulating(false);
  EXPECT_EQ(playersHeader->captions[0], "PLAYERS ONLINE (Populating...)");
  options.OnLobbyUsersPopulating(true);
  EXPECT_EQ(playersHeader->captions[0], "PLAYERS ONLINE");
  options.OnLobbyRoomsPopulating(false);
  EXPECT_EQ(gameHeader->captions[0], "(Populating...)");
  options.OnLobbyRoomsPopulating(true);
  EXPECT_EQ(gameHeader->captions[0], "");
  const std::string longText(300, 'p');
  ASSERT_EQ(dictionary.AddEntry("PLAYERS ONLINE", longText.c_str()), 0);
  options.SetPlayersHeader();
  EXPECT_EQ(playersHeader->captions[0], std::string(255, 'p'));
}

// The setup and time-trial lists: one plain row per file, as the first and the second garage
// give them.
TEST_F(MpLists, OnlineFileListsAskTheirGarage) {
  Build();
  auto *setups = List(52, 0, 0, new SelectBoxGizmo);
  auto *trials = List(56, 0, 200, new SelectBoxGizmo);
  CountingGarage first, second;
  netComm.setupGarage = &first;
  netComm.timeTrialGarage = &second;
  setups->AddRow("stale", nullptr, nullptr, nullptr, false);
  options.ListOnlineSetupFiles(3);
  EXPECT_EQ(first.asked, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(second.asked.empty());
  EXPECT_EQ(Rows(setups), (std::vector<std::string>{"file0.svm\t<LOGO>owner0", "file1.svm\t<LOGO>owner1",
                                                    "file2.svm\t<LOGO>owner2"}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(setups->GetRow(i)->LogoTag(nullptr), -1) << "plain";
  options.OnOnlineTimeTrialFiles(1);
  EXPECT_EQ(second.asked, (std::vector<int>{0}));
  EXPECT_EQ(Rows(trials), (std::vector<std::string>{"file0.svm\t<LOGO>owner0"}));
  options.ListOnlineSetupFiles(0);
  EXPECT_EQ(setups->RowCount(), 0);
  netComm.setupGarage = nullptr;
  options.ListOnlineSetupFiles(2);
  EXPECT_EQ(setups->RowCount(), 0) << "no garage, no rows";
}

}  // namespace
