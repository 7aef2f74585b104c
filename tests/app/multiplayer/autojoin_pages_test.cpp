// A command-line join with the menus up: it shows its wait page, runs front-end frames of its
// own (counted from 0) while it waits, and ends on the team selection or on its failure page
// with the failure text set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/options.h"
#include "tests/app/multiplayer/session_fixture.h"

namespace {

using namespace ktrn;

class AutoJoinPages : public mptest::SessionTest {
protected:
  static AutoJoinPages *current;
  OptionsLinks kept;
  std::vector<std::string> pages;
  std::vector<int> frames;  // the counters the frames were run with
  std::string failure;
  int quitAtFrame = -1;

  static int Frame(int count, bool quit) {
    current->frames.push_back(count);
    EXPECT_FALSE(quit);
    current->Run(0.05);  // the network moves on while the front end draws
    return count == current->quitAtFrame ? -1 : 0;
  }
  static GuiManager *Gui() { return reinterpret_cast<GuiManager *>(current); }  // only "menus are up"
  static void Page(const char *page) { current->pages.push_back(page); }
  static void Failure(const char *text) { current->failure = text; }

  void SetUp() override {
    SessionTest::SetUp();
    current = this;
    kept = Options::links;
    Options::links = OptionsLinks();
    Options::links.runFrame = Frame;
    Options::links.gui = Gui;
    Options::links.goToPage = Page;
    Options::links.joinFailure = Failure;
    playerFile.netJoinTimeout.Set(20);  // a join that goes wrong ends the test soon
  }
  void TearDown() override {
    Options::links = kept;
    current = nullptr;
    SessionTest::TearDown();
  }
  void ExpectCountedFrames() {
    for (size_t i = 0; i < frames.size(); i++) EXPECT_EQ(frames[i], int(i));
  }
};

AutoJoinPages *AutoJoinPages::current = nullptr;

TEST_F(AutoJoinPages, RefusedJoinEndsOnTheFailurePage) {
  mptest::RawNode &host = JoinAsClient(false);
  host.net->SetPassword("right");
  host.net->SetAcceptingJoins(1);
  net.ReadCommandLine(("+connect " + At(hostPort) + " +password \"wrong\"").c_str());
  EXPECT_EQ(net.AutoJoin(), 0);
  EXPECT_EQ(pages, (std::vector<std::string>{"AutoJoin Wait Page", "AutoJoin Failure Page"}));
  EXPECT_EQ(failure, "Join timed out.");
  EXPECT_FALSE(frames.empty());
  ExpectCountedFrames();
}

TEST_F(AutoJoinPages, JoinedEndsOnTheTeamSelection) {
  mptest::RawNode &host = JoinAsClient(false);
  host.net->SetAcceptingJoins(1);
  net.ReadCommandLine(("+connect " + At(hostPort)).c_str());
  EXPECT_EQ(net.AutoJoin(), 1);
  EXPECT_EQ(pages, (std::vector<std::string>{"AutoJoin Wait Page", "Client Team Select"}));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(game.authority, 2);
  ExpectCountedFrames();
}

TEST_F(AutoJoinPages, QuittingInAFrameEndsTheWait) {
  JoinAsClient(false);  // a host that never lets anyone in
  net.ReadCommandLine(("+connect " + At(hostPort)).c_str());
  quitAtFrame = 3;
  EXPECT_EQ(net.AutoJoin(), 0);
  EXPECT_EQ(frames.size(), 4u);
  EXPECT_EQ(pages, (std::vector<std::string>{"AutoJoin Wait Page"})) << "no failure page after a quit";
}

}  // namespace
