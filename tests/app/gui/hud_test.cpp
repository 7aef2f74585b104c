// The in-race HUD's rules: time and gap texts, shift lights, gaps, the lap clock, needles and
// display texts, blinking, labels and the net icon, the overlay slot table, the pause menu's
// keys; then the overlay manager, the message list and the corner signs on a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/scene/collision.h"
#include "engine/scene/display.h"
#include "engine/scene/polygon.h"
#include "engine/scene/scene.h"
#include "engine/scene/texture.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/cockpitinstruments.h"
#include "gui/options.h"
#include "gui/screenbox.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "gui/hudvalues.h"
#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "gui/overlayelement.h"
#include "gui/tvoverlayman.h"
#include "multiplayer/replay.h"
#include "presentation/cornersigns.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "tests/app/gui/gui_fixture.h"
#include "tests/app/race/track_fixture.h"

using namespace ktrn;

namespace {

std::string Time(float t, bool s) {
  char b[32];
  FormatHudTime(t, s, b, sizeof b);
  return b;
}

TEST(HudTexts, TimesDeltasAndGapsInTheirFixedStyles) {
  const struct {
    int kind;  // 0 time, 1 delta, 2 gap ahead, 3 gap behind
    float value;
    int laps;
    bool shortForm;
    const char *text;
  } cases[] = {
      {0, 83.456f, 0, false, " 1:23.456"},  {0, 83.456f, 0, true, " 1:23.5"},
      {0, 59.9996f, 0, false, " 0:60.000"}, {0, 0.0f, 0, false, " -:--.---"},
      {0, -1.0f, 0, true, " -:--.-"},        {1, -1.25f, 0, false, "-0:01.250"},
      {1, 61.5f, 0, true, "+1:01.5"},        {1, 0.0f, 0, false, "+0:00.000"},
      {2, 2.36f, 0, false, "-2.4"},          {3, 75.5f, 0, false, "+1:15.5"},
      {2, -3.0f, 0, false, "-3.0"},          {3, 0.0f, 2, false, " +2 LAPS"},
      {2, 0.0f, 1, false, " -1 LAP"},
  };
  for (const auto &c : cases) {
    char b[32];
    if (c.kind == 0) FormatHudTime(c.value, c.shortForm, b, sizeof b);
    if (c.kind == 1) FormatHudDelta(c.value, c.shortForm, b, sizeof b);
    if (c.kind >= 2) FormatHudGap(c.kind == 2, c.value, c.laps, "LAP", "LAPS", b, sizeof b);
    EXPECT_STREQ(b, c.text) << c.kind << " " << c.value;
  }
  // A buffer shorter than the text is never written past.
  char small[6];
  memset(small, 'x', sizeof small);
  FormatHudGap(true, 0.0f, 12, "LAP", "A VERY LONG TRANSLATION", small, 5);
  EXPECT_EQ(small[4], 0);
  EXPECT_EQ(small[5], 'x');
  EXPECT_EQ(Time(600.0f, false), " 10:00.000");
}

TEST(HudTexts, ShiftLights) {
  const struct {
    bool box, starting;
    double clock;
    float share;
    int mask;
  } cases[] = {
      {false, false, 0.0, 0.89f, 0},  {false, false, 0.0, 0.9f, 1},   {false, false, 0.0, 0.95f, 3},
      {false, false, 0.0, 0.96f, 7},  {false, false, 0.0, 0.977f, 15}, {false, false, 0.0, 1.2f, 15},
      {true, false, 0.25, 0.99f, 0},  {true, false, 0.75, 0.0f, 15},  {true, false, 1.25, 0.99f, 0},
      {true, true, 0.6, 0.0f, 15},    {false, true, 0.0, 0.99f, 1},   {false, true, 0.4, 0.0f, 2},
      {false, true, 1.0, 0.0f, 8},    {false, true, 1.4, 0.0f, 4},    {false, true, 1.7, 0.0f, 2},
      {false, true, 2.0, 0.0f, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HudShiftLightsFor(c.box, c.starting, c.clock, c.share * 1000.0f, 1000.0f), c.mask)
        << c.box << c.starting << " " << c.clock << " " << c.share;
}

// A replayed car is not simulated: its own velocity, engine speed and gear stand still while
// the tape puts it where it was. The instruments read what the recording gave it.
TEST(HudTexts, AReplayedCarShowsItsRecordedSpeedRevsAndGear) {
  Slot &car = slots[FIELD_SLOT_COUNT - 1];
  Vehicle &v = car.vehicle;
  const int keptControl = v.control, keptGear = v.gear, keptShownGear = v.graphics.gear;
  const Vector3 keptVelocity = v.velocity, keptRemote = v.remoteVelocity;
  const float keptEngine = v.engineSpeed, keptRemoteEngine = v.remoteEngineSpeed;
  v.velocity = Vector3{0.0f, 0.0f, 0.0f};
  v.engineSpeed = 0.0f;
  v.gear = 0;
  v.remoteVelocity = Vector3{30.0f, 0.0f, 40.0f};  // 50 m/s
  v.remoteEngineSpeed = 900.0f;
  v.graphics.gear = 4;
  const struct {
    int control;
    float speed, engine;
    int gear;
  } cases[] = {{CONTROL_REPLAY, 50.0f, 900.0f, 4}, {CONTROL_PLAYER, 0.0f, 0.0f, 0}, {CONTROL_AI, 0.0f, 0.0f, 0},
               {CONTROL_REMOTE, 0.0f, 0.0f, 0}};
  for (const auto &c : cases) {
    v.control = c.control;
    EXPECT_FLOAT_EQ(HudCarSpeed(car), c.speed) << c.control;
    EXPECT_FLOAT_EQ(HudCarEngineSpeed(car), c.engine) << c.control;
    EXPECT_EQ(HudCarGear(car), c.gear) << c.control;
  }
  v.control = CONTROL_REPLAY;
  v.remoteVelocity = Vector3{NAN, 0.0f, 0.0f};
  EXPECT_EQ(HudCarSpeed(car), 0.0f) << "a broken record reads as standing";
  v.control = keptControl;
  v.gear = keptGear;
  v.graphics.gear = keptShownGear;
  v.velocity = keptVelocity;
  v.remoteVelocity = keptRemote;
  v.engineSpeed = keptEngine;
  v.remoteEngineSpeed = keptRemoteEngine;
}

TEST(HudTexts, GapsInTimeAndInLaps) {
  const struct {
    int lapsA;
    float distA;
    int lapsB;
    float distB;
    int result;
    float gap;
    int laps;
  } cases[] = {
      {5, 100.0f, 5, 80.0f, 0, 20.0f, 0},
      {4, 100.0f, 5, 80.0f, 1, 0.0f, 0},
      // One lap count ahead but behind on the road: a time-style gap round the lap.
      {6, 10.0f, 5, 80.0f, 0, 30.0f, 0},
      {6, 90.0f, 5, 80.0f, 0, 0.0f, 1},
      {7, 10.0f, 5, 80.0f, 0, 0.0f, 1},
      {7, 90.0f, 5, 80.0f, 0, 0.0f, 2},
  };
  for (const auto &c : cases) {
    float gap = -9.0f;
    int laps = -9;
    EXPECT_EQ(HudGapOf(c.lapsA, c.distA, c.lapsB, c.distB, 100.0f, gap, laps), c.result) << c.lapsA << " " << c.distA;
    if (c.result == 0) {
      EXPECT_FLOAT_EQ(gap, c.gap) << c.lapsA << " " << c.distA;
      EXPECT_EQ(laps, c.laps) << c.lapsA << " " << c.distA;
    }
  }
}

// The gaps of cars on a 2400 m lap the program estimates at 48 s: race distances are seconds of
// that lap, and so is every gap. A leader who crossed the line before the car behind it is
// ahead by the rest of that car's lap and its own run since the line, in seconds; one ahead on
// the road by a lap count or more by laps.
class HudGapTest : public TrackTest {};

TEST_F(HudGapTest, GapsAreSecondsOfTheEstimatedLapOrLaps) {
  Build(24, 100.0f, 0.0f, 0.0f, true);
  for (int i = 0; i < 24; ++i) wps[size_t(i)].time = 2.0f * float(i);
  aiDatabase.lapLength = 2400.0f;
  aiDatabase.estimatedLapTime = 48.0f;
  UseSlots({{0, CONTROL_AI}, {1, CONTROL_AI}});
  Slot &leader = slots[0], &follower = slots[1];
  const auto at = [&](Slot &car, int waypoint, int laps) {
    Place(car.vehicle, wps[size_t(waypoint)].pos, &wps[size_t(waypoint)]);
    car.scoring.laps = laps;
    car.scoring.finishStatus = FINISH_RUNNING;
  };
  leader.scoring.carBehind = &follower;
  follower.scoring.carAhead = &leader;
  HudValues hud;
  char ahead[32], behind[32];
  const auto texts = [&] {
    dynMan.viewSlot = &follower;
    hud.GapAheadText(ahead, sizeof ahead);
    dynMan.viewSlot = &leader;
    hud.GapBehindText(behind, sizeof behind);
    dynMan.viewSlot = nullptr;
  };
  const struct {
    int leaderAt, leaderLaps, followerAt, followerLaps;
    const char *ahead, *behind;
    float gap;
    int laps;
  } cases[] = {
      // Just over the line, the car behind 4 s short of it: 6 s, not 2400 m less 44 s.
      {1, 1, 22, 0, "-6.0", "+6.0", 6.0f, 0},
      {10, 2, 4, 2, "-12.0", "+12.0", 12.0f, 0},
      // A lap and more ahead on the road.
      {12, 3, 4, 1, " -2 LAPS", " +2 LAPS", 0.0f, 2},
      {12, 2, 4, 1, " -1 LAP", " +1 LAP", 0.0f, 1},
      // Two lap counts ahead, the car behind not yet lapped on the road: one lap.
      {1, 3, 22, 1, " -1 LAP", " +1 LAP", 0.0f, 1},
  };
  for (const auto &c : cases) {
    at(leader, c.leaderAt, c.leaderLaps);
    at(follower, c.followerAt, c.followerLaps);
    float gap = -1.0f;
    int laps = -1;
    ASSERT_EQ(hud.Gap(&leader, &follower, gap, laps), 0) << c.ahead;
    EXPECT_FLOAT_EQ(gap, c.gap) << c.ahead;
    EXPECT_EQ(laps, c.laps) << c.ahead;
    texts();
    EXPECT_STREQ(ahead, c.ahead);
    EXPECT_STREQ(behind, c.behind);
  }
  // Before the lap is estimated the gap round the line is not known: a blank, never metres.
  aiDatabase.estimatedLapTime = -1.0f;
  at(leader, 1, 1);
  at(follower, 22, 0);
  texts();
  EXPECT_STREQ(ahead, HUD_BLANK_SHORT);
  EXPECT_STREQ(behind, HUD_BLANK_SHORT);
}

TEST(HudTexts, TheLastLapShowsForFifteenSecondsThenTheRunningLap) {
  EXPECT_FLOAT_EQ(HudLapClock(3.0f, 2, 81.5f, 2, 0), 81.5f);
  EXPECT_FLOAT_EQ(HudLapClock(14.99f, 2, 81.5f, 2, 0), 81.5f);
  EXPECT_FLOAT_EQ(HudLapClock(15.0f, 2, 81.5f, 2, 0), 15.0f);
  EXPECT_FLOAT_EQ(HudLapClock(3.0f, 0, -1.0f, 2, 0), 3.0f) << "no lap done: the running lap";
  EXPECT_LT(HudLapClock(20.0f, 2, 81.5f, 1, 0), 0.0f) << "a lap that does not count";
  EXPECT_LT(HudLapClock(20.0f, 2, 81.5f, 2, 1), 0.0f) << "finished";
  EXPECT_LT(HudLapClock(-1.0f, 0, -1.0f, 2, 0), 0.0f);
}

TEST(Cockpit, NeedlesSweepAndPark) {
  // 225 to 315 clockwise is 270 degrees (360 - 90).
  float offset = 0, range = 0;
  NeedleValue(150.0f, 0.0f, 300.0f, &offset, &range);
  EXPECT_FLOAT_EQ(NeedleAngle(0, 225.0f, 315.0f, offset, range), 225.0f - 135.0f);
  NeedleValue(-20.0f, 0.0f, 300.0f, &offset, &range);
  EXPECT_FLOAT_EQ(NeedleAngle(0, 225.0f, 315.0f, offset, range), 225.0f) << "below the range: parked at the start";
  NeedleValue(999.0f, 0.0f, 300.0f, &offset, &range);
  EXPECT_FLOAT_EQ(NeedleAngle(0, 225.0f, 315.0f, offset, range), -45.0f) << "above: at the end, 270 on";
  EXPECT_FLOAT_EQ(NeedleAngle(0, 300.0f, 60.0f, 1.0f, 1.0f), 60.0f);
  EXPECT_FLOAT_EQ(NeedleAngle(1, 300.0f, 60.0f, 1.0f, 2.0f), 360.0f);
  EXPECT_FLOAT_EQ(NeedleAngle(1, 10.0f, 100.0f, 1.0f, 1.0f), 100.0f);
  EXPECT_FLOAT_EQ(NeedleAngle(7, 10.0f, 100.0f, 1.0f, 1.0f), 10.0f);
  float c[8];
  EXPECT_FALSE(NeedleCorners(0, 40, 50, 50, 0.0f, c)) << "a gauge without keys is not drawn";
  EXPECT_FALSE(NeedleCorners(10, -1, 50, 50, 0.0f, c));
  // A 10 x 40 needle at angle 90: r = sqrt(25 + 400) = 20, a = asin(5/20).
  ASSERT_TRUE(NeedleCorners(10, 40, 100, 100, 90.0f, c));
  EXPECT_EQ(c[0], 100.0f + (int)(20 * std::cos(std::asin(0.25) + 90 * 0.017454330)));
  EXPECT_EQ(c[1], 100.0f - (int)(20 * std::sin(std::asin(0.25) + 90 * 0.017454330)));
  EXPECT_EQ(c[1], 81.0f) << "the needle's tip points up";
}

TEST(Cockpit, BarsTextsAndGlyphs) {
  EXPECT_EQ(RpmBarsLit(7100.0f, 6000.0f, 8000.0f, 4), 0x7u);
  EXPECT_EQ(RpmBarsLit(6000.0f, 6000.0f, 8000.0f, 4), 0x0u);
  EXPECT_EQ(RpmBarsLit(9000.0f, 6000.0f, 8000.0f, 4), 0xFu);
  EXPECT_EQ(RpmBarsLit(9000.0f, 6000.0f, 8000.0f, 0), 0x0u);
  char t[48];
  CockpitLapCounter("L", 4, 20, true, 0.0f, t, sizeof t);
  EXPECT_STREQ(t, "L 05/20");
  CockpitLapCounter("L", 0, 0, true, 3723.6f, t, sizeof t);
  EXPECT_STREQ(t, "L 01/   1:02:04");
  CockpitLapCounter("L", 2, 0, false, 100.0f, t, sizeof t);
  EXPECT_STREQ(t, "L 03/   -:--:--");
  CockpitLapCounter("L", 2, 0, true, -1.0f, t, sizeof t);
  EXPECT_STREQ(t, "L 03/   -:--:--");
  // The gear's word, untranslated and translated: each gear looks up its own word only, since
  // the dictionary answers every look-up in its one buffer.
  const struct {
    int gear;
    const char *plain, *translated;
  } gears[] = {{-1, "R", "REV"}, {0, "N", "LEE"}, {4, "4", "4"}, {-3, "R", "REV"}};
  dictionary.Clear();
  for (const auto &g : gears) {
    CockpitGearText(g.gear, t, sizeof t);
    EXPECT_STREQ(t, g.plain) << g.gear;
  }
  ASSERT_EQ(dictionary.AddEntry("N", "LEE"), 0);
  ASSERT_EQ(dictionary.AddEntry("R", "REVERSE"), 0);
  for (const auto &g : gears) {
    CockpitGearText(g.gear, t, sizeof t);
    EXPECT_STREQ(t, g.translated) << g.gear << ": three characters at most";
  }
  dictionary.Clear();
  EXPECT_STREQ(CockpitSessionGlyph(SESSION_WARMUP), "HI");
  EXPECT_STREQ(CockpitSessionGlyph(SESSION_RACE), "CD");
  EXPECT_STREQ(CockpitSessionGlyph(SESSION_QUALIFY1), "JK");
}

TEST(HudManager, BlinkLabelsAndTheNetIcon) {
  EXPECT_EQ(BlinkColourAt(0xFF000000u, 0xFFFFFFFFu, 0.0), 0xFF000000u);
  EXPECT_EQ(BlinkColourAt(0xFF000000u, 0xFFFFFFFFu, 0.5), 0xFFFFFFFFu);
  EXPECT_EQ(BlinkColourAt(0xFF000000u, 0xFFFFFFFFu, 3.25), BlinkColourAt(0xFF000000u, 0xFFFFFFFFu, 0.75));
  EXPECT_EQ(BlinkColourAt(0x00000000u, 0x00C8C8C8u, 0.25), 0x00646464u);
  EXPECT_FLOAT_EQ(OnScreen::LabelScale(0.0f, 175.0f), 0.55f);
  EXPECT_FLOAT_EQ(OnScreen::LabelScale(175.0f, 175.0f), 0.55f - 0.334f);
  EXPECT_FLOAT_EQ(OnScreen::LabelScale(175.0f, 350.0f), 0.55f - 0.167f);
  const struct {
    bool race;
    float ping;
    const char *text;
  } labels[] = {{false, 0.0f, "Ann"},           {true, 0.0f, "Ann (3)"},          {true, 0.0456f, "Ann (3) [45 ms]"},
                {false, -0.012f, "Ann [12 ms]"}, {true, 0.0009f, "Ann (3)"}};
  for (const auto &c : labels) {
    char t[64];
    OnScreen::LabelText("Ann", c.race, 3, c.ping, t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.ping;
  }
  char small[12];
  OnScreen::LabelText("Ann", true, 3, 0.25f, small, sizeof small);
  EXPECT_STREQ(small, "Ann (3)") << "a response time that does not fit is left off whole";
  EXPECT_EQ(OnScreen::NetIconFor(true, true, false, 5, true), 2);
  EXPECT_EQ(OnScreen::NetIconFor(false, true, true, 1, true), 3);
  EXPECT_EQ(OnScreen::NetIconFor(false, false, true, 2, true), -1) << "a dedicated host with two players";
  EXPECT_EQ(OnScreen::NetIconFor(false, false, true, 3, true), 1);
  EXPECT_EQ(OnScreen::NetIconFor(false, false, false, 2, false), -1);
}

TEST(HudOverlays, SlotTableAndTexts) {
  EXPECT_EQ(OverlayPriority(0), 100);
  EXPECT_EQ(OverlayPriority(25), 50);
  EXPECT_EQ(OverlayPriority(26), 51);
  EXPECT_EQ(OverlayPriority(17), 52);
  EXPECT_EQ(OverlayPriority(27), 0);
  int practice = 0, quick = 0, weekend = 0;
  for (int i = 0; i < OVERLAY_SLOTS; ++i) {
    practice += OverlaySlotAllowed(i, GAMETYPE_PRACTICE);
    quick += OverlaySlotAllowed(i, GAMETYPE_QUICKRACE);
    weekend += OverlaySlotAllowed(i, GAMETYPE_RACEWEEKEND);
    EXPECT_EQ(OverlaySlotAllowed(i, GAMETYPE_TIMETRIAL), OverlaySlotAllowed(i, GAMETYPE_PRACTICE)) << i;
    EXPECT_FALSE(OverlaySlotAllowed(i, GAMETYPE_REPLAY)) << i;
    EXPECT_FALSE(OverlaySlotAllowed(i, GAMETYPE_DRIVINGSCHOOL)) << i;
  }
  EXPECT_EQ(practice, 12);  // 1, 3, 6, 7, 9-12, 20-23
  EXPECT_EQ(quick, 20);     // 0-2, 6-19, 24-26
  EXPECT_EQ(weekend, 27);
  EXPECT_TRUE(OverlaySlotAllowed(2, GAMETYPE_QUICKRACE)) << "the quick race's grid walk shows the track title";
  EXPECT_STREQ(PostRaceMessage(1, 5), "Great racing! They ate your dust");
  EXPECT_STREQ(PostRaceMessage(3, 0), "Nice drive! That's a podium finish");
  EXPECT_STREQ(PostRaceMessage(0, 1), "Bad luck! You'll get them next time");
  EXPECT_STREQ(PostRaceMessage(9, 2), "Dont give up! You can do it!");
  char speed[32];
  WinnerSpeedText(10, 5000.0f, 3000.0f, true, speed, sizeof speed);
  EXPECT_STREQ(speed, " 60.000 kph");
  WinnerSpeedText(10, 5000.0f, 3000.0f, false, speed, sizeof speed);
  EXPECT_STREQ(speed, " 37.282 mph");
  WinnerSpeedText(10, 5000.0f, 0.0f, true, speed, sizeof speed);
  EXPECT_STREQ(speed, "  0.000 kph") << "no race time: no speed";
  char g[2];
  PositionGlyph(1, g);
  EXPECT_EQ(g[0], 0x21);
  PositionGlyph(25, g);
  EXPECT_EQ(g[0], 0x21 + 24);
  PositionGlyph(26, g);
  EXPECT_EQ(g[0], 0);
}

// The pause menu's entries and their keys, by game type and recording.
class PauseMenuTest : public ::testing::Test {
protected:
  void TearDown() override {
    tvOverlayMan.gameType = -1;
    game.replayMode = REPLAY_OFF;
    onScreen.SetMode(HUD_NONE);
    onScreen.menuSelection = 0;
    hwInput.controls[CONTROL_MENU_UP].value = 0;
    hwInput.controls[CONTROL_MENU_DOWN].value = 0;
    hwInput.controls[CONTROL_MENU_SELECT].value = 0;
    options.returnRequest = 0;
    options.restartPending = false;
    game.sessionKind = SESSION_TESTDAY;
  }
  void Press(int control) {
    hwInput.controls[control].value = 1;
    onScreen.HandlePauseMenu();
    hwInput.controls[control].value = 0;
  }
};

TEST_F(PauseMenuTest, EntriesWrapAndAct) {
  for (int type : {GAMETYPE_QUICKRACE, GAMETYPE_TIMETRIAL}) {
    tvOverlayMan.gameType = type;
    int first = -1, end = -1, middle = -1;
    GetHudOrderValues(&first, &end, &middle);
    EXPECT_EQ(first, type == GAMETYPE_TIMETRIAL ? 400 : 0);
    EXPECT_EQ(end, first + 4);
    EXPECT_EQ(middle, first + 2);
    onScreen.SetMode(HUD_MENU);
    ASSERT_TRUE(tvOverlayMan.pauseMenuShown);
    onScreen.menuSelection = first;
    Press(CONTROL_MENU_UP);
    EXPECT_EQ(onScreen.menuSelection, first + 3) << "up from the first: the last";
    Press(CONTROL_MENU_DOWN);
    EXPECT_EQ(onScreen.menuSelection, first) << "down from the last: the first";
    Press(CONTROL_MENU_DOWN);
    EXPECT_EQ(onScreen.menuSelection, first + 1);
    // Instant replay does nothing unless the replay records, and leaves the arrows as the menu
    // reads them; the first three entries give them back to driving (held every frame).
    uint8_t *usage = hwInput.keyboard.usage;
    usage[0xC8] = usage[0xD0] = 0;
    onScreen.menuSelection = first + 3;
    game.replayMode = REPLAY_OFF;
    Press(CONTROL_MENU_SELECT);
    EXPECT_EQ(onScreen.mode, HUD_MENU);
    EXPECT_EQ(onScreen.lastSelection, first + 3);
    EXPECT_EQ(usage[0xC8] + usage[0xD0], 0);
    // Back to the monitor pages.
    onScreen.menuSelection = first + 2;
    Press(CONTROL_MENU_SELECT);
    EXPECT_EQ(options.returnRequest, 1);
    EXPECT_EQ(usage[0xC8], 2);
    EXPECT_EQ(usage[0xD0], 2);
    options.returnRequest = 0;
    // Restart, then the menu closes.
    onScreen.menuSelection = first + 1;
    Press(CONTROL_MENU_SELECT);
    EXPECT_TRUE(options.restartPending);
    EXPECT_EQ(onScreen.mode, HUD_NONE);
    EXPECT_FALSE(tvOverlayMan.pauseMenuShown);
    EXPECT_EQ(onScreen.lastSelection, first + 1);
    options.restartPending = false;
  }
  // The menu flag follows the front end's pages.
  options.inMenus = true;
  onScreen.SetMode(HUD_MENU);
  EXPECT_FALSE(tvOverlayMan.pauseMenuShown);
  options.inMenus = false;
  // Entry texts: "Quit" in a race, the replay entry grey unless recording.
  char t[64];
  game.sessionKind = SESSION_RACE;
  EXPECT_FALSE(PauseMenu::GetEntryText(t, sizeof t, 402));
  EXPECT_STREQ(t, "Quit");
  game.sessionKind = SESSION_PRACTICE1;
  PauseMenu::GetEntryText(t, sizeof t, 2);
  EXPECT_STREQ(t, "Return to Garage");
  EXPECT_TRUE(PauseMenu::GetEntryText(t, sizeof t, 3));
  EXPECT_STREQ(t, "TV Replay");
  game.replayMode = REPLAY_RECORDING;
  EXPECT_FALSE(PauseMenu::GetEntryText(t, sizeof t, 403));
  EXPECT_FALSE(PauseMenu::GetEntryText(t, sizeof t, 7));
}

// Escape opens the menu on the entry back to the car, so Escape then Return drives on; the
// pointer picks and chooses entries, a click inside one frame as well as a slow one.
TEST_F(PauseMenuTest, OpensOnResumeAndAnswersTheMouse) {
  HWMouse &m = hwInput.mouse;
  m.SetBounds(0, 0, 1280, 1024);  // the virtual screen's own units
  m.ClearClicks();
  for (int type : {GAMETYPE_QUICKRACE, GAMETYPE_TIMETRIAL}) {
    SCOPED_TRACE(type);
    tvOverlayMan.gameType = type;
    int first = -1, end = -1;
    GetHudOrderValues(&first, &end, nullptr);
    game.sessionKind = SESSION_RACE;
    onScreen.OpenMenu();
    ASSERT_TRUE(tvOverlayMan.pauseMenuShown);
    EXPECT_EQ(onScreen.menuSelection, first) << "Resume, not Quit";
    Press(CONTROL_MENU_SELECT);
    EXPECT_EQ(onScreen.mode, HUD_NONE) << "the race goes on";
    EXPECT_EQ(options.returnRequest, 0);

    // Over an entry the pointer selects it; beside the column nothing changes.
    onScreen.OpenMenu();
    onScreen.HandlePauseMenu();
    auto entryY = [&](int id) { return PAUSE_MENU_TOP + PAUSE_MENU_STEP * (id - first) + 20; };
    m.OnMessage(PAUSE_MENU_X + 100, entryY(first + 2), MOUSE_MOVE, 0);
    onScreen.HandlePauseMenu();
    EXPECT_EQ(onScreen.menuSelection, first + 2);
    m.OnMessage(PAUSE_MENU_X + PAUSE_MENU_HALF_WIDTH + 10, entryY(first + 1), MOUSE_MOVE, 0);
    onScreen.HandlePauseMenu();
    EXPECT_EQ(onScreen.menuSelection, first + 2);
    // Pressed on one entry and let go on another: nothing is chosen.
    m.OnMessage(PAUSE_MENU_X, entryY(first + 2), MOUSE_LEFT, 1);
    m.OnMessage(PAUSE_MENU_X, entryY(first + 3), MOUSE_LEFT, 0);
    onScreen.HandlePauseMenu();
    EXPECT_EQ(options.returnRequest, 0);
    EXPECT_EQ(onScreen.mode, HUD_MENU);
    // A press and its release inside one frame on "Restart" choose it once.
    m.OnMessage(PAUSE_MENU_X - 50, entryY(first + 1), MOUSE_LEFT, 1);
    m.OnMessage(PAUSE_MENU_X - 50, entryY(first + 1), MOUSE_LEFT, 0);
    onScreen.HandlePauseMenu();
    EXPECT_TRUE(options.restartPending);
    EXPECT_EQ(onScreen.lastSelection, first + 1);
    EXPECT_EQ(onScreen.mode, HUD_NONE);
    options.restartPending = false;
    // A slow click on "Quit", press and release in frames of their own, leaves the session.
    onScreen.OpenMenu();
    onScreen.HandlePauseMenu();
    m.OnMessage(PAUSE_MENU_X, entryY(first + 2), MOUSE_LEFT, 1);
    onScreen.HandlePauseMenu();
    EXPECT_EQ(options.returnRequest, 0);
    m.OnMessage(PAUSE_MENU_X, entryY(first + 2), MOUSE_LEFT, 0);
    onScreen.HandlePauseMenu();
    EXPECT_EQ(options.returnRequest, 1);
    options.returnRequest = 0;
    onScreen.SetMode(HUD_NONE);
    onScreen.HandlePauseMenu();
  }
  // Clicks made while driving choose nothing when the menu opens.
  tvOverlayMan.gameType = GAMETYPE_QUICKRACE;
  m.OnMessage(PAUSE_MENU_X, PAUSE_MENU_TOP + 20, MOUSE_LEFT, 1);
  m.OnMessage(PAUSE_MENU_X, PAUSE_MENU_TOP + 20, MOUSE_LEFT, 0);
  onScreen.OpenMenu();
  onScreen.HandlePauseMenu();
  EXPECT_EQ(onScreen.mode, HUD_MENU);
  m.ClearClicks();
}

// ---- On a recording device ----

class HudDrawTest : public guitest::GuiTest {
protected:
  void TearDown() override {
    tvOverlayMan.Release();
    tvOverlayMan.gameType = -1;
    tvOverlayMan.ClearState();
    cornerSigns.Post();
    playerFile.hud.ResetToDefault();
    playerFile.minimalHUD.ResetToDefault();
    frameClocks.gameFrameTime = 0.0;
    guitest::GuiTest::TearDown();
  }
};

TEST_F(HudDrawTest, OverlayPrioritiesAndPanels) {
  Up(1280, 1024);
  tvOverlayMan.gameType = GAMETYPE_QUICKRACE;
  tvOverlayMan.Init();
  EXPECT_FLOAT_EQ(tvOverlayMan.xRatio, 1.0f);
  // Any slot that has an element shows when asked, by its priority against the running one:
  // the grid walk's title (49), then the grid (100) over it, the driver caption (50) refused
  // under the grid; the classification (51) and the winner (52) above a caption.
  const struct {
    int index, result, current;
  } asks[] = {{3, 1, -1}, {2, 0, 2},  {0, 0, 0},  {1, 1, 0},   {-1, 1, -1}, {1, 0, 1},
              {2, 1, 1},  {13, 1, 1}, {19, 0, 19}, {1, 1, 19}, {17, 0, 17}, {-1, 1, -1}};
  for (const auto &a : asks) {
    EXPECT_EQ(tvOverlayMan.ShowOverlay(a.index, true), a.result) << a.index;
    EXPECT_EQ(tvOverlayMan.currentOverlay, a.current) << a.index;
  }
  EXPECT_EQ(tvOverlayMan.ShowOverlay(13, true), 0) << "the rival gap with nothing up";
  tvOverlayMan.ShowOverlay(-1, true);
  EXPECT_EQ(tvOverlayMan.ShowOverlay(25, true), 0);
  EXPECT_EQ(tvOverlayMan.ShowOverlay(26, true), 0) << "26 outranks a running 25";
  EXPECT_EQ(tvOverlayMan.currentOverlay, 26);
  EXPECT_EQ(tvOverlayMan.ShowOverlay(25, true), 1) << "25 is refused while 26 runs";
  EXPECT_EQ(tvOverlayMan.ShowOverlay(26, false), 0) << "the same index restarts";
  EXPECT_FLOAT_EQ(tvOverlayMan.startDelay, 0.5f);
  EXPECT_EQ(tvOverlayMan.ShowOverlay(-1, true), 1);
  EXPECT_EQ(tvOverlayMan.currentOverlay, -1);
  // The steward's start moments reach the HUD at its next update, each once.
  steward.countdownOverlayShown = true;
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, 25);
  tvOverlayMan.ShowOverlay(-1, true);
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, -1) << "a moment is shown once";
  steward.greenOverlayShown = true;
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, 26);
  steward.countdownOverlayShown = steward.greenOverlayShown = false;
  tvOverlayMan.Update();
  tvOverlayMan.ShowOverlay(-1, true);
  // In a race the overlay manager asks for the rival gap when the viewed car completes a lap
  // and for the classification once the leader has finished (after a running caption).
  game.sessionKind = SESSION_RACE;
  for (Slot &s : slots) s.scoring.finishStatus = FINISH_RUNNING;
  slots[0].scoring.laps = slots[1].scoring.laps = 1;
  steward.orderCount = 2;
  steward.order[0] = 0;
  steward.order[1] = 1;
  dynMan.viewSlot = &slots[1];
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, -1) << "the first look only notes the laps";
  slots[1].scoring.laps = 2;
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, OVERLAY_RIVAL_GAP);
  tvOverlayMan.ShowOverlay(-1, true);
  tvOverlayMan.ShowOverlay(OVERLAY_DRIVER_CAPTION, true);
  slots[0].scoring.finishStatus = FINISH_FINISHED;
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, OVERLAY_CLASSIFICATION) << "over the caption";
  tvOverlayMan.ShowOverlay(-1, true);
  tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, -1) << "asked once per flag";
  slots[0].scoring.finishStatus = FINISH_RUNNING;
  slots[0].scoring.laps = slots[1].scoring.laps = 0;
  steward.orderCount = 0;
  dynMan.viewSlot = nullptr;
  game.sessionKind = SESSION_PRACTICE1;
  // Panels by "HUD" and "Minimal HUD".
  const struct {
    int minimal, hud, mode;
  } cases[] = {{1, 1, 1}, {1, 2, 2}, {1, 0, 0}, {0, 2, 1}, {0, 0, 0}};
  for (const auto &c : cases) {
    tvOverlayMan.hudPanelMode = 0;
    playerFile.minimalHUD.value = c.minimal;
    playerFile.hud.value = c.hud;
    tvOverlayMan.EnableHudPanel(true);
    EXPECT_EQ(tvOverlayMan.hudPanelMode, c.mode) << c.minimal << " " << c.hud;
  }
  tvOverlayMan.EnableHudPanel(false);
  EXPECT_EQ(tvOverlayMan.hudPanelMode, 0);
  // Toggle HUD with the minimal panel in the cycle: 2 gives 0 and hides it at once.
  playerFile.minimalHUD.value = 1;
  playerFile.hud.value = 2;
  tvOverlayMan.hudPanelMode = 2;
  hwInput.controls[CONTROL_TOGGLE_HUD].value = 1;
  tvOverlayMan.Update();
  EXPECT_EQ(playerFile.hud.value, 0);
  EXPECT_EQ(tvOverlayMan.hudPanelMode, 0);
  tvOverlayMan.Update();
  EXPECT_EQ(playerFile.hud.value, 1);
  EXPECT_EQ(tvOverlayMan.hudPanelMode, 0) << "shown only from the next EnableHudPanel";
  playerFile.minimalHUD.value = 0;
  tvOverlayMan.Update();
  EXPECT_EQ(playerFile.hud.value, 0);
  hwInput.controls[CONTROL_TOGGLE_HUD].value = 0;
  // A replay has no slot element and no panel.
  tvOverlayMan.gameType = GAMETYPE_REPLAY;
  tvOverlayMan.CreateOverlays();
  for (OverlayElement *e : tvOverlayMan.slots) EXPECT_EQ(e, nullptr);
  playerFile.hud.value = 1;
  tvOverlayMan.EnableHudPanel(true);
  EXPECT_EQ(tvOverlayMan.hudPanelMode, 0);
}

