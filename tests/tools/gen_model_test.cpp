// The sample generator's in-memory models, built from the project's own parameter files:
// the circuit's loop, sectors, grid, pit lane, pits and surfaces, and the car's geometry and
// files agreeing with one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "tests/scratch_test.h"
#include "tools/zektool/gencar.h"
#include "tools/zektool/gentext.h"
#include "tools/zektool/gentrack.h"

using namespace zekgen;

namespace {

const std::string kSource = std::string(ZEK_SOURCE_DIR) + "/data/src/";

class TrackModelTest : public ::testing::Test {
protected:
  TrackSpec spec;
  TrackModel m;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ReadTrackSpec((kSource + "track.ini").c_str(), spec, error)) << error;
    ASSERT_TRUE(BuildTrack(spec, m, error)) << error;
  }
  const GenTrigger *Trigger(const char *name) const {
    for (const GenTrigger &t : m.triggers)
      if (t.name == name) return &t;
    return nullptr;
  }
  static V3 Centre(const GenTrigger &t) { return (t.corner[0] + t.corner[1] + t.corner[2] + t.corner[3]) * 0.25; }
  V3 Forward(int i) const {
    const GenWaypoint &w = m.waypoints[size_t(i)];
    return Normalised(m.waypoints[size_t(w.next)].pos - w.pos);
  }
};

TEST_F(TrackModelTest, LoopClosesThroughTheFinishAndSectorsFollowInLapOrder) {
  ASSERT_GT(m.mainCount, 400);
  double summed = 0;
  int lastSector = 0;
  for (int i = 0; i < m.mainCount; ++i) {
    const GenWaypoint &w = m.waypoints[size_t(i)];
    EXPECT_EQ(w.branch, 0);
    EXPECT_EQ(w.next, (i + 1) % m.mainCount);
    EXPECT_EQ(w.prev, (i + m.mainCount - 1) % m.mainCount);
    EXPECT_NEAR(w.distance, summed, 1e-6) << i;
    const double step = Length(m.waypoints[size_t(w.next)].pos - w.pos);
    EXPECT_NEAR(step, spec.spacing, 0.05) << "stations about the spacing apart, " << i;
    summed += step;
    EXPECT_GE(w.sector, lastSector) << "sectors 0, 1, 2 in lap order, " << i;
    EXPECT_EQ(w.sector, w.distance < m.sector1End ? 0 : w.distance < m.sector2End ? 1 : 2);
    lastSector = w.sector;
    EXPECT_LE(std::fabs(w.dry), spec.roadWidth / 2 - 1.5 + 1e-9);
    EXPECT_EQ(w.wet, 0.0);
    EXPECT_NEAR(Length(w.perp), 1.0, 1e-9);
    EXPECT_NEAR(Dot(w.perp, Forward(i)), 0.0, 0.05) << "perp lies across the way";
    // Right of the driving direction as the car frame has it (x left when the nose is at -z,
    // so forward x up points left): the side of the right width, which "wp_width" gives second.
    EXPECT_GT(Dot(w.perp, Cross(V3{0, 1, 0}, Forward(i))), 0.99) << "perp points to the right, " << i;
  }
  EXPECT_EQ(lastSector, 2);
  EXPECT_NEAR(m.lapLength, summed, 1e-6) << "lap length = summed station spacing";
  EXPECT_GT(m.lapLength, 2300.0);
  EXPECT_LT(m.lapLength, 2500.0);
  EXPECT_NEAR(m.sector1End, m.lapLength / 3, 0.01);
  EXPECT_NEAR(m.sector2End, m.lapLength * 2 / 3, 0.01);

  // Waypoint 0 lies on the finish line, whose trigger sits at lap distance 0.
  const GenTrigger *finish = Trigger("XFINISH");
  ASSERT_NE(finish, nullptr);
  EXPECT_NEAR(finish->distance, 0.0, 1e-6);
  const V3 across = Centre(*finish) - m.waypoints[0].pos;
  EXPECT_NEAR(Dot(across, Forward(0)), 0.0, 1e-6);
  for (const char *name : {"XSECTOR1", "XSECTOR2"}) ASSERT_NE(Trigger(name), nullptr) << name;
  EXPECT_NEAR(Trigger("XSECTOR1")->distance, m.sector1End, 0.01);
  EXPECT_NEAR(Trigger("XSECTOR2")->distance, m.sector2End, 0.01);
  // The dry line leans into the bends somewhere, and only within the road.
  double widest = 0;
  for (int i = 0; i < m.mainCount; ++i) widest = std::max(widest, std::fabs(m.waypoints[size_t(i)].dry));
  EXPECT_GT(widest, 2.0);
}

