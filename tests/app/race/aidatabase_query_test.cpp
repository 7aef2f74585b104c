// The AI database's answers: waypoint searches, lap distances, spots, the AI strength and the
// groove handed to the effects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gamesetup/plrfile.h"
#include "presentation/specialfx.h"
#include "tests/app/race/aiw_fixture.h"
#include "tests/app/vehicle/passing_events.h"

using namespace ktrn;

namespace {

struct StripCounter : PassingEvents {
  std::vector<int> cleared;
  std::vector<EffectStripEnd> dry, wet;
  void ClearStrips(int type) override {
    cleared.push_back(type);
    PassingEvents::ClearStrips(type);
  }
  void Strip(int type, const EffectStripEnd &a, const EffectStripEnd &b) override {
    (type == REACTION_GROOVE ? dry : wet).push_back(a);
    (type == REACTION_GROOVE ? dry : wet).push_back(b);
    PassingEvents::Strip(type, a, b);
  }
};

struct ListenScope {
  StripCounter counter;  // installed for the scope's life
};

}  // namespace

// Grid spots past those the file gives continue the two staggered columns.
TEST(AiwQuery, GridContinuesInTwoColumns) {
  ScopedDatabase s;
  s->SetDefaults();
  s->AllocateSpotTables();
  for (int i = 0; i < 4; ++i) s->gridSpots[i].position = Vector3{float(i % 2) * 4.0f, 0.5f, 8.0f * float(i)};
  s->gridSpots[3].orientation = Vector3{0, 0.25f, 0};
  Vector3 p, o;
  s->GetGridSpot(9, p, o);
  EXPECT_FLOAT_EQ(p.x, 4.0f);
  EXPECT_FLOAT_EQ(p.z, 24.0f + 3.0f * 16.0f) << "spot 3 + 3 x (spot 3 - spot 1)";
  EXPECT_FLOAT_EQ(o.y, 0.25f);
  s->GetGridSpot(8, p, o);
  EXPECT_FLOAT_EQ(p.x, 0.0f);
  EXPECT_FLOAT_EQ(p.z, 16.0f + 3.0f * 16.0f);
  s->GetGridSpot(2, p, o);
  EXPECT_FLOAT_EQ(p.z, 16.0f) << "a given spot as it is";
  s->GetGridSpot(17, p, o);
  EXPECT_FLOAT_EQ(p.z, 24.0f + 7.0f * 16.0f) << "past the table of 16";

  // With only spots 0 and 1 there is no column step: spot 5 is spot 0.
  s->gridSpots[2] = s->gridSpots[3] = PathSpot{};
  s->GetGridSpot(5, p, o);
  EXPECT_FLOAT_EQ(p.z, 0.0f);
  EXPECT_FLOAT_EQ(p.y, 0.5f);
  EXPECT_TRUE(AIDatabase::IsSpotSet(Vector3{0, 0, 1}, Vector3{}));
  EXPECT_FALSE(AIDatabase::IsSpotSet(Vector3{0, 7, 0}, Vector3{})) << "the height alone does not count";
}

TEST(AiwQuery, StrengthFromTheProfile) {
  const int saved = playerFile.aiDriverStrength.value;
  ScopedDatabase s;
  s->worstAdjust = 0.6f;
  s->midAdjust = 1.0f;
  s->bestAdjust = 1.2f;
  const struct {
    int setting;
    float strength;
  } cases[] = {{85, 0.8f}, {110, 1.1f}, {100, 1.0f}, {120, 1.2f}, {70, 0.6f}};
  for (const auto &c : cases) {
    playerFile.aiDriverStrength.value = c.setting;
    s->ComputeStrength();
    EXPECT_NEAR(s->aiStrength, c.strength, 1e-5f) << c.setting;
  }
  playerFile.aiDriverStrength.value = saved;
}

