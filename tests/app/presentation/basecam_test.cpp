// Camera kinds: the orbiting car camera, the trackside camera that turns, zooms and travels
// along its spline, and the spline itself.
#include <gtest/gtest.h>

#include <cmath>

#include "presentation/basecam.h"

using namespace ktrn;

namespace {

const Vector3 kOrigin{0, 0, 0};

LocalCam Swingman() {
  LocalCam c;
  c.orientationRate[0] = c.orientationRate[1] = c.orientationRate[2] = 360.0f;
  c.positionOffset[1] = 1.0f;
  c.orientationOffset[0] = -0.2f;
  c.orientationOffset[1] = 0.5f;
  c.radius = 5.0f;
  return c;
}

}  // namespace

// The spline runs from the second point to the last but one, by the chord lengths; outside it
// the ends and the parameter are held.
TEST(MovementPathTest, EvaluatesByChordLength) {
  MovementPath path;
  const Vector3 pts[5] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}, {10, 0, 0}};
  ASSERT_EQ(0, path.SetPoints(pts, 5));
  EXPECT_FLOAT_EQ(3.0f, path.totalLength);
  struct Case {
    float s, x, parameter;
  };
  const Case cases[] = {{-1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.5f, 1.875f, 0.5f},
                        {2.0f, 4.375f, 2.0f}, {3.0f, 6.0f, 3.0f}, {4.0f, 6.0f, 3.0f}};
  for (const Case &c : cases) {
    const Vector3 p = path.Evaluate(c.s);
    EXPECT_NEAR(c.x, p.x, 1e-5f) << c.s;
    EXPECT_EQ(0.0f, p.y);
    EXPECT_FLOAT_EQ(c.parameter, path.parameter) << c.s;
  }
  EXPECT_EQ(nullptr, path.GetPoint(5));
  EXPECT_EQ(10.0f, path.GetPoint(4)->x);
}

TEST(MovementPathTest, FourPointsRunBetweenTheMiddleTwoAndFewerAreRefused) {
  MovementPath path;
  const Vector3 pts[4] = {{0, 0, 0}, {0, 2, 0}, {0, 2, 4}, {0, 0, 4}};
  EXPECT_EQ(1, path.SetPoints(pts, 3));
  EXPECT_EQ(1, path.SetPoints(nullptr, 4));
  EXPECT_FALSE(path.HasPath());
  ASSERT_EQ(0, path.SetPoints(pts, 4));
  const Vector3 a = path.Evaluate(-1.0f), b = path.Evaluate(path.totalLength + 1.0f);
  EXPECT_EQ(2.0f, a.y);
  EXPECT_EQ(0.0f, a.z);
  EXPECT_EQ(2.0f, b.y);
  EXPECT_EQ(4.0f, b.z);
  // A copy owns its own points.
  MovementPath copy = path;
  path.SetPoints(pts, 4);
  EXPECT_EQ(4.0f, copy.GetPoint(2)->z);
}

// The chase camera snaps onto its target after a reset and orbits the offset point.
TEST(LocalCamTest, ResetPoseOfTheChaseCamera) {
  LocalCam c = Swingman();
  c.Reset();
  ASSERT_EQ(0, c.Update(kOrigin, kOrigin, Vector3{1, 2, 3}, 1.0f / 60.0f, 1.0f / 60.0f));
  EXPECT_NEAR(-2.349345f, c.position.x, 1e-5f);
  EXPECT_NEAR(-1.993347f, c.position.y, 1e-5f);
  EXPECT_NEAR(-4.300447f, c.position.z, 1e-5f);
  EXPECT_NEAR(-0.2f, c.angles.x, 1e-6f);
  EXPECT_NEAR(2.641593f, c.angles.y, 1e-5f);
  EXPECT_EQ(0.0f, c.angles.z);
  EXPECT_EQ(2.0f, c.velocity.y);
  EXPECT_FALSE(c.resetPending);
}

