// Damage from contacts on the fixture car: severity and reach, aero damage by body third,
// wings, body parts and wheels that come off, engine failure, the player's cut tyre, the
// deformation record, and the repairs (direct and through received pit records).
#include <cfloat>
#include <cstring>
#include <new>

#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "shell/random.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/piecelaunchqueue.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

Vector3 FromArray(const float v[3]) { return Vector3{v[0], v[1], v[2]}; }

// Fixture for damage tests. The slots, random table, player file, queues and hdVehicle are globals
// shared by the whole test program, so SetUp puts them in a known state and TearDown undoes what a
// test changed.
class DamageTest : public SimCarTest {
protected:
  // A fatal assertion in the base SetUp only leaves that function, hence the explicit check before
  // going on. The random table is saved before Fill overwrites it, otherwise TearDown would
  // restore the filled one.
  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    FreshSlots();
    saved = randomSource;
    Fill(0.5f, 0.0f);
    playerFile.damageMultiplier.value = 100;
    playerFile.vertexDamage.value = 0;
    playerFile.mechanicalFailures[GAMETYPE_CURRENT].value = 1;
    game.sessionPhase = SPHASE_GREEN;
    game.authority = 3;
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
    pieceLaunches.Clear();
  }
  void TearDown() override {
    randomSource = saved;
    playerFile.damageMultiplier.ResetToDefault();
    playerFile.vertexDamage.ResetToDefault();
    game.sessionPhase = SPHASE_WAITING;
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
    pieceLaunches.Clear();
    hdVehicle.owner = nullptr;
    hdVehicle.aidLevels[AID_INVULNERABLE] = 0;
    for (HDWheel &w : hdVehicle.wheels) w.failed = 0;
    dynMan.hasLocalPlayer = 0;
    dynMan.playerSlot = nullptr;
    FreshSlots();
    SimCarTest::TearDown();
  }

  // Rebuilds the slots in place, so their addresses stay the same and pointers such as
  // dynMan.playerSlot remain usable. Only slots 0 to 3 are renewed; a test that used a higher one
  // would leak its state into the next test.
  static void FreshSlots() {
    for (int i = 0; i < 4; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
  }
  // Every draw of the uniform table gives u, every draw of the signed table s.
  static void Fill(float u, float s) {
    // Filling all 256 entries makes a result independent of how many draws came before it.
    for (int k = 0; k < 256; ++k) {
      randomSource.uniform[k] = u;
      randomSource.signedValues[k] = s;
    }
  }

  // A built AI car in a slot whose damage file reaches 1 m and does nothing else: no engine
  // failure, no aero damage, no piece comes off. Each test opens the door it needs.
  Vehicle &Car(int slot = 1, int control = CONTROL_AI) {
    // control is set before Build and again after it, so the car ends up with the requested driver
    // whatever Build leaves there.
    Vehicle &car = slots[slot].vehicle;
    car.control = control;
    EXPECT_EQ(Build(car), 0);
    car.control = control;
    car.position = Vector3{0, 0, 0};
    car.velocity = Vector3{0, 0, 0};
    DamageDesc &d = car.damage;
    // With radiusMult at 0 the reach does not grow with the force of the hit, so the tests can
    // place a contact inside or outside it by distance alone.
    d.radiusAdd = 1.0f;
    d.radiusMult = 0.0f;
    d.radiusMax = 10.0f;
    // FLT_MAX as a threshold cannot be exceeded by a finite severity. A test enables one effect by
    // lowering just its own threshold.
    d.engine = FLT_MAX;
    d.aeroMin = FLT_MAX;
    d.aeroDiv = 0.0f;
    d.frontWingDetach = d.rearWingDetach = FLT_MAX;
    d.wheelBend = d.wheelDetach = FLT_MAX;
    d.tireCutDull[0] = d.tireCutSharp[0] = FLT_MAX;
    for (int k = 0; k < DAMAGE_PARTS; ++k) d.partDetach[k] = FLT_MAX;
    // A full lifetime of 100 makes an engine failure visible, since failing sets it to FLT_MIN.
    // The factors 1.0 and 0.4 are the intact and the damaged downforce, which the later checks
    // expect back.
    car.lifetimes[0] = 100.0f;
    car.downforceFactors[0] = 1.0f;
    car.downforceFactors[1] = 0.4f;
    return car;
  }
  static Vector3 WheelCentre(const Vehicle &car, int w) {
    return Vector3{car.wheels[w].mountX, car.wheels[w].centreHeight, car.wheels[w].mountZ};
  }
  // The impulse acts along z only, so its size is the number given here. The default type 7 is
  // treated as a blunt contact.
  static void Hit(Vehicle &car, const Vector3 &point, float impulse, int type = 7) {
    car.ApplyImpactDamage(point, Vector3{0, 0, impulse}, Vector3{0, 1, 0}, type);
  }
  // A count of 2 is how a pit task is marked as needed.
  static bool Needed(const Vehicle &car, int task) { return car.pitAction.tasks[task].count == 2; }

  RandomSource saved;
};

