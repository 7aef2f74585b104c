// A small replay file played back: the transport and its keys, the time's wrapping and
// seeking, bookmarks, the samples around the time, the events replayed as the time passes,
// the slots following the driver periods, and the manager's queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "input/hwinput.h"
#include "multiplayer/replay.h"
#include "multiplayer/replaytape.h"
#include "presentation/vidman.h"
#include "records/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/test_session_role.h"
#include "tests/scratch_test.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// The memset gives every byte a known value first, so payload bytes that no field covers are
// written as zeros. The position is three floats 4 bytes apart, the middle one fixed at 0.5. The
// time goes into value, under which the state is later found.
PackedRecord CarAt(float t, float x, int owner, float z = 0.0f) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, owner, SESSION_RACE, DELIVERY_NORMAL);
  r.value = t;
  WriteFloat(r.payload + STATE_POSITION, x);
  WriteFloat(r.payload + STATE_POSITION + 4, 0.5f);
  WriteFloat(r.payload + STATE_POSITION + 8, z);
  PackedControls c{0, 0};
  c.Write(r.payload);
  return r;
}

// The type is what the tests tell these events apart by. Owner 255 is none of the slots the
// fixture fills, and the 4 payload bytes stay zero.
PackedRecord Event(int type, float t) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  // An event no manager acts on: replaying it changes nothing but is seen by the tools.
  r.header = PackedRecord::MakeHeader(RECORD_EVENT, type, 4, 255, SESSION_RACE, DELIVERY_NORMAL);
  r.value = t;
  return r;
}

// The record is taken from the tape's own pool and given back to it by AppendDriver, so nothing
// here frees it. Both title fields are cleared over their whole size before the copy, so bytes
// behind a short title do not depend on what the memory held. Periods of the same slot are
// appended in time order.
void AddPeriod(ReplayTape &tape, int slot, float start, float end, const char *vehicle, const char *driver) {
  ReplayDriverRecord *d = tape.driverPool.Take();
  d->slotByte = uint8_t(slot);
  SafeCopy(d->activeName, driver);
  d->secondName[0] = 0;
  memset(d->vehicleTitle, 0, sizeof d->vehicleTitle);
  SafeCopy(d->vehicleTitle, vehicle);
  memset(d->graphicsTitle, 0, sizeof d->graphicsTitle);
  d->startTime = start;
  d->endTime = end;
  // The pair holds the two samples around the current time; a new period must begin without any.
  d->pair.Reset();
  tape.AppendDriver(d);
}

