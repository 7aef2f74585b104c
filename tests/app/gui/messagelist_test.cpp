// The race's message list: the detail filter, wrapping, refreshing and a full list.
#include <gtest/gtest.h>

#include <string>

#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "presentation/vidman.h"

using namespace ktrn;

namespace {

class Messages : public ::testing::Test {
protected:
  MessageList list;
  void SetUp() override { playerFile.messageCenterDetail.ResetToDefault(); }
  void TearDown() override { playerFile.messageCenterDetail.ResetToDefault(); }
};

TEST_F(Messages, TheDetailSettingDropsTheLessImportantLevels) {
  playerFile.messageCenterDetail.value = 2;
  list.Add("info", 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  list.Add("warning", 2, MESSAGE_DEFAULT_COLOUR, 5.0f);
  list.Add("error", 1, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_FALSE(list.Has("info"));
  EXPECT_TRUE(list.Has("warning"));
  EXPECT_TRUE(list.Has("error"));
  for (const MessageEntry &e : list.entries) {
    if (std::string(e.text) == "warning") {
      EXPECT_EQ(e.colour, 0xFFFFFF00u);
    }
    if (std::string(e.text) == "error") {
      EXPECT_EQ(e.colour, 0xFFFF0000u);
    }
  }
}

TEST_F(Messages, LongTextsWrapAtABlankOrAtSeventyNine) {
  std::string words;  // 200 characters, a blank every tenth, no two lines alike
  for (int i = 0; i < 20; ++i) words += std::string(9, char('a' + i)) + " ";
  list.Add(words.c_str(), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_EQ(list.LiveCount(), 3);
  const std::string first(words, 0, 70);  // cut after the blank at position 69, which it keeps
  EXPECT_TRUE(list.Has(first.c_str()));
  list.Clear();
  const std::string solid = std::string(79, 'x') + std::string(79, 'y') + std::string(42, 'z');
  list.Add(solid.c_str(), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_EQ(list.LiveCount(), 3);
  EXPECT_TRUE(list.Has(std::string(79, 'x').c_str()));
  EXPECT_TRUE(list.Has(std::string(79, 'y').c_str()));
  EXPECT_TRUE(list.Has(std::string(42, 'z').c_str()));
  list.Clear();
  // A blank before position 41 does not count: the line keeps its 79 characters.
  const std::string early = std::string(30, 'a') + " " + std::string(70, 'b');
  list.Add(early.c_str(), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_TRUE(list.Has(early.substr(0, 79).c_str()));
}

TEST_F(Messages, TheSameTextIsRefreshedToFiveSeconds) {
  list.Add("Green Flag!", 3, MESSAGE_DEFAULT_COLOUR, 2.0f);
  list.Age(1.5f);
  list.Add("Green Flag!", 3, MESSAGE_DEFAULT_COLOUR, 30.0f);
  EXPECT_EQ(list.LiveCount(), 1);
  for (const MessageEntry &e : list.entries)
    if (e.IsLive()) {
      EXPECT_FLOAT_EQ(e.timeLeft, 5.0f);
    }
  list.Remove("green flag!", true);
  EXPECT_EQ(list.LiveCount(), 0);
}

TEST_F(Messages, AFullListGivesWayOnlyToLinesThatMatterAsMuch) {
  for (int i = 0; i < 8; ++i) list.Add(("line " + std::to_string(i)).c_str(), 2, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_EQ(list.LiveCount(), 8);
  list.Add("less", 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_FALSE(list.Has("less"));
  list.Add("more", 1, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_TRUE(list.Has("more"));
  EXPECT_EQ(list.LiveCount(), 8);
  // Only the first four lines age; the others wait their turn.
  list.Age(10.0f);
  EXPECT_EQ(list.LiveCount(), 4);
  list.Remove("line", true);
  EXPECT_LE(list.LiveCount(), 1);
}

// The HUD's frame ages the lines on show by the frame's real time: a line asked for two seconds
// is gone after four frames of half a second, and a new session starts with none.
TEST_F(Messages, AHudFrameAgesTheLinesUntilTheyExpire) {
  messageList.Clear();
  const double keep = frameClocks.frameTime;
  frameClocks.frameTime = 0.5;
  messageList.Add("Pit lane open", 3, MESSAGE_DEFAULT_COLOUR, 2.0f);
  for (int frame = 1; frame <= 3; ++frame) {
    onScreen.Update();
    EXPECT_TRUE(messageList.Has("Pit lane open")) << "after frame " << frame;
  }
  onScreen.Update();
  EXPECT_FALSE(messageList.Has("Pit lane open"));
  EXPECT_EQ(messageList.LiveCount(), 0);
  messageList.Add("Left over", 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  onScreen.Restart();
  EXPECT_EQ(messageList.LiveCount(), 0);
  frameClocks.frameTime = keep;
}

}  // namespace