TEST_F(DamageTest, TheBodyThirdFollowsTheLongitudinalPositionOfTheHit) {
  // The middle third includes its lower bound and excludes its upper one: -1.0 gives 1, while 1.0
  // already gives 2.
  const struct {
    float z;
    int third;
  } cases[] = {{-3.0f, 0}, {-1.0001f, 0}, {-1.0f, 1}, {0.0f, 1}, {0.9999f, 1}, {1.0f, 2}, {2.5f, 2}};
  for (const auto &c : cases) EXPECT_EQ(DamageBodyThird(c.z), c.third) << c.z;
}

TEST_F(DamageTest, WithoutSeverityNoContactDoesAnything) {
  Vehicle &car = Car();
  DamageDesc &d = car.damage;
  d.engine = 0.0f;  // every hit would fail the engine
  d.aeroMin = 0.0f;
  d.aeroDiv = 1.0f;
  d.frontWingDetach = 0.0f;
  d.frontWingRandom = 1.0f;
  // A multiplier of 0 takes away all severity. The thresholds of 0 set above must not count as
  // passed in that case, which is what this first half checks.
  playerFile.damageMultiplier.value = 0;
  playerFile.vertexDamage.value = 1;
  Hit(car, Vector3{0, 0.1f, -2.0f}, 50000.0f);
  EXPECT_EQ(car.lifetimes[0], 100.0f);
  EXPECT_EQ(car.aeroDamage, 0.0f);
  EXPECT_EQ(car.failureState, FAILURE_NONE);
  EXPECT_TRUE(car.IsPieceAttached(4));
  EXPECT_FALSE(Needed(car, 5));
  EXPECT_EQ(outgoingRecords.count, 0);
  // The same hit with the multiplier back does all of it.
  playerFile.damageMultiplier.value = 100;
  // The same car is used again, so the first half must have left it untouched for these results to
  // mean anything. The wing passes its draw because 0.5 is below frontWingRandom of 1.0.
  Hit(car, Vector3{0, 0.1f, -2.0f}, 50000.0f);
  // A failed engine keeps the smallest normal positive float as its lifetime, not 0.
  EXPECT_EQ(car.lifetimes[0], FLT_MIN);
  EXPECT_GT(car.aeroDamage, 0.0f);
  EXPECT_FALSE(car.IsPieceAttached(4));
  EXPECT_TRUE(Needed(car, 5));
  EXPECT_EQ(outgoingRecords.count, 1);
}