TEST_F(TrackModelTest, GridStandsBehindTheLineInTwoStaggeredColumns) {
  ASSERT_EQ(m.grid.size(), 16u);
  const V3 f = Forward(0), right = m.waypoints[0].perp, line = m.waypoints[0].pos;
  double last = 0;
  for (int i = 0; i < 16; ++i) {
    const V3 d = m.grid[size_t(i)].pos - line;
    const double along = Dot(d, f), side = -Dot(d, right);  // pole on the left
    EXPECT_LT(along, -1.0) << "spot " << i << " behind the line";
    EXPECT_LT(along, last) << "each spot further back";
    last = along;
    EXPECT_NEAR(side, i % 2 == 0 ? spec.gridColumn : -spec.gridColumn, 0.05) << i;
    // Facing the driving direction: yaw 0 faces -z.
    const V3 facing{-std::sin(m.grid[size_t(i)].yaw), 0, -std::cos(m.grid[size_t(i)].yaw)};
    EXPECT_GT(Dot(facing, f), 0.99) << i;
  }
}

TEST_F(TrackModelTest, PitLaneLinkedAtBothEndsWithItsTriggersAndPits) {
  ASSERT_GT(m.pitCount, 10);
  ASSERT_EQ(m.pitFirst, m.mainCount);
  ASSERT_EQ(int(m.waypoints.size()), m.mainCount + m.pitCount);
  const GenWaypoint &first = m.waypoints[size_t(m.pitFirst)], &last = m.waypoints.back();
  EXPECT_EQ(m.waypoints[size_t(m.mainEntry)].link, m.pitFirst) << "the main loop leads into the pit lane";
  EXPECT_EQ(first.prev, m.mainEntry);
  EXPECT_EQ(last.next, m.mainExit);
  EXPECT_EQ(last.link, m.mainExit) << "and the pit lane back into the loop";
  EXPECT_LT(Length(first.pos - m.waypoints[size_t(m.mainEntry)].pos), spec.roadWidth);
  EXPECT_LT(Length(last.pos - m.waypoints[size_t(m.mainExit)].pos), spec.roadWidth);
  for (int i = m.pitFirst; i < int(m.waypoints.size()); ++i) {
    const GenWaypoint &w = m.waypoints[size_t(i)];
    EXPECT_EQ(w.branch, 1);
    if (i > m.pitFirst) {
      EXPECT_EQ(w.prev, i - 1);
    }
    if (i + 1 < int(m.waypoints.size())) {
      EXPECT_EQ(w.next, i + 1);
    }
  }
  // The pit triggers lie across the pit lane, the way in before the way out, facing the cars.
  const GenTrigger *in = Trigger("XPITIN"), *out = Trigger("XPITOUT");
  ASSERT_TRUE(in && out);
  const auto nearestPit = [&](V3 p) {
    int best = -1;
    double bestD = 1e9;
    for (int i = m.pitFirst; i < int(m.waypoints.size()); ++i) {
      const double d = Length(m.waypoints[size_t(i)].pos - p);
      if (d < bestD) bestD = d, best = i;
    }
    EXPECT_LT(bestD, spec.spacing) << "on the pit lane";
    return best;
  };
  EXPECT_LT(nearestPit(Centre(*in)), nearestPit(Centre(*out)));
  EXPECT_EQ(in->response, "PITSTOP");
  EXPECT_EQ(Trigger("XFINISH")->response, "TIMING");

  // Pits 0 to 7 with garages 0 and 1, pit 51 with garage 0 nearer the exit for the safety car.
  ASSERT_EQ(m.pits.size(), 9u);
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(m.pits[size_t(t)].index, t);
    EXPECT_EQ(m.pits[size_t(t)].garages.size(), 2u);
  }
  EXPECT_EQ(m.pits[8].index, 51);
  EXPECT_EQ(m.pits[8].garages.size(), 1u);
  const V3 f = Forward(0);
  EXPECT_GT(Dot(m.pits[8].pit.pos - m.pits[7].pit.pos, f), 0.0) << "after pit 7, towards the exit";
  EXPECT_LT(Length(m.pits[8].pit.pos - last.pos), Length(m.pits[0].pit.pos - last.pos));
}

