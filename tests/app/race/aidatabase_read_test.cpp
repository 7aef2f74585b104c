// Reading track AI files: counts, spots, tuning values and the waypoint chain, and files that
// ask for more than the tables hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gamesetup/plrfile.h"
#include "tests/app/race/aiw_fixture.h"

using namespace ktrn;

namespace {

// Each test writes the text of a small AI file into a scratch folder, has an AIDatabase read it,
// and checks the public fields that result. The table-driven test gives each case a fresh
// database: set the defaults, start catching traces, read, run the case's check, then verify the
// waypoint links and the messages. The later tests cover the waypoint keys, values that outlive a
// file, and Init choosing the file through the shared playerFile. ScopedDatabase frees the tables
// at the end of each scope.
class AiwRead : public ScratchFolderTest {
protected:
  std::string Path(const char *name) { return (dir / name).string(); }
  // A failed write is reported but does not stop the read, and the result is ReadPath's alone. The
  // default name matters: a case that expects no message looks for "track.AIW" in the trace log.
  bool Read(AIDatabase &db, const std::string &text, const char *name = "track.AIW") {
    EXPECT_TRUE(WriteFileText(Path(name), text));
    return db.ReadPath(Path(name).c_str());
  }
};

struct ReadCase {
  const char *what;
  std::string text;
  std::function<void(AIDatabase &)> check;
  const char *trace;  // a message the read must write, or null for none
};

}  // namespace