TEST_F(DamageTest, AeroDamageStopsAtItsCapAndTheDownforceFollowsItsSteps) {
  Vehicle &car = Car();
  // The steps and the cap are measured from the base, not from zero, so the car starts with damage
  // equal to a base of 0.1.
  car.aeroDamageBase = 0.1f;
  car.aeroDamage = 0.1f;
  // 0.225 per unit: the first step (0.15 above the base) degrades halfway, the second loses it.
  car.AddAeroDamage(0.5f);  // +0.1125
  EXPECT_FLOAT_EQ(car.downforceFactor, 1.0f);
  EXPECT_EQ(car.failureState, FAILURE_NONE);
  car.AddAeroDamage(0.5f);  // +0.225 in all
  // Halfway between the intact 1.0 and the damaged 0.4 is 0.7.
  EXPECT_FLOAT_EQ(car.downforceFactor, 0.7f);
  EXPECT_EQ(car.failureState, FAILURE_DEGRADED);
  car.AddAeroDamage(0.5f);  // +0.3375
  EXPECT_FLOAT_EQ(car.downforceFactor, 0.4f);
  // Twenty units would add 4.5 without a limit, ten times the 0.45 allowed above the base.
  for (int k = 0; k < 20; ++k) car.AddAeroDamage(1.0f);
  EXPECT_FLOAT_EQ(car.aeroDamage, 0.1f + 0.45f);
  EXPECT_FLOAT_EQ(car.downforceFactor, 0.4f);
  // Through contacts too: however many hits, the cap holds.
  Vehicle &other = Car(2);
  // A threshold of 0 and a divisor of 1 let the hits below add aero damage. This car has no base
  // damage, so the cap shows up as 0.45 itself.
  other.damage.aeroMin = 0.0f;
  other.damage.aeroDiv = 1.0f;
  for (int k = 0; k < 30; ++k) Hit(other, Vector3{0, 0, 2.0f}, 1000.0f);
  EXPECT_FLOAT_EQ(other.aeroDamage, 0.45f);
}

TEST_F(DamageTest, AFrontWingComesOffOnlyWhenSeverityAndDrawPass) {
  const struct {
    float impulse;  // severity with the multiplier at 100
    float draw;
    bool off;
  } cases[] = {{1.0f, 0.5f, true}, {1.0f, 0.7f, false}, {0.4f, 0.5f, false}, {1.0f, 0.59f, true}};
  for (const auto &c : cases) {
    FreshSlots();
    pieceLaunches.Clear();
    Vehicle &car = Car();
    car.damage.frontWingDetach = 0.5f;
    car.damage.frontWingRandom = 0.6f;
    // Filled again for each case because the draw decides both whether the wing comes off and how
    // fast it flies.
    Fill(c.draw, 0.0f);
    const Vector3 wing = FromArray(car.damage.frontWingPos);
    // Across the span does not count: the hit is 0.8 m to the side of the wing.
    Hit(car, Vector3{wing.x + 0.8f, wing.y, wing.z}, c.impulse);
    EXPECT_EQ(!car.IsPieceAttached(4), c.off) << c.impulse << " " << c.draw;
    EXPECT_EQ(Needed(car, 6), c.off);
    EXPECT_EQ(car.failureState, c.off ? FAILURE_DEGRADED : FAILURE_NONE);
    EXPECT_FLOAT_EQ(car.downforceFactor, c.off ? 0.4f : 1.0f);
    // Fatal on purpose: the lines below read the first launch, which exists only if the count is
    // right.
    ASSERT_EQ(pieceLaunches.count, c.off ? 1 : 0);
    if (!c.off) continue;
    const PieceLaunch &l = pieceLaunches.launches[0];
    EXPECT_EQ(l.kind, PIECE_KIND_WING);
    EXPECT_EQ(l.part, 4);
    EXPECT_EQ(l.slotIndex, 1);
    // The car stands still, so the speed comes from the draws alone: a draw of 0.5 gives 1 m/s on
    // each axis, with 5 more upwards, 6 in all.
    EXPECT_FLOAT_EQ(l.velocity.x, 2.0f * c.draw);
    EXPECT_FLOAT_EQ(l.velocity.y, 2.0f * c.draw + 5.0f);
    EXPECT_FLOAT_EQ(l.velocity.z, 2.0f * c.draw);
    EXPECT_FLOAT_EQ(l.position.z, wing.z);
    EXPECT_FLOAT_EQ(l.physics.mass, car.damage.frontWing.mass);
  }
  // Once off, the wing cannot come off again.
  Vehicle &car = slots[1].vehicle;
  // The last case of the table took the wing off and the slot was not renewed since, so this hit
  // meets a car without a front wing.
  pieceLaunches.Clear();
  Hit(car, FromArray(car.damage.frontWingPos), 1.0f);
  EXPECT_EQ(pieceLaunches.count, 0);
}