// Whether the ground of the mesh lies under the point, seen from above.
bool MeshUnder(const GenMesh &mesh, V3 p) {
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const V3 a = mesh.vertices[size_t(mesh.triangles[t])], b = mesh.vertices[size_t(mesh.triangles[t + 1])],
             c = mesh.vertices[size_t(mesh.triangles[t + 2])];
    const auto side = [&](V3 u, V3 v) { return (v.x - u.x) * (p.z - u.z) - (v.z - u.z) * (p.x - u.x); };
    const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
    if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
  }
  return false;
}

TEST_F(TrackModelTest, EveryGarageWithRoomToDriveInAndOutLiesOnThePads) {
  const GenMesh *pads = nullptr;
  for (const GenMesh &mesh : m.meshes)
    if (mesh.material == "PIT") pads = &mesh;
  ASSERT_NE(pads, nullptr);
  // A garage is half a box wide and as deep as the garage; a car turns out of it (or into it)
  // within as much room ahead (or behind) as it has to cover across to the lane.
  const V3 f = Forward(0), across = m.waypoints[0].perp;
  const double halfWide = spec.boxSpacing / 4, halfDeep = spec.garageDepth / 2, turn = spec.boxDepth + halfDeep;
  int spots = 0;
  for (const GenPit &pit : m.pits)
    for (size_t g = 0; g < pit.garages.size(); ++g) {
      const V3 at = pit.garages[g].pos;
      ++spots;
      for (const V3 p : {at, at + f * halfWide + across * halfDeep, at + f * halfWide - across * halfDeep,
                         at - f * halfWide + across * halfDeep, at - f * halfWide - across * halfDeep, at + f * turn,
                         at - f * turn}) {
        EXPECT_TRUE(MeshUnder(*pads, p)) << "pit " << pit.index << " garage " << g << " at (" << p.x << ", " << p.z << ")";
      }
      // Driving out towards the exit a car covers some 30 m before it is off the pads (the
      // safety car leaving its garage for a rolling start dropped off pads that ended 14 m on).
      for (double ahead = turn; ahead <= 40.0; ahead += 2.0) {
        const V3 p = at + f * ahead;
        EXPECT_TRUE(MeshUnder(*pads, p)) << "pit " << pit.index << " garage " << g << " " << ahead << " m ahead";
      }
    }
  EXPECT_EQ(spots, 17) << "two garages a team and the safety car's";
}

