// The game list filled from the server browser on the in-memory network: the rows' columns and
// data, the password font, a player count with its top bit set, the password page of a
// locked server and the join of an open one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/options.h"
#include "multiplayer/cnet.h"
#include "screens/apptextinput.h"
#include "screens/multiplayergamelist.h"
#include "tests/app/multiplayer/session_fixture.h"

using namespace ktrn;

namespace {

// A host that answers the browser from a table of key values.
struct ListedHost {
  std::map<int, std::string> texts;
  std::map<int, int> numbers;
  std::unique_ptr<Quillwire::MemNetSys> sys;
  std::unique_ptr<CNet> net;

  static void Answer(CNet *net, void *context) {
    auto *self = static_cast<ListedHost *>(context);
    const int key = net->GetRequestedKey();
    if (self->texts.count(key)) net->AddServerData(key, self->texts[key].c_str());
    if (self->numbers.count(key)) net->AddServerData(key, self->numbers[key]);
  }
  ListedHost(Quillwire::MemNet &network, int port) : sys(network.NewEndpoint()) {
    net.reset(new CNet(Answer, nullptr, this, sys.get()));
    EXPECT_TRUE(net->OpenServerSocket(port, port + 99, false));
  }
};

std::vector<std::string> shownPages;
Gizmo *listGizmo = nullptr;
Gizmo *ListUnique(int number) { return number == 23 ? listGizmo : nullptr; }
void ListGoToPage(const char *page) { shownPages.push_back(page); }

class MpGameListFill : public mptest::SessionTest {
protected:
  OptionsLinks keptLinks;
  std::vector<std::unique_ptr<ListedHost>> hosts;
  MultiplayerGameList list;

  void SetUp() override {
    SessionTest::SetUp();
    keptLinks = Options::links;
    Options::links.uniqueGizmo = ListUnique;
    Options::links.goToPage = ListGoToPage;
    listGizmo = &list;
    shownPages.clear();
    mpSession = &net;
    playerFile.gameListSortMethod.Set(0);
    playerFile.gamelistAutoRefreshLAN.Set(false);
    ClearFrontEndTexts();
    serverListChanged = false;
  }
  void TearDown() override {
    hosts.clear();
    mpSession = &netComm;
    Options::links = keptLinks;
    listGizmo = nullptr;
    playerFile.gameListSortMethod.ResetToDefault();
    playerFile.gamelistAutoRefreshLAN.ResetToDefault();
    ClearFrontEndTexts();
    SessionTest::TearDown();
  }
  void AddHost(int port, std::map<int, std::string> texts, std::map<int, int> numbers) {
    hosts.push_back(std::make_unique<ListedHost>(network, port));
    hosts.back()->texts = std::move(texts);
    hosts.back()->numbers = std::move(numbers);
  }
  // Hosts answer and time passes until the query is over; each frame the list looks again.
  void Settle() {
    for (int i = 0; i < 40; i++) {
      for (auto &h : hosts) h->net->Poll();
      net.browser->Poll();
      list.Tick();
      network.Advance(0.05);
    }
    net.browser->Poll();
    list.Tick();
  }
};

TEST_F(MpGameListFill, RowsFromTheBrowserAndTheJoinOfAChosenRow) {
  AddHost(42000, {{1, "bravo"}, {5, "Zolder"}}, {{4, 42000}, {8, 0x83}, {10, 8}, {19, 1}});
  AddHost(42001, {{1, "Alpha"}, {5, "Monza"}}, {{8, 2}, {10, 12}});
  AddHost(42002, {{1, "Locked"}, {5, "Imola"}, {11, "closedplaying"}}, {{8, 1}, {10, 4}, {19, 1}});
  list.OnPageShow();
  EXPECT_STREQ(list.GetRowText(0), "No Games Available");
  ASSERT_TRUE(net.QueryServerAddress("127.0.0.1:42000"));
  list.Tick();
  EXPECT_STREQ(list.GetRowText(0), "Searching...") << "a query runs";
  EXPECT_FALSE(list.selectable);
  Settle();
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_TRUE(list.selectable);
  // Sorted by name (the stored method), each row: name, circuit, players/maximum, ping.
  const struct {
    const char *prefix, *picture;
  } rows[] = {{"Alpha\tMonza\t2/12\t", "FTIM14GreyOutlined.bmp"},
              {"bravo\tZolder\t0/8\t", "FTIM14REDOUTLINED.BMP"},
              {"Locked\tImola\t1/4\t", "FTIM14GreyOutlined.bmp"}};
  for (int i = 0; i < 3; i++) {
    const std::string text = list.GetRowText(i);
    EXPECT_EQ(text.rfind(rows[i].prefix, 0), 0u) << text;
    EXPECT_STREQ(list.GetRowFont(i), rows[i].picture) << text;
    EXPECT_TRUE(list.GetRow(i)->plain);
  }

  // The locked server with no password typed: the password page, its box clicked.
  list.SelectRow(2, false);
  MultiplayerJoinButton join;
  join.OnReleased();
  EXPECT_EQ(shownPages, (std::vector<std::string>{"Multi Client Password Entry"}));
  EXPECT_EQ(join.countdown, 0.0f);
  // With a password typed it is joined at once.
  SetFrontEndText(TEXT_JOIN_PASSWORD, "secret");
  join.OnReleased();
  EXPECT_EQ(join.countdown, 4.0f);
  EXPECT_EQ(S().state, NETSTATE_JOINING);
  join.OnFrame();
  EXPECT_TRUE(join.disabled) << "for 4 s after the request";
  // A refill keeps the chosen row.
  list.Fill();
  EXPECT_EQ(list.GetSelectedIndex(), 1);
}

}  // namespace