TEST_F(DamageTest, BodyPartsFlyWithAShareOfTheCarsVelocityAndRearWingNeedsItsTask) {
  Vehicle &car = Car();
  car.velocity = Vector3{10.0f, 0, -20.0f};
  // Part k of the damage file is piece 6 + k of the car, after four wheels and two wings. Part 3
  // is therefore piece 9, and its neighbour, piece 8, keeps a threshold that cannot be reached.
  car.damage.partDetach[3] = 0.1f;
  car.damage.partRandom[3] = 1.0f;
  car.damage.partPos[3][0] = 0.7f;
  car.damage.partPos[3][1] = 0.2f;
  car.damage.partPos[3][2] = 0.5f;
  car.damage.rearWingDetach = 0.1f;
  car.damage.rearWingRandom = 1.0f;
  // The draw of 0.25 passes the chance of 1.0 and adds 2 x 0.25 = 0.5 to each component of the
  // launch velocity.
  Fill(0.25f, 0.0f);
  Hit(car, Vector3{0.7f, 0.2f, 0.5f}, 1.0f);
  EXPECT_FALSE(car.IsPieceAttached(9));
  EXPECT_TRUE(car.IsPieceAttached(8));
  ASSERT_EQ(pieceLaunches.count, 1);
  EXPECT_EQ(pieceLaunches.launches[0].kind, PIECE_KIND_PART);
  // The piece takes 0.3 of the car's velocity: 10 gives 3, plus 0.5 from the draw. Along z, -20
  // gives -6, plus 0.5.
  EXPECT_FLOAT_EQ(pieceLaunches.launches[0].velocity.x, 3.0f + 0.5f);
  EXPECT_FLOAT_EQ(pieceLaunches.launches[0].velocity.y, 5.5f);
  EXPECT_FLOAT_EQ(pieceLaunches.launches[0].velocity.z, -6.0f + 0.5f);
  EXPECT_FALSE(Needed(car, 7));
  EXPECT_EQ(car.failureState, FAILURE_NONE);  // a body part alone degrades nothing
  // The rear wing was open to damage during the first hit too, yet stayed on because that contact
  // was out of its reach. Aimed at the wing, the same strength takes it off.
  Hit(car, FromArray(car.damage.rearWingPos), 1.0f);
  EXPECT_FALSE(car.IsPieceAttached(5));
  EXPECT_TRUE(Needed(car, 7));
}

TEST_F(DamageTest, ALostDrivenWheelStopsTheEngineAndRetiresTheCar) {
  const struct {
    int layout, wheel;
    bool engineFails;
  } cases[] = {{0, 2, true}, {0, 1, false}, {2, 3, false}, {2, 0, true}, {1, 3, true}};
  for (const auto &c : cases) {
    FreshSlots();
    Vehicle &car = Car();
    car.wheelDrive = c.layout;
    car.damage.wheelBend = 0.0f;
    car.damage.wheelDetach = 0.1f;
    car.damage.wheelRandom = 1.0f;
    Hit(car, WheelCentre(car, c.wheel), 1.0f);
    EXPECT_FALSE(car.IsPieceAttached(c.wheel)) << c.layout << " " << c.wheel;
    // The car is failed and retired in every case, even where the engine survives.
    EXPECT_EQ(car.failureState, FAILURE_FAILED);
    EXPECT_EQ(car.lifetimes[0] == FLT_MIN, c.engineFails) << c.layout << " " << c.wheel;
    EXPECT_EQ(slots[1].scoring.retireReason, 6);
    ASSERT_GE(pieceLaunches.count, 1);
    // The queue is not cleared between cases, so the newest launch is the last entry and the count
    // is only checked for a minimum.
    EXPECT_EQ(pieceLaunches.launches[pieceLaunches.count - 1].kind, PIECE_KIND_WHEEL);
  }
  // A reason given first stays.
  FreshSlots();
  Vehicle &car = Car();
  slots[1].scoring.retireReason = 3;
  car.DetachPart(0);
  EXPECT_EQ(slots[1].scoring.retireReason, 3);
}

