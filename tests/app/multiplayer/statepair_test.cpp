// The states of cars and loose objects between and beyond their samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "multiplayer/statepair.h"
#include "records/packedstate.h"
#include "shell/gametypes.h"
#include "tests/app/vehicle/plane_ground.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

// One car sample in plain units. The defaults describe a car standing still in gear 3, so a test
// names just the leading fields it cares about, as in Car({1.0f, {3, 0, 0}}).
struct CarSample {
  float t;
  Vector3 position;
  Vector3 velocity{0.0f, 0.0f, 0.0f};
  Vector3 angles{0.0f, 0.0f, 0.0f};
  Vector3 rate{0.0f, 0.0f, 0.0f};
  int gear = 3;
  float engineSpeed = 500.0f;
};

// Builds the full car state record that the functions under test take. Position and angles go in
// as plain floats and come back exact, while velocity, rate and engine speed are packed, so checks
// on those need a tolerance.
PackedRecord Car(const CarSample &s, int owner = 0, int kind = SESSION_RACE) {
  PackedRecord r;
  // Payload bytes that no write below touches are then equal in every sample.
  memset(&r, 0, sizeof r);
  r.header = PackedRecord::MakeHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, owner, kind, DELIVERY_NORMAL);
  r.value = s.t;
  uint8_t *p = r.payload;
  for (int i = 0; i < 3; ++i) {
    // Relies on x, y and z lying one after another in Vector3; 4 * i is the byte offset of the
    // component.
    WriteFloat(p + STATE_POSITION + 4 * i, (&s.position.x)[i]);
    WriteFloat(p + STATE_ANGLES + 4 * i, (&s.angles.x)[i]);
  }
  PackedVelocity::Pack(p + STATE_VELOCITY, s.velocity);
  PackedVelocity::PackRate(p + STATE_VELOCITY, s.rate);
  PackedControls c{0, 0};
  c.SetGear(s.gear);
  c.SetEngineSpeed(s.engineSpeed);
  // The controls take the start of the payload, not an offset into it; EngineSpeed reads them back
  // from the same place.
  c.Write(p);
  return r;
}

Vector3 Position(const PackedRecord &r) {
  return Vector3{ReadFloat(r.payload + STATE_POSITION), ReadFloat(r.payload + STATE_POSITION + 4),
                 ReadFloat(r.payload + STATE_POSITION + 8)};
}

Vector3 Angles(const PackedRecord &r) {
  return Vector3{ReadFloat(r.payload + STATE_ANGLES), ReadFloat(r.payload + STATE_ANGLES + 4),
                 ReadFloat(r.payload + STATE_ANGLES + 8)};
}

float EngineSpeed(const PackedRecord &r) {
  PackedControls c;
  c.Read(r.payload);
  return c.GetEngineSpeed();
}

// A default StatePair counts as having nothing earlier; giving its previous record a time is
// enough to change which sample wins when two samples lie too far apart to blend.
StatePair PairWithPrevious() {
  StatePair pair;
  pair.previous.value = 0.0f;  // any earlier sample known
  return pair;
}

}  // namespace