// Following: a rate of 360 reaches the target in a frame (the step is capped at the remaining
// difference), the yaw turns the short way across the seam, and a roll rate of 0 keeps roll 0.
TEST(LocalCamTest, AngleFollowing) {
  LocalCam c;
  c.orientationRate[0] = c.orientationRate[1] = 360.0f;
  c.Update(kOrigin, Vector3{0.3f, 1.0f, 0.5f}, kOrigin, 1.0f / 60.0f, 0.0f);
  EXPECT_FLOAT_EQ(0.3f, c.currentAngles[0]);
  EXPECT_FLOAT_EQ(1.0f, c.currentAngles[1]);
  EXPECT_EQ(0.0f, c.currentAngles[2]);

  LocalCam seam;
  seam.orientationRate[1] = 1.0f;
  seam.currentAngles[1] = 3.0f;
  seam.Update(kOrigin, Vector3{0, -3.0f, 0}, kOrigin, 0.1f, 0.0f);
  // From 3.0 to -3.0 the short way is +0.283 across pi: a tenth of it, wrapped.
  const float d = 6.2831853f - 6.0f;
  EXPECT_NEAR(3.0f + 0.1f * d, seam.currentAngles[1], 1e-5f);
  seam.currentAngles[1] = 3.1f;
  seam.orientationRate[1] = 360.0f;
  seam.Update(kOrigin, Vector3{0, -3.1f, 0}, kOrigin, 0.1f, 0.0f);
  EXPECT_NEAR(-3.1f, seam.currentAngles[1], 1e-5f);
}

TEST(LocalCamTest, RadiusStaysWithinItsLimitsAndRotationsWrap) {
  LocalCam c;
  c.radiusLimits[0] = 3.5f;
  c.radiusLimits[1] = 10.0f;
  c.SetRadius(20.0f);
  EXPECT_EQ(10.0f, c.radius);
  c.ChangeRadius(false, 1, 10.0f);
  EXPECT_EQ(3.5f, c.radius);
  c.ChangeRadius(true, 0, 1.0f);
  EXPECT_FLOAT_EQ(3.9f, c.radius);
  LocalCam none;
  none.ChangeRadius(true, 1, 1.0f);
  EXPECT_EQ(0.0f, none.radius);

  c.RotateYaw(true, 1, 4.0f);  // 8 radians wrap to 8 - 2 pi
  EXPECT_NEAR(8.0f - 6.2831853f, c.orientationOffset[1], 1e-5f);
  EXPECT_NEAR(8.0f - 6.2831853f, c.currentAngles[1], 1e-5f);
  c.RotatePitch(false, 0, 1.0f);
  EXPECT_FLOAT_EQ(-0.5f, c.orientationOffset[0]);
  c.RotateRoll(false, 0, 1.0f);
  EXPECT_FLOAT_EQ(-0.2f, c.orientationOffset[2]);
}