TEST_F(HudDrawTest, CountdownPitBoardAndTheMissingPicture) {
  Up(640, 512);
  tvOverlayMan.gameType = GAMETYPE_RACEWEEKEND;
  tvOverlayMan.Init();
  EXPECT_FLOAT_EQ(tvOverlayMan.xRatio, 0.5f);
  EXPECT_EQ(tvOverlayMan.pitBoardX, 1010) << "no track says \"Left\"";
  // Without the picture the board's quad is half-transparent black, where it belongs.
  ASSERT_NE(tvOverlayMan.quads[9], nullptr);
  EXPECT_EQ(tvOverlayMan.quadTextures[9], nullptr);
  log.Clear();
  EXPECT_EQ(tvOverlayMan.DrawQuad(9), 0);
  ASSERT_EQ(Lines("quad").size(), 1u);
  EXPECT_NE(Lines("quad")[0].find("80000000"), std::string::npos) << Lines("quad")[0];
  EXPECT_NE(Lines("quad")[0].find("505"), std::string::npos) << "x 1010 at half scale: " << Lines("quad")[0];
  // The countdown: a picture a second, each changed after the frame that crossed its second
  // has shown it; done once the 4 s have run out.
  frameClocks.gameFrameTime = 0.5;
  ASSERT_EQ(tvOverlayMan.ShowOverlay(25, true), 0);
  std::string seen;
  int frames = 0;
  while (tvOverlayMan.currentOverlay == 25 && frames < 20) {
    tvOverlayMan.Update();
    ++frames;
    seen += std::string(tvOverlayMan.imageName) + " ";
  }
  EXPECT_EQ(seen, "START4.DDS START4.DDS START4.DDS START3.DDS START3.DDS START2.DDS START2.DDS START1.DDS "
                  "START1.DDS ");
  EXPECT_FLOAT_EQ(tvOverlayMan.startDelay, 0.5f);
  // The lights hang 64 units from the top, or below the mirror when it is drawn as a strip over
  // the picture (0.02 + 0.12 of the screen, 0.185 + 0.1 under a letterbox): never over it.
  auto lightsTop = [] {
    tvOverlayMan.SetImage("", 1, 1);
    tvOverlayMan.SetImage("START2.DDS", 512, 512);
    const Polygon *q = tvOverlayMan.quads[12];
    return q && q->vertices ? static_cast<const ScreenVertex *>(q->vertices)[0].y : -1.0f;
  };
  EXPECT_FLOAT_EQ(lightsTop(), 32.0f) << "64 at half scale";
  playerFile.virtualMirrors.value = 1;
  EXPECT_FLOAT_EQ(lightsTop(), 32.0f) << "no mirror shown";
  playerFile.rearview.value = 1;
  EXPECT_GE(lightsTop(), 0.14f * 512.0f);
  playerFile.letterboxMode.value = 1;
  EXPECT_GE(lightsTop(), 0.285f * 512.0f);
  playerFile.virtualMirrors.value = 0;
  playerFile.arcadeMode.value = 1;
  EXPECT_GE(lightsTop(), 0.285f * 512.0f) << "arcade mode draws the strip too";
  playerFile.arcadeMode.value = 0;
  playerFile.letterboxMode.value = 0;
  playerFile.rearview.value = 0;
  // Viewing a recording clears the image every frame and keeps the element running.
  game.replayMode = REPLAY_VIEWING;
  ASSERT_EQ(tvOverlayMan.ShowOverlay(25, true), 0);
  for (int i = 0; i < 12; ++i) tvOverlayMan.Update();
  EXPECT_EQ(tvOverlayMan.currentOverlay, 25);
  EXPECT_STREQ(tvOverlayMan.imageName, "");
  game.replayMode = REPLAY_OFF;
  // The pit board lasts 4 s and must be asked for again.
  tvOverlayMan.Reset();
  tvOverlayMan.ShowPitBoard(true);
  EXPECT_STREQ(tvOverlayMan.pitBoardAhead, "       ") << "no car ahead: blanks";
  for (int i = 0; i < 9; ++i) tvOverlayMan.Update();
  EXPECT_TRUE(tvOverlayMan.pitBoardShown);
  tvOverlayMan.Update();
  EXPECT_FALSE(tvOverlayMan.pitBoardShown);
  // A lap of the player's car shows it again while laps remain (the leader counts two short).
  {
    Slot &car = slots[0];
    const int control = car.vehicle.control, laps = car.scoring.laps, position = car.scoring.position;
    const int limit = steward.lapsLimit;
    steward.lapsLimit = 10;
    const struct {
      int control, laps, position, board;
      bool shown;
    } lapCases[] = {{0, 3, 2, 1, true}, {0, 10, 2, 1, false}, {0, 11, 1, 1, true}, {0, 12, 1, 1, false},
                    {1, 3, 2, 1, false}, {0, 3, 2, 0, false}};
    for (const auto &c : lapCases) {
      tvOverlayMan.pitBoardShown = false;
      car.vehicle.control = c.control;
      car.scoring.laps = c.laps;
      car.scoring.position = c.position;
      playerFile.displayPitBoard.value = c.board;
      options.OnLapCompleted(car);
      EXPECT_EQ(tvOverlayMan.pitBoardShown, c.shown) << c.control << " " << c.laps << " " << c.position;
    }
    playerFile.displayPitBoard.ResetToDefault();
    steward.lapsLimit = limit;
    car.vehicle.control = control;
    car.scoring.laps = laps;
    car.scoring.position = position;
    tvOverlayMan.pitBoardShown = false;
  }
  // The pause menu draws its four entries centred at x 632 from y 261 in steps of 55.
  FixtureFont();
  tvOverlayMan.fonts[0] = FindFont("FIXTURE");
  tvOverlayMan.pauseMenuShown = true;
  log.Clear();
  tvOverlayMan.Update();
  EXPECT_EQ(Lines("text").size(), 4u) << log.Text();
  tvOverlayMan.fonts[0] = nullptr;
  tvOverlayMan.pauseMenuShown = false;
}