// Samples differ in x alone, so x shows the weight used. For the quarter case, 0.203125 is the
// mean of the linear weight 0.25 and the smoothstep 3 * 0.0625 - 2 * 0.015625 = 0.15625, which
// puts x at 1.625 instead of 2. At half the span both weights are 0.5, hence exactly 4.
TEST(InterpolateVehicleState, WeightsFollowSpanJumpsAndTheSamplesEnds) {
  struct Case {
    const char *what;
    float ta, tb;
    Vector3 a, b;
    float t;
    bool knownPrevious;
    float x;     // expected x of the result
    // Outside the samples this is the time of the sample used, not the time asked for: asking for
    // 0.5 gives 1.0, asking for 2.5 gives 2.0.
    float time;  // expected time of the result
  } cases[] = {
      {"six seconds apart: the earlier sample throughout", 10.0f, 16.0f, {0, 0, 0}, {50, 0, 0}, 13.0f, true, 0.0f, 13.0f},
      {"six seconds apart, nothing earlier known: the later", 10.0f, 16.0f, {0, 0, 0}, {50, 0, 0}, 13.0f, false, 50.0f, 13.0f},
      {"40 m in 0.1 s is a jump: the later sample", 1.0f, 1.1f, {0, 0, 0}, {40, 0, 0}, 1.05f, true, 40.0f, 1.05f},
      {"before the earlier sample: it, at its time", 1.0f, 2.0f, {3, 0, 0}, {7, 0, 0}, 0.5f, true, 3.0f, 1.0f},
      {"after the later sample: it, at its time", 1.0f, 2.0f, {3, 0, 0}, {7, 0, 0}, 2.5f, true, 7.0f, 2.0f},
      {"standing samples ease in: a quarter of the span", 1.0f, 2.0f, {0, 0, 0}, {8, 0, 0}, 1.25f, true, 8.0f * 0.203125f, 1.25f},
      {"standing samples: exactly halfway at half the span", 1.0f, 2.0f, {0, 0, 0}, {8, 0, 0}, 1.5f, true, 4.0f, 1.5f},
      {"no span: the earlier sample", 1.0f, 1.0f, {2, 0, 0}, {2, 0, 0}, 1.0f, true, 2.0f, 1.0f},
  };
  for (const Case &c : cases) {
    StatePair pair = c.knownPrevious ? PairWithPrevious() : StatePair();
    PackedRecord out;
    // The samples carry no velocity, so the curve has no direction of travel to follow.
    ASSERT_TRUE(InterpolateVehicleState(pair, c.t, Car({c.ta, c.a}), Car({c.tb, c.b}), out)) << c.what;
    EXPECT_NEAR(Position(out).x, c.x, 1e-5f) << c.what;
    EXPECT_FLOAT_EQ(out.value, c.time) << c.what;
    EXPECT_EQ(out.GetClass(), RECORD_STATE) << c.what;
    EXPECT_EQ(out.GetLength(), STATE_PAYLOAD_BYTES) << c.what;
  }
}

TEST(InterpolateVehicleState, MovingSamplesFollowTheirVelocitiesAndOrientationsBlend) {
  // Both samples head along +x at 20 m/s, 10 m apart: the curve is the straight line with
  // uniform speed, and the yaw turns halfway at half the span.
  const PackedRecord a = Car({0.0f, {0, 1, 0}, {20, 0, 0}, {0, 0.0f, 0}});
  // 10 m in 0.5 s is the same 20 m/s that both samples carry. If they disagreed, the curve would
  // no longer run at uniform speed and x at 0.25 s need not be 5.
  const PackedRecord b = Car({0.5f, {10, 1, 0}, {20, 0, 0}, {0, 0.4f, 0}});
  PackedRecord out;
  ASSERT_TRUE(InterpolateVehicleState(PairWithPrevious(), 0.25f, a, b, out));
  EXPECT_NEAR(Position(out).x, 5.0f, 1e-4f);
  EXPECT_NEAR(Position(out).z, 0.0f, 1e-5f);
  EXPECT_NEAR(Angles(out).y, 0.2f, 0.005f);
  Vector3 v;
  PackedVector::Unpack(out.payload + STATE_VELOCITY, v);
  EXPECT_NEAR(v.x, 20.0f, 0.05f);
  // Not a vehicle state: nothing is built.
  PackedRecord object = a;
  // The header alone changes and the payload stays a valid car state, so the refusal rests on the
  // record's type and length.
  object.header = PackedRecord::MakeHeader(RECORD_STATE, 2, 26, 0, SESSION_RACE, 0);
  EXPECT_FALSE(InterpolateVehicleState(PairWithPrevious(), 0.25f, object, b, out));
}

// With the same gear the speed blends linearly: 600 + 0.25 * (300 - 600) = 525. With a gear change
// it holds 600 up to 0.49 and is 300 from 0.5 on, while the gear itself is already the later one
// at 0.49 and stays the earlier one only at 0.
TEST(InterpolateVehicleState, EngineSpeedJumpsAtTheMidpointOnAGearChange) {
  CarSample a{0.0f, {0, 0, 0}};
  CarSample b{1.0f, {1, 0, 0}};
  a.engineSpeed = 600.0f;
  b.engineSpeed = 300.0f;
  b.gear = 4;
  struct Case {
    float t;
    int gearB;
    float speed;
    int gear;
  } cases[] = {{0.49f, 4, 600.0f, 4}, {0.5f, 4, 300.0f, 4}, {0.9f, 4, 300.0f, 4}, {0.25f, 3, 525.0f, 3},
               {0.0f, 4, 600.0f, 3}};
  for (const Case &c : cases) {
    b.gear = c.gearB;
    PackedRecord out;
    ASSERT_TRUE(InterpolateVehicleState(PairWithPrevious(), c.t, Car(a), Car(b), out));
    EXPECT_NEAR(EngineSpeed(out), c.speed, 4.0f) << c.t;
    PackedControls controls;
    controls.Read(out.payload);
    EXPECT_EQ(controls.GetGear(), c.gear) << c.t << ": the later sample's gear once it counts at all";
  }
}

