// The time trial's ghost files, folder names and raceline points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamesetup/plrfile.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/scratch_test.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

TEST(HotLapFolders, TrackNamesBecomeOneTitleCasedComponent) {
  struct Case {
    const char *text;
    const char *expected;  // null: refused
  } cases[] = {
      {"nuerburgring GP", "Nuerburgring Gp"},
      {"3rd-track", "3Rd-Track"},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    char out[300];
    const bool ok = HotLap::GhostFolderName(c.text, out, sizeof out);
    ASSERT_EQ(ok, c.expected != nullptr) << c.text;
    if (ok) EXPECT_STREQ(out, c.expected);
  }
  // Nothing from a database leads out of the folder.
  for (const char *evil : {"../../etc", "a/b\\c", "..", "/abs"}) {
    char out[300] = "";
    if (!HotLap::GhostFolderName(evil, out, sizeof out)) continue;
    EXPECT_EQ(strchr(out, '/'), nullptr) << evil;
    EXPECT_EQ(strchr(out, '\\'), nullptr) << evil;
    EXPECT_STRNE(out, "..") << evil;
    EXPECT_STRNE(out, ".") << evil;
  }
  char tiny[4];
  EXPECT_FALSE(HotLap::GhostFolderName("Longer Name", tiny, sizeof tiny));
}

TEST(HotLapRaceline, PointsAtPedalHeadingDistanceAndGradientChanges) {
  const RacelinePoint before{0, 0, 0, 0, 0, 1}, last{0, 0, -10, 0, 0, 1};
  struct Case {
    const char *what;
    RacelinePoint now;
    bool withBefore, offSurface, expected;
  } cases[] = {
      {"brake by 0.1", {0, 0, -12, 0, 0.1f, 1}, true, false, true},
      {"brake by 0.05", {0, 0, -12, 0, 0.05f, 1}, true, false, false},
      {"throttle down by 0.1", {0, 0, -12, 0, 0, 0.9f}, true, false, true},
      {"heading by 3 degrees", {0, 0, -12, 0.0524f, 0, 1}, true, false, true},
      {"50 m on", {0, 0, -60, 0, 0, 1}, false, false, true},
      {"49 m on, no point before", {0, 0, -59, 0, 0, 1}, false, false, false},
      {"within a metre", {0, 0.5f, -10.5f, 0, 0, 1}, true, false, false},
      {"same gradient", {0, 0, -30, 0, 0, 1}, true, false, false},
      {"the road rises", {0, 0.1f, -30, 0, 0, 1}, true, false, true},
      {"rises off the marked surface", {0, 0.1f, -30, 0, 0, 1}, true, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HotLap::NeedsRacelinePoint(last, c.withBefore ? &before : nullptr, c.now, c.offSurface), c.expected) << c.what;
}

class GhostFileTest : public ScratchFolderTest {
protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    game.phase = PHASE_POST;
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
  }
  // A ghost recorded on the track of that file.
  std::string Ghost(const char *track) {
    playerFile.trackFile.value.Assign(track);
    const std::string path = (dir / "lap.HQL").string();
    ReplayTape tape(TAPE_GHOST);
    EXPECT_TRUE(tape.Open(path.c_str(), true));
    tape.Reset();
    strcpy(tape.hotLap.driver, "Ann");
    tape.hotLap.lapTime = 91.5f;
    PackedRecord r;
    memset(&r, 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, 0, SESSION_RACE, DELIVERY_NORMAL);
    for (int i = 0; i < 3; ++i) {
      r.value = float(i);
      tape.StartBucket(r.value);
      tape.AddRecord(r, r.value);
    }
    tape.FlushAll();
    tape.Close(true, nullptr);
    return path;
  }
};

TEST_F(GhostFileTest, GhostInfoAndTrackMatch) {
  const std::string path = Ghost("GameData\\Locations\\X\\GPTest.TRK");
  HotLapInfo info;
  ASSERT_TRUE(HotLap::ReadGhostInfo(path.c_str(), info));
  EXPECT_STREQ(info.driver, "Ann");
  EXPECT_TRUE(HotLap::GhostMatchesTrack(path.c_str()));
  playerFile.trackFile.value.Assign("GameData\\Locations\\X\\gptest.TRK");
  EXPECT_FALSE(HotLap::GhostMatchesTrack(path.c_str())) << "the letter case counts";
  EXPECT_TRUE(HotLap::ReadGhostInfo(path.c_str(), info)) << "the info is read whatever the track";
  EXPECT_FALSE(HotLap::ReadGhostInfo((dir / "none.HQL").c_str(), info));
  ASSERT_TRUE(WriteFileText((dir / "bad.HQL").string(), "WVRB....."));
  EXPECT_FALSE(HotLap::ReadGhostInfo((dir / "bad.HQL").c_str(), info));
  EXPECT_FALSE(HotLap::GhostMatchesTrack((dir / "bad.HQL").c_str()));
}

}  // namespace
