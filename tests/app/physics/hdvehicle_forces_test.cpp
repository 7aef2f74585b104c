// The force laws of the high-detail car on their own and on the built car: the tire's sample
// lattice and contact depth, the racing-line rubber, the underbody and the jacks, the strut
// law, the yaw response of the wings and the pit crew's push.
#include <cmath>
#include <random>

#include "physics/tirecontact.h"
#include "race/aidatabase.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "tests/app/vehicle/plane_ground.h"

using namespace ktrn;

namespace {

class HDForcesTest : public HDVehicleTest {
protected:
  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Load(), 0) << TraceText();
  }
  void TearDown() override {
    ClearPlaneGround();
    HDVehicleTest::TearDown();
  }
  // The car standing level at (x, z) with its tires pressed 1 cm into a plane ground.
  void StandAt(double x, double z) {
    hdVehicle.PlaceAt(Vector3d(x, 2.0, z), Vector3d());
    double lowest = 1e9;
    for (const HDWheel &w : hdVehicle.wheels) lowest = fmin(lowest, w.wheelBody->position.y - w.radius);
    hdVehicle.Translate(Vector3d(0.0, -0.01 - lowest, 0.0));
    hdVehicle.StopMotion();
  }
};

}  // namespace

TEST(TireLattice, SpacingAndSampleRowsFollowTheContactCentre) {
  EXPECT_EQ(TireLatticeSpacing(0.1), 0.22) << "0.1 x sqrt 2 is below the smallest spacing";
  EXPECT_EQ(TireLatticeSpacing(0.2), 0.2 * 1.4142135623730951);
  const double s = 0.25, g = 3.0 * s;
  struct Case {
    double centre, base, samples[4];
  };
  for (const Case &c : {Case{0.0, 0.0, {-s, 0.0, s, g - s}},          // exactly on a big-cell boundary
                        Case{s, 0.0, {0.0, s, g - s, g}},              // exactly one spacing in
                        Case{0.6, 0.0, {s, g - s, g, g + s}},          // in the last third
                        Case{-0.1, -g, {-g + s, -s, 0.0, s}}}) {      // negative: rounds down
    SCOPED_TRACE(c.centre);
    double v[4], base;
    TireLatticeCoordinates(c.centre, s, v, &base);
    EXPECT_EQ(base, c.base);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], c.samples[k]) << k;
  }
}

TEST(TireContact, DeepestPenetrationOfTheTireSolid) {
  // A wheel of radius 0.3 and half-width 0.1 standing 0.29 m over a flat triangle at y = 0.
  const Vector3d c(0.0, 0.29, 0.0), axle(1.0, 0.0, 0.0);
  TireSphere s[2];
  s[0] = {c, 0.3};
  const double r = sqrt(0.3 * 0.3 - 0.1 * 0.1);
  s[1] = {c + axle * 1.1, sqrt(1.2 * 1.2 + r * r)};
  Vector3d hit;
  const double d = TireContactDepth(Vector3d(-1, 0, -1), Vector3d(1, 0, -1), Vector3d(-1, 0, 1), s, false, &hit);
  EXPECT_NEAR(d, 0.01, 1e-12);
  EXPECT_NEAR(hit.x, 0.0, 1e-12);
  EXPECT_NEAR(hit.z, 0.0, 1e-12);
  // Beside the tire, out of reach: nothing, with or without the early-out.
  for (bool early : {false, true})
    EXPECT_EQ(TireContactDepth(Vector3d(2, 0, 2), Vector3d(3, 0, 2), Vector3d(2, 0, 3), s, early, &hit), 0.0);
  // A lattice point 100 m down makes a steep triangle the tire still touches at its rim only
  // where the real samples are.
  const double steep = TireContactDepth(Vector3d(-1, 0, -1), Vector3d(1, 0, -1), Vector3d(-1, -100, 1), s, false,
                                        &hit);
  EXPECT_LT(steep, 0.01);
  // The shallower of the two spheres' penetrations is the depth; on a tie the second sphere's
  // point is the contact.
  TireSphere tie[2] = {{Vector3d(0.0, 0.75, 0.0), 1.0}, {Vector3d(0.5, 1.75, 0.0), 2.0}};
  EXPECT_EQ(TireContactDepth(Vector3d(-3, 0, -3), Vector3d(9, 0, -3), Vector3d(-3, 0, 9), tie, false, &hit), 0.25);
  EXPECT_NEAR(hit.x, 0.5, 1e-12);
  tie[1].radius = 2.125;
  EXPECT_EQ(TireContactDepth(Vector3d(-3, 0, -3), Vector3d(9, 0, -3), Vector3d(-3, 0, 9), tie, false, &hit), 0.25);
  EXPECT_NEAR(hit.x, 0.0, 1e-12) << "the first sphere is the shallower now";
}