// The last argument scales gravity: 1 lets the car fall, 0 keeps its height. Each call predicts
// from the sample alone, with no StatePair involved.
TEST(PredictVehicleState, ClampsItsTimeSaturatesRotationAndFallsOnlyWithGravity) {
  CarSample s{10.0f, {0, 5, 0}, {10, 0, 0}};
  PackedRecord out, limit;
  ASSERT_TRUE(PredictVehicleState(13.0f, Car(s), out, 1.0f));
  ASSERT_TRUE(PredictVehicleState(11.25f, Car(s), limit, 1.0f));
  // The time asked for is held in the record's value, outside the payload, so the payloads can
  // match byte for byte although the times differ.
  EXPECT_EQ(memcmp(out.payload, limit.payload, STATE_PAYLOAD_BYTES), 0) << "3 s ahead predicts as 1.25 s";
  EXPECT_FLOAT_EQ(out.value, 13.0f);
  EXPECT_NEAR(Position(limit).x, 12.5f, 1e-4f);
  // 1.25 s with the acceleration factor saturated at 0.125: y drops 1.25 * 0.5 * 0.125 * 9.81.
  EXPECT_NEAR(Position(limit).y, 5.0f - 0.766406f, 1e-4f);
  ASSERT_TRUE(PredictVehicleState(11.25f, Car(s), limit, 0.0f));
  EXPECT_NEAR(Position(limit).y, 5.0f, 1e-6f) << "without gravity";

  s.angles = {0.1f, 0.2f, 0.0f};
  s.rate = {0.5f, 1.0f, 0.0f};
  // Rates and gravity are set here, yet with no time elapsed neither may move the car or turn it.
  ASSERT_TRUE(PredictVehicleState(10.0f, Car(s), out, 1.0f));
  EXPECT_FLOAT_EQ(Position(out).x, 0.0f) << "dt 0: the source position";
  EXPECT_NEAR(Angles(out).x, 0.1f, 1e-5f) << "and its orientation";
  EXPECT_NEAR(Angles(out).y, 0.2f, 1e-5f);

  // Yaw at 1 rad/s for 1 s with the default "Yaw + Rotate Extrapolation" of 2: 0.75 rad.
  s.angles = {0, 0, 0};
  s.rate = {0, 1.0f, 0};
  ASSERT_TRUE(PredictVehicleState(11.0f, Car(s), out, 0.0f));
  // This and the pitch below fit a turn of t - t * t / (2 * k) that stops growing at t = k: 1 - 1
  // / 4 = 0.75 for k = 2, and 0.01 / 2 = 0.005 for k = 0.01.
  EXPECT_NEAR(Angles(out).y, 0.75f, 1e-4f);
  // Pitch saturates at half the "Pitch + Roll Extrapolation" of 0.01.
  s.rate = {1.0f, 0, 0};
  ASSERT_TRUE(PredictVehicleState(11.0f, Car(s), out, 0.0f));
  EXPECT_NEAR(Angles(out).x, 0.005f, 1e-5f);
}

TEST(CatmullRomPosition, EndsAreTheSamplesAndAZeroChordStays) {
  const Vector3 p0{1, 2, 3}, p1{4, 2, 7}, u{1, 0, 0};
  const Vector3 start = CatmullRomPosition(p0, u, p1, u, 0.0f), end = CatmullRomPosition(p0, u, p1, u, 1.0f);
  EXPECT_FLOAT_EQ(start.x, 1.0f);
  EXPECT_FLOAT_EQ(end.z, 7.0f);
  // Both ends coincide while the directions do not vanish; the point must stay put, not drift
  // along them or become NaN.
  const Vector3 same = CatmullRomPosition(p0, u, p0, u, 0.5f);
  EXPECT_FLOAT_EQ(same.x, 1.0f);
  // Leaving along +x bends the middle of the chord to the +x side.
  const Vector3 mid = CatmullRomPosition(Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 0, 10}, Vector3{0, 0, 1}, 0.5f);
  // The chord lies on the z axis, so any x comes from the starting direction.
  EXPECT_GT(mid.x, 0.5f);
}