// A car that spins past the walls still has ground under it, on both sides of the loop (on
// the pit's side away from the pit complex, where the pit lane and pads lie instead).
TEST_F(TrackModelTest, GroundReachesPastTheWallsAllRound) {
  const GenMesh *grass = nullptr;
  for (const GenMesh &mesh : m.meshes)
    if (mesh.material == "GRASS") grass = &mesh;
  ASSERT_NE(grass, nullptr);
  const double outer = spec.roadWidth / 2 + spec.kerbWidth + spec.grassWidth;
  const double pitSide = BoxesOnPositiveSide(spec) ? 1.0 : -1.0;  // along perp
  int checked = 0;
  for (int i = 0; i < m.mainCount; i += 7) {
    const GenWaypoint &w = m.waypoints[size_t(i)];
    bool nearPits = false;
    for (int k = m.pitFirst; k < int(m.waypoints.size()); ++k)
      if (Length(m.waypoints[size_t(k)].pos - w.pos) < 60.0) nearPits = true;
    for (const double toward : {-1.0, 1.0}) {
      if (toward == pitSide && nearPits) continue;
      for (const double past : {2.0, 10.0, 18.0}) {
        EXPECT_TRUE(MeshUnder(*grass, w.pos + w.perp * (toward * (outer + past))))
            << "waypoint " << i << ", " << past << " m past the wall on side " << toward;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

// Whether the segment from p to q passes through a triangle of the mesh (either face).
bool SegmentHits(const GenMesh &mesh, V3 p, V3 q) {
  const V3 d = q - p;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const V3 a = mesh.vertices[size_t(mesh.triangles[t])], b = mesh.vertices[size_t(mesh.triangles[t + 1])],
             c = mesh.vertices[size_t(mesh.triangles[t + 2])];
    const V3 e1 = b - a, e2 = c - a, h = Cross(d, e2);
    const double det = Dot(e1, h);
    if (std::fabs(det) < 1e-12) continue;
    const V3 sv = p - a;
    const double u = Dot(sv, h) / det;
    if (u < 0 || u > 1) continue;
    const V3 qv = Cross(sv, e1);
    const double v = Dot(d, qv) / det, f = Dot(e2, qv) / det;
    if (v >= 0 && u + v <= 1 && f >= 0 && f <= 1) return true;
  }
  return false;
}

// The pit complex: ground wherever a car may run off the lane where it leaves and joins the
// road, a wall all round it (behind the garages and across at either end), a pit wall between
// the lane and the track where they run side by side, and the finish line reaching over the
// boxes.
TEST_F(TrackModelTest, ThePitComplexHasGroundAndWallsAllRound) {
  const GenMesh *walls = nullptr;
  std::vector<const GenMesh *> ground;
  for (const GenMesh &mesh : m.meshes) {
    if (mesh.material == "ROAD" || mesh.material == "KERB" || mesh.material == "GRASS" || mesh.material == "PIT")
      ground.push_back(&mesh);
    if (mesh.material == "WALL") walls = &mesh;
  }
  ASSERT_TRUE(walls && ground.size() == 4u);
  const auto groundUnder = [&](V3 p) {
    for (const GenMesh *g : ground)
      if (MeshUnder(*g, p)) return true;
    return false;
  };
  const double laneHalf = spec.pitLaneWidth / 2, boxes = BoxesOnPositiveSide(spec) ? 1.0 : -1.0;
  const V3 up{0, 1, 0};
  int checked = 0;
  for (int i = m.pitFirst; i < int(m.waypoints.size()); ++i) {
    const GenWaypoint &w = m.waypoints[size_t(i)];
    // Off the lane on either side, even where it bends away from the road or back onto it.
    for (const double side : {-1.0, 1.0})
      for (const double past : {1.0, 3.0}) {
        EXPECT_TRUE(groundUnder(w.pos + w.perp * (side * (laneHalf + past))))
            << "pit waypoint " << i << ", " << past << " m off the lane on side " << side;
        ++checked;
      }
    // Nothing leads out of the complex on the boxes' side, and the lane's drivable zone ends at
    // its wall (a car inside the zone is not tested against the walls).
    const double zone = w.dwidth[boxes > 0 ? 1 : 0];
    EXPECT_TRUE(SegmentHits(*walls, w.pos + up * 0.5, w.pos + w.perp * (boxes * (zone + 1.0)) + up * 0.5))
        << "pit waypoint " << i << ", zone " << zone;
  }
  EXPECT_GT(checked, 200);
  // Along the lane's straight a wall stands between it and the track.
  int walled = 0;
  for (int i = m.pitFirst; i < int(m.waypoints.size()); ++i) {
    const GenWaypoint &w = m.waypoints[size_t(i)];
    int nearest = 0;
    for (int k = 0; k < m.mainCount; ++k)
      if (Length(m.waypoints[size_t(k)].pos - w.pos) < Length(m.waypoints[size_t(nearest)].pos - w.pos)) nearest = k;
    const GenWaypoint &main = m.waypoints[size_t(nearest)];
    // Where the lane's inner edge lies beyond the grass; not while it bends off the road or onto it.
    const double outer = spec.roadWidth / 2 + spec.kerbWidth + spec.grassWidth;
    if (std::fabs(Dot(w.pos - main.pos, main.perp)) < outer + laneHalf + 0.35) continue;
    EXPECT_TRUE(SegmentHits(*walls, main.pos + up * 0.5, w.pos + up * 0.5)) << "pit waypoint " << i;
    ++walled;
  }
  EXPECT_GT(walled, 40);
  // A car driving out of a box just short of the finish line crosses the line.
  const GenTrigger *finish = nullptr;
  for (const GenTrigger &t : m.triggers)
    if (t.name == "XFINISH") finish = &t;
  ASSERT_NE(finish, nullptr);
  const GenWaypoint &w0 = m.waypoints[0];
  double lo = 1e9, hi = -1e9;
  for (const V3 &c : finish->corner) {
    lo = std::min(lo, Dot(c - w0.pos, w0.perp));
    hi = std::max(hi, Dot(c - w0.pos, w0.perp));
  }
  for (const GenPit &pit : m.pits) {
    const double lateral = Dot(pit.pit.pos - w0.pos, w0.perp);
    EXPECT_TRUE(lateral - 1.5 > lo && lateral + 1.5 < hi) << "pit " << pit.index << " at " << lateral;
  }
}

TEST_F(TrackModelTest, DrivableTrianglesFaceUpAndTriggersFaceOncomingCars) {
  int drivable = 0;
  for (const GenMesh &mesh : m.meshes) {
    const bool ground = mesh.material == "ROAD" || mesh.material == "KERB" || mesh.material == "GRASS" || mesh.material == "PIT";
    if (ground) ++drivable;
    EXPECT_LT(mesh.vertices.size(), 65536u * 4) << mesh.name;
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      const V3 n = TriangleNormal(mesh.vertices[size_t(mesh.triangles[t])], mesh.vertices[size_t(mesh.triangles[t + 1])],
                                  mesh.vertices[size_t(mesh.triangles[t + 2])]);
      if (ground) {
        ASSERT_GT(n.y, 0.9) << mesh.name << " triangle " << t / 3;
      }
      if (mesh.material == "TRIGGER") {
        const GenTrigger *trigger = Trigger(mesh.name.c_str());
        ASSERT_NE(trigger, nullptr);
        ASSERT_GT(Dot(n, trigger->facing), 0.99) << mesh.name;
      }
    }
  }
  EXPECT_EQ(drivable, 4);
  for (const GenTrigger &t : m.triggers) {
    // Facing against the way the cars go there; from 1 m below to 3 m above.
    int nearest = 0;
    double best = 1e9;
    for (size_t i = 0; i < m.waypoints.size(); ++i)
      if (Length(m.waypoints[i].pos - Centre(t)) < best) best = Length(m.waypoints[i].pos - Centre(t)), nearest = int(i);
    EXPECT_LT(Dot(t.facing, Forward(nearest)), -0.99) << t.name;
    EXPECT_NEAR(t.corner[1].y - t.corner[0].y, 4.0, 1e-9);
  }
}

TEST(TrackModel, SegmentListThatDoesNotCloseIsRefused) {
  TrackSpec spec;
  std::string error;
  ASSERT_TRUE(ReadTrackSpec((kSource + "track.ini").c_str(), spec, error)) << error;
  TrackModel m;
  // A straight 10 m longer leaves the loop open; a bend of 5 degrees more turns it too far.
  TrackSpec longer = spec;
  longer.segments[0].length += 10;
  EXPECT_FALSE(BuildTrack(longer, m, error));
  EXPECT_NE(error.find("does not close"), std::string::npos) << error;
  TrackSpec turned = spec;
  turned.segments[1].degrees += 5;
  turned.segments[1].length = turned.segments[1].degrees * 3.14159265358979 / 180 * turned.segments[1].radius;
  error.clear();
  EXPECT_FALSE(BuildTrack(turned, m, error));
  EXPECT_NE(error.find("does not close"), std::string::npos) << error;
  // Within the tolerance the error is spread: the loop still closes exactly.
  TrackSpec nearly = spec;
  nearly.segments[0].length += 1.0;
  ASSERT_TRUE(BuildTrack(nearly, m, error)) << error;
  EXPECT_NEAR(m.closureMetres, 0.51, 0.05);
}

// -------------------------------------------------------------------------------------------

class CarModelTest : public ::testing::Test {
protected:
  CarSpec spec;
  CarModel m;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ReadCarSpec((kSource + "car.ini").c_str(), spec, error)) << error;
    ASSERT_TRUE(BuildCar(spec, m, error)) << error;
  }
};