TEST_F(AiwRead, CountsTuningValuesAndSpots) {
  const ReadCase cases[] = {
      {"counts below their floors", "[Features]\npitlanes=2\nstartinggrid=10\npitspots=60\ngaragespots=1\n\n",
       [](AIDatabase &db) {
         EXPECT_EQ(db.pitlanes, 2);
         // Ten grid places are raised to 16 and one garage to 3, while the 2 pit lanes and 60 pits
         // are kept as given.
         EXPECT_EQ(db.startinggrid, 16);
         EXPECT_EQ(db.gridSpotCount, 16);
         EXPECT_EQ(db.pitspots, 60);
         EXPECT_EQ(db.garagespots, 3);
         // Branch numbers are laid end to end. The main track is 0 and the two pit lanes 1 and 2,
         // so the grid starts at 3, the pit boxes at 3 + 16 = 19, and the end is 19 + 60 = 79.
         EXPECT_EQ(db.firstGridBranch, 3);
         EXPECT_EQ(db.firstPitBoxBranch, 19);
         EXPECT_EQ(db.endBranches, 79);
         ASSERT_NE(db.GetPitSpot(59), nullptr);
         EXPECT_EQ(db.GetPitSpot(60), nullptr);
       },
       nullptr},
      {"adjusts", "WorstAdjust=0.3\nMidAdjust=2\nBestAdjust=1.6\nLeftHandedPits=1\nGarageDepth=4.5\n",
       [](AIDatabase &db) {
         // Adjust values are limited at both ends: 0.3 is raised to 0.5 and 1.6 lowered to 1.3,
         // while 2 passes unchanged.
         EXPECT_FLOAT_EQ(db.worstAdjust, 0.5f);
         EXPECT_FLOAT_EQ(db.midAdjust, 2.0f);
         EXPECT_FLOAT_EQ(db.bestAdjust, 1.3f);
         EXPECT_TRUE(db.leftHandedPits);
         EXPECT_FLOAT_EQ(db.garageDepth, 4.5f);
       },
       nullptr},
      {"no number_waypoints: the closed two-waypoint loop", "lap_length=1234.5\nsector_1_length=400\nsector_2_length=800\n",
       [](AIDatabase &db) {
         // A file that gives no count still yields a usable chain, in which each of the two
         // waypoints is both next and previous of the other.
         ASSERT_EQ(db.waypointCount, 2);
         EXPECT_EQ(db.announcedWaypoints, 0);
         EXPECT_EQ(db.waypoints[0].next, &db.waypoints[1]);
         EXPECT_EQ(db.waypoints[0].prev, &db.waypoints[1]);
         EXPECT_EQ(db.waypoints[1].next, &db.waypoints[0]);
         EXPECT_FLOAT_EQ(db.waypoints[1].line.z, 1.0f);
         EXPECT_EQ(db.waypoints[0].linkIndex, -1);
         EXPECT_FLOAT_EQ(db.LapLength(), 1234.5f);
         EXPECT_FLOAT_EQ(db.SplitDistance(0), 400.0f);
         EXPECT_FLOAT_EQ(db.SplitDistance(1), 800.0f);
       },
       nullptr},
      {"grid block running into [PITS]",
       "[GRID]\nGridIndex=0\nPos=(1,2,3)\nOri=(0,1.5,0)\n[PITS]\nTeamIndex=0\nPitPos=(5,0,5)\n\n"
       "[TELEPORT]\nGridIndex=3\nPos=(7,0,7)\n\n",
       [](AIDatabase &db) {
         Vector3 p, o;
         db.GetGridSpot(0, p, o);
         EXPECT_FLOAT_EQ(p.x, 1.0f);
         EXPECT_FLOAT_EQ(o.y, 1.5f);
         EXPECT_TRUE(db.GetPitSpot(0)->IsEmpty()) << "the pits were lines of the grid block";
         // The blank line after the pit lines ended the grid block, so this section is recognised
         // again.
         db.GetTeleportSpot(3, p, o);
         EXPECT_FLOAT_EQ(p.x, 7.0f);
       },
       nullptr},
      {"pits, garages and scr spots",
       "[PITS]\nTeamIndex=51\nPitPos=(5,0,6)\nPitOri=(0,3,0)\nGarPos=(2,1,0,1)\nScrOri=(1.9,0,2,0)\n\n",
       [](AIDatabase &db) {
         Vector3 p, o;
         // Team 51 is the last index of the default 52 pits. In the garage lines the first number
         // picks the garage and the other three are the vector, so (2,1,0,1) puts garage 2 at
         // (1,0,1).
         db.GetPitSpot(51, p, o);
         EXPECT_FLOAT_EQ(p.z, 6.0f);
         EXPECT_FLOAT_EQ(o.y, 3.0f);
         db.GetGarageSpot(51, 2, p, o);
         EXPECT_FLOAT_EQ(p.x, 1.0f);
         db.GetScrSpot(51, 1, p, o);
         EXPECT_FLOAT_EQ(o.y, 2.0f) << "the garage index is truncated";
       },
       nullptr},
      {"huge counts", "[Features]\npitlanes=2147483647\nstartinggrid=2147483647\npitspots=2147483647\ngaragespots=2147483647\n\n",
       [](AIDatabase &db) {
         // A count that is far too large is not cut to some maximum; it gives the same value as a
         // file without the key: 1, 16, 52 and 3.
         EXPECT_EQ(db.pitlanes, 1);
         EXPECT_EQ(db.startinggrid, 16);
         EXPECT_EQ(db.pitspots, 52);
         EXPECT_EQ(db.garagespots, 3);
       },
       "pitspots=2147483647"},
      {"negative counts", "[Features]\npitlanes=-5\nstartinggrid=-5\n\n",
       [](AIDatabase &db) {
         EXPECT_EQ(db.pitlanes, 1);
         EXPECT_EQ(db.startinggrid, 16);
       },
       "pitlanes=-5"},
      {"teleport index 40", "[TELEPORT]\nGridIndex=40\nPos=(1,1,1)\n\n", [](AIDatabase &db) {
         Vector3 p, o;
         EXPECT_FALSE(db.GetTeleportSpot(40, p, o));
       },
       "spot lines"},
      {"garage 7 of three", "[PITS]\nTeamIndex=3\nGarPos=(7,1,1,1)\nGarOri=(-1,1,1,1)\n\n",
       [](AIDatabase &db) {
         // Garages run from 0 to 2, so neither 7 nor -1 may reach an entry of this team. The two
         // refused lines together give one "spot lines" message.
         for (int g = 0; g < 3; ++g) EXPECT_TRUE(db.GetGarageSpot(3, g)->IsEmpty());
       },
       "spot lines"},
      {"team 60 with 52 pits", "[PITS]\nTeamIndex=60\nPitPos=(1,1,1)\nGarPos=(0,1,1,1)\nScrPos=(0,1,1,1)\n\n",
       [](AIDatabase &db) {
         // Team 60 with garage 0 would be index 60, inside the garage table of 156: it is still refused.
         for (int i = 0; i < db.pitspots * db.garagespots; ++i) EXPECT_TRUE(db.garageSpots[i].IsEmpty()) << i;
       },
       "spot lines"},
      {"ten blocks after number_waypoints=5",
       [] {
         std::string t = "number_waypoints=5\n";
         // Block i names i - 1 and i + 1 as its neighbours, so the first has no previous node and
         // block 4, the last one kept, points at 5.
         for (int i = 0; i < 10; ++i) t += WaypointBlock(0, 0, 0, -10.0f * i, i - 1, i + 1);
         return t;
       }(),
       [](AIDatabase &db) {
         ASSERT_EQ(db.waypointCount, 5);
         EXPECT_EQ(db.waypoints[4].next, nullptr) << "index 5 lies outside the chain";
         EXPECT_EQ(db.waypoints[3].next, &db.waypoints[4]);
         // Waypoint 4 lies at z = -40 and waypoint 3 at -30, hence -10. Waypoint 4 has no next
         // node and takes the same step from its previous one.
         EXPECT_FLOAT_EQ(db.waypoints[3].toNext.z, -10.0f);
         EXPECT_FLOAT_EQ(db.waypoints[4].toNext.z, -10.0f) << "the last node looks back";
       },
       "beyond its count"},
      {"waypoint keys before number_waypoints",
       WaypointBlock(0, 5, 5, 5, 1, 1) + "number_waypoints=2\n" + WaypointBlock(0, 0, 0, 0, 1, 1) +
           WaypointBlock(0, 0, 0, -3, 0, 0),
       [](AIDatabase &db) {
         ASSERT_EQ(db.waypointCount, 2);
         // The block ahead of the count is dropped and uses up no index; otherwise x would be 5
         // here.
         EXPECT_FLOAT_EQ(db.waypoints[0].pos.x, 0.0f);
         EXPECT_FLOAT_EQ(db.waypoints[1].pos.z, -3.0f);
         EXPECT_EQ(db.waypoints[1].next, &db.waypoints[0]);
       },
       "before \"number_waypoints\""},
      {"number_waypoints out of range", "number_waypoints=1\nnumber_waypoints=300000\n" + WaypointBlock(0, 1, 1, 1, 0, 0),
       [](AIDatabase &db) {
         ASSERT_EQ(db.waypointCount, 2) << "the two-waypoint loop";
         EXPECT_EQ(db.announcedWaypoints, 0);
         // The block's keys must not spill into the fallback loop, where they would make x 1.
         EXPECT_FLOAT_EQ(db.waypoints[0].pos.x, 0.0f);
       },
       "number_waypoints=300000"},
      {"a second number_waypoints", StraightLoop(3, 10) + "number_waypoints=7\n",
       [](AIDatabase &db) {
         // The count is fixed by the first key, so the three waypoints already read survive.
         EXPECT_EQ(db.waypointCount, 3);
         EXPECT_EQ(db.waypoints[2].next, &db.waypoints[0]);
       },
       "second number_waypoints=7"},
      {"pointers outside the chain", "number_waypoints=2\n" + WaypointBlock(0, 0, 0, 0, -7, 1, 99) +
                                         WaypointBlock(0, 0, 0, -5, 0, 2147483647),
       [](AIDatabase &db) {
         // Indices outside the array, here -7, 99 and 2147483647, become -1, the value for no
         // link, and no message is written. The valid neighbour in the same key is kept.
         EXPECT_EQ(db.waypoints[0].prevIndex, -1);
         EXPECT_EQ(db.waypoints[0].linkIndex, -1);
         EXPECT_EQ(db.waypoints[1].nextIndex, -1);
         EXPECT_EQ(db.waypoints[0].next, &db.waypoints[1]);
       },
       nullptr},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedDatabase s;
    s->SetDefaults();
    // The catcher starts after SetDefaults and is destroyed before the database, so messages from
    // the defaults or the final Post are not counted.
    TraceCatcher traces;
    ASSERT_TRUE(Read(s.db, c.text));
    // An ASSERT that fails inside the check leaves only that function; the link and trace checks
    // below still run.
    c.check(s.db);
    EXPECT_TRUE(ChainIsLinked(s.db));
    // Exactly one match is required, so a message repeated for every bad line fails the case too.
    if (c.trace) EXPECT_EQ(traces.Count(c.trace), 1) << traces.Text();
    else EXPECT_EQ(traces.Count("track.AIW"), 0) << traces.Text();
  }
}