// Within one session kind a record must be newer than the last one taken, unless it is so much
// older that the clock must have restarted: 1 s back is refused, 6 s back is taken. A different
// kind is taken even with an older time.
TEST(StatePair, AcceptIgnoresStaleRecordsOfTheSameSession) {
  struct Case {
    const char *what;
    float t;
    int kind;
    bool taken;
  } cases[] = {
      {"a second older", 9.0f, SESSION_RACE, false},
      {"as old as the last", 10.0f, SESSION_RACE, false},
      {"six seconds older: a restarted clock", 4.0f, SESSION_RACE, true},
      {"another session kind", 9.0f, SESSION_QUALIFY1, true},
      {"newer", 10.5f, SESSION_RACE, true},
  };
  for (const Case &c : cases) {
    StatePair pair;
    ASSERT_TRUE(pair.Accept(Car({10.0f, {1, 0, 0}}, 3)));
    EXPECT_EQ(pair.Accept(Car({c.t, {2, 0, 0}}, 3, c.kind)), c.taken) << c.what;
    // x tells the records apart: 2 means the second replaced the first, 1 means the refused one
    // left next untouched.
    EXPECT_FLOAT_EQ(Position(pair.next).x, c.taken ? 2.0f : 1.0f) << c.what;
  }
  // A reduced state of a distant car becomes a full state.
  PackedRecord full = Car({20.0f, {100.0f, 3.0f, -50.0f}, {30, 0, 0}}, 5);
  PackedRecord reduced;
  reduced.header = PackedRecord::MakeHeader(RECORD_STATE, 7, REDUCED_STATE_BYTES, 5, SESSION_RACE, 0);
  reduced.value = 20.0f;
  // Packs from the full payload, so the expanded record can be compared with the position it
  // started from, within the precision the reduced form keeps.
  ReducedState::Pack(full.payload, reduced.payload);
  StatePair pair;
  ASSERT_TRUE(pair.Accept(reduced));
  EXPECT_EQ(pair.next.GetType(), 0);
  EXPECT_EQ(pair.next.GetLength(), STATE_PAYLOAD_BYTES);
  EXPECT_NEAR(Position(pair.next).x, 100.0f, 0.05f);
  // Neither a car state nor a reduced one.
  PackedRecord other = full;
  other.header = PackedRecord::MakeHeader(RECORD_EVENT, 0, 4, 5, SESSION_RACE, 0);
  EXPECT_FALSE(pair.Accept(other));
}

TEST(StatePair, PlaceKeepsTheBracketAndPredictFollowsTheLatestSample) {
  StatePair pair;
  // The samples arrive out of order. Around 2.2 the closest on each side remain, 2.0 and 2.5; 4.0
  // and 1.5 come last and must not widen the bracket.
  for (float t : {1.0f, 3.0f, 2.0f, 2.5f, 4.0f, 1.5f}) pair.Place(2.2f, Car({t, {t, 0, 0}}));
  EXPECT_FLOAT_EQ(pair.previous.value, 2.0f);
  EXPECT_FLOAT_EQ(pair.next.value, 2.5f);

  StatePair remote;
  PackedRecord out;
  EXPECT_FALSE(remote.Predict(1.0f, out, 0.0f, false)) << "nothing received";
  ASSERT_TRUE(remote.Accept(Car({1.0f, {0, 0, 0}, {10, 0, 0}})));
  ASSERT_TRUE(remote.Predict(1.0f, out, 0.0f, false));
  EXPECT_NEAR(Position(out).x, 0.0f, 1e-5f);
  // Predict stores what it displayed in previous, and the next call continues from there. Here
  // Accept fills next and Predict fills previous, unlike Place, which fills both from samples.
  EXPECT_FLOAT_EQ(remote.previous.value, 1.0f) << "the displayed state is kept";
  ASSERT_TRUE(remote.Predict(1.1f, out, 0.0f, false));
  // 0.1 s at 10 m/s is 1 m.
  EXPECT_NEAR(Position(out).x, 1.0f, 0.05f) << "on from the displayed state towards the sample's path";
  EXPECT_FLOAT_EQ(out.value, 1.1f);
}

