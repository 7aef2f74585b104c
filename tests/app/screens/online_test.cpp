// The online pages' own rules: the news text's lines and markers, the room list's sort
// presses, and the names of chat rooms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesetup/dictionary.h"
#include "multiplayer/cinet.h"
#include "screens/onlinelobby.h"
#include "screens/onlinenews.h"

using namespace ktrn;

namespace {

std::string Shown(const char *text) {
  std::vector<std::string> lines;
  SplitNews(text, &lines);
  std::vector<NewsRow> rows;
  NewsRows(lines, &rows);
  std::string out;
  for (const NewsRow &r : rows) out += std::to_string(r.font) + ":" + r.text + "|";
  return out;
}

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
  dictionary.Clear();
  NewsApology(&apology);
  ASSERT_EQ(apology.size(), 3u);
  EXPECT_EQ(apology[0], "Sorry, failed to read News from the ZEK Servers.");
  EXPECT_EQ(apology[1], "");
  EXPECT_EQ(apology[2], "Please connect to the internet and try again.");
}

TEST(OnlineRoomSort, PressesToggleAndPlayersPutTheFullestFirst) {
  OnlineGameList list;
  for (const char *row : {"b\tMonza\tRace\t2\t40", "A\tSpa\tPractice\t10\t20", "c\tImola\tQualify\t3\t30"})
    list.AddPlainRow(row, nullptr, nullptr, nullptr, false);
  auto order = [&list] {
    std::string s;
    for (int i = 0; i < list.RowCount(); i++) s += list.GetRowText(i)[0];
    return s;
  };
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
  EXPECT_EQ(LoginFailureText(LOBBY_OK), nullptr);
  EXPECT_EQ(LoginFailureText(LOBBY_VERSION_FAILED), nullptr) << "an update is needed: its own page";
  EXPECT_STREQ(RegisterFailureText(LOBBY_NO_CONNECTION), "Registration Failed: Could not connect to the server !");
  EXPECT_EQ(RegisterFailureText(4), nullptr);
}

}  // namespace