TEST_F(HDForcesTest, RacingLineRubberFallsOffBeyondTheGroove) {
  const float saved = aiDatabase.grooveWidth;
  aiDatabase.grooveWidth = 6.0f;
  EXPECT_EQ(RacingLineGripFactor(0.0f), 1.0f);
  EXPECT_EQ(RacingLineGripFactor(-3.0f), 1.0f) << "at the groove's edge";
  EXPECT_NEAR(RacingLineGripFactor(9.0f), 0.94f, 1e-6f);
  EXPECT_EQ(RacingLineGripFactor(30.0f), RacingLineGripFactor(9.0f));
  EXPECT_NEAR(RacingLineGripFactor(6.0f), 0.97f, 1e-6f) << "half way: cos 90 degrees";
  aiDatabase.grooveWidth = saved;
}

TEST_F(HDForcesTest, TireLoadIsTheSameWhereLatticePointsFallOffTheTrack) {
  BuildPlaneGround(20.0);
  StandAt(0.0, 0.0);
  hdVehicle.ComputeForces();
  const HDWheel &w = hdVehicle.wheels[HDW_FRONTLEFT];
  const double inside = w.penetration;
  ASSERT_GT(inside, 0.0);
  // Move the car sideways until the ground's edge (x = 20) falls between the front left tire's
  // last two sample columns: the last column then finds no leaf and counts 100 m down, while
  // the tire rests on the real samples around its contact centre.
  const double s = TireLatticeSpacing(w.halfWidth), wheelX = w.wheelBody->position.x;
  double shift = -1.0;
  for (double d = 17.0; d < 20.0 && shift < 0.0; d += 0.005) {
    double v[4], base;
    TireLatticeCoordinates(wheelX + d, s, v, &base);
    if (v[2] < 20.0 - 1e-3 && v[3] > 20.0 + 1e-3) shift = d;
  }
  ASSERT_GT(shift, 0.0) << "spacing " << s << " wheel at " << wheelX;
  StandAt(shift, 0.0);
  hdVehicle.ComputeForces();
  EXPECT_NEAR(w.penetration, inside, 1e-9);
  EXPECT_GT(w.load, 0.0);
}

// A wheel keeps the bump sines of its last sample lines; what it then finds must be what a
// wheel without that memory finds, bit for bit, whether the lines stay, move by part of the
// lattice or the surface's wave changes under them.
TEST_F(HDForcesTest, RememberedBumpSinesGiveTheFreshContact) {
  BuildPlaneGround(20.0);
  SurfaceEffect &ground = surfaceTable.surfaces[0];
  ground.bumpAmplitude = 0.004f;  // under the 1 cm the tires are pressed in: every tire touches
  struct Case {
    double x;     // where the car stands for the second evaluation
    float wave;   // the bump wave number then
  };
  const Case cases[] = {{0.0, 3.0f}, {0.11, 3.0f}, {0.4, 3.0f}, {0.0, 2.0f}, {0.11, 5.0f}};
  auto forget = [] {
    for (HDWheel &w : hdVehicle.wheels) {
      w.bumpWave = 0.0;
      for (int i = 0; i < 8; ++i) w.bumpLine[i] = w.bumpSine[i] = 0.0;
    }
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " wave " << c.wave);
    ground.bumpWaveNumber = 3.0f;
    StandAt(0.0, 0.0);
    hdVehicle.ComputeForces();
    double first[HDW_COUNT];
    for (int i = 0; i < HDW_COUNT; ++i) first[i] = hdVehicle.wheels[i].penetration;
    ground.bumpWaveNumber = c.wave;
    StandAt(c.x, 0.0);
    hdVehicle.ComputeForces();
    double remembered[HDW_COUNT], load[HDW_COUNT];
    for (int i = 0; i < HDW_COUNT; ++i) {
      remembered[i] = hdVehicle.wheels[i].penetration;
      load[i] = hdVehicle.wheels[i].load;
    }
    forget();
    StandAt(c.x, 0.0);
    hdVehicle.ComputeForces();
    bool moved = false;
    int touching = 0;
    for (int i = 0; i < HDW_COUNT; ++i) {
      const HDWheel &w = hdVehicle.wheels[i];
      EXPECT_EQ(remembered[i], w.penetration) << "wheel " << i;
      EXPECT_EQ(load[i], w.load) << "wheel " << i;
      moved = moved || remembered[i] != first[i];
      if (w.penetration > 0.0) ++touching;
    }
    EXPECT_GE(touching, 2) << "the bumps are felt through the tires";
    if (c.wave != 3.0f || c.x != 0.0) {
      EXPECT_TRUE(moved) << "the bumps under the tires changed";
    }
  }
}