// The fixture's file: from 0 to 20 s; car 0 drives along x at 10 m/s, sampled every second;
// car 1 stands at x = 5 with samples every 2 s and leaves at 12 s; car 2 joins at 8 s; slot 3
// has a car until 5 s and another from 10 s (no samples).
// Events of type 40 + n at n + 0.5 s.
class ReplayPlayerTest : public ScratchFolderTest {
protected:
  // Each test gets a freshly recorded file, written by the same tape class that then plays it
  // back. The steps are ordered: open, reset, driver periods, records, flush, close.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    config.replayDir.Assign((dir.string() + "/").c_str());
    playerFile.trackFile.value.Assign("GameData\\Locations\\Test\\GPTest.TRK");
    game.phase = PHASE_POST;
    // The slots are global, so a car left by another test would otherwise still be there.
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
    frameClocks.gameClock = 0.0;
    ReplayTape rec(TAPE_REPLAY);
    ASSERT_TRUE(rec.Open(Path("race.Vcr").c_str(), true));
    rec.Reset();
    AddPeriod(rec, 0, 0.0f, kOpenPeriod, "A.car", "Ann");
    AddPeriod(rec, 1, 0.0f, 12.0f, "B.car", "Bob");
    AddPeriod(rec, 2, 8.0f, kOpenPeriod, "C.car", "Cid");
    // Slot 3 is empty from 5 to 10 s. The slot test looks into that gap at 7 s and expects no car
    // there.
    AddPeriod(rec, 3, 0.0f, 5.0f, "A.car", "Eve");
    AddPeriod(rec, 3, 10.0f, kOpenPeriod, "C.car", "Fay");
    for (int n = 0; n <= 20; ++n) {
      const float t = float(n);
      // Every second gets a bucket of its own, because a bucket refuses a second state of the same
      // slot. With the 20 half-second buckets for the events this makes 21 + 20 = 41 frames, the
      // count the bookmark test checks.
      rec.StartBucket(t);
      rec.AddRecord(CarAt(t, 10.0f * t, 0), t);
      if (n % 2 == 0 && n <= 12) rec.AddRecord(CarAt(t, 5.0f, 1, 3.0f), t);
      if (n >= 8) rec.AddRecord(CarAt(t, -4.0f, 2), t);
      if (n < 20) {
        rec.StartBucket(t + 0.5f);
        // The loop stops the events at n = 19, so n % 20 is n itself and the types run from 40 at
        // 0.5 s to 59 at 19.5 s.
        rec.AddRecord(Event(40 + n % 20, t + 0.5f), t + 0.5f);
      }
    }
    // Recent records are still in the ring; they must reach the stream before endTime can show the
    // last sample at 20 s. Close with true then turns the stream into the finished file.
    rec.FlushAll();
    ASSERT_FLOAT_EQ(rec.endTime, 20.0f);
    rec.Close(true, nullptr);
    ASSERT_TRUE(FileExists(Path("race.Vcr")));
  }
  void TearDown() override {
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
    ScratchFolderTest::TearDown();
  }
  std::string Path(const char *name) const { return (dir / name).string(); }
  // The replay is played through a second file, view.tmp. viewPath names the replay that Close
  // writes changed bookmarks back to, and the override replaces the measured frame time with 0.3
  // s, so that every expected time below can be worked out.
  void View(ReplayTape &tape) {
    ASSERT_TRUE(tape.OpenForViewing(Path("race.Vcr").c_str(), Path("view.tmp").c_str()));
    tape.viewPath.Assign(Path("race.Vcr").c_str());
    tape.frameTimeOverride = 0.3f;
  }
  // Reads the three floats from the offsets CarAt wrote them to.
  static Vector3 Position(const PackedRecord &r) {
    return Vector3{ReadFloat(r.payload + STATE_POSITION), ReadFloat(r.payload + STATE_POSITION + 4),
                   ReadFloat(r.payload + STATE_POSITION + 8)};
  }
};

// Every mode starts from 10 s with a frame of 0.3 s: fastest forward adds 3.3333 * 0.3 = 1.0 and
// lands at 11.0, reverse takes off 0.5 and lands at 9.5. The two jumps stop 0.001 s inside the
// recording and leave the tape paused; the other modes stay set.
TEST_F(ReplayPlayerTest, TransportModesMoveTheTimeByTheFrame) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  const float dt = 0.3f;
  struct Case {
    int mode;
    float expected;  // from 10 s
    int modeAfter;
  } cases[] = {
      {TRANSPORT_TO_START, 0.001f, TRANSPORT_PAUSED},
      {TRANSPORT_TO_END, 20.0f - 0.001f, TRANSPORT_PAUSED},
      {TRANSPORT_FAST_REVERSE, 10.0f - 3.3333333f * dt, TRANSPORT_FAST_REVERSE},
      {TRANSPORT_REVERSE, 10.0f - 1.6666666f * dt, TRANSPORT_REVERSE},
      {TRANSPORT_SLOW_REVERSE, 10.0f - dt, TRANSPORT_SLOW_REVERSE},
      {TRANSPORT_PAUSED, 10.0f, TRANSPORT_PAUSED},
      {TRANSPORT_PLAY, 10.0f + dt, TRANSPORT_PLAY},
      {TRANSPORT_FAST_FORWARD, 10.0f + 1.6666666f * dt, TRANSPORT_FAST_FORWARD},
      {TRANSPORT_FASTEST_FORWARD, 10.0f + 3.3333333f * dt, TRANSPORT_FASTEST_FORWARD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // A seek takes two refreshes to finish and each case makes one, so a countdown left by the
    // case before is cleared here.
    tape.seekCountdown = 0;
    tape.currentTime = tape.previousTime = 10.0f;
    tape.Command(c.mode);
    tape.Advance();
    tape.Refresh();
    EXPECT_NEAR(tape.GetTime(), c.expected, 1e-4);
    EXPECT_EQ(tape.GetTransportMode(), c.modeAfter);
  }
}

