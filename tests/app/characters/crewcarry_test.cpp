// The crew's controllers that move nodes and members on small skeletons built here: a fuel man's
// arm bending onto its goal, the nozzle easing towards the cap, a carrier holding a member at
// its holder's node and letting it go, and the attach nodes each role looks up.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "tests/app/characters/actor_fixture.h"
#include "characters/crewcontrollers.h"
#include "characters/crewmember.h"
#include "characters/pitcrew.h"
#include "engine/str.h"
#include "race/waypoint.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

Vector3 Row(const AnimMatrix &m, int r) { return Vector3{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

float Distance(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}.Length(); }

void ExpectNearCarry(const Vector3 &v, const Vector3 &w, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, w.x, eps);
  EXPECT_NEAR(v.y, w.y, eps);
  EXPECT_NEAR(v.z, w.z, eps);
}

// A shoulder, elbow and hand 0.3 m apart along x, and a goal node beside the root.
std::unique_ptr<AnimActor> Arm() {
  return MakeActor({{"Root", -1, 0, 0, 0},
                    {"Upper", 0, 0, 1.5f, 0},
                    {"Fore", 1, 0.3f, 0, 0},
                    {"Hand", 2, 0.3f, 0, 0},
                    {"Goal", 0, 0.3f, 1.2f, 0.2f}});
}

}  // namespace

TEST(CrewArmAndCarry, TheArmBendsOntoItsGoalAndTheHandKeepsItsTurn) {
  for (const float twist : {0.0f, 0.5f}) {
    SCOPED_TRACE(twist);
    auto actor = Arm();
    AnimNode *upper = actor->FindNode("Upper"), *fore = actor->FindNode("Fore"), *hand = actor->FindNode("Hand");
    FuelController fuel;
    fuel.twist = twist;
    auto *arm = new ArmIKController(actor.get(), upper, fore, hand);
    arm->SetGoalNode(actor->FindNode("Goal"));
    arm->SetBendDirection(Vector3{0, 0, -1});
    arm->fuel = &fuel;
    actor->AddController(arm);
    actor->Update(0.1f, true);
    const Vector3 S = upper->world.GetPosition(), E = fore->world.GetPosition(), H = hand->world.GetPosition();
    const Vector3 G = actor->FindNode("Goal")->world.GetPosition();
    ExpectNearCarry(S, Vector3{0, 1.5f, 0});
    EXPECT_NEAR(Distance(S, E), 0.3f, 1e-4f) << "the links keep their lengths";
    EXPECT_NEAR(Distance(E, H), 0.3f, 1e-4f);
    ExpectNearCarry(H, G);  // the goal is in reach: the hand is on it
    EXPECT_LT(E.z, 0.0f) << "the elbow bends the way it is told";
    // Each link's x axis points along it, at unit length.
    Vector3 along{(E.x - S.x) / 0.3f, (E.y - S.y) / 0.3f, (E.z - S.z) / 0.3f};
    ExpectNearCarry(Row(upper->world, 0), along);
    along = Vector3{(G.x - E.x) / 0.3f, (G.y - E.y) / 0.3f, (G.z - E.z) / 0.3f};
    ExpectNearCarry(Row(fore->world, 0), along);
    EXPECT_NEAR(Vector3::Dot(Row(fore->world, 0), Row(fore->world, 1)), 0.0f, 1e-5f);
    // The hand's axes were the actor's; the twist turns their x and y about z.
    ExpectNearCarry(Row(hand->world, 0), Vector3{std::cos(twist), std::sin(twist), 0});
    ExpectNearCarry(Row(hand->world, 1), Vector3{-std::sin(twist), std::cos(twist), 0});
  }
}