// A tyre takes the track's samples from its last evaluation when the lattice is the same, and
// the samples of the points it kept when it moved; what it then finds must be what a fresh look
// at the track finds, bit for bit, and a tyre sunk below the track must look afresh.
TEST_F(HDForcesTest, HeldLatticeSamplesGiveTheFreshContact) {
  BuildPlaneGround(20.0);
  SurfaceEffect &ground = surfaceTable.surfaces[0];
  ground.bumpAmplitude = 0.004f;
  ground.bumpWaveNumber = 3.0f;
  struct Case {
    double x, y;  // where the car stands for the second evaluation, from its first place
    bool contact;
  };
  // 0.25 and 0.4 m move the lattice by a line or two: the points it keeps take their samples back.
  const Case cases[] = {{0.0, 0.0, true}, {0.01, 0.002, true}, {0.25, 0.0, true}, {0.4, 0.0, true}, {0.0, -0.6, false}};
  auto keep = [](int on) {
    for (HDWheel &w : hdVehicle.wheels) {
      w.latticeKeep = on;
      w.latticeHeld = 0;
    }
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
    keep(1);
    StandAt(0.0, 0.0);
    hdVehicle.ComputeForces();
    for (const HDWheel &w : hdVehicle.wheels) EXPECT_EQ(w.latticeHeld, 1);
    StandAt(c.x, 0.0);
    hdVehicle.Translate(Vector3d(0.0, c.y, 0.0));
    hdVehicle.ComputeForces();
    double held[HDW_COUNT], load[HDW_COUNT];
    for (int i = 0; i < HDW_COUNT; ++i) {
      held[i] = hdVehicle.wheels[i].penetration;
      load[i] = hdVehicle.wheels[i].load;
    }
    keep(0);
    hdVehicle.ComputeForces();
    int touching = 0;
    for (int i = 0; i < HDW_COUNT; ++i) {
      const HDWheel &w = hdVehicle.wheels[i];
      EXPECT_EQ(held[i], w.penetration) << "wheel " << i;
      EXPECT_EQ(load[i], w.load) << "wheel " << i;
      EXPECT_EQ(w.latticeHeld, 0) << "nothing is kept outside a step";
      if (w.penetration > 0.0) ++touching;
    }
    if (c.contact)
      EXPECT_EQ(touching, HDW_COUNT);
    else
      EXPECT_EQ(touching, 0) << "a tyre below the track finds none of it under its centre";
  }
}