// ReadKeys turns the keyboard into a command and ApplyKey moves the time by it. With 0.3 s a
// frame, Left goes back 0.9 s, Numpad 0 goes on 0.1 s and Right 1.2 s. Without a key, ApplyKey
// moves by the transport mode instead, here 1.6667 * 0.3 = 0.5 s.
TEST_F(ReplayPlayerTest, HeldKeysWinOverTheTransportAndSetIt) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  const float dt = 0.3f;
  struct Case {
    int scan;  // 0: no key
    float delta;
    int mode;
    float factor;
  } cases[] = {
      {SCAN_UP, -dt, TRANSPORT_SLOW_REVERSE, 1.0f},
      {SCAN_LEFT, -3.0f * dt, TRANSPORT_SLOW_REVERSE, 1.0f},
      {SCAN_DOWN, 0.0f, TRANSPORT_PAUSED, 1.0f},
      {SCAN_NUMPAD0, dt * 0.33333334f, TRANSPORT_PLAY, 0.5f},
      {SCAN_DECIMAL, dt * 0.1f, TRANSPORT_PLAY, 0.5f},
      {SCAN_RIGHT, 4.0f * dt, TRANSPORT_FAST_FORWARD, 2.0f},
      {0, 1.6666666f * dt, TRANSPORT_FAST_FORWARD, 1.0f},  // the transport's own mode
  };
  // ReadKeys answers with no command unless the keyboard is given to driving, as the check after
  // the loop shows.
  hwInput.keyboard.active = KEYS_DRIVING;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scan);
    memset(hwInput.keyboard.state, 0, sizeof hwInput.keyboard.state);
    if (c.scan) hwInput.keyboard.state[c.scan] = KEY_DOWN;
    // Starting each case in fast forward shows that a key overwrites the mode: after Up it must
    // read slow reverse.
    tape.transportMode = TRANSPORT_FAST_FORWARD;
    tape.soundFactor = 1.0f;
    tape.currentTime = tape.previousTime = 10.0f;
    const int key = tape.ReadKeys(nullptr);
    EXPECT_EQ(key == KEYCMD_NONE, c.scan == 0);
    tape.ApplyKey(key, true);
    EXPECT_NEAR(tape.GetTime() - 10.0f, c.delta, 1e-5);
    EXPECT_EQ(tape.GetTransportMode(), c.mode);
    EXPECT_FLOAT_EQ(tape.soundFactor, c.factor);
  }
  // The keyboard not given to driving reads no key; Delete toggles the overlay only.
  hwInput.keyboard.state[SCAN_UP] = KEY_DOWN;
  hwInput.keyboard.active = 0;
  EXPECT_EQ(tape.ReadKeys(nullptr), KEYCMD_NONE);
  hwInput.keyboard.active = KEYS_DRIVING;
  memset(hwInput.keyboard.state, 0, sizeof hwInput.keyboard.state);
  // The toggle is given the event bit along with the down bit. It changes the flag through the
  // pointer and still returns no command, so the time is not moved by it.
  hwInput.keyboard.state[SCAN_DELETE] = KEY_DOWN | KEY_EVENT;
  bool overlay = true;
  EXPECT_EQ(tape.ReadKeys(&overlay), KEYCMD_NONE);
  EXPECT_FALSE(overlay);
  memset(hwInput.keyboard.state, 0, sizeof hwInput.keyboard.state);
  hwInput.keyboard.active = 0;
}

// The recording is 20 s long, so 21 wraps to 21 - 20 = 1 and -3 to 20 - 3 = 17. In an instant
// replay the same calls stop at the ends, 20 and 0.
TEST_F(ReplayPlayerTest, TheTimeLoopsAtTheEndsAndClampsInAnInstantReplay) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  tape.currentTime = 19.5f;
  tape.SetTime(21.0f);
  EXPECT_FLOAT_EQ(tape.GetTime(), 1.0f) << "playing past the end goes on from the start";
  // The delta is measured from the time asked for, 1 - 21 = -20, and not from the 19.5 s the tape
  // stood at.
  EXPECT_FLOAT_EQ(tape.GetFrameDelta(), 1.0f - 21.0f) << "the frame delta shows the jump back";
  tape.SetTime(-3.0f);
  EXPECT_FLOAT_EQ(tape.GetTime(), 17.0f) << "reversing past the start goes on from the end";
  tape.instantReplay = true;
  tape.SetTime(25.0f);
  EXPECT_FLOAT_EQ(tape.GetTime(), 20.0f);
  tape.SetTime(-5.0f);
  EXPECT_FLOAT_EQ(tape.GetTime(), 0.0f);
  tape.instantReplay = false;
}

