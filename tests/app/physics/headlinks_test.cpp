// The driver's head: its springs read from a head-physics file, settling under gravity, the
// offset the cockpit view gets and the springs' forces.
#include "tests/app/physics/hdvehicle_fixture.h"

using namespace ktrn;

namespace {

class HeadTest : public HDVehicleTest {
protected:
  RigidBody head, chassis;

  void SetUp() override {
    HDVehicleTest::SetUp();
    head.Init("HEAD", 5.0, Vector3d(0.03, 0.03, 0.03));
    chassis.Init("BODY", 500.0, Vector3d(600.0, 700.0, 200.0));
    head.position = Vector3d(0.0, 0.5, -0.3);
  }
  void TearDown() override {
    links.Clear();
    HDVehicleTest::TearDown();
  }
  HeadLinks links;
};

const double kFiveDegrees = 0.08726646259971647;

}  // namespace

TEST_F(HeadTest, TheFileSetsTheHeadTheLimitsAndTheSprings) {
  WriteFile("head.hed",
            "SpringParams=(9.0,9.0)\n"  // before any spring: ignored
            "HeadMass=6.5 HeadInertia=(0.04,0.05,0.06)\n"
            "MinPos=(-0.02,-0.03,-0.04) MaxPos=(0.02,0.03,0.04)\n"
            "MinOri=(-5.0,-5.0,-5.0) MaxOri=(4.0,5.0,6.0)\n"
            "Spring=NORMAL SpringHead=(0.0,0.08,0.0) SpringBody=(0.0,0.3,0.0) SpringParams=(2000.0,40.0)\n"
            "Spring=NORMAL\nSpring=Normal\nSpring=\"NORMAL\"\nSpring=NORMAL SpringCollLen=0.05\n"
            "Spring=ELASTIC SpringParams=(7.0,7.0)\n");  // no such type: nothing appended
  const Vector3d rest(0.0, 0.5, -0.3);
  EXPECT_EQ(links.Load(&head, "head.hed", rest, Vector3d()), 5);  // five NORMAL springs
  EXPECT_EQ(links.count, 5);
  EXPECT_EQ(links.capacity, 6);  // grown by three, twice
  EXPECT_EQ(head.mass, 6.5);
  EXPECT_DOUBLE_EQ(head.inverseMass, 1.0 / 6.5);
  EXPECT_EQ(head.inertia.z, 0.06);
  EXPECT_EQ(links.minRotation.x, -kFiveDegrees);
  EXPECT_EQ(links.minRotation.y, -0.08726646259971647);
  EXPECT_DOUBLE_EQ(links.maxRotation.z, 6.0 * 0.017453292519943295);
  EXPECT_EQ(links.maxPosition.z, 0.04);
  const HeadLink &first = links.links[0];
  EXPECT_EQ(first.type, HEADLINK_NORMAL);
  EXPECT_EQ(first.headPoint.y, 0.08);
  EXPECT_DOUBLE_EQ(first.chassisPoint.y, 0.5 + 0.3);  // given from the rest point
  EXPECT_EQ(first.params[0], 2000.0);
  const HeadLink &plain = links.links[1];  // what a new link starts as
  EXPECT_EQ(plain.direction.y, 1.0);
  EXPECT_EQ(plain.params[0], 0.0);
  EXPECT_EQ(plain.chassisPoint.LengthSquared(), 0.0);
  EXPECT_EQ(links.links[4].collapsedLength, 0.05);
  EXPECT_EQ(links.links[4].params[0], 7.0);  // the unknown spring's keys set the last real one

  // Loading again forgets the old springs; a missing file leaves none, no head reads nothing.
  EXPECT_EQ(links.Load(&head, "missing.hed", rest, Vector3d()), 0);
  EXPECT_EQ(links.count, 0);
  EXPECT_EQ(links.Load(nullptr, "head.hed", rest, Vector3d()), 0);
  EXPECT_EQ(links.head, nullptr);
}

TEST_F(HeadTest, AHeadMassOrInertiaThatIsNotPositiveIsIgnored) {
  WriteFile("bad.hed", "HeadMass=-3.0\nHeadInertia=(0.1,0.0,0.1)\nHeadMass=nan\n");
  links.Load(&head, "bad.hed", Vector3d(), Vector3d());
  EXPECT_EQ(head.mass, 5.0);
  EXPECT_EQ(head.inertia.y, 0.03);
  EXPECT_TRUE(Traced("HeadMass -3 in \"bad.hed\" is not positive; the head keeps its mass")) << TraceText();
  EXPECT_TRUE(Traced("HeadInertia in \"bad.hed\" is not positive; the head keeps its inertia"));
}