// The samples a tyre keeps from step to step are taken back only while the track is the one
// they were read from: new bumps on the surface, or a height tree made anew (whose leaves may
// well sit where the old ones did), must make the tyre look afresh and find what a fresh look
// finds, bit for bit.
TEST_F(HDForcesTest, KeptSamplesAreDroppedWhenTheTrackChanges) {
  BuildPlaneGround(20.0);
  surfaceTable.surfaces[0].bumpAmplitude = 0.004f;
  surfaceTable.surfaces[0].bumpWaveNumber = 3.0f;
  auto evaluate = [](int keep, double out[HDW_COUNT]) {
    for (HDWheel &w : hdVehicle.wheels) w.latticeKeep = keep;
    hdVehicle.ComputeForces();
    for (int i = 0; i < HDW_COUNT; ++i) out[i] = hdVehicle.wheels[i].penetration;
  };
  auto expectFresh = [&](const char *what, const double before[HDW_COUNT]) {
    SCOPED_TRACE(what);
    double kept[HDW_COUNT], fresh[HDW_COUNT];
    evaluate(1, kept);
    evaluate(0, fresh);
    int changed = 0;
    for (int i = 0; i < HDW_COUNT; ++i) {
      EXPECT_EQ(kept[i], fresh[i]) << "wheel " << i;
      EXPECT_GT(fresh[i], 0.0) << "wheel " << i;
      if (fresh[i] != before[i]) ++changed;
    }
    EXPECT_GT(changed, 0) << "the change of the track reaches the tyres";
  };
  double first[HDW_COUNT], again[HDW_COUNT];
  StandAt(0.0, 0.0);
  evaluate(1, first);
  evaluate(1, again);
  for (int i = 0; i < HDW_COUNT; ++i) EXPECT_EQ(first[i], again[i]) << "kept samples, same contact";

  surfaceTable.surfaces[0].bumpAmplitude = 0.005f;
  expectFresh("the bumps grew", first);

  double bumped[HDW_COUNT];
  evaluate(1, bumped);
  const uint32_t generation = hTree.generation;
  BuildPlaneGround(20.0, 0.002);  // the same leaves, tilted by a few millimetres at the tyres
  surfaceTable.surfaces[0].bumpAmplitude = 0.005f;
  surfaceTable.surfaces[0].bumpWaveNumber = 3.0f;
  EXPECT_NE(hTree.generation, generation);
  StandAt(0.0, 0.0);  // placing the car drops its other hints into the old tree, not the samples
  expectFresh("the tree was made anew", bumped);
}

TEST_F(HDForcesTest, HalfRateLiftsTheUnderbodyByOneCentimetre) {
  BuildPlaneGround(20.0);
  StandAt(0.0, 0.0);
  hdVehicle.ComputeForces();
  double full[HDV_UNDERTRAY_POINTS];
  for (int k = 0; k < HDV_UNDERTRAY_POINTS; ++k) full[k] = hdVehicle.undertrayClearance[k];
  playerFile.halfRate.value = 1;
  hdVehicle.ComputeForces();
  for (int k = 0; k < HDV_UNDERTRAY_POINTS; ++k) EXPECT_NEAR(hdVehicle.undertrayClearance[k], full[k] + 0.01, 1e-12);
}