// Every waypoint key lands in its field.
TEST_F(AiwRead, WaypointKeys) {
  ScopedDatabase s;
  s->SetDefaults();
  ASSERT_TRUE(Read(s.db,
                   "// a comment line\nnumber_waypoints=2\nwp_pos=(1,2,3)\nwp_perp=(0,0,1)\nwp_path=(1.5,-2)\n"
                   "wp_event=(0.9,1.4,61.6)\nwp_galpha=0.75\nwp_groove_lat=0.25\nwp_score=(2.9,123.5)\n"
                   "wp_width=(1,2,3,4)\nwp_dwidth=(5,6,7,8)\nwp_bitfields=(12)\nwp_branchID=(1)\nwp_ptrs=(1,1,-1)\n"
                   "wp_wpse=(2,33)\nwp_pos=(0,0,0)\nwp_ptrs=(0,0,-1)\n"));
  const Waypoint &w = s->waypoints[0];
  EXPECT_FLOAT_EQ(w.pos.y, 2.0f);
  // Reading alone puts the line on the waypoint's position; the 1.5 m dry offset is not applied
  // yet.
  EXPECT_FLOAT_EQ(w.line.z, 3.0f);
  EXPECT_FLOAT_EQ(w.perp.z, 1.0f);
  EXPECT_FLOAT_EQ(w.dryLateral, 1.5f);
  EXPECT_FLOAT_EQ(w.wetLateral, -2.0f);
  EXPECT_FLOAT_EQ(w.speedScale, 0.9f);
  EXPECT_EQ(w.speedKind, 1);
  // The speed is rounded, 61.6 to 62, unlike the sector below, where 2.9 is cut to 2.
  EXPECT_EQ(w.fixedSpeed, 62);
  EXPECT_FLOAT_EQ(w.grooveAlpha, 0.75f);
  EXPECT_FLOAT_EQ(w.grooveLateral, 0.25f);
  EXPECT_EQ(w.sector, 2);
  EXPECT_FLOAT_EQ(w.pathDistance, 123.5f);
  EXPECT_FLOAT_EQ(w.width[3], 4.0f);
  EXPECT_FLOAT_EQ(w.dwidth[2], 7.0f);
  EXPECT_EQ(w.bitfields, 12);
  EXPECT_EQ(w.branch, 1);
  // wp_ptrs closes a waypoint. The wp_wpse key follows the first wp_ptrs, so it belongs to
  // waypoint 1 even though that waypoint's wp_pos comes later.
  EXPECT_EQ(s->waypoints[1].speedKind, 2);
  EXPECT_EQ(s->waypoints[1].fixedSpeed, 33);
  EXPECT_FLOAT_EQ(w.toNext.x, -1.0f);
}