TEST_F(CarModelTest, TyreCentresBodiesAndWheelGeometryAgree) {
  const std::string hdc = CarHdcText(spec, m), sp = CarBodiesText(spec, m), cas = CarGraphicsText(spec, m);
  const char *const corner[4] = {"fl", "fr", "rl", "rr"};
  const char *const tyre[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
  // The body casts the car's shadow, the tyres none of their own.
  EXPECT_NE(cas.find("_BODY.VMH SHADOWCASTER=(DYNAMIC,TEXTURE,256,256,\"\")\n"), std::string::npos) << cas;
  EXPECT_EQ(cas.find("TIRE.VMH SHADOW"), std::string::npos) << cas;
  for (int k = 0; k < 4; ++k) {
    const double pos[3] = {m.wheel[k].x, m.wheel[k].y, m.wheel[k].z};
    // The ".SP" wheel body and the ".CAS" tyre instance stand at the same centre.
    EXPECT_NE(sp.find(std::string("name=") + corner[k] + "_wheel mass=12.0 inertia=(1.200,0.800,0.800)\npos=" + Tuple(pos, 3, 3)),
              std::string::npos)
        << sp;
    const size_t at = cas.find(std::string("INSTANCE=") + tyre[k]);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(cas.find("POS=", at), cas.find("POS=" + Tuple(pos, 3, 4), at)) << tyre[k];
    EXPECT_NEAR(m.wheel[k].y, m.radius[k], 1e-12) << "the tyre stands on the floor";
    EXPECT_NEAR(std::fabs(m.wheel[k].x) * 2, k < 2 ? spec.frontTrack : spec.rearTrack, 1e-12);
    EXPECT_NEAR(m.wheel[k].z, k < 2 ? -spec.wheelbase / 2 : spec.wheelbase / 2, 1e-12) << "the origin mid-wheelbase, nose to -z";
    EXPECT_GT(m.wheel[k].x * (k % 2 == 0 ? 1 : -1), 0.0) << "left wheels on +x";
  }
  EXPECT_NE(hdc.find("FrontWheelTrack=" + Num(spec.frontTrack, 3) + " RearWheelTrack=" + Num(spec.rearTrack, 3) +
                     " LeftWheelBase=" + Num(spec.wheelbase, 3) + " RightWheelBase=" + Num(spec.wheelbase, 3)),
            std::string::npos);
  // The feelers reach the outermost of body and tyres.
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(std::fabs(m.feeler[k].x), std::fabs(m.wheel[k].x) + spec.tyreWidth / 2 - 1e-12);
    EXPECT_GE(std::fabs(m.feeler[k].z), spec.bodyLength / 2 - 1e-12);
  }
  EXPECT_EQ(m.feeler[4].z, -spec.bodyLength / 2);
  EXPECT_NE(hdc.find("FeelerBottom="), std::string::npos);
}