TEST_F(DamageTest, OnlyThePlayersTyreIsCutAndNotWhileInvulnerable) {
  dynMan.hasLocalPlayer = 1;
  dynMan.playerSlot = &slots[0];
  const struct {
    int slot, control;
    bool invulnerable;
    int type;
    float cut;  // the threshold of the pair in use; the other pair never cuts
    bool punctured;
  } cases[] = {
      {0, CONTROL_PLAYER, false, 7, 0.1f, true},   // blunt contact
      {0, CONTROL_PLAYER, false, 4, 0.1f, true},   // sharp debris
      {1, CONTROL_AI, false, 7, 0.1f, false},
      {0, CONTROL_PLAYER, true, 7, 0.1f, false},
      {0, CONTROL_PLAYER, false, 7, 5.0f, false},  // below the pair's severity
  };
  for (const auto &c : cases) {
    FreshSlots();
    // The cut tyre is recorded in the shared hdVehicle and not in the slot, so FreshSlots does not
    // clear it and one case would spill into the next.
    for (HDWheel &w : hdVehicle.wheels) w.failed = 0;
    Vehicle &car = Car(c.slot, c.control);
    // hdVehicle is handed to the car under test even in the AI case, so ownership alone cannot be
    // what decides the outcome.
    hdVehicle.owner = &slots[c.slot];
    hdVehicle.aidLevels[AID_INVULNERABLE] = c.invulnerable ? 1 : 0;
    const bool sharp = c.type == 4 || c.type == 5;
    float *used = sharp ? car.damage.tireCutSharp : car.damage.tireCutDull;
    // Car() set the first value of both pairs to FLT_MAX. Lowering only the pair for this contact
    // type shows that the other one is not consulted. The second value, 0.9, lets the draw of 0.5
    // pass.
    used[0] = c.cut;
    used[1] = 0.9f;
    Hit(car, WheelCentre(car, 1), 1.0f, c.type);
    EXPECT_EQ(hdVehicle.wheels[1].failed != 0, c.punctured) << c.slot << " " << c.type << " " << c.cut;
    EXPECT_EQ(hdVehicle.wheels[0].failed, 0);
    EXPECT_EQ(car.wheels[1].punctured, 0);  // the simplified tyre is not the one that is cut
  }
}

TEST_F(DamageTest, ComputerCarsAreSparedWhileLinedUpOrLedRound) {
  const struct {
    int phase;
    bool damaged;
  } cases[] = {{SPHASE_PITCOUNTDOWN, false}, {SPHASE_FORMATION, false}, {SPHASE_GRIDDING, true}, {SPHASE_GREEN, true}};
  for (const auto &c : cases) {
    FreshSlots();
    Vehicle &car = Car();
    // Any hit with severity fails the engine here, so the lifetime alone tells whether the phase
    // protected the car.
    car.damage.engine = 0.0f;
    game.sessionPhase = c.phase;
    Hit(car, Vector3{0, 0, 0}, 10.0f);
    EXPECT_EQ(car.lifetimes[0] == FLT_MIN, c.damaged) << c.phase;
  }
}

TEST_F(DamageTest, VertexDamageQueuesOneDeformationRecordWithTheVehicleTime) {
  // The loop value is both the setting and the number of records expected: 0 when vertex damage is
  // off, 1 when it is on.
  for (int vertex = 0; vertex <= 1; ++vertex) {
    FreshSlots();
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.count = 0;
    playerFile.vertexDamage.value = vertex;
    Vehicle &car = Car(2);
    // Aero damage is enabled so that the bodywork task is needed in both rounds, with or without a
    // record.
    car.damage.aeroMin = 0.0f;
    car.damage.aeroDiv = 1.0f;
    car.damage.vertMult = 0.25f;
    car.time = 12.5f;
    car.ApplyImpactDamage(Vector3{1.0f, 0.75f, 1.75f}, Vector3{0, 0, -2.0f}, Vector3{0, 1, 0}, 7);
    EXPECT_TRUE(Needed(car, 5));
    ASSERT_EQ(outgoingRecords.count, vertex);
    if (!vertex) continue;
    const PackedRecord &r = outgoingRecords.records[0];
    EXPECT_EQ(r.GetClass(), RECORD_EFFECT);
    EXPECT_EQ(r.GetType(), 7);
    EXPECT_EQ(r.GetLength(), 14);
    EXPECT_EQ(r.GetOwner(), 2);
    EXPECT_FLOAT_EQ(ReadFloat(r.payload + 6), 12.5f);
    // The point comes back from the receiver's scale as half of each extent.
    EXPECT_EQ(int8_t(r.payload[0]), 63);
    // A coordinate at half its extent is 0.5 x 127 = 63.5, cut to 63 in a signed byte.
    EXPECT_EQ(int8_t(r.payload[2]), 63);
    // amount min(2 x 1, 1) x 0.25 gives a dent of length 0.5 along -z.
    EXPECT_EQ(int8_t(r.payload[5]), -63);
    // The contact normal (0, 1, 0) was passed in, and a component of 1 is packed as the full 127.
    EXPECT_EQ(int8_t(r.payload[11]), 127);
    EXPECT_EQ(r.payload[13], 7);
  }
}