TEST(CrewArmAndCarry, TheNozzleEasesTowardsTheCapAndTheArmsFollowOnlyWithWeight) {
  auto actor = MakeActor({{"Root", -1, 0, 0, 0}, {"FU_Cap_LOCK", 0, 0, 1, 0}, {"Child", 1, 0, 0.5f, 0}});
  AnimNode *nozzle = actor->FindNode("FU_Cap_LOCK");
  actor->Update(0.0f, true);
  FuelController fuel;
  ArmIKController left(actor.get(), nullptr, nullptr, nullptr), right(actor.get(), nullptr, nullptr, nullptr);
  fuel.leftArm = &left;
  fuel.rightArm = &right;
  const AnimQuat quarter = AnimQuatFromAxisAngle(Vector3{0, 0, 1}, 1.5707964f);
  // Weight 0: nothing moves and the arms are off.
  fuel.Pose(actor.get(), nozzle, Vector3{1, 1, 0}, quarter);
  ExpectNearCarry(nozzle->world.GetPosition(), Vector3{0, 1, 0});
  EXPECT_FALSE(left.IsEnabled());
  EXPECT_FALSE(right.IsEnabled());
  // Halfway: half the way to the cap and half the turn, the node's children carried along.
  fuel.weight = 0.5f;
  fuel.Pose(actor.get(), nozzle, Vector3{1, 1, 0}, quarter);
  ExpectNearCarry(nozzle->world.GetPosition(), Vector3{0.5f, 1, 0});
  const float h = 0.70710677f;
  ExpectNearCarry(Row(nozzle->world, 0), Vector3{h, h, 0});
  ExpectNearCarry(actor->FindNode("Child")->world.GetPosition(), Vector3{0.5f - 0.5f * h, 1 + 0.5f * h, 0});
  EXPECT_NEAR(fuel.twist, 0.78539819f, 1e-5f);
  EXPECT_TRUE(left.IsEnabled());
  EXPECT_TRUE(right.IsEnabled());
  // The stop's last easing out ends with the motion: the arms go off.
  fuel.SetMode(2);
  fuel.Follow(1.0f, false);
  EXPECT_FALSE(left.IsEnabled());
  EXPECT_FALSE(right.IsEnabled());
}

TEST(CrewArmAndCarry, ACarrierHoldsAMemberAtItsNodeUntilItIsLetGo) {
  auto actor = MakeActor({{"Root", -1, 0, 0, 0}, {"WT_wheelAttachNode", 0, 0.5f, 1.0f, 0}});
  actor->Update(0.0f, true);
  PitCrew *crew = new PitCrew;
  crew->memberCount = 2;
  CrewMember &holder = crew->members[0], &wheel = crew->members[1];
  holder.crew = wheel.crew = crew;
  holder.role = ROLE_WHEEL_LEFT;
  wheel.role = ROLE_CAR_WHEEL;
  holder.index = 0;
  wheel.index = 1;
  SafeCopy(holder.meshFile, "WT.VMH");
  holder.rootPosition = Vector3{1.0f, 0.0f, 2.0f};
  holder.rootYaw = 1.5707964f;
  wheel.position = wheel.rootPosition = Vector3{-3, 0, 0};
  // Where the node stands in the crew frame: turned with the holder, at the holder's place.
  Matrix3 turn;
  EulerToMatrix(Vector3{0, holder.rootYaw, 0}, turn);
  Vector3 expected;
  turn.TransformPoint(holder.rootPosition, Vector3{0.5f, 1.0f, 0}, expected);

  auto *carrier = new AttachController(actor.get(), &holder, actor->FindNode("WT_wheelAttachNode"));
  EXPECT_FALSE(carrier->IsEnabled()) << "a carrier waits for something to hold";
  actor->AddController(carrier);
  holder.attachNodes[0] = carrier->node;
  holder.attachControllers[0] = carrier;
  // Step 0 takes the wheel at once and lets it go as the step ends; step 1 keeps the place of
  // what it lets go.
  PitStep take;
  take.event = 5;
  take.attach[0] = 1;
  take.attachTime[0] = 0.0f;
  take.detachTime[0] = 0.5f;
  take.length = 1.0f;
  PitStep next;
  next.event = 6;
  holder.steps = {take, next};
  holder.PlayEvent(5);
  holder.Update(0.1f, nullptr);
  ASSERT_EQ(holder.held[0], &wheel);
  EXPECT_EQ(carrier->target, &wheel);
  EXPECT_TRUE(carrier->IsEnabled());
  actor->Update(0.1f, true);
  ExpectNearCarry(wheel.rootPosition, expected);
  ExpectNearCarry(wheel.position, expected);  // it stands where it was carried
  EXPECT_NEAR(wheel.rootYaw, holder.rootYaw, 1e-5f);
  // Let go as the next step starts: the carrier is off and holds nothing, the wheel stays.
  holder.PlayEvent(6);
  EXPECT_EQ(holder.held[0], nullptr);
  EXPECT_EQ(carrier->target, nullptr);
  EXPECT_FALSE(carrier->IsEnabled());
  holder.rootPosition = Vector3{5, 0, 5};
  actor->Update(0.1f, true);
  ExpectNearCarry(wheel.rootPosition, expected);

  // With NODETACHUPDATE the member is carried but its own place is left alone.
  holder.steps[0].noDetachUpdate = true;
  wheel.position = Vector3{-3, 0, 0};
  holder.PlayEvent(5);
  holder.Update(0.1f, nullptr);
  actor->Update(0.1f, true);
  turn.TransformPoint(holder.rootPosition, Vector3{0.5f, 1.0f, 0}, expected);
  ExpectNearCarry(wheel.rootPosition, expected);
  ExpectNearCarry(wheel.position, Vector3{-3, 0, 0});
  holder.steps.clear();
  holder.attachControllers[0] = nullptr;
  holder.attachNodes[0] = nullptr;
  delete crew;
}