TEST_F(HeadTest, AHeadAtRestUnderNoNetForceStopsAtOnce) {
  // One sliding spring along y stretched just so far that it carries the head's weight.
  const double stretch = 5.0 * 9.81 / 1000.0;
  char text[256];
  SafeFormat(text, sizeof text,
             "Spring=SLIDING SpringDir=(0.0,1.0,0.0) SpringHead=(0.0,0.0,0.0) SpringBody=(0.0,%.17g,0.0) "
             "SpringParams=(1000.0,50.0)\n",
             stretch);
  WriteFile("rest.hed", text);
  const Vector3d rest = head.position;
  links.Load(&head, "rest.hed", rest, Vector3d());
  const Vector3d before = links.links[0].chassisPoint;
  EXPECT_EQ(links.Settle(&chassis), 1);
  EXPECT_NEAR((links.links[0].chassisPoint - before).Length(), 0.0, 1e-9);
  EXPECT_EQ(head.position.y, rest.y);
  EXPECT_EQ(head.velocity.LengthSquared(), 0.0);
}

TEST_F(HeadTest, AHeadThatNeverComesToRestKeepsItsSpringsAndGoesBackToItsRestPose) {
  // An undamped spring: the head bounces for ever.
  WriteFile("bouncy.hed",
            "Spring=SLIDING SpringDir=(0.0,1.0,0.0) SpringHead=(0.0,0.0,0.0) SpringBody=(0.0,0.0,0.0) "
            "SpringParams=(1000.0,0.0)\n");
  const Vector3d rest = head.position;
  links.Load(&head, "bouncy.hed", rest, Vector3d());
  const Vector3d before = links.links[0].chassisPoint;
  EXPECT_EQ(links.Settle(&chassis), 0);
  EXPECT_EQ((links.links[0].chassisPoint - before).LengthSquared(), 0.0);
  EXPECT_EQ(head.position.y, rest.y);
  EXPECT_EQ(head.velocity.LengthSquared(), 0.0);
}

TEST_F(HeadTest, SettlingMovesTheSpringsSoThatTheHeadRestsAtItsRestPose) {
  const Vector3d rest = head.position;
  links.Load(&head, "Car/HDCAR.HED", rest, Vector3d());
  const double before = links.links[0].chassisPoint.y;
  const int iterations = links.Settle(&chassis);
  EXPECT_GT(iterations, 1);
  // The head sagged 5 x 9.81 / 7000 m (the four springs' vertical stiffness); the springs'
  // chassis points were raised by as much.
  EXPECT_NEAR(links.links[0].chassisPoint.y - before, 5.0 * 9.81 / 7000.0, 1e-5);
  EXPECT_EQ(head.position.y, rest.y);
  EXPECT_EQ(head.velocity.LengthSquared(), 0.0);
  // At the rest pose the springs now carry the head: it comes to rest again far sooner.
  EXPECT_LT(links.Settle(&chassis), iterations / 4);
  Vector3d d, r;
  links.GetOffset(&chassis, &d, &r, true);
  EXPECT_NEAR(d.Length(), 0.0, 1e-4);
}

// The number of step pairs the head is given: a head that needs more gives up as one that never
// rests does, one that needs fewer rests and is re-based as with the full allowance.
TEST_F(HeadTest, AHeadGivenTooFewStepsIsLeftAsOneThatNeverRests) {
  const Vector3d rest = head.position;
  const std::string quick = std::string(ZEK_FIXTURES) + "/../../fuzz/corpus/head/quick.hed";
  ASSERT_EQ(links.Load(&head, quick.c_str(), rest, Vector3d()), 1);
  const Vector3d before = links.links[0].chassisPoint;
  const int needed = links.Settle(&chassis);
  ASSERT_GT(needed, 1);
  EXPECT_LE(needed, 400) << "the fuzz target settles this seed within 400 step pairs";
  const Vector3d rebased = links.links[0].chassisPoint;
  EXPECT_GT((rebased - before).LengthSquared(), 0.0);

  links.Load(&head, quick.c_str(), rest, Vector3d());
  EXPECT_EQ(links.Settle(&chassis, needed - 1), 0);
  EXPECT_EQ((links.links[0].chassisPoint - before).LengthSquared(), 0.0);
  EXPECT_EQ(head.position.y, rest.y);
  EXPECT_EQ(head.velocity.LengthSquared(), 0.0);

  links.Load(&head, quick.c_str(), rest, Vector3d());
  EXPECT_EQ(links.Settle(&chassis, needed), needed);
  EXPECT_EQ((links.links[0].chassisPoint - rebased).LengthSquared(), 0.0);
}