TEST_F(CarModelTest, EveryKeyWithoutADefaultAndSettingsWithinTheirTables) {
  const std::string hdc = CarHdcText(spec, m), eng = CarEngineText(spec), grb = CarGearText(spec), tyr = TyreBrandText(spec);
  for (const char *key : {"Mass=", "Inertia=", "FuelTankPos=", "AITorqueStab=", "ForwardGears=", "WheelDrive=", "ClutchInertia=",
                          "ClutchTorque=", "ClutchFriction=", "ClutchEngageRate=", "TireBrand=\"ZEKTYRE\"", "FrontWheelTrack=",
                          "RearWheelTrack=", "LeftWheelBase=", "RightWheelBase=", "PhysicalModelFile=ZEK_Q9.SP",
                          "GearFile=ZEK_Q9", "Normal=ZEK_Q9", "DamageFile=ZEK_Q9"})
    EXPECT_NE(hdc.find(key), std::string::npos) << key;
  EXPECT_NE(eng.find("EngineInertia="), std::string::npos);
  // Each section ends with an empty line.
  size_t at = hdc.find("[GENERAL]");
  while ((at = hdc.find("\n[", at)) != std::string::npos) {
    EXPECT_EQ(hdc[at - 1], '\n') << hdc.substr(at - 20, 40);
    ++at;
  }
  EXPECT_EQ(hdc.substr(hdc.size() - 2), "\n\n");
  const std::string sp = CarBodiesText(spec, m);
  for (const char *bar : {"name=fl_steering\n", "name=fr_steering\n", "name=fl_fore_upper\n", "name=fl_fore_lower\n",
                          "name=fr_fore_upper\n", "name=fr_fore_lower\n", "name=fuel_tank ", "name=driver_head "})
    EXPECT_NE(sp.find(bar), std::string::npos) << bar;
  // Gear settings index the gearbox's pairs; at most 7 forward gears.
  int pairs = 0, finals = 0;
  for (size_t p = grb.find("ratio="); p != std::string::npos && p < grb.find("[FINAL_DRIVE]"); p = grb.find("ratio=", p + 1)) ++pairs;
  for (size_t p = grb.find("ratio=", grb.find("[FINAL_DRIVE]")); p != std::string::npos; p = grb.find("ratio=", p + 1)) ++finals;
  EXPECT_EQ(pairs, int(spec.gears.size()));
  EXPECT_LE(spec.forwardGears, 7);
  for (int g = 1; g <= spec.forwardGears; ++g) {
    const size_t key = hdc.find("Gear" + std::to_string(g) + "Setting=");
    ASSERT_NE(key, std::string::npos) << g;
    EXPECT_LT(atoi(hdc.c_str() + key + strlen("GearNSetting=")), pairs) << g;
  }
  EXPECT_EQ(hdc.find("Gear" + std::to_string(spec.forwardGears + 1) + "Setting="), std::string::npos);
  const size_t final = hdc.find("FinalDriveSetting=");
  ASSERT_NE(final, std::string::npos);
  EXPECT_LT(atoi(hdc.c_str() + final + strlen("FinalDriveSetting=")), finals);
  // The compound setting names one of the brand's compounds.
  int compounds = 0;
  for (size_t p = tyr.find("[COMPOUND]"); p != std::string::npos; p = tyr.find("[COMPOUND]", p + 1)) ++compounds;
  EXPECT_EQ(compounds, 2);
  EXPECT_NE(tyr.find("Name=\"Medium Compound\""), std::string::npos);
  EXPECT_NE(tyr.find("Name=\"Wet Compound\"\nWetWeather=1"), std::string::npos);
  for (const char *key : {"FrontTireCompoundSetting=", "RearTireCompoundSetting="}) {
    const size_t p = hdc.find(key);
    ASSERT_NE(p, std::string::npos);
    EXPECT_LT(atoi(hdc.c_str() + p + strlen(key)), compounds) << key;
  }
  // More forward gears than pairs, or than the gearbox allows, is refused.
  CarSpec eight = spec;
  while (eight.gears.size() < 8) eight.gears.push_back({20, 20});
  eight.forwardGears = 8;
  std::string error;
  CarModel unused;
  EXPECT_FALSE(BuildCar(eight, unused, error));
  CarSpec tooFew = spec;
  tooFew.forwardGears = int(spec.gears.size()) + 1;
  EXPECT_FALSE(BuildCar(tooFew, unused, error));
}