TEST_F(HDForcesTest, JacksHoldTheCarOnlyWhileAnyHeightIsSet) {
  BuildPlaneGround(20.0);
  StandAt(0.0, 0.0);
  hdVehicle.ComputeForces();
  // The corners' underbody points are held at the jack height over the ground.
  hdVehicle.SetJacks(0.6f, 0.6f, 0.6f, 0.6f);
  EXPECT_EQ(hdVehicle.holdSprings, 1);
  for (int k = 0; k < 800; ++k) hdVehicle.Step((float)((k + 1) * 0.0025));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(hdVehicle.undertrayClearance[i], 0.6, 0.02) << "corner " << i;
  for (const HDWheel &w : hdVehicle.wheels) EXPECT_EQ(w.load, 0.0) << "the tires hang free";
  hdVehicle.SetJacks(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(hdVehicle.holdSprings, 0);
  hdVehicle.SetJacks(0.0f, 0.0f, 0.0f, 0.05f);
  EXPECT_EQ(hdVehicle.holdSprings, 1) << "one corner is enough";
}

TEST(StrutLaw, DampingBranchesAndStopsThatOnlyPush) {
  StrutRecord r{};
  r.springRate = 1000.0;
  r.fastBump = 10.0, r.slowBump = 20.0, r.bumpKnee = 0.1, r.bumpOffset = 0.1 * (20.0 - 10.0);
  r.fastRebound = 30.0, r.slowRebound = 60.0, r.reboundKnee = -0.1, r.reboundOffset = -0.1 * (60.0 - 30.0);
  r.stopSpring = 5000.0, r.stopRisingSpring = 0.0, r.stopDamper = 400.0, r.stopRisingDamper = 0.0;
  r.bumpStopStart = 0.05, r.reboundLimit = -0.05;
  struct Case {
    double x, v, force;
  };
  for (const Case &c : {Case{0.0, 0.0, 0.0},                                 // rebound branch, no damping
                        Case{0.01, 0.1, 10.0 + 0.1 * 20.0},                   // at the knee: slow bump
                        Case{0.01, 0.2, 10.0 + 0.2 * 10.0 + 1.0},             // fast bump
                        Case{0.01, -0.1, 10.0 - 0.1 * 60.0},                  // at the knee: slow rebound
                        Case{0.01, -0.2, 10.0 - 0.2 * 30.0 - 3.0},            // fast rebound
                        Case{0.06, 0.0, 60.0 + 0.01 * 5000.0},                // bump stop pushes
                        Case{0.06, -1.0, 60.0 - 30.0 - 3.0},                  // would pull: dropped
                        Case{-0.06, 0.0, -60.0 - 0.01 * 5000.0},              // rebound stop pulls back
                        Case{-0.06, 1.0, -60.0 + 1.0 + 10.0}}) {              // would push: dropped
    SCOPED_TRACE(testing::Message() << "x " << c.x << " v " << c.v);
    EXPECT_NEAR(r.Force(c.x, c.v), c.force, 1e-9);
  }
}

TEST(AeroLaw, YawResponseAndZeroAirComponents) {
  AeroYaw y{};
  y.Init(0.4, 0.3, 3.0);
  const double s = 0.4;
  EXPECT_EQ(y.Factor(0.0, -10.0), 1.0) << "straight ahead";
  EXPECT_EQ(y.Factor(0.0, 0.0), 1.0) << "no air";
  // 90 degrees is outside the peak (2w = 0.6): g = 1.
  EXPECT_EQ(y.Factor(10.0, 0.0), 1.0 * (1.0 - s));
  // Inside the peak: g from the gain.
  AeroYaw wide{};
  wide.Init(0.4, 1.0, 3.0);
  const double g = 1.0 + wide.peakGain * (1.0 - cos(1.5707963267948966 * wide.frequency));
  EXPECT_EQ(wide.Factor(10.0, 0.0), g * (1.0 - s));
  EXPECT_NEAR(wide.Factor(-sin(1.0) * 5.0, -cos(1.0) * 5.0) / (1.0 - (1.0 - pow(cos(1.0), 8)) * s), 3.0, 1e-9)
      << "at the peak yaw the gain";

  AeroElement e{};
  e.left = Vector3d(1, 0, 0), e.right = Vector3d(-1, 0, 0), e.up = Vector3d(0, 2, 0), e.down = Vector3d(0, -2, 0);
  e.aft = Vector3d(0, 0, 3), e.fore = Vector3d(0, 5, -3), e.rot = Vector3d(1, 1, 1);
  Vector3d f, t;
  e.Evaluate(Vector3d(0.0, 0.0, -2.0), Vector3d(2.0, -3.0, 0.0), &f, &t);
  EXPECT_EQ(f.x, 0.0);
  EXPECT_EQ(f.y, 20.0) << "fore row at 4 m2/s2";
  EXPECT_EQ(f.z, -12.0);
  EXPECT_EQ(t.x, -4.0);
  EXPECT_EQ(t.y, 9.0);
  EXPECT_EQ(t.z, 0.0);
}

TEST_F(HDForcesTest, PitCrewPushesAnEmptyCarDownThePitLane) {
  PitAction &pit = slot.vehicle.pitAction;
  pit.onPitLane = 1;
  pit.state = PIT_ON_PIT_LANE;
  const uint8_t push = playerFile.pitcrewPush.value;
  playerFile.pitcrewPush.value = 1;
  hdVehicle.PlaceAt(Vector3d(0.0, 5.0, 0.0), Vector3d());
  hdVehicle.StopMotion();
  hdVehicle.throttle = 1.0;
  struct Case {
    double speed;
    int gear;
    double forceZ;
  };
  for (const Case &c : {Case{0.0, 1, -750.0}, Case{0.0, 0, -750.0}, Case{0.0, -1, 750.0}, Case{4.0, 1, -375.0},
                        Case{8.0, 1, 0.0}, Case{12.0, 1, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " gear " << c.gear);
    hdVehicle.chassis->velocity = Vector3d(0.0, 0.0, -c.speed);
    hdVehicle.gearInMesh = c.gear;
    hdVehicle.chassis->force = Vector3d();
    hdVehicle.ApplyPitPush();
    EXPECT_NEAR(hdVehicle.chassis->force.z, c.forceZ, 1e-9);
  }
  // In its box the crew does not push.
  pit.state = PIT_IN_BOX;
  hdVehicle.chassis->velocity = Vector3d();
  hdVehicle.chassis->force = Vector3d();
  hdVehicle.ApplyPitPush();
  EXPECT_EQ(hdVehicle.chassis->force.z, 0.0);
  playerFile.pitcrewPush.value = push;
  pit.onPitLane = 0;
  pit.state = PIT_NONE;
}

// The bounds that pass triangles over before the full test must never pass over one the tire
// touches: on random lattices (sloped, bumpy) under tires of many sizes, the deepest contact and
// its point are the same bit for bit with and without them, and they do spare full tests.
TEST(TireContact, PassingOverTrianglesLeavesTheContactAlone) {
  std::mt19937 rng(47);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int touching = 0, fullWith = 0, fullWithout = 0;
  for (int n = 0; n < 4000; ++n) {
    const double w = uniform(0.06, 0.16), r = uniform(0.25, 0.36);
    const double slopeX = uniform(-0.3, 0.3), slopeZ = uniform(-0.3, 0.3), bump = uniform(0.0, 0.03);
    const double wave = uniform(1.0, 8.0);
    auto ground = [&](double x, double z) { return slopeX * x + slopeZ * z + bump * (sin(wave * x) + sin(wave * z)); };
    const double yaw = uniform(-3.2, 3.2), camber = uniform(-0.1, 0.1);
    const Vector3d axle = Normalise(Vector3d(cos(yaw), camber, sin(yaw)));
    const double cx = uniform(-200.0, 200.0), cz = uniform(-200.0, 200.0);
    const Vector3d c(cx, ground(cx, cz) + r - uniform(-0.03, 0.08), cz);
    TireSphere spheres[2];
    const double flat = sqrt(r * r - w * w);
    spheres[0] = {c, r};
    spheres[1] = {c + axle * (w + 1.0), sqrt((2.0 * w + 1.0) * (2.0 * w + 1.0) + flat * flat)};
    const double s = TireLatticeSpacing(w);
    const double xc = cx + uniform(-0.05, 0.05), zc = cz + uniform(-0.05, 0.05);
    double xs[4], zs[4], base;
    TireLatticeCoordinates(xc, s, xs, &base);
    TireLatticeCoordinates(zc, s, zs, &base);
    Vector3d p[16];
    for (int k = 0; k < 16; ++k) p[k] = Vector3d(xs[k & 3], ground(xs[k & 3], zs[k >> 2]), zs[k >> 2]);
    Vector3d with(-1, -1, -1), without(-1, -1, -1);
    int fw = 0, fwo = 0;
    const double dw = TireLatticeDepth(p, xs, zs, xc, zc, s, spheres, true, &with, &fw);
    const double dwo = TireLatticeDepth(p, xs, zs, xc, zc, s, spheres, false, &without, &fwo);
    ASSERT_EQ(dw, dwo) << "case " << n;
    if (dw > 0.0) {
      ++touching;
      ASSERT_EQ(with.x, without.x) << "case " << n;
      ASSERT_EQ(with.y, without.y) << "case " << n;
      ASSERT_EQ(with.z, without.z) << "case " << n;
    }
    fullWith += fw;
    fullWithout += fwo;
  }
  EXPECT_GT(touching, 1000) << "most tires touch";
  EXPECT_LT(touching, 3900) << "some tires are in the air";
  EXPECT_LT(fullWith * 4, fullWithout * 3) << "the bounds pass over a good share of the triangles";
}