TEST_F(HeadTest, TheOffsetIsScaledByTheProfileAndClampedToTheFile) {
  links.Load(&head, "Car/HDCAR.HED", Vector3d(0.0, 0.5, -0.3), Vector3d());
  head.position = Vector3d(0.01, 0.6, -0.3);
  Matrix3d tilt;
  tilt.SetFromEuler(Vector3d(0.0, 0.0, 0.2));
  head.SetPose(tilt, Vector3d());
  playerFile.headPhysics.value = 0.5f;
  playerFile.headRotation.value = 2.0f;
  Vector3d d, r;
  links.GetOffset(&chassis, &d, &r, false);
  EXPECT_NEAR(d.x, 0.005, 1e-12);
  EXPECT_NEAR(d.y, 0.05, 1e-12);
  EXPECT_NEAR(r.z, 0.2 * 2.0 * 0.5, 1e-12);
  links.GetOffset(&chassis, &d, &r, true);
  EXPECT_NEAR(d.x, 0.005, 1e-12);
  EXPECT_EQ(d.y, 0.03);          // MaxPos
  EXPECT_EQ(r.z, kFiveDegrees);  // MaxOri
  HeadLinks none;
  none.GetOffset(&chassis, &d, &r, true);
  EXPECT_EQ(d.LengthSquared() + r.LengthSquared(), 0.0);
}

TEST_F(HeadTest, SpringForcesActOnTheHeadAlone) {
  WriteFile("forces.hed",
            "Spring=SLIDING SpringDir=(0.0,0.0,1.0) SpringHead=(0.0,0.0,0.0) SpringBody=(0.1,0.2,0.3) "
            "SpringParams=(100.0,0.0)\n"
            "Spring=FREEDAMPING SpringHead=(0.0,0.0,0.0) SpringBody=(0.0,0.04,0.0) SpringCollLen=0.05 "
            "SpringParams=(1000.0,10.0)\n");
  links.Load(&head, "forces.hed", head.position, Vector3d());
  ASSERT_EQ(links.count, 2);
  EXPECT_EQ(links.links[0].type, HEADLINK_SLIDING);
  EXPECT_EQ(links.links[1].type, HEADLINK_FREEDAMPING);
  head.force = head.torque = Vector3d();
  links.Apply(&chassis);
  // Only the sliding spring acts, along z: 100 x 0.3; the slack damper is inside its length.
  EXPECT_NEAR(head.force.x, 0.0, 1e-12);
  EXPECT_NEAR(head.force.z, 30.0, 1e-12);
  EXPECT_EQ(chassis.force.LengthSquared(), 0.0);
  // Stretched past its slack the free-damping link pulls along the separation and damps the
  // whole relative velocity.
  head.position.y -= 0.02;
  head.velocity = Vector3d(1.0, 0.0, 0.0);
  head.force = head.torque = Vector3d();
  links.Apply(&chassis);
  EXPECT_NEAR(head.force.y, 1000.0 * 0.06, 1e-9);
  EXPECT_NEAR(head.force.x, -10.0, 1e-9);
}

TEST_F(HeadTest, TheBuiltCarHoldsItsHeadAtTheEyePoint) {
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.head.head, hdVehicle.headBody);
  EXPECT_EQ(hdVehicle.head.count, 6);
  const Vector3d eye = hdVehicle.graphicsOffset + Vector3d(0.0, (double)0.6f, (double)-0.2f);
  EXPECT_EQ(hdVehicle.head.restPosition.y, eye.y);
  EXPECT_EQ(hdVehicle.headBody->position.z, eye.z);
  Vector3d d, r;
  hdVehicle.GetHeadOffset(&d, &r);
  EXPECT_NEAR(d.Length(), 0.0, 1e-12);
  EXPECT_NEAR(r.Length(), 0.0, 1e-12);
  EXPECT_EQ(slot.vehicle.graphics.headOffset[1], 0.0f);

  // A car without a head file has a head body but no springs.
  vehicleDatabase.entries[0].headPhysicsFile.Assign("");
  ASSERT_EQ(Load(), 0) << TraceText();
  EXPECT_EQ(hdVehicle.head.count, 0);
}