TEST_F(CarModelTest, VariantsTeamsAndOneTalentNodePerDriver) {
  ASSERT_EQ(spec.variants.size(), 16u);
  const std::string talents = TalentText(spec);
  std::vector<std::string> teams;
  for (const CarVariant &v : spec.variants) {
    EXPECT_NE(talents.find("\n" + v.driver + "\n{\n  StartsDry = "), std::string::npos) << v.driver;
    EXPECT_NE(talents.find("  Abbreviation = " + v.abbreviation + "\n"), std::string::npos);
    const std::string car = CarFileText(spec, v, false);
    EXPECT_NE(car.find("Classes=\"ZEK Q9\"\n"), std::string::npos);
    EXPECT_NE(car.find("SIM_HDVehicle=\"ZEK_Q9\"\nHDVehicle=\"ZEK_Q9\"\nHeadPhysics=\"ZEK_Q9\"\nGraphics=\"ZEK_Q9\"\nSounds=\"ZEK_Q9\"\n"),
              std::string::npos);
    int count = 0;
    for (const CarVariant &w : spec.variants) count += w.team == v.team;
    EXPECT_EQ(count, 2) << v.team << ": teams of two cars";
  }
  EXPECT_NE(talents.find("\n" + spec.safetyCar.driver + "\n{\n"), std::string::npos);
  const std::string safety = CarFileText(spec, spec.safetyCar, true);
  EXPECT_NE(safety.find("Number=\"99\"\n"), std::string::npos);
  EXPECT_NE(safety.find("Classes=\"SafetyCar NotAI\"\n"), std::string::npos);
}