// A tracking camera 70 m from the car zooms to 0.5 at once after a reset, keeps its stored
// angles in the reset frame, then points at the car.
TEST(TrackingCamTest, ZoomAndPointing) {
  TrackingCam c;
  c.position = Vector3{0, 5, 0};
  c.flags1 = 1;
  c.Reset();
  const Vector3 car{-70, -5, 0};
  c.Update(car, kOrigin, kOrigin, 1.0f / 60.0f, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(30.0f, c.fov[0]);
  EXPECT_FLOAT_EQ(22.5f, c.fov[1]);
  EXPECT_EQ(0.0f, c.angles.y);
  c.Update(car, kOrigin, kOrigin, 1.0f / 60.0f, 1.0f / 60.0f);
  EXPECT_NEAR(1.570796f, c.angles.y, 1e-5f);
  EXPECT_NEAR(0.0f, c.angles.x, 1e-6f);
  // From there the zoom moves toward a new distance's value at 0.25 a second, half that for
  // the last 0.02.
  const Vector3 near{-35, -5, 0};
  c.Update(near, kOrigin, kOrigin, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(0.75f, c.zoom);
  c.Update(near, kOrigin, kOrigin, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(0.775f, c.zoom);
  c.zoom = 0.99f;
  c.Update(near, kOrigin, kOrigin, 0.04f, 0.04f);
  EXPECT_FLOAT_EQ(0.995f, c.zoom);
  c.Update(near, kOrigin, kOrigin, 1.0f, 1.0f);
  EXPECT_EQ(1.0f, c.zoom);
  EXPECT_EQ(60.0f, c.fov[0]);
}

// With a tracking rate the camera turns part of the way; a car straight above or below leaves
// the yaw at 0.
TEST(TrackingCamTest, TrackTowardsTurnsPartOfTheWay) {
  TrackingCam c;
  const Vector3 target{0, 1.0f, 0}, previous{0, 0, 0};
  const Vector3 half = c.TrackTowards(target, previous, 0.5f, 1.0f);
  EXPECT_NEAR(0.5f, half.y, 1e-4f);
  const Vector3 whole = c.TrackTowards(target, previous, 2.0f, 1.0f);
  EXPECT_FLOAT_EQ(1.0f, whole.y);
  c.speedFactor = 4.0f;  // a faster factor covers more in the same time
  EXPECT_FLOAT_EQ(1.0f, c.TrackTowards(target, previous, 0.5f, 1.0f).y);

  TrackingCam above;
  above.position = Vector3{0, 10, 0};
  above.Update(kOrigin, kOrigin, kOrigin, 0.1f, 0.1f);
  EXPECT_EQ(0.0f, above.angles.y);
  EXPECT_NEAR(1.5707964f, above.angles.x, 1e-5f);
}

// With flags1 bit 2 the camera starts at the path end nearer the car and moves at the movement
// rate times the car's speed; its velocity is the negated motion per second.
TEST(TrackingCamTest, PathFollowingStartsAtTheNearerEnd) {
  const Vector3 pts[5] = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}, {0, 0, 40}};
  struct Case {
    float carZ;  // vehicle position (the negated scene position)
    float startZ, direction;
  };
  const Case cases[] = {{-12.0f, 10.0f, 1.0f}, {-29.0f, 30.0f, -1.0f}};
  for (const Case &k : cases) {
    TrackingCam c;
    c.flags1 = 2;
    c.movementRate = 0.5f;
    ASSERT_EQ(0, c.path.SetPoints(pts, 5));
    c.Reset();
    const Vector3 car{0, 0, k.carZ}, v{0, 0, 4};
    c.Update(car, kOrigin, v, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(k.startZ, c.position.z) << k.carZ;
    EXPECT_EQ(0.0f, c.velocity.z);
    c.Update(car, kOrigin, v, 0.5f, 0.5f);
    // 0.5 x |v| 4 x 0.5 s = 1 metre along the path.
    EXPECT_NEAR(k.startZ + k.direction, c.position.z, 1e-4f) << k.carZ;
    EXPECT_NEAR(-k.direction / 0.5f, c.velocity.z, 1e-3f) << k.carZ;
  }
  // Without the bit the rate is used as it is, from the path's start.
  TrackingCam plain;
  plain.movementRate = 2.0f;
  plain.path.SetPoints(pts, 5);
  plain.Reset();
  plain.Update(Vector3{0, 0, -100}, kOrigin, Vector3{0, 0, 50}, 1.0f, 1.0f);
  EXPECT_NEAR(12.0f, plain.position.z, 1e-4f);
}

TEST(StaticCamTest, StandsStillAndScoresItsSphere) {
  StaticCam c;
  c.position = Vector3{1, 2, 3};
  c.angles = Vector3{0.1f, 0.2f, 0.3f};
  c.Update(Vector3{50, 0, 0}, kOrigin, Vector3{9, 9, 9}, 1.0f, 1.0f);
  c.RotateYaw(true, 1, 1.0f);
  EXPECT_EQ(1.0f, c.position.x);
  EXPECT_EQ(0.2f, c.angles.y);
  EXPECT_EQ(0.0f, c.velocity.x);
  c.activationLocation = Vector3{-10, 0, 0};
  c.activationRadius = 5.0f;
  EXPECT_FLOAT_EQ(-25.0f, c.ActivationScore(Vector3{10, 0, 0}));
  EXPECT_FLOAT_EQ(75.0f, c.ActivationScore(Vector3{20, 0, 0}));
}