// From 3 to 15 s the first refresh reports a frame delta of 12. The second reports 0 and ends the
// countdown, so the jump is seen as movement in one frame and no longer in the next.
TEST_F(ReplayPlayerTest, ASeekIsAppliedTwiceWithTheJumpThenWithoutIt) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  tape.currentTime = tape.previousTime = 3.0f;
  tape.Seek(15.0f);
  tape.Refresh();
  EXPECT_FLOAT_EQ(tape.GetTime(), 15.0f);
  EXPECT_FLOAT_EQ(tape.GetFrameDelta(), 12.0f);
  tape.Refresh();
  EXPECT_FLOAT_EQ(tape.GetFrameDelta(), 0.0f);
  EXPECT_EQ(tape.seekCountdown, 0);
  // A second seek while one is pending starts from the pending target.
  tape.Seek(5.0f);
  // The first seek has already moved the time to 5 s, so the second one records 5 as its origin,
  // not the 15 s from before both.
  tape.Seek(7.0f);
  EXPECT_FLOAT_EQ(tape.seekOrigin, 5.0f);
}

// Command takes bookmark commands as well as transport modes: 9 adds one at the current time, 10
// removes the one nearby, 11 removes them all, 12 goes to the next and 13 to the previous. A
// reopened tape then shows what was saved.
TEST_F(ReplayPlayerTest, BookmarksReplaceNeighboursSkipNearOnesAndAreSavedWithTheFile) {
  {
    ReplayTape tape(TAPE_REPLAY);
    View(tape);
    tape.currentTime = 5.0f;
    tape.Command(9);
    tape.currentTime = 6.5f;
    tape.Command(9);  // within 2 s: replaces the first
    ASSERT_EQ(tape.GetBookmarkCount(), 1);
    EXPECT_FLOAT_EQ(tape.GetBookmarkTime(0), 6.5f);
    EXPECT_STREQ(tape.bookmarks[0].name, "1") << "the numbers restart from the count";
    tape.currentTime = 12.0f;
    tape.Command(9);
    EXPECT_STREQ(tape.bookmarks[1].name, "2");
    // Two bookmarks exist, so index 2 is past the end and answers -1 rather than reading outside
    // the list.
    EXPECT_FLOAT_EQ(tape.GetBookmarkTime(2), -1.0f);

    tape.currentTime = 11.0f;  // 1 s before a bookmark: it is skipped
    tape.Command(12);
    EXPECT_FLOAT_EQ(tape.GetTime(), 6.5f) << "none further on: the first";
    tape.seekCountdown = 0;
    tape.currentTime = 1.0f;
    tape.Command(12);
    EXPECT_FLOAT_EQ(tape.GetTime(), 6.5f);
    tape.currentTime = 13.0f;
    // From 13 s the bookmark at 12 is 1 s behind and is passed over as too near, which leaves the
    // one at 6.5.
    tape.Command(13);
    EXPECT_FLOAT_EQ(tape.GetTime(), 6.5f);
    tape.currentTime = 3.0f;
    tape.Command(13);
    EXPECT_FLOAT_EQ(tape.GetTime(), 12.0f) << "none before: the last";
    tape.currentTime = 13.5f;
    // At 13.5 s the bookmark at 12 is 1.5 s away and is the one removed; 6.5 remains and must be
    // the one saved.
    tape.Command(10);
    EXPECT_EQ(tape.GetBookmarkCount(), 1);
    tape.Close(false, nullptr);
  }
  ReplayTape again(TAPE_REPLAY);
  View(again);
  ASSERT_EQ(again.GetBookmarkCount(), 1) << "the changed list went back into the file";
  EXPECT_FLOAT_EQ(again.GetBookmarkTime(0), 6.5f);
  EXPECT_EQ(again.indexCount, 41) << "with every frame";
  again.Command(11);
  EXPECT_EQ(again.GetBookmarkCount(), 0);
  EXPECT_TRUE(again.bookmarksChanged);
  // The file counts its bookmarks in a byte: a 256th is refused.
  for (int i = 0; i < 255; ++i) again.AddBookmark(float(i) * 10.0f, "x");
  // The 255 bookmarks lie 10 s apart, up to 2540 s, so none replaced another. At 10000 s there is
  // no neighbour to replace either, and the refusal comes from the count alone.
  again.currentTime = 10000.0f;
  EXPECT_FALSE(again.AddBookmark());
  EXPECT_EQ(again.GetBookmarkCount(), 255);
  // With the flag cleared, closing has no changed list to write into the replay.
  again.bookmarksChanged = false;
  again.Close(false, nullptr);
}