TEST(CrewArmAndCarry, AttachNodesByRole) {
  const struct {
    int role;
    const char *nodes[3];
  } cases[] = {
      {ROLE_CHIEF, {"TE_RIGHTAttachNode", "TE_LEFTAttachNode", nullptr}},
      {ROLE_WHEEL_LEFT, {"WT_wheelAttachNode", "WT_wheelAttachNode02", "Bip01 L Hand"}},
      {ROLE_WHEEL_RIGHT, {"WT_wheelAttachNode", "WT_wheelAttachNode02", "Bip01 R Hand"}},
      {ROLE_FUEL_LEFT, {"FU_Cap_LOCK", nullptr, nullptr}},
      {ROLE_FUEL_RIGHT, {"FU_Cap_LOCK", nullptr, nullptr}},
      {ROLE_FUEL_RIG, {"WT_wheelAttachNode", "WT_wheelAttachNode02", nullptr}},
  };
  for (const auto &c : cases)
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(c.role * 10 + k);
      const char *name = CrewAttachNodeName(c.role, k);
      if (!c.nodes[k])
        EXPECT_EQ(name, nullptr);
      else
        EXPECT_STREQ(name, c.nodes[k]);
    }
  EXPECT_EQ(CrewAttachNodeName(ROLE_CHIEF, 3), nullptr);
}

// The chief sends the car off only when no car coming down the pit lane would reach it within
// 5 s along the lane.
TEST(CrewArmAndCarry, TheLaneIsClearUnlessACarOnThePitLaneArrivesWithinFiveSeconds) {
  Waypoint w;
  w.pos = Vector3{0, 0, 0};
  w.toNext = Vector3{0, 0, -10};
  Slot &mine = slots[0], &other = slots[1];
  const int controls[2] = {mine.vehicle.control, other.vehicle.control};
  mine.vehicle.control = CONTROL_PLAYER;
  mine.vehicle.position = Vector3{0, 0, 0};
  mine.vehicle.nearestWaypoint = &w;
  mine.vehicle.waypointSearchPosition = mine.vehicle.position;
  other.vehicle.control = CONTROL_AI;
  other.vehicle.position = Vector3{1, 0, 50};  // 50 m up the lane
  PitCrew *crew = new PitCrew;
  crew->slot = &mine;
  const struct {
    bool onPitLane;
    float speed;  // along the lane, towards the crew's car when positive
    bool clear;
  } cases[] = {
      {true, 20.0f, false},  // there in 2.5 s
      {true, 5.0f, true},    // 10 s away
      {true, -20.0f, true},  // driving away
      {true, 0.0f, true},    // standing
      {false, 20.0f, true},  // not in the pit procedure
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.speed);
    other.vehicle.pitAction.onPitLane = c.onPitLane ? 1 : 0;
    other.vehicle.velocity = Vector3{0, 0, -c.speed};
    EXPECT_EQ(crew->IsLaneClear(), c.clear);
  }
  crew->slot = nullptr;
  EXPECT_TRUE(crew->IsLaneClear()) << "a crew without a car";
  delete crew;
  other.vehicle.pitAction.onPitLane = 0;
  other.vehicle.velocity = Vector3{0, 0, 0};
  mine.vehicle.nearestWaypoint = nullptr;
  mine.vehicle.control = controls[0];
  other.vehicle.control = controls[1];
}

