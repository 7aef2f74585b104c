// zektool vcr state and events on a small replay made here: a car driving along x at 10 m/s
// sampled every second, one standing still sampled every 2 s, and an event every second.
#include <cstring>
#include <memory>
#include <string>

#include "engine/str.h"
#include "multiplayer/replaytape.h"
#include "records/packedstate.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/tools/tool_run.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// The record starts as zeros and only the header, the time and two coordinates are filled in, so a
// state read back shows pos x 0.5 0 and angles 0 0 0, as the tests expect. STATE_POSITION is a
// byte offset into the payload, hence the + 4 for the second float.
PackedRecord Car(float t, float x, int owner) {
  PackedRecord r;
  memset(&r, 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, owner, SESSION_RACE, DELIVERY_NORMAL);
  r.value = t;
  WriteFloat(r.payload + STATE_POSITION, x);
  WriteFloat(r.payload + STATE_POSITION + 4, 0.5f);
  return r;
}

class VcrViewToolTest : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    config.replayDir.Assign((folder + "/").c_str());
    // Game phase and slot controls live outside the fixture, so they are set here before recording
    // rather than taken as an earlier test left them.
    game.phase = PHASE_POST;
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
    ReplayTape rec(TAPE_REPLAY);
    ASSERT_TRUE(rec.Open(P("r.Vcr").c_str(), true));
    rec.Reset();
    for (int slot = 0; slot < 2; ++slot) {
      ReplayDriverRecord *d = rec.driverPool.Take();
      d->slotByte = uint8_t(slot);
      SafeCopy(d->activeName, slot ? "Bob" : "Ann");
      d->secondName[0] = 0;
      memset(d->vehicleTitle, 0, sizeof d->vehicleTitle);
      memset(d->graphicsTitle, 0, sizeof d->graphicsTitle);
      d->startTime = 0.0f;
      d->endTime = kOpenPeriod;
      rec.AppendDriver(d);
    }
    for (int n = 0; n <= 120; ++n) {
      const float t = float(n);
      rec.StartBucket(t);
      rec.AddRecord(Car(t, 10.0f * t, 0), t);
      // The second car has samples at even seconds only, so 3 falls between its samples at 2 and
      // 4, while the first car has one at every whole second.
      if (n % 2 == 0) rec.AddRecord(Car(t, 7.0f, 1), t);
      PackedRecord e;
      memset(&e, 0, sizeof e);
      // The event's own value stays 0, so the times that vcr events prints come from the t given
      // to the tape.
      e.header = PackedRecord::MakeHeader(RECORD_EVENT, 9, 4, 255, SESSION_RACE, DELIVERY_NORMAL);
      rec.AddRecord(e, t);
    }
    rec.FlushAll();
    rec.Close(true, nullptr);
    ASSERT_TRUE(Exists("r.Vcr"));
  }
};

TEST_F(VcrViewToolTest, StatesAtSamplesBetweenThemAndOutsideAPeriod) {
  ASSERT_EQ(Tool("vcr state r.Vcr --slot 0 --at 4 30"), 0) << err;
  EXPECT_EQ(out,
            "t 4 slot 0 pos 40 0.5 0 angles 0 0 0\n"
            "t 30 slot 0 pos 300 0.5 0 angles 0 0 0\n");
  ASSERT_EQ(Tool("vcr state r.Vcr --slot 1 --at 3"), 0) << err;
  EXPECT_EQ(out, "t 3 slot 1 pos 7 0.5 0 angles 0 0 0\n") << "the midpoint of two samples at rest";
  // Slot 5 is an accepted number without a driver, which is an answer with exit code 0; slot 99, a
  // time that is no number and a missing file are errors.
  ASSERT_EQ(Tool("vcr state r.Vcr --slot 5 --at 3"), 0) << err;
  EXPECT_EQ(out, "t 3 slot 5 none\n");
  EXPECT_NE(Tool("vcr state r.Vcr --slot 99 --at 3"), 0);
  EXPECT_NE(Tool("vcr state r.Vcr --slot 0 --at x"), 0);
  EXPECT_NE(Tool("vcr state missing.Vcr --slot 0 --at 1"), 0);
}