TEST_F(ReplayPlayerTest, CarsSitAtTheirSamplesAndBetweenThem) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  struct Case {
    int slot;
    float t;
    bool found;
    float x, z;
  } cases[] = {
      {0, 4.0f, true, 40.0f, 0.0f},   // a recorded sample
      {1, 3.0f, true, 5.0f, 3.0f},    // half-way between two samples of a car at rest
      {1, 13.0f, false, 0, 0},        // its period has ended
      {2, 7.0f, false, 0, 0},         // not yet begun
      {2, 9.0f, true, -4.0f, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    tape.Seek(c.t);
    // The samples around the time have to be gathered before GetVehicleState can answer from them.
    // Seek has already moved GetTime to the target, so no refresh is needed in between.
    tape.GatherStates(tape.GetTime());
    PackedRecord r;
    ASSERT_EQ(tape.GetVehicleState(c.slot, r, kTapeNow), c.found);
    if (!c.found) continue;
    const Vector3 p = Position(r);
    EXPECT_NEAR(p.x, c.x, 0.02);
    EXPECT_NEAR(p.z, c.z, 0.02);
  }
  // Playing on keeps the pair while it brackets the time.
  tape.Seek(4.2f);
  tape.GatherStates(4.2f);
  // Car 0 has a sample every second, so 4.2 s must be held between those at 4 and 5.
  ReplayDriverRecord *d = tape.FindPeriod(0, 4.2f, false);
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->pair.previous.value, 4.0f);
  EXPECT_FLOAT_EQ(d->pair.next.value, 5.0f);
}

TEST_F(ReplayPlayerTest, EventsPlayOnceAsTheTimePassesThemWithinTheLastStretch) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  // EventWindow cuts the way from one time to another down to the stretch whose events are played,
  // and returns false if there is none. The callback is a plain function without captures, so the
  // list it fills travels through the user pointer.
  auto events = [&](float from, float to) {
    std::vector<int> types;
    float lo, hi;
    if (!ReplayTape::EventWindow(from, to, lo, hi)) return types;
    tape.ForEachEvent(
        lo, hi, [](const PackedRecord &r, void *user) { static_cast<std::vector<int> *>(user)->push_back(r.GetType()); },
        &types);
    return types;
  };
  // The way is 2 s long but the window 1.667 s, so it begins at 2.333; the events at 2.5 and 3.5
  // are both inside. Landing at 19.9 opens it at 18.233, which leaves out type 57 at 17.5.
  EXPECT_EQ(events(2.0f, 4.0f), (std::vector<int>{42, 43}));
  EXPECT_EQ(events(6.0f, 2.0f), (std::vector<int>{42, 43}))
      << "backwards: only the 1.667 s after where the time lands";
  EXPECT_EQ(events(0.0f, 100.0f), (std::vector<int>{})) << "past the recording: nothing in its last 1.667 s";
  EXPECT_EQ(events(0.0f, 19.9f), (std::vector<int>{58, 59})) << "a long jump: the last 1.667 s";
  EXPECT_TRUE(events(5.0f, 5.0f).empty());
}