// The compound fitted picks the tread frame of the axle's new wheels: intermediate, wet and
// monsoon their own, every dry compound the first.
TEST(CrewArmAndCarry, FittedTyreFramesByCompoundAndAxle) {
  PitCrew *crew = new PitCrew;
  const struct {
    bool front;
    int compound, frame;
  } cases[] = {{true, 5, 1}, {false, 6, 2}, {true, 7, 3}, {false, 2, 0}, {true, 1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.compound);
    crew->fittedTyreFrame[0] = crew->fittedTyreFrame[1] = -1;
    crew->SetFittedTyreFrame(c.front, c.compound);
    EXPECT_EQ(crew->fittedTyreFrame[c.front ? 0 : 1], c.frame);
    EXPECT_EQ(crew->fittedTyreFrame[c.front ? 1 : 0], -1) << "the other axle keeps its frame";
  }
  delete crew;
}

// A saved stop brought back: the carriers hold what their slots held, the nozzle keeps its
// easing and the arms bend as they did.
TEST(CrewArmAndCarry, ASavedMemberHoldsAndFuelsAsItDid) {
  PitCrew *crew = new PitCrew;
  crew->memberCount = 2;
  CrewMember &man = crew->members[0], &wheel = crew->members[1];
  man.crew = wheel.crew = crew;
  man.index = 0;
  wheel.index = 1;
  AttachController carrier(nullptr, &man, nullptr);
  ArmIKController left(nullptr, nullptr, nullptr, nullptr), right(nullptr, nullptr, nullptr, nullptr);
  man.attachControllers[0] = &carrier;
  man.arms[0] = &left;
  man.arms[1] = &right;
  man.fuelController = new FuelController;
  man.fuelController->leftArm = &left;
  man.fuelController->rightArm = &right;
  man.held[0] = &wheel;
  man.fuelController->enabled = true;
  man.fuelController->SetMode(1);
  man.fuelController->Follow(0.5f, true);
  man.fuelController->twist = 0.25f;
  left.SetEnabled(true);
  right.SetEnabled(false);
  CrewMemberSnapshot saved;
  man.SaveState(saved);
  EXPECT_EQ(saved.fuelMode, 1);
  // Changed since, then restored.
  man.held[0] = nullptr;
  carrier.Release();
  man.fuelController->SetMode(2);
  man.fuelController->Follow(1.0f, false);
  man.fuelController->enabled = false;
  left.SetEnabled(false);
  right.SetEnabled(true);
  man.RestoreState(saved);
  EXPECT_EQ(man.held[0], &wheel);
  EXPECT_EQ(carrier.target, &wheel);
  EXPECT_TRUE(carrier.IsEnabled());
  EXPECT_TRUE(man.fuelController->enabled);
  EXPECT_EQ(man.fuelController->mode, 1);
  EXPECT_FLOAT_EQ(man.fuelController->weight, 0.75f);
  EXPECT_FLOAT_EQ(man.fuelController->twist, 0.25f);
  EXPECT_TRUE(left.IsEnabled());
  EXPECT_FALSE(right.IsEnabled());
  // A slot saved empty leaves its carrier idle.
  man.held[0] = nullptr;
  man.SaveState(saved);
  carrier.SetTarget(&wheel);
  man.RestoreState(saved);
  EXPECT_EQ(carrier.target, nullptr);
  EXPECT_FALSE(carrier.IsEnabled());
  man.attachControllers[0] = nullptr;
  man.arms[0] = man.arms[1] = nullptr;
  delete crew;
}