TEST(HudOverlays, ClassificationTimes) {
  const struct {
    bool leader;
    float leaderEnd, carEnd;
    const char *text;
  } cases[] = {{true, 100.0f, 100.0f, "12 LAPS"},  {false, 100.0f, 112.345f, "12.345"},
               {false, 100.0f, 175.5f, "1:15.500"}, {false, 100.0f, -1.0f, ""},
               {false, 100.0f, 100.0f, ""},        {false, 100.0f, 99.0f, ""}};
  for (const auto &c : cases) {
    char t[32] = "junk";
    ClassificationTime(c.leader, 12, "LAPS", c.leaderEnd, c.carEnd, t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.carEnd;
  }
}

// The classification after the flag: the header while the leader runs, then the finishers as
// they come in, the player's page held, and the hand-over of the player's car at the end.
TEST_F(HudDrawTest, ClassificationPagesFollowTheFinishers) {
  Up(1280, 1024);
  tvOverlayMan.gameType = GAMETYPE_RACEWEEKEND;
  tvOverlayMan.Init();
  OverlayElement *e = tvOverlayMan.slots[19];
  ASSERT_NE(e, nullptr);
  Font *font = FixtureFont();
  tvOverlayMan.fonts[0] = tvOverlayMan.fonts[7] = font;
  struct Kept {
    int control, laps, position, finishStatus, lapCapacity;
  } saved[8];
  for (int i = 0; i < 8; ++i)
    saved[i] = {slots[i].vehicle.control, slots[i].scoring.laps, slots[i].scoring.position,
                slots[i].scoring.finishStatus, slots[i].scoring.lapCapacity};
  const int savedOrder = steward.orderCount;
  Slot *savedPlayer = dynMan.playerSlot;
  steward.orderCount = 8;
  for (int i = 0; i < 8; ++i) {
    steward.order[i] = i;
    slots[i].vehicle.control = i == 2 ? 0 : 1;
    slots[i].scoring.laps = 10;
    slots[i].scoring.position = i + 1;
    slots[i].scoring.finishStatus = FINISH_RUNNING;
  }
  dynMan.playerSlot = &slots[2];
  frameClocks.gameFrameTime = 0.5;
  e->Restart();
  log.Clear();
  EXPECT_EQ(e->Tick(), 0);
  ASSERT_EQ(Lines("text").size(), 1u) << log.Text();
  EXPECT_NE(Lines("text")[0].find("CLASSIFICATION"), std::string::npos) << Lines("text")[0];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->Tick(), 0);  // the 2 s wait runs out
  // The leader and the second finish on lap 11: two rows, the leader's laps and the gap.
  auto finish = [](int i, float at) {
    slots[i].scoring.laps = 11;
    slots[i].scoring.finishStatus = FINISH_FINISHED;
    slots[i].scoring.lapCapacity = 11;
    slots[i].scoring.lapEndTimes.assign(11, 0.0f);
    slots[i].scoring.lapEndTimes[10] = at;
  };
  finish(0, 900.0f);
  finish(1, 903.25f);
  log.Clear();
  EXPECT_EQ(e->Tick(), 0);
  std::string drawn = log.Text();
  EXPECT_NE(drawn.find("11 LAPS"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("3.250"), std::string::npos) << drawn;
  // The player comes third with cars still running behind: the page is held, then the element
  // ends by handing the player's car to the computer and asking for the winner's caption.
  finish(2, 930.0f);
  EXPECT_EQ(e->Tick(), 0);
  EXPECT_EQ(slots[2].vehicle.control, 1) << "the computer drives the player's car home";
  for (int i = 0; i < 8; ++i) {
    slots[i].vehicle.control = saved[i].control;
    slots[i].scoring.laps = saved[i].laps;
    slots[i].scoring.position = saved[i].position;
    slots[i].scoring.finishStatus = saved[i].finishStatus;
    slots[i].scoring.lapCapacity = saved[i].lapCapacity;
    slots[i].scoring.lapEndTimes.clear();
  }
  steward.orderCount = savedOrder;
  dynMan.playerSlot = savedPlayer;
  tvOverlayMan.fonts[0] = tvOverlayMan.fonts[7] = nullptr;
}

// The cockpit's gauges and display: loaded from the textures of the car's cockpit model, the
// needle drawn into the gauge's texture and the display's readouts into its own.
TEST_F(HudDrawTest, CockpitGaugesAndDisplayDrawIntoTheCockpitTextures) {
  Up(800, 600);
  for (const char *file : {"SPEEDO_COCKPIT.TGA", "MOTECNL.TGA", "MOTECL.TGA"})
    ASSERT_TRUE(guitest::WritePicture(file, 64, 64)) << file;
  ASSERT_TRUE(guitest::WritePicture("NEEDLE_01.TGA", 8, 32));
  // What the cockpit model loaded: the gauge's and the display's textures.
  Texture *speedo = nullptr, *motec = nullptr;
  ASSERT_EQ(CreateTexture(&speedo, "SPEEDO_COCKPIT.TGA", 0, 0, 0, 1, 0, 516, 0), 0);
  ASSERT_EQ(CreateTexture(&motec, "MOTECNL.TGA", 0, 0, 0, 1, 0, 516, 0), 0);
  Scene *scene = new Scene;
  vidMan.scene = scene;
  const int savedCount = vehicleDatabase.count;
  const VehicleEntry savedEntry = vehicleDatabase.entries[0];
  vehicleDatabase.count = 1;
  VehicleEntry &entry = vehicleDatabase.entries[0];
  entry.graphicsFile.Assign("CAR.CAS");
  for (GaugePair &g : entry.gauges) g.cockpit = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  entry.gauges[GAUGE_SPEEDOMETER].cockpit = {0.0f, 300.0f, 1.0f, 0.5f, 225.0f, 315.0f};
  entry.digitalDisplayCount = 1;
  CockpitDisplay &d = entry.displays[0];
  d = CockpitDisplay{};
  d.rpmBars = 4;
  d.rpmBarsRange[0] = 6000.0f;
  d.rpmBarsRange[1] = 8000.0f;
  for (int k = 0; k < DISPLAY_TEXT_COUNT; ++k) d.texts[k] = {1, DISPLAY_SMALL, DISPLAY_LEFT, {0, 10 * k}, 1, DISPLAY_SMALL, DISPLAY_RIGHT, {60, 10 * k}};
  d.modesPresent = 1;
  d.sessionMask = 1 << DISPLAY_RACE;

  CockpitInstruments ci;
  ci.Init();
  EXPECT_EQ(ci.targets[GAUGE_SPEEDOMETER], speedo);
  for (int g = 1; g < COCKPIT_GAUGES; ++g) EXPECT_EQ(ci.targets[g], nullptr) << g;
  EXPECT_EQ(ci.gauges[0].needleWidth, 8);
  EXPECT_EQ(ci.gauges[0].needleHeight, 16) << "the needle's height scale";
  EXPECT_EQ(ci.gauges[0].centreX, 32);
  EXPECT_FLOAT_EQ(ci.endValues[0], 300.0f);
  ASSERT_EQ(ci.displayCount, 1);
  DigitalDisplay &display = ci.displays[0];
  EXPECT_EQ(display.texture, motec);
  EXPECT_NE(display.unlit, nullptr);
  EXPECT_NE(display.lit, nullptr);
  EXPECT_EQ(display.fonts[DISPLAY_SMALL], nullptr) << "no display fonts beside the car";
  EXPECT_EQ(display.barCount, 4);

  // The player's car in the cockpit view at 150 km/h in reverse, 4 of 20 laps done.
  Slot &car = slots[0];
  Slot *savedPlayer = dynMan.playerSlot, *savedView = dynMan.viewSlot;
  const int savedKind = game.sessionKind, savedLimit = steward.lapsLimit;
  dynMan.playerSlot = dynMan.viewSlot = &car;
  car.vehicle.graphics.viewMode = 0;
  car.vehicle.velocity = Vector3{150.0f / 3.6f, 0.0f, 0.0f};
  car.vehicle.gear = -1;
  car.scoring.laps = 4;
  game.sessionKind = SESSION_RACE;
  steward.lapsLimit = 20;
  Font *font = FixtureFont();
  for (Font *&f : display.fonts) f = font;
  log.Clear();
  ci.Update();
  EXPECT_EQ(ci.drawnGauges, 0) << "outside the cockpit view nothing is drawn";
  EXPECT_TRUE(Lines("text").empty());
  car.vehicle.graphics.viewMode = 1;
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(static_cast<DeviceRenderer *>(renderer)->api);
  const size_t mark = rec->calls.size();
  ci.Update();
  EXPECT_EQ(ci.drawnGauges, 1);
  // The needle is drawn on the device into the dial's own texture, the screen bound again after.
  {
    const std::vector<std::string> calls = rec->Lines(mark);
    size_t at = 0;
    while (at < calls.size() && calls[at] != "RenderTarget 0 target") at++;
    bool drawnInto = false;
    for (size_t i = at; i < calls.size() && calls[i] != "RenderTarget 0 backbuffer"; i++)
      drawnInto = drawnInto || calls[i].compare(0, 5, "Draw ") == 0;
    EXPECT_TRUE(drawnInto);
    EXPECT_NE(speedo->videoTexture, nullptr);
    EXPECT_EQ(renderer->GetRenderTarget(), screenSurface);
  }
  const std::string drawn = log.Text();
  for (const char *text : {"\"G\"", "\"UV\"", "\"EF\"", "\"LM\"", "\"150\"", "\"R\"", "\"L 05/20\"", "\"CD\""})
    EXPECT_NE(drawn.find(text), std::string::npos) << text << "\n" << drawn;
  // In neutral the display reads "N", and no "R" is drawn.
  car.vehicle.gear = 0;
  log.Clear();
  ci.Update();
  const std::string neutral = log.Text();
  EXPECT_NE(neutral.find("\"N\""), std::string::npos) << neutral;
  EXPECT_EQ(neutral.find("\"R\""), std::string::npos) << neutral;
  // Half way up a 270-degree dial the needle stands at 90 degrees: upright over the centre.
  EXPECT_FLOAT_EQ(ci.gauges[0].valueOffset, 150.0f);
  playerFile.showMoTeCInCockpit.value = 0;
  ci.Update();
  EXPECT_EQ(ci.drawnGauges, 0);
  playerFile.showMoTeCInCockpit.ResetToDefault();

  // Another car in the player's slot: the old car's textures are let go at once, and the
  // instruments load again once the new car's model exists.
  for (Font *&f : display.fonts) f = nullptr;
  ci.OnCarChanged();
  EXPECT_FALSE(ci.loaded);
  EXPECT_EQ(ci.targets[GAUGE_SPEEDOMETER], nullptr);
  EXPECT_EQ(ci.gauges[0].needle, nullptr);
  ci.Update();
  EXPECT_FALSE(ci.loaded) << "no model yet";
  Instance *model = nullptr;
  ASSERT_EQ(scene->CreateInstance(&model, "NEWCAR", 0), 0);
  car.vehicle.graphics.root.instance = model;
  ci.Update();
  car.vehicle.graphics.root.instance = nullptr;  // the scene keeps and frees the instance
  EXPECT_TRUE(ci.loaded);
  EXPECT_FALSE(ci.reloadPending);
  EXPECT_EQ(ci.targets[GAUGE_SPEEDOMETER], speedo);
  EXPECT_EQ(ci.drawnGauges, 1) << "drawn in the frame it was loaded again";

  for (Font *&f : ci.displays[0].fonts) f = nullptr;
  ci.Release();
  EXPECT_FALSE(ci.loaded);
  EXPECT_FALSE(ci.reloadPending);
  ReleaseTexture(speedo);
  ReleaseTexture(motec);
  dynMan.playerSlot = savedPlayer;
  dynMan.viewSlot = savedView;
  car.vehicle.graphics.viewMode = 0;
  car.vehicle.velocity = Vector3{0.0f, 0.0f, 0.0f};
  car.vehicle.gear = 0;
  car.scoring.laps = 0;
  game.sessionKind = savedKind;
  steward.lapsLimit = savedLimit;
  vehicleDatabase.entries[0] = savedEntry;
  vehicleDatabase.count = savedCount;
  vidMan.scene = nullptr;
  delete scene;
}

// A cockpit texture stored compressed cannot be drawn into: its gauge and its display are left
// alone with a trace, rather than their needle and readouts landing on the screen.
TEST_F(HudDrawTest, CompressedCockpitTexturesAreLeftAsLoaded) {
  Up(800, 600);
  for (const char *file : {"SPEEDO_COCKPIT.TGA", "TACH_COCKPIT.TGA", "MOTECNL.TGA", "MOTECL.TGA"})
    ASSERT_TRUE(guitest::WritePicture(file, 64, 64)) << file;
  ASSERT_TRUE(guitest::WritePicture("NEEDLE_01.TGA", 8, 32));
  Texture *speedo = nullptr, *tach = nullptr, *motec = nullptr;
  ASSERT_EQ(CreateTexture(&speedo, "SPEEDO_COCKPIT.TGA", 0, 0, 0, 1, 0, 516, 0), 0);
  ASSERT_EQ(CreateTexture(&tach, "TACH_COCKPIT.TGA", 0, 0, 0, 1, 0, 516, 0), 0);
  ASSERT_EQ(CreateTexture(&motec, "MOTECNL.TGA", 0, 0, 0, 1, 0, 516, 0), 0);
  // As the loader leaves a picture it was allowed to compress; the tachometer's stays plain.
  const uint32_t plain = speedo->format;
  speedo->format = DISPLAY_FORMAT_DXT5;
  motec->format = DISPLAY_FORMAT_DXT1;
  Scene *scene = new Scene;
  vidMan.scene = scene;
  const int savedCount = vehicleDatabase.count;
  const VehicleEntry savedEntry = vehicleDatabase.entries[0];
  vehicleDatabase.count = 1;
  VehicleEntry &entry = vehicleDatabase.entries[0];
  entry.graphicsFile.Assign("CAR.CAS");
  for (GaugePair &g : entry.gauges) g.cockpit = {0.0f, 300.0f, 1.0f, 0.5f, 225.0f, 315.0f};
  entry.digitalDisplayCount = 1;
  entry.displays[0] = CockpitDisplay{};
  config.logDir.Set("Logs\\");
  trace.level = 1;
  trace.Open();

  CockpitInstruments ci;
  ci.Init();
  if (trace.file) fflush(trace.file);
  const std::string traced = ReadFileText("Logs/trace.txt");
  trace.Close();
  EXPECT_EQ(ci.targets[GAUGE_SPEEDOMETER], nullptr);
  EXPECT_EQ(ci.gauges[GAUGE_SPEEDOMETER].needle, nullptr);
  EXPECT_EQ(ci.targets[GAUGE_TACHOMETER], tach) << "a plain texture is drawn into";
  EXPECT_NE(ci.gauges[GAUGE_TACHOMETER].needle, nullptr);
  ASSERT_EQ(ci.displayCount, 1);
  EXPECT_EQ(ci.displays[0].texture, nullptr);
  EXPECT_EQ(ci.displays[0].unlit, nullptr);
  EXPECT_NE(traced.find("Cockpit texture SPEEDO_COCKPIT.TGA is compressed: its needle is not drawn"), std::string::npos)
      << traced;
  EXPECT_NE(traced.find("Cockpit texture MOTECNL.TGA is compressed: the display's readouts are not drawn"),
            std::string::npos)
      << traced;
  EXPECT_EQ(traced.find("TACH_COCKPIT.TGA is compressed"), std::string::npos) << traced;

  ci.Release();
  speedo->format = plain;
  motec->format = plain;
  ReleaseTexture(speedo);
  ReleaseTexture(tach);
  ReleaseTexture(motec);
  config.SetDefaults();
  vehicleDatabase.entries[0] = savedEntry;
  vehicleDatabase.count = savedCount;
  vidMan.scene = nullptr;
  delete scene;
}

TEST_F(HudDrawTest, MessageListDrawsFourLinesAndAgesThem) {
  Up(1024, 768);
  FixtureFont();
  messageList.Init();
  ASSERT_NE(messageList.box, nullptr);
  // The font is sized to 3 % of the screen's height in its own proportions (the fixture has no
  // "FTFU30WH": a font 30 pixels high is taken): 23 pixels on 768 lines.
  EXPECT_FLOAT_EQ(messageList.box->scaleX, 0.03f * 768.0f / 30.0f);
  EXPECT_FLOAT_EQ(messageList.box->scaleY, messageList.box->scaleX);
  messageList.box->SetFontName("FIXTURE");
  EXPECT_FLOAT_EQ(messageList.GetHeight(4), 4.0f * 26.0f / 768.0f);
  for (int i = 0; i < 6; ++i) messageList.Add(("line " + std::to_string(i)).c_str(), 3, MESSAGE_DEFAULT_COLOUR, 5.0f);
  EXPECT_FLOAT_EQ(messageList.GetHeight(0), 4.0f * 26.0f / 768.0f) << "live lines count up to four";
  log.Clear();
  messageList.Draw(1.0f);
  const std::vector<std::string> lines = Lines("text");
  ASSERT_EQ(lines.size(), 4u) << log.Text();
  for (int i = 0; i < 4; ++i) EXPECT_NE(lines[i].find("line " + std::to_string(i)), std::string::npos) << lines[i];
  int aged = 0, waiting = 0;
  for (const MessageEntry &e : messageList.entries) {
    if (e.timeLeft == 4.0f) ++aged;
    if (e.timeLeft == 5.0f) ++waiting;
  }
  EXPECT_EQ(aged, 4);
  EXPECT_EQ(waiting, 2);
  EXPECT_TRUE(messageList.anyShown);
  // The lines stand 26 pixels apart (768 x 0.035 truncated), from 7 below the top (1 %).
  int y0 = -1, y1 = -1;
  sscanf(lines[0].c_str(), "text %*s %*d %d", &y0);
  sscanf(lines[1].c_str(), "text %*s %*d %d", &y1);
  EXPECT_EQ(y0, 7) << lines[0];
  EXPECT_EQ(y1 - y0, 26) << lines[0] << " / " << lines[1];
  // Under a mirror drawn as a strip across the top (0.02 + 0.12 of the height) they start below it.
  playerFile.virtualMirrors.value = 1;
  playerFile.rearview.value = 1;
  EXPECT_EQ(messageList.FirstLineTop(), (int)(0.14f * 768.0f) + 7);
  EXPECT_FLOAT_EQ(messageList.GetHeight(4), ((int)(0.14f * 768.0f) + 4.0f * 26.0f) / 768.0f);
  playerFile.virtualMirrors.value = 0;
  playerFile.rearview.value = 0;
  messageList.Clear();
  messageList.box->Release();
  char chat[12];
  EXPECT_TRUE(FormatChatLine("Ann", "hello there", chat, sizeof chat));
  EXPECT_STREQ(chat, "Ann: hello ");
  EXPECT_FALSE(FormatChatLine("Ann", "", chat, sizeof chat));
  EXPECT_STREQ(chat, "");
  EXPECT_TRUE(FormatChatPrefix("Ann", chat, sizeof chat));
  EXPECT_STREQ(chat, "Ann: ");
  EXPECT_FALSE(FormatChatPrefix("A much longer name", chat, sizeof chat));
}

TEST_F(HudDrawTest, CornerSignsShowForThreeSeconds) {
  Up(1280, 960);
  cornerSigns.Init();
  float x0, y0, side;
  SignQuadCorners(1280, 960, &x0, &y0, &side);
  EXPECT_FLOAT_EQ(x0, 576.0f);
  EXPECT_FLOAT_EQ(y0, 142.5f);
  EXPECT_FLOAT_EQ(side, 128.0f);
  EXPECT_STREQ(CornerSignFile(0), "CORNER_L1.TGA");
  EXPECT_STREQ(CornerSignFile(17), "CORNER_RL3.TGA");
  cornerSigns.Show(99);
  cornerSigns.Show(118);
  EXPECT_EQ(cornerSigns.current, -1) << "values outside 100..117 show nothing";
  frameClocks.gameFrameTime = 1.0;
  cornerSigns.Show(117);
  cornerSigns.Draw();
  EXPECT_EQ(cornerSigns.drawnSign, 17);
  cornerSigns.Draw();
  cornerSigns.Show(100);
  EXPECT_FLOAT_EQ(cornerSigns.timeLeft, 3.0f) << "a second trigger restarts the 3 s";
  for (int i = 0; i < 4; ++i) cornerSigns.Draw();
  EXPECT_EQ(cornerSigns.drawnSign, 0);
  cornerSigns.Draw();
  EXPECT_EQ(cornerSigns.drawnSign, -1);
  EXPECT_EQ(cornerSigns.current, -1);
  // In a race only from the green phase; in practice at once; never for another driver's car.
  const int kind = game.sessionKind, phase = game.sessionPhase, control = slots[0].vehicle.control;
  slots[0].vehicle.control = 0;
  game.sessionKind = SESSION_RACE;
  game.sessionPhase = SPHASE_FORMATION;
  cornerSigns.OnTrigger(0, 105);
  EXPECT_EQ(cornerSigns.current, -1);
  game.sessionPhase = SPHASE_GREEN;
  cornerSigns.OnTrigger(0, 105);
  EXPECT_EQ(cornerSigns.current, 5);
  cornerSigns.Restart();
  game.sessionKind = SESSION_PRACTICE1;
  game.sessionPhase = SPHASE_WAITING;
  cornerSigns.OnTrigger(0, 106);
  EXPECT_EQ(cornerSigns.current, 6);
  cornerSigns.Restart();
  // The track's trigger reaches the signs through the collision callback: the car's tag names
  // its slot, the trigger's its sign.
  {
    Instance car(nullptr, nullptr), trigger(nullptr, nullptr);
    car.SetUserTag(0, INSTANCE_TAG1);
    trigger.SetUserTag(CORNER_TRIGGER_FIRST + 12, INSTANCE_TAG1);
    CollisionContact contact = {};
    contact.instance = &car;
    contact.other = &trigger;
    Steward::OnCornerTrigger(&contact);
    EXPECT_EQ(cornerSigns.current, 12);
    cornerSigns.Restart();
    car.SetUserTag(3, INSTANCE_TAG1);  // another car (not the player's)
    Steward::OnCornerTrigger(&contact);
    EXPECT_EQ(cornerSigns.current, -1);
  }
  slots[0].vehicle.control = 1;
  cornerSigns.OnTrigger(0, 106);
  EXPECT_EQ(cornerSigns.current, -1);
  slots[0].vehicle.control = control;
  game.sessionKind = kind;
  game.sessionPhase = phase;
}

}  // namespace