// The meshes whose pictures the cockpit instruments draw into map the whole picture onto the
// face turned to the driver: its corners take the picture's corners, the top-left one (the
// car's +x, the top) at (0, 0); they keep their pictures uncompressed. Other meshes map nothing.
TEST_F(CarModelTest, CockpitFacesMapTheirWholePictureTheRightWayUp) {
  const struct {
    const char *mesh, *texture;
  } faces[] = {{"ZEK_Q9_SPEEDO", "SPEEDO_COCKPIT.TGA"}, {"ZEK_Q9_TACH", "TACH_COCKPIT.TGA"}, {"ZEK_Q9_DISPLAY", "MOTECNL.TGA"}};
  for (const auto &f : faces) {
    const GenMesh *mesh = nullptr;
    for (const GenMesh &m2 : m.meshes)
      if (m2.name == f.mesh) mesh = &m2;
    ASSERT_NE(mesh, nullptr) << f.mesh;
    EXPECT_EQ(mesh->texture, f.texture);
    EXPECT_TRUE(mesh->drawnInto) << f.mesh;
    ASSERT_EQ(mesh->us.size(), mesh->vertices.size());
    double zFront = -1e9, xLeft = -1e9, yTop = -1e9;
    for (const V3 &p : mesh->vertices) zFront = std::max(zFront, p.z), xLeft = std::max(xLeft, p.x), yTop = std::max(yTop, p.y);
    int corners = 0;
    for (size_t i = 0; i < mesh->vertices.size(); i++) {
      const V3 &p = mesh->vertices[i], &n = mesh->normals[i];
      if (p.z != zFront || n.z != 1.0) continue;
      corners++;
      EXPECT_EQ(mesh->us[i], p.x == xLeft ? 0.0 : 1.0) << f.mesh << " vertex " << i;
      EXPECT_EQ(mesh->vs[i], p.y == yTop ? 0.0 : 1.0) << f.mesh << " vertex " << i;
    }
    EXPECT_EQ(corners, 4) << f.mesh;
  }
  for (const GenMesh &mesh : m.meshes) {
    if (mesh.drawnInto) continue;
    for (size_t i = 0; i < mesh.us.size(); i++) ASSERT_TRUE(mesh.us[i] == 0.0 && mesh.vs[i] == 0.0) << mesh.name;
  }
  // The car file gives the two dials their scales and the display its four readouts.
  const std::string car = CarFileText(spec, spec.variants[0], false);
  for (const char *key : {"SpeedometerRange=(0,300,225,315)", "TachometerRange=(0,12000,225,315)", "DigitalDisplays=1",
                          "Display1GearPos=", "Display1SpeedPos=", "Display1FuelPos=", "Display1LapTimePos="})
    EXPECT_NE(car.find(key), std::string::npos) << key;
}

// The side of the boxes as the program reads the AI file: every pit spot lies on the side of
// its pit-lane waypoint's perp that "LeftHandedPits" names, for the sample's pit lane on the
// right and for one mirrored to the left.
class PitSideTest : public ScratchFolderTest {};

TEST_F(PitSideTest, EveryPitSpotLiesOnTheSideLeftHandedPitsNames) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "pit lane on the left" : "pit lane on the right");
    TrackSpec spec;
    TrackModel m;
    std::string error;
    ASSERT_TRUE(ReadTrackSpec((kSource + "track.ini").c_str(), spec, error)) << error;
    if (mirrored) {
      spec.pitOffset = -spec.pitOffset;
      spec.pitJoin = -spec.pitJoin;
    }
    ASSERT_TRUE(BuildTrack(spec, m, error)) << error;
    const std::string path = (dir / "track.AIW").string();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = TrackAiText(spec, m, spec.layouts[0]);
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    fclose(f);

    ktrn::AIDatabase db;
    ASSERT_TRUE(db.ReadPath(path.c_str()));
    EXPECT_EQ(db.leftHandedPits, mirrored);
    int checked = 0;
    for (int t = 0; t < 52; ++t) {
      const ktrn::PathSpot *spot = db.GetPitSpot(t);
      if (!spot || spot->IsEmpty()) continue;
      const ktrn::Waypoint *w = spot->waypoint;
      ASSERT_NE(w, nullptr) << "pit " << t;
      EXPECT_EQ(w->branch, 1);
      const float lateral = (spot->position.x - w->pos.x) * w->perp.x + (spot->position.z - w->pos.z) * w->perp.z;
      EXPECT_EQ(lateral < 0.0f, db.leftHandedPits) << "pit " << t << " lies " << lateral << " m along the perp";
      EXPECT_NEAR(std::fabs(lateral), spec.pitLaneWidth / 2 + spec.boxDepth / 2, 0.5) << "pit " << t;
      // The lane's drivable width reaches over the boxes on their side only.
      EXPECT_GT(w->dwidth[db.leftHandedPits ? 0 : 1], std::fabs(lateral)) << "pit " << t;
      EXPECT_LT(w->dwidth[db.leftHandedPits ? 1 : 0], std::fabs(lateral)) << "pit " << t;
      ++checked;
    }
    EXPECT_EQ(checked, spec.pitBoxes + 1) << "the teams' pits and the safety car's";
    db.Post();
  }
}

}  // namespace