TEST(AiwQuery, SearchesKeepTheEarlierOfEqualCandidates) {
  ScopedDatabase s;
  MakeChain(s.db, 10, 10.0f, true);
  // Halfway between waypoints 2 and 3, and beside the track.
  const Vector3 half = {0.0f, 0.0f, -25.0f};
  EXPECT_EQ(s->FindWaypoint(half, nullptr), &s->waypoints[2]);
  Waypoint *nearest = s->FindNearestWaypoint(half, 0);
  EXPECT_EQ(nearest, &s->waypoints[3]) << "waypoint 2 is nearest and already passed: its next";
  EXPECT_EQ(s->FindNearestWaypoint(Vector3{0, 0, -19}, 0), &s->waypoints[2]) << "not yet at waypoint 2";
  EXPECT_EQ(s->FindNearestWaypoint(Vector3{0, 0, -19}, 1), nullptr) << "no pit lane";
  EXPECT_EQ(s->FindWaypoint(Vector3{3, 0, -41}, &s->waypoints[8]), &s->waypoints[4]) << "from a hint";
  EXPECT_EQ(s->FindWaypoint(Vector3{3, 0, -41}, &s->waypoints[1]), &s->waypoints[4]);
  EXPECT_EQ(s->FindWaypointOnBranch(Vector3{1, 0, -61}, &s->waypoints[2], 0, false), &s->waypoints[6]);
  EXPECT_EQ(s->FindWaypointOnBranch(Vector3{1, 0, -61}, &s->waypoints[2], 0, true), &s->waypoints[7]);
  EXPECT_EQ(s->AdvanceToNearest(Vector3{0, 0, -52}, &s->waypoints[1]), &s->waypoints[5]);
  EXPECT_EQ(s->GetWaypoint(9), &s->waypoints[9]);
  EXPECT_EQ(s->GetWaypoint(10), nullptr);
  EXPECT_EQ(s->GetWaypoint(-1), nullptr);
  // A point 4 m above lies outside the zone even within the widths.
  EXPECT_FLOAT_EQ(s->waypoints[3].DistanceOutside(Vector3{2, 4, -30}), 1.0f);
  EXPECT_LT(s->waypoints[3].DistanceOutside(Vector3{2, 2, -30}), 0.0f);
}

// A ring of 36 waypoints on a circle of 50 m; the line lies 2 m past the last waypoint.
TEST(AiwQuery, LapDistanceWrapsAtTheLine) {
  ScopedDatabase s;
  const int n = 36;
  MakeChain(s.db, n, 1.0f, true);
  const float pi = 3.14159265f, chord = 100.0f * std::sin(pi / n);
  for (int i = 0; i < n; ++i) {
    Waypoint &w = s->waypoints[i];
    const float a = 2.0f * pi * float(i) / float(n);
    w.pos = w.line = Vector3{50.0f * std::cos(a), 0.0f, -50.0f * std::sin(a)};
    w.perp = Vector3{std::cos(a), 0.0f, -std::sin(a)};
    w.pathDistance = chord * float(i);
  }
  s->PrepareGeometry(1.0f);
  s->lapLength = chord * float(n - 1) + 2.0f;
  const Vector3 last = s->waypoints[n - 1].pos, first = s->waypoints[0].pos;
  Vector3 d = {first.x - last.x, 0.0f, first.z - last.z};
  d.Divide(d, d.Length());
  EXPECT_NEAR(s->GetLapDistance(Vector3{last.x + 3.5f * d.x, 0, last.z + 3.5f * d.z}), 1.5f, 0.05f)
      << "just past the last waypoint";
  EXPECT_NEAR(s->GetLapDistance(Vector3{first.x - 3.0f * d.x, 0, first.z - 3.0f * d.z}), s->lapLength - 3.0f, 0.05f)
      << "just before waypoint 0";
  EXPECT_NEAR(s->GetLapDistance(s->waypoints[5].pos), 5.0f * chord, 1e-3f);
}

