// The driving-aid keys' cycle on the profile's settings: the stored values, the texts shown,
// and the aids the difficulty does not allow.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "tests/app/vehicle/slots_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

// Checks the driving-aid keys and the timed hand-over between player and AI through global state:
// settings in playerFile, calls on dynMan, and results read back from messageList. The fixture
// saves the aid limits and message detail, opens them for the test and puts them back afterwards,
// because later tests share the same globals. A second fixture builds on it and plays frames by
// setting frameClocks.gameClock before each HandleDriverCommands call, so the clock must be
// written first.
class DrivingAidKeysTest : public SlotsTest {
protected:
  int32_t limits[AID_COUNT];
  int32_t detail = 3;
  void SetUp() override {
    SlotsTest::SetUp();
    for (int i = 0; i < AID_COUNT; ++i) limits[i] = playerFile.aidLimit[i];
    for (int i = 0; i < AID_COUNT; ++i) playerFile.aidLimit[i] = 3;
    detail = playerFile.messageCenterDetail.value;
    playerFile.messageCenterDetail.value = 3;  // the race messages are shown
    messageList.Clear();
  }
  void TearDown() override {
    for (int i = 0; i < AID_COUNT; ++i) playerFile.aidLimit[i] = limits[i];
    playerFile.messageCenterDetail.value = detail;
    // The three settings return to their defaults, not to the values they had before the test.
    playerFile.shiftMode.Set(playerFile.shiftMode.def);
    playerFile.invulnerability.Set(playerFile.invulnerability.def);
    playerFile.stabilityControl.Set(playerFile.stabilityControl.def);
    messageList.Clear();
    SlotsTest::TearDown();
  }
};

TEST_F(DrivingAidKeysTest, OnOffAidsStoreTheirOwnValues) {
  const struct {
    int aid;
    IntSetting *setting;
    const char *label;
    // Values expected after the first and second press, starting from 0; shiftMode goes 0, 3, 0,
    // so its "on" value is not 1.
    int stored[2];
    const char *shown[2];
  } cases[] = {
      {3, &playerFile.shiftMode, "Automatic Gearbox:", {3, 0}, {"On", "Off"}},
      {5, &playerFile.invulnerability, "Damage:", {1, 0}, {"Off", "On"}},  // invulnerable: no damage
      {2, &playerFile.stabilityControl, "DSC:", {1, 0}, {"On", "Off"}},
  };
  for (const auto &c : cases) {
    c.setting->Set(0);
    for (int k = 0; k < 2; ++k) {
      dynMan.CycleDrivingAid(c.aid, *c.setting, 1, c.label);
      EXPECT_EQ(c.stored[k], c.setting->value) << c.label << " press " << k;
      const std::string text = std::string(c.label) + " " + c.shown[k];
      EXPECT_TRUE(messageList.Has(text.c_str())) << text;
      EXPECT_EQ(1, messageList.LiveCount()) << "each press clears the list first";
    }
  }
}

TEST_F(DrivingAidKeysTest, DisallowedAidChangesNothingAndKeepsTheMessages) {
  // This message has to survive the refused press, unlike an accepted press, which empties the
  // list.
  messageList.Add("Earlier", 3, 0x01020304u, 5.0f);
  // The limit's index must match the aid number passed to CycleDrivingAid below.
  playerFile.aidLimit[2] = 0;
  playerFile.stabilityControl.Set(0);
  dynMan.CycleDrivingAid(2, playerFile.stabilityControl, 1, "DSC:");
  EXPECT_EQ(0, playerFile.stabilityControl.value);
  EXPECT_TRUE(messageList.Has("DSC: Disallowed"));
  EXPECT_TRUE(messageList.Has("Earlier"));
}

}  // namespace

namespace {

// The hand-over's countdown frame by frame on a player slot without a car model.
class HandOverCountdownTest : public DrivingAidKeysTest {
protected:
  void SetUp() override {
    DrivingAidKeysTest::SetUp();
    dynMan.hasLocalPlayer = 1;
    dynMan.playerSlot = &slots[0];
    dynMan.handOverTime = FLT_MAX;
  }
  // Counts live messages that start with the prefix; rfind from position 0 can match only at the
  // beginning of the text.
  static int Lines(const char *prefix) {
    int n = 0;
    for (const MessageEntry &e : messageList.entries)
      if (e.IsLive() && std::string(e.text).rfind(prefix, 0) == 0) ++n;
    return n;
  }
};

TEST_F(HandOverCountdownTest, CountsDownAndGivesTheCarBack) {
  slots[0].SetControl(CONTROL_AI);
  dynMan.handOverTime = 10.0f;
  // The line shows the time left rounded to the nearest second: 10 - 0.5 = 9.5 gives 10, 10 - 7.6
  // = 2.4 gives 2, and 10 - 9.6 = 0.4 gives 0 while the hand-over is still pending.
  const struct {
    double now;
    const char *line;
  } frames[] = {{0.0, "Player Control: 10 seconds"}, {0.5, "Player Control: 10 seconds"},
                {7.6, "Player Control: 2 seconds"},  {9.0, "Player Control: 1 second"},
                {9.6, "Player Control: 0 second"}};
  for (const auto &f : frames) {
    frameClocks.gameClock = f.now;
    dynMan.HandleDriverCommands();
    EXPECT_TRUE(messageList.Has(f.line)) << f.now;
    EXPECT_EQ(1, Lines("Player Control:")) << "the earlier count is replaced";
    EXPECT_TRUE(dynMan.IsHandOverPending());
    EXPECT_EQ(CONTROL_AI, slots[0].GetControl());
  }
  // Just past the deadline of 10.0, so this frame switches control and removes the count.
  frameClocks.gameClock = 10.1;
  dynMan.HandleDriverCommands();
  EXPECT_EQ(CONTROL_PLAYER, slots[0].GetControl());
  EXPECT_FALSE(dynMan.IsHandOverPending());
  EXPECT_EQ(0, Lines("Player Control:"));
}

TEST_F(HandOverCountdownTest, PlayerDrivingCountsTowardsTheAIAndMenusDropIt) {
  slots[0].SetControl(CONTROL_PLAYER);
  dynMan.handOverTime = 5.0f;
  frameClocks.gameClock = 1.0;
  dynMan.HandleDriverCommands();
  // The text names the side about to take over, with 5 - 1 = 4 seconds left.
  EXPECT_TRUE(messageList.Has("AI Control: 4 seconds"));
  // A single frame in the menus is enough to cancel; the flag is cleared again so that the frame
  // at 6.0, past the old deadline of 5.0, would switch control if anything were still pending.
  options.inMenus = true;
  frameClocks.gameClock = 1.5;
  dynMan.HandleDriverCommands();
  options.inMenus = false;
  EXPECT_FALSE(dynMan.IsHandOverPending());
  frameClocks.gameClock = 6.0;
  dynMan.HandleDriverCommands();
  EXPECT_EQ(CONTROL_PLAYER, slots[0].GetControl()) << "the dropped hand-over never happens";
  // Without a local player nothing is handed over either.
  dynMan.hasLocalPlayer = 0;
  // The clock still stands at 6.0, so this deadline has already passed when the frame runs.
  dynMan.handOverTime = 2.0f;
  dynMan.HandleDriverCommands();
  EXPECT_FALSE(dynMan.IsHandOverPending());
}

}  // namespace