TEST(StatePair, ObjectStatesBlendPositionAndVelocity) {
  // Builds a loose object's record by hand: id in byte 0, packed position from byte 2, rotation
  // word at 10, and the x velocity at 14 as a signed 16-bit count of 1/64 units, low byte first.
  auto object = [](float t, float x, float vx) {
    PackedRecord r;
    memset(&r, 0, sizeof r);
    r.header = PackedRecord::MakeHeader(RECORD_STATE, 2, 26, 0, SESSION_RACE, 0);
    r.value = t;
    r.payload[0] = 7;
    PackedPosition p;
    p.Pack(x, 1.0f, 2.0f);
    p.Write(r.payload + 2);
    const float q[4] = {0, 0, 0, 1};
    WriteWord(r.payload + 10, PackedRotation::Pack(q));
    const int16_t v = int16_t(vx * 64.0f);
    r.payload[14] = uint8_t(v & 0xFF);
    r.payload[15] = uint8_t((v >> 8) & 0xFF);
    return r;
  };
  StatePair pair;
  pair.Place(1.5f, object(1.0f, 0.0f, 2.0f));
  pair.Place(1.5f, object(2.0f, 4.0f, 6.0f));
  PackedRecord out;
  // A quarter of the way, both values blend linearly: x = 0.25 * 4 = 1 and velocity = 2 + 0.25 *
  // (6 - 2) = 3, stored as 192.
  ASSERT_TRUE(pair.Interpolate(1.25f, out, 0.0f));
  PackedPosition p;
  p.Read(out.payload + 2);
  float x, y, z;
  p.Unpack(x, y, z);
  EXPECT_NEAR(x, 1.0f, 1.0f / 64.0f);
  EXPECT_NEAR(y, 1.0f, 1.0f / 128.0f);
  const int16_t v = int16_t(out.payload[14] | (out.payload[15] << 8));
  EXPECT_EQ(v, 3 * 64);
  EXPECT_EQ(out.payload[0], 7) << "the object's id";
  float q[4];
  PackedRotation::Unpack(ReadWord(out.payload + 10), q);
  // A quaternion and its negative are the same rotation, so the sign of the last component is
  // ignored.
  EXPECT_NEAR(std::fabs(q[3]), 1.0f, 0.01f) << "no rotation stays none";
}

// A remote car's state that arrives after its track was freed and another one loaded (a
// server's change of event) is measured against the new track; the surface the car found
// last, a triangle of the freed track, is not read.
TEST(StatePair, AStateAfterAChangeOfTrackReadsOnlyTheNewTrack) {
  // The records below name owner 4, and Accept updates the surface hint of the car in that slot.
  Vehicle &car = slots[4].vehicle;
  BuildPlaneGround(50.0);
  StatePair pair;
  ASSERT_TRUE(pair.Accept(Car({1.0f, {3.0f, 0.3f, 4.0f}}, 4)));
  ASSERT_TRUE(hTree.HoldsLeaf(car.displayLeaf));
  ClearPlaneGround();
  BuildPlaneGround(80.0, 0.5);  // y = z / 2
  // At z = 4 the new plane is at y = 2, so 2.3 puts the car 0.3 above it, as on the flat track
  // before.
  ASSERT_TRUE(pair.Accept(Car({2.0f, {3.0f, 2.3f, 4.0f}}, 4)));
  EXPECT_TRUE(hTree.HoldsLeaf(car.displayLeaf));
  // The hints die with the car's session too.
  car.ClearState();
  EXPECT_EQ(car.displayLeaf, nullptr);
  ClearPlaneGround();
  ASSERT_TRUE(pair.Accept(Car({3.0f, {3.0f, 0.3f, 4.0f}}, 4)));
  EXPECT_EQ(car.displayLeaf, nullptr) << "no track, no surface";
}

// The record is changed in place and lifted to the surface plus the offset. A state 5 below is
// left alone, so the lift has a depth limit; 0.5 below is still within it.
TEST(ClampToGround, LiftsAStateBelowTheSurfaceOnly) {
  BuildPlaneGround(50.0);
  struct Case {
    float y, offset;
    bool lifted;
    float result;
  } cases[] = {{-0.5f, 0.0f, true, 0.0f}, {-0.5f, 0.3f, true, 0.3f}, {0.2f, 0.0f, false, 0.2f}, {-5.0f, 0.0f, false, -5.0f}};
  for (const Case &c : cases) {
    PackedRecord r = Car({1.0f, {3.0f, c.y, 4.0f}});
    EXPECT_EQ(ClampToGround(r, c.offset), c.lifted) << c.y;
    EXPECT_NEAR(Position(r).y, c.result, 1e-5f) << c.y;
  }
  // An interpolated state below the surface comes out on it.
  StatePair pair;
  pair.Place(1.5f, Car({1.0f, {0, -1.0f, 0}}));
  pair.Place(1.5f, Car({2.0f, {1, -1.0f, 0}}));
  PackedRecord out;
  // Both samples lie 1 below the ground, so the blend does too; Interpolate itself has to apply
  // the clamp.
  ASSERT_TRUE(pair.Interpolate(1.5f, out, 0.0f));
  EXPECT_NEAR(Position(out).y, 0.0f, 1e-5f);
  // The ground is shared between tests, and those that expect no track would otherwise find this
  // one.
  ClearPlaneGround();
}