TEST_F(VcrViewToolTest, EventsOfTheLastStretchOnly) {
  // The stretch reaches back from the end time: 100 - 1.667 = 98.333, so the events at 99 and 100
  // are listed and the one at 98 is not.
  ASSERT_EQ(Tool("vcr events r.Vcr 0 100"), 0) << err;
  EXPECT_EQ(out,
            "event time 99 class 4 type 9 owner 255 length 4\n"
            "event time 100 class 4 type 9 owner 255 length 4\n")
      << "from 0 to 100: only those of the last 1.667 s";
  // An event was recorded at exactly 50, yet a span of no length lists nothing and still succeeds.
  ASSERT_EQ(Tool("vcr events r.Vcr 50 50"), 0) << err;
  EXPECT_EQ(out, "");
  EXPECT_NE(Tool("vcr events r.Vcr 0"), 0);
}


// A ghost of three raceline points 10 m apart along -z at full throttle, over flat ground 1 m
// up: the points as drawn (the ends faded, the points beside the fades moved to 2 m from the
// ends) and, with the height cache, the four quads.
class VcrRacelineToolTest : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    game.phase = PHASE_POST;
    for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
    ReplayTape rec(TAPE_GHOST);
    ASSERT_TRUE(rec.Open(P("g.HQL").c_str(), true));
    rec.Reset();
    SafeCopy(rec.hotLap.driver, "Ann");
    for (int i = 0; i < 3; ++i) rec.raceline.push_back({0.0f, 1.0f, -10.0f * float(i), 0.0f, 0.0f, 1.0f});
    for (int n = 0; n < 3; ++n) {
      rec.StartBucket(float(n));
      rec.AddRecord(Car(float(n), 0.0f, 0), float(n));
    }
    rec.FlushAll();
    rec.Close(true, nullptr);
    ASSERT_TRUE(Exists("g.HQL"));
    HTree::InitDirections();
    std::unique_ptr<HTree> tree(new HTree);
    HatTriangleList list;
    auto at = [](float x, float z) {
      HatPoint p;
      p.x = x;
      p.y = 1.0;
      p.z = z;
      return p;
    };
    // The two triangles share the edge from (50, 50) to (-50, -100) and together fill x -50 to 50
    // and z -100 to 50, so the whole raceline, z 0 to -20, has ground under it.
    HTree::AddSplitTriangle(at(-50, 50), at(50, 50), at(-50, -100), 0, list);
    HTree::AddSplitTriangle(at(50, 50), at(50, -100), at(-50, -100), 0, list);
    HTree::PrepareTriangles(0, list);
    tree->SetGridBounds(list);
    tree->WriteFile(P("flat.hat").c_str(), list);
    ASSERT_TRUE(Exists("flat.hat"));
  }
};

TEST_F(VcrRacelineToolTest, PointsWithTheirFadedColoursAndTheQuadsOverTheCache) {
  ASSERT_EQ(Tool("vcr raceline g.HQL --hat flat.hat"), 0) << err;
  // The moved points follow from the 2 m: 0 - 2 = -2 and -20 + 2 = -18. At the end point the first
  // byte of the colour falls from FF to 00. Cutting at the first quad line leaves only the point
  // lines to compare.
  EXPECT_EQ(out.substr(0, out.find("quad")),
            "point 0 pos 0 1 -2 heading 0 brake 0 throttle 1 colour FF0000FF\n"
            "point 1 pos 0 1 -18 heading 0 brake 0 throttle 1 colour FF0000FF\n"
            "point 2 pos 0 1 -20 heading 0 brake 0 throttle 1 colour 000000FF\n");
  const char *quads[][2] = {{"0", "-2"}, {"-2", "-10"}, {"-10", "-18"}, {"-18", "-20"}};
  // Five edges at 0, -2, -10, -18 and -20 bound four quads, each starting where the one before
  // ended. 1.10000002 is the ground's 1 plus 0.1 in single precision.
  for (int q = 0; q < 4; ++q) {
    const std::string line = "quad " + std::to_string(q) + " from 0 1.10000002 " + quads[q][0] + " to 0 1.10000002 " +
                             quads[q][1] + " height 1.10000002 slope 0\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_EQ(out.find("quad 4"), std::string::npos);
  ASSERT_EQ(Tool("vcr info g.HQL"), 0) << err;
  EXPECT_NE(out.find("magic HQLF version 1.00"), std::string::npos) << out;
  EXPECT_NE(out.find("driver \"Ann\""), std::string::npos) << out;
  EXPECT_NE(out.find("raceline 3\n"), std::string::npos) << out;
  EXPECT_NE(Tool("vcr raceline g.HQL --hat missing.hat"), 0);
}

}  // namespace