// The ratios and the fuel use carry over from one file to the next unless the new file gives
// them; the first file of a run without them has the built-in values.
TEST_F(AiwRead, RatiosCarryOverBetweenFiles) {
  ScopedDatabase s;
  s->SetDefaults();
  ASSERT_TRUE(Read(s.db, "lap_length=100\n"));
  EXPECT_FLOAT_EQ(s->qualRatio, 1.005f);
  EXPECT_FLOAT_EQ(s->raceRatio, 0.99f);
  ASSERT_TRUE(Read(s.db, "QualRatio=1.02\nFuelUse=2.5\n"));
  // Setting the defaults again must leave the ratios and the fuel use alone, or the 1.02 and 2.5
  // from the previous file would be lost here.
  s->SetDefaults();
  ASSERT_TRUE(Read(s.db, "RaceRatio=0.95\n"));
  EXPECT_FLOAT_EQ(s->qualRatio, 1.02f);
  EXPECT_FLOAT_EQ(s->raceRatio, 0.95f);
  EXPECT_FLOAT_EQ(s->fuelUse, 2.5f);
}

// Init reads the profile's file when the game database names none; without a file the
// database has the session defaults and no tables.
TEST_F(AiwRead, InitReadsTheProfilesFile) {
  // The profile is shared by the whole test program, so its file name is kept and put back at the
  // end. A null name is saved as an empty string.
  const std::string saved = playerFile.aiDatabaseFile.Get() ? playerFile.aiDatabaseFile.Get() : "";
  ScopedDatabase s;
  EXPECT_FLOAT_EQ(s->LapLength(), 0.0f) << "before any Init";
  EXPECT_FLOAT_EQ(s->SplitDistance(0), 0.0f);
  EXPECT_FLOAT_EQ(s->SplitDistance(1), 0.0f);

  // This name is never written to the scratch folder, so Init finds no file.
  playerFile.aiDatabaseFile.value.Assign(Path("missing.AIW").c_str());
  s->Init();
  EXPECT_FLOAT_EQ(s->LapLength(), 3.0f);
  EXPECT_FLOAT_EQ(s->SplitDistance(0), 1.0f);
  EXPECT_FLOAT_EQ(s->SplitDistance(1), 2.0f);
  // Unlike a file without number_waypoints, a missing file does not even give the two-waypoint
  // loop.
  EXPECT_EQ(s->waypointCount, 0);
  EXPECT_EQ(s->gridSpots, nullptr);
  EXPECT_FLOAT_EQ(s->estimatedLapTime, -1.0f);

  ASSERT_TRUE(WriteFileText(Path("real.AIW"), "lap_length=2500\nsector_1_length=900\nsector_2_length=1700\n" +
                                                  StraightLoop(4, 10)));
  playerFile.aiDatabaseFile.value.Assign(Path("real.AIW").c_str());
  // Init runs again on the same object without a Post between, and the file's values must replace
  // the defaults left by the first run.
  s->Init();
  EXPECT_FLOAT_EQ(s->LapLength(), 2500.0f);
  EXPECT_FLOAT_EQ(s->SplitDistance(0), 900.0f);
  EXPECT_FLOAT_EQ(s->SplitDistance(1), 1700.0f);
  EXPECT_EQ(s->waypointCount, 4);
  EXPECT_STREQ(s->aiFileName, Path("real.AIW").c_str());
  // Post has to clear the count and the pointers as well as free the tables, because
  // ScopedDatabase calls it once more when the test ends.
  s->Post();
  EXPECT_EQ(s->waypointCount, 0);
  EXPECT_EQ(s->pitSpots, nullptr);
  playerFile.aiDatabaseFile.value.Assign(saved.c_str());
}