// The entries carry full paths while the periods name the bare files, so a period's car is looked
// up by its file name. SetupSlotsForViewing fills the slots once; SyncSlots then follows every
// change of time.
TEST_F(ReplayPlayerTest, SlotsFollowTheDriverPeriods) {
  vehicleDatabase.count = 3;
  vehicleDatabase.entries[0].path.Assign("GameData\\Vehicles\\A.car");
  vehicleDatabase.entries[1].path.Assign("GameData\\Vehicles\\B.car");
  vehicleDatabase.entries[2].path.Assign("GameData\\Vehicles\\C.car");
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  tape.SetupSlotsForViewing();
  for (int s = 0; s < 4; ++s) EXPECT_EQ(slots[s].GetControl(), CONTROL_REPLAY) << s;
  EXPECT_EQ(slots[4].GetControl(), CONTROL_NONE);
  EXPECT_STREQ(slots[1].drivers[0].name, "Bob");
  EXPECT_STREQ(slots[2].drivers[0].name, "Cid") << "a slot's first car counts from the start";
  EXPECT_EQ(dynMan.usedCount, 4);
  tape.SetTime(7.0f);
  tape.SyncSlots();
  EXPECT_EQ(slots[3].GetControl(), CONTROL_NONE) << "its period ended";
  // At 7 s slot 3 is between its two periods. Slots 0, 1 and 2 remain, slot 2 although its period
  // starts at 8, because it is the slot's first.
  EXPECT_EQ(dynMan.usedCount, 3);
  tape.SetTime(13.0f);
  tape.SyncSlots();
  EXPECT_EQ(slots[1].GetControl(), CONTROL_NONE);
  EXPECT_EQ(slots[3].GetControl(), CONTROL_REPLAY) << "its next period began";
  EXPECT_STREQ(slots[3].GetVehicleFileTitle(), "C.car");
  EXPECT_STREQ(slots[3].drivers[0].name, "Fay");
  // Slot 1 left at 12 s and slot 3 came back at 10 s, so the count is 3 again with other slots in
  // it.
  EXPECT_EQ(dynMan.usedCount, 3);
  // The database and the car list are global and are emptied for the tests that follow.
  vehicleDatabase.count = 0;
  dynMan.usedCount = 0;
  dynMan.slotsPrepared = 0;
}

TEST_F(ReplayPlayerTest, ProgressAndPlayingForward) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  tape.currentTime = 5.0f;
  EXPECT_FLOAT_EQ(tape.GetProgress(), 0.25f);
  // An instant replay measures from the window's start to the moment it began.
  tape.instantReplay = true;
  // The window runs from 20 - 10 = 10 to 20 s and 15 s is half of it. With 60 s it would begin at
  // -40, before the recording, so it is measured from 0: 15 / 20 = 0.75.
  tape.instantLength = 10.0f;
  frameClocks.gameClock = 20.0;
  tape.currentTime = 15.0f;
  EXPECT_FLOAT_EQ(tape.GetProgress(), 0.5f);
  tape.instantLength = 60.0f;  // the window reaches before the recording: from its start
  EXPECT_FLOAT_EQ(tape.GetProgress(), 0.75f);
  tape.instantReplay = false;
  tape.Close(false, nullptr);
  EXPECT_FLOAT_EQ(tape.GetProgress(), 0.0f) << "nothing recorded";

  // These belong to the global replay manager and game, so both are put back at the end.
  const int mode = game.replayMode, transport = replay.tape.transportMode;
  // The loop relies on the transport modes being consecutive numbers, with the forward ones from
  // TRANSPORT_PLAY up. While recording, the mode must make no difference.
  for (int m = TRANSPORT_TO_START; m <= TRANSPORT_FASTEST_FORWARD; ++m) {
    replay.tape.transportMode = m;
    game.replayMode = REPLAY_VIEWING;
    EXPECT_EQ(replay.IsPlayingForward(), m >= TRANSPORT_PLAY) << m;
    game.replayMode = REPLAY_RECORDING;
    EXPECT_TRUE(replay.IsPlayingForward()) << m;
  }
  game.replayMode = mode;
  replay.tape.transportMode = transport;
}