TEST_F(DamageTest, RepairsUndoDamageDirectlyAndFromReceivedPitRecords) {
  // The first round calls the repairs directly and the second sends the same kinds through pit
  // records. Both must end in the same state.
  for (int viaRecords = 0; viaRecords <= 1; ++viaRecords) {
    FreshSlots();
    Vehicle &car = Car(3);
    car.aeroDamage = 0.4f;
    car.DetachPart(4);
    car.DetachPart(8);
    car.DetachPart(11);
    car.pitAction.SetTaskNeeded(true, 5);
    ASSERT_EQ(car.failureState, FAILURE_DEGRADED);
    const auto repair = [&](int kind) {
      if (!viaRecords) {
        if (kind == 0) car.RepairBodywork();
        if (kind == 1) car.RepairFrontWing();
        if (kind == 2) car.RepairRearWing();
        return;
      }
      PackedRecord r{};
      // The kinds 0, 1 and 2 are bodywork, front wing and rear wing in both paths. The owner 3
      // must match the slot of the car built above, or the record would repair another one.
      r.header = PackedRecord::MakeHeader(RECORD_PIT, kind, 0, 3, SESSION_RACE, DELIVERY_NORMAL);
      r.value = 30.0f;
      r.Apply();
    };
    repair(0);
    // One bodywork repair takes off half of the damage, 0.4 to 0.2.
    EXPECT_FLOAT_EQ(car.aeroDamage, 0.2f);
    EXPECT_EQ(car.failureState, FAILURE_NONE);
    EXPECT_TRUE(car.IsPieceAttached(8));
    EXPECT_TRUE(car.IsPieceAttached(11));
    EXPECT_FALSE(Needed(car, 5));
    // The front wing is still missing: the damaged downforce stays until it is back.
    EXPECT_FALSE(car.IsPieceAttached(4));
    EXPECT_FLOAT_EQ(car.downforceFactor, 0.4f);
    repair(1);
    EXPECT_TRUE(car.IsPieceAttached(4));
    EXPECT_FALSE(Needed(car, 6));
    EXPECT_FLOAT_EQ(car.downforceFactor, 1.0f);
    car.DetachPart(5);
    car.failureState = FAILURE_FAILED;  // a failed car stays failed
    repair(2);
    EXPECT_TRUE(car.IsPieceAttached(5));
    EXPECT_FALSE(Needed(car, 7));
    EXPECT_EQ(car.failureState, FAILURE_FAILED);
  }
}

TEST_F(DamageTest, PiecesPastTheLastChangeNothing) {
  Vehicle &car = Car();
  // The flags have 16 bits, so 14 and 15 would still fit as bits although the pieces end at 13.
  // Comparing the whole word catches a range check that relies on the width alone.
  const uint16_t flags = car.view.partFlags;
  for (int part : {14, 15, 100, -1}) {
    car.DetachPart(part);
    EXPECT_EQ(car.view.partFlags, flags);
    EXPECT_EQ(car.failureState, FAILURE_NONE);
    EXPECT_EQ(slots[1].scoring.retireReason, 0);
    for (int t = 0; t < PIT_TASK_COUNT; ++t) EXPECT_FALSE(Needed(car, t));
  }
}

}  // namespace