// Chain ends stand in for their missing neighbours; an empty database answers nothing.
TEST(AiwQuery, OpenChainsAndTheEmptyDatabase) {
  ScopedDatabase s;
  MakeChain(s.db, 5, 10.0f, false);
  EXPECT_FLOAT_EQ(s->waypoints[4].DistanceOutside(Vector3{0, 0, -40}), 10.0f);
  s->lapLength = 100.0f;
  EXPECT_FLOAT_EQ(s->GetLapDistance(Vector3{0, 0, -40}), 40.0f) << "from the last node inside a zone";
  EXPECT_EQ(s->AdvanceToNearest(Vector3{0, 0, -100}, &s->waypoints[0]), &s->waypoints[4]);

  ScopedDatabase e;
  ListenScope listen;
  Vector3 p{1, 1, 1}, o{1, 1, 1};
  Waypoint *w = &s->waypoints[0];
  EXPECT_EQ(e->FindWaypoint(p, nullptr), nullptr);
  EXPECT_EQ(e->FindNearestWaypoint(p, -1), nullptr);
  EXPECT_EQ(e->FindWaypointOnBranch(p, nullptr, 0, true), nullptr);
  EXPECT_FLOAT_EQ(e->GetLapDistance(p), 0.0f);
  EXPECT_FALSE(e->GetGridSpot(0, p, o));
  EXPECT_TRUE(p.IsZero() && o.IsZero());
  EXPECT_FALSE(e->GetPitSpot(3, p, o, &w));
  EXPECT_EQ(w, nullptr);
  EXPECT_FALSE(e->GetTeleportSpot(0, p, o));
  EXPECT_FALSE(e->GetGarageSpot(0, 0, p, o));
  EXPECT_FALSE(e->GetScrSpot(0, 0, p, o));
  e->DrawPath();
  e->Restart();
  e->Update();
  EXPECT_TRUE(listen.counter.cleared.empty());
  EXPECT_TRUE(listen.counter.wet.empty());
}

// A closed chain is drawn up to 12001 waypoints; a longer one, or one that does not return to
// waypoint 0, is not.
TEST(AiwQuery, DrawPathOfClosedChains) {
  const struct {
    int count;
    bool closed;
    size_t segments;
    const char *trace;
  } cases[] = {{12001, true, 12001, nullptr}, {12002, true, 0, nullptr}, {50, false, 0, "Incomplete waypoint path"}};
  for (const auto &c : cases) {
    ScopedDatabase s;
    MakeChain(s.db, c.count, 1.0f, c.closed);
    ListenScope listen;
    TraceCatcher traces;
    s->DrawPath();
    EXPECT_EQ(listen.counter.wet.size(), 2 * c.segments) << c.count;
    EXPECT_EQ(listen.counter.cleared.size(), c.segments ? 2u : 0u);
    if (c.trace) EXPECT_EQ(traces.Count(c.trace), 1);
    else EXPECT_EQ(traces.Count("Incomplete"), 0);
  }
}

// Groove strips: dry ones only where the groove shows, alpha within a byte, wet ones always
// transparent, at their lines and widths.
TEST(AiwQuery, GrooveStrips) {
  ScopedDatabase s;
  MakeChain(s.db, 4, 10.0f, true);
  s->waypoints[1].grooveAlpha = 0.5f;
  s->waypoints[2].grooveAlpha = 3.0f;  // past one byte
  s->waypoints[1].dryLateral = 1.0f;
  s->waypoints[1].grooveLateral = 0.5f;
  s->waypoints[1].wetLateral = -2.0f;
  ListenScope listen;
  s->DrawPath();
  const StripCounter &c = listen.counter;
  ASSERT_EQ(c.cleared.size(), 2u);
  EXPECT_EQ(c.cleared[0], REACTION_GROOVE);
  EXPECT_EQ(c.cleared[1], REACTION_WETGROOVE);
  ASSERT_EQ(c.dry.size(), 6u) << "segments 0-1, 1-2 and 2-3";
  const float intensity = s->GetGrooveIntensity();
  EXPECT_EQ(c.dry[1].colour >> 24, uint32_t(254.0f * intensity * 0.5f));
  EXPECT_EQ(c.dry[1].colour & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(c.dry[3].colour >> 24, 255u);
  EXPECT_EQ(c.dry[0].colour >> 24, 0u);
  EXPECT_FLOAT_EQ(c.dry[1].point.x, 1.5f);
  EXPECT_FLOAT_EQ(c.dry[1].halfWidth.x, 3.0f);
  ASSERT_EQ(c.wet.size(), 8u);
  EXPECT_FLOAT_EQ(c.wet[1].point.x, -2.0f);
  EXPECT_FLOAT_EQ(c.wet[1].halfWidth.x, 4.3125f / 2.0f);
  for (const EffectStripEnd &e : c.wet) EXPECT_EQ(e.colour, 0x00FFFFFFu);
}

// The effects lay the groove again at every restart, so that it follows the session and rain.
TEST(AiwQuery, EffectsRestartRedrawsTheGroove) {
  MakeChain(aiDatabase, 6, 5.0f, true);
  ListenScope listen;
  specialFX.Restart();
  EXPECT_EQ(listen.counter.cleared.size(), 2u);
  EXPECT_EQ(listen.counter.wet.size(), 12u);
  aiDatabase.Post();
}