// Reversing in an instant replay stops at the start of its window, by any key.
TEST_F(ReplayPlayerTest, ReversingInAnInstantReplayStopsAtTheWindowStart) {
  ReplayTape tape(TAPE_REPLAY);
  View(tape);
  tape.instantReplay = true;
  tape.instantFloor = 8.0f;
  struct Case {
    const char *what;
    int key;
    float from, expected;
  } cases[] = {
      {"step back inside the window", KEYCMD_STEP_BACK, 9.0f, 8.7f},
      {"rewind inside the window", KEYCMD_REWIND, 10.0f, 9.1f},
      {"rewind past the start", KEYCMD_REWIND, 8.5f, 8.0f},
      {"step back at the start", KEYCMD_STEP_BACK, 8.0f, 8.0f},
  };
  for (const Case &c : cases) {
    tape.currentTime = c.from;
    // A step back takes one frame of 0.3 s and a rewind three: 10 - 0.9 = 9.1. From 8.5 a rewind
    // would reach 7.6 and is held at the floor of 8.
    tape.ApplyKey(c.key, false);
    EXPECT_NEAR(tape.GetTime(), c.expected, 1e-5) << c.what;
    EXPECT_EQ(tape.GetTransportMode(), TRANSPORT_SLOW_REVERSE) << c.what;
  }
  tape.currentTime = 9.0f;
  // Twenty rewinds ask for 18 s from a start 1 s above the floor, so a tape that wrapped instead
  // of stopping would show here.
  for (int i = 0; i < 20; ++i) tape.ApplyKey(KEYCMD_REWIND, false);
  EXPECT_FLOAT_EQ(tape.GetTime(), 8.0f) << "held, it stays at the window's start";
  tape.instantReplay = false;
}

// A network session has no instant replay: neither the pause menu's request nor the control
// starts one, and the recording goes on untouched.
TEST_F(ReplayPlayerTest, AMultiplayerSessionRefusesTheInstantReplay) {
  const int mode = game.replayMode;
  const bool paused = game.paused;
  TestSessionRole role;
  role.multiplayer = YES;
  game.replayMode = REPLAY_RECORDING;
  game.paused = false;
  // Both ways in are tried: the request of the menu and the direct start with a length of 30 s.
  replay.RequestInstantReplay();
  replay.RunInstantReplay(30.0f);
  EXPECT_EQ(game.replayMode, REPLAY_RECORDING);
  EXPECT_FALSE(replay.tape.instantReplay);
  EXPECT_FALSE(game.paused);
  game.paused = true;  // nothing recorded here: only the control is looked at
  // Setting the flag by hand stands for the control being pressed; RecordFrame is where it is
  // looked at.
  replay.instantReplayPressed = true;
  replay.RecordFrame();
  EXPECT_FALSE(replay.tape.instantReplay);
  EXPECT_EQ(game.replayMode, REPLAY_RECORDING);
  replay.instantReplayPressed = false;
  game.replayMode = mode;
  game.paused = paused;
}

}  // namespace

// A ghost's time wraps once per lap it plays; a jump of many laps (or a broken time) is counted
// at once and lands inside the lap, however short the lap is.
TEST(GhostTime, WrapsCountLapsAndLandInsideTheLap) {
  ReplayTape ghost(TAPE_GHOST);
  ghost.ghostSlot = 1;
  Slot &car = slots[1];
  car.scoring.laps = 0;
  ghost.startTime = 10.0f;
  ghost.endTime = 40.0f;
  ghost.currentTime = 39.0f;
  ghost.SetTime(41.0f);
  EXPECT_FLOAT_EQ(ghost.GetTime(), 11.0f);
  EXPECT_EQ(car.scoring.laps, 1);
  // The lap is 30 s long. 30011 is 30001 s after the start, which is 1000 laps and 1 s: the time
  // lands at 11 and the count goes from 1 to 1001. Floats near 30000 are about 0.002 apart, hence
  // the wider tolerance.
  ghost.SetTime(11.0f + 30.0f * 1000.0f);
  EXPECT_NEAR(ghost.GetTime(), 11.0f, 0.01f);
  EXPECT_EQ(car.scoring.laps, 1001);

  // Near 10 the next float is about 1e-6 away, so this lap is a single float step long. The number
  // of laps up to 3e38 is beyond a float's range, yet the time must end inside the lap.
  ghost.endTime = ghost.startTime + 1e-6f;
  ghost.SetTime(3e38f);
  EXPECT_GE(ghost.GetTime(), ghost.startTime);
  EXPECT_LE(ghost.GetTime(), ghost.endTime);
  // Infinity has no remainder within a lap, so the ghost goes to the start of it.
  ghost.SetTime(INFINITY);
  EXPECT_FLOAT_EQ(ghost.GetTime(), ghost.startTime);
  EXPECT_GT(car.scoring.laps, 1001);
  car.scoring.laps = 0;
}
