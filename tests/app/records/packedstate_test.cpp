// The packed forms of a car's state: each packs, clamps and unpacks within its resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/crand.h"
#include "records/packedstate.h"
#include "records/records.h"

using namespace ktrn;

namespace {

// Reads the low `bits` bits of a word as a signed number; higher bits are masked off, so a whole
// packed word can be passed. Flipping the sign bit and subtracting it extends the sign: for 22
// bits, 0x200001 becomes 1, then 1 - 2097152 = -2097151.
int32_t Signed(uint32_t v, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  v &= (1u << bits) - 1u;
  return int32_t((v ^ sign) - sign);
}

// x and z take the low 22 bits of one word each. The 20 bits of y are split over the tops of both
// words, the lower ten in w0 and the upper ten in w1, so a field that overflows would damage its
// neighbour.
TEST(PackedPosition, RoundTripsAndClampsToItsFieldWidths) {
  const float cases[][3] = {{0, 0, 0}, {1.5f, -2.25f, 3.75f}, {-1234.5f, 300.1f, 9876.54f}, {32000, -4000, -32000}};
  for (const auto &c : cases) {
    PackedPosition p;
    p.Pack(c[0], c[1], c[2]);
    float x, y, z;
    p.Unpack(x, y, z);
    EXPECT_NEAR(x, c[0], 1.0 / 128) << c[0];
    EXPECT_NEAR(y, c[1], 1.0 / 256) << c[1];
    EXPECT_NEAR(z, c[2], 1.0 / 128) << c[2];
    // GetY() must give exactly the value of a full Unpack, not merely one within the tolerance.
    EXPECT_EQ(p.GetY(), y);
  }
  PackedPosition p;
  p.Pack(40000.0f, 5000.0f, -40000.0f);
  // Clamping is symmetrical: the limits are 2^21 - 1 for x and z and 2^19 - 1 for y, with the same
  // magnitude on the negative side, so -2097151 and not -2097152.
  EXPECT_EQ(Signed(p.w0, 22), 2097151);
  EXPECT_EQ(Signed(p.w1, 22), -2097151);
  EXPECT_EQ(Signed((p.w0 >> 22) | ((p.w1 >> 22) << 10), 20), 524287);
  p.Pack(NAN, -5000.0f, 0.0f);  // a broken value never spills into the other fields
  EXPECT_EQ(Signed(p.w0, 22), 0);
  EXPECT_EQ(Signed((p.w0 >> 22) | ((p.w1 >> 22) << 10), 20), -524287);
}

// The top two bits name the dropped component and the other three take ten bits each. The dropped
// one is rebuilt from the unit length, so only unit quaternions survive the trip.
TEST(PackedRotation, DropsTheLargestComponentAndRebuildsIt) {
  const float identity[4] = {0, 0, 0, 1}, negated[4] = {0, 0, 0, -1};
  const uint32_t word = PackedRotation::Pack(identity);
  EXPECT_EQ(word >> 30, 3u);
  // Components are stored with an offset, so a zero is written as 511, near the middle of the 0 to
  // 1023 range.
  EXPECT_EQ((word >> 20) & 0x3FF, 511u);
  EXPECT_EQ((word >> 10) & 0x3FF, 511u);
  EXPECT_EQ(word & 0x3FF, 511u);
  // The dropped component is rebuilt as a positive number, so a quaternion whose largest component
  // is negative has its sign turned first. Both signs of the identity therefore give one word.
  EXPECT_EQ(PackedRotation::Pack(negated), word);
  const float tie[4] = {0.5f, -0.5f, 0.5f, 0.5f};  // equal magnitudes: the later component
  EXPECT_EQ(PackedRotation::Pack(tie) >> 30, 3u);
  const float firstTwo[4] = {0.7f, 0.7f, 0.1f, 0.1f};
  EXPECT_EQ(PackedRotation::Pack(firstTwo) >> 30, 1u);

  CRandState random;
  for (int i = 0; i < 200; ++i) {
    float q[4], back[4], length = 0.0f;
    for (float &c : q) {
      // Maps random numbers from 0 to 32767 onto -1 to 1, as 32767 / 16383.5 = 2.
      c = float(CRandNext(random)) / 16383.5f - 1.0f;
      length += c * c;
    }
    // Unpacking relies on a length of 1, so the random components are scaled to it before packing.
    for (float &c : q) c /= std::sqrt(length);
    PackedRotation::Unpack(PackedRotation::Pack(q), back);
    float dot = 0.0f;
    for (int k = 0; k < 4; ++k) dot += q[k] * back[k];
    EXPECT_GT(std::fabs(dot), 0.99999f) << i;  // the same rotation (q and -q are one)
  }
}

TEST(PackedRotation, ARemainderBelowZeroFromRoundingGivesZeroNotNaN) {
  // Three components of 0.7071 have squares adding up to about 1.5, so the remainder for component
  // 2 is about -0.5. Its square root would be NaN unless the remainder is held at zero first.
  const uint32_t word = PackedRotation::PackComponents(2, 0.7071f, 0.7071f, 0.7071f);
  float q[4];
  PackedRotation::Unpack(word, q);
  EXPECT_EQ(q[2], 0.0f);
  for (float c : q) EXPECT_FALSE(std::isnan(c));
}

TEST(PackedVelocity, VelocityAndRotationRateShareTheirBytes) {
  uint8_t bytes[9];
  // A pattern of mixed bits instead of zeros shows up a packer that only sets bits without
  // clearing the old ones.
  memset(bytes, 0xA5, sizeof bytes);
  const Vector3 v{12.34f, -5.5f, -200.03f}, w{1.5f, -20.25f, -7.0f};
  PackedVelocity::Pack(bytes, v);
  PackedVelocity::PackRate(bytes, w);
  Vector3 v2, w2;
  PackedVector::Unpack(bytes, v2);
  PackedVelocity::UnpackRate(bytes, w2);
  EXPECT_NEAR(v2.x, v.x, 1.0 / 64);
  EXPECT_NEAR(v2.y, v.y, 1.0 / 64);
  EXPECT_NEAR(v2.z, v.z, 1.0 / 64);
  EXPECT_NEAR(w2.x, w.x, 1.0 / 64);
  // The y rate has a finer tolerance than x and z, in keeping with its steps of 1/128 against
  // 1/32.
  EXPECT_NEAR(w2.y, w.y, 1.0 / 256);
  EXPECT_NEAR(w2.z, w.z, 1.0 / 64);
  // Packing the velocity again leaves the rate alone, and the other way round.
  PackedVelocity::Pack(bytes, Vector3{300, 200, -300});
  PackedVelocity::UnpackRate(bytes, w2);
  EXPECT_NEAR(w2.z, w.z, 1.0 / 64);
  PackedVector::Unpack(bytes, v2);
  // The limits are the largest field values over the step count: 8191 / 32 is about 255.97 and
  // 4095 / 32 about 127.97, so 300 and 200 are both cut.
  EXPECT_FLOAT_EQ(v2.x, 8191.0f / 32);
  EXPECT_FLOAT_EQ(v2.y, 4095.0f / 32);
  EXPECT_FLOAT_EQ(v2.z, -8191.0f / 32);
  PackedVelocity::PackRate(bytes, Vector3{100, -100, 100});
  PackedVelocity::UnpackRate(bytes, w2);
  // The rates clamp at their own limits, 255 / 32 or about 7.97 for x and 4095 / 128 or about
  // 31.99 for y, and the clamped velocity beside them must stay as it was.
  EXPECT_FLOAT_EQ(w2.x, 255.0f / 32);
  EXPECT_FLOAT_EQ(w2.y, -4095.0f / 128);
  PackedVector::Unpack(bytes, v2);
  EXPECT_FLOAT_EQ(v2.z, -8191.0f / 32);
}

// The largest magnitude is 2047 / 32, just under 64. 1.25 and -63 are whole numbers of 1/32 steps,
// 40 and -2016, so they come back exactly.
TEST(PackedPlanar, TwelveBitsEachClampedAt64) {
  uint8_t bytes[3];
  float x, z;
  PackedPlanar::Pack(bytes, 1.25f, -63.0f);
  PackedPlanar::Unpack(bytes, x, z);
  EXPECT_FLOAT_EQ(x, 1.25f);
  EXPECT_FLOAT_EQ(z, -63.0f);
  PackedPlanar::Pack(bytes, 100.0f, -100.0f);
  PackedPlanar::Unpack(bytes, x, z);
  EXPECT_FLOAT_EQ(x, 2047.0f / 32);
  EXPECT_FLOAT_EQ(z, -2047.0f / 32);
}

// The top three bits hold the range, with 4 added for a negative spin, and the next six the
// magnitude. The cases fit ranges starting at 0, 4, 20 and 84 with steps of 1/16, 1/4, 1 and 4: a
// spin of 50 is range 2 with (50 - 20) / 1 = 30, and -100 is range 7 with (100 - 84) / 4 = 4. A
// spin of 1000 is clamped to 63.
TEST(WheelWord, OffsetsAndSpinsByRange) {
  struct Case {
    float offset, spin;
    int range, magnitude;
    float offsetTolerance, spinTolerance;
  };
  const Case cases[] = {
      {0.05f, 2.0f, 0, 32, 1.0f / 512, 1.0f / 32},   {-0.05f, -2.0f, 4, 32, 1.0f / 512, 1.0f / 32},
      {0.3f, 10.0f, 1, 24, 1.0f / 128, 1.0f / 8},    {-0.3f, 50.0f, 2, 30, 1.0f / 128, 0.5f},
      {0.1f, 100.0f, 3, 4, 1.0f / 512, 2.0f},        {0.0f, -100.0f, 7, 4, 0.0f, 2.0f},
      {0.6f, 1000.0f, 3, 63, 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    const uint16_t word = WheelWord::Encode(c.offset, c.spin);
    EXPECT_EQ(word >> 13, c.range) << c.spin;
    EXPECT_EQ((word >> 7) & 63, c.magnitude) << c.spin;
    float offset, spin;
    WheelWord::Decode(word, offset, spin);
    // A tolerance of zero marks a value that is not compared, such as the clamped spin of 1000.
    if (c.offsetTolerance > 0) {
      EXPECT_NEAR(offset, c.offset, c.offsetTolerance) << c.offset;
    }
    if (c.spinTolerance > 0) {
      EXPECT_NEAR(spin, c.spin, c.spinTolerance) << c.spin;
    }
  }
  float offset, spin;
  WheelWord::Decode(WheelWord::Encode(0.9f, 0.0f), offset, spin);
  EXPECT_FLOAT_EQ(offset, 31.0f / 64 + 0.125f);  // the largest offset a word holds

  uint8_t payload[STATE_PAYLOAD_BYTES] = {};
  // All four wheels are written before any is read, so a wheel that overwrote its neighbour's word
  // would be noticed.
  for (int wheel = 0; wheel < 4; ++wheel) WheelWord::Pack(payload, wheel, 0.01f * wheel, float(wheel));
  for (int wheel = 0; wheel < 4; ++wheel) {
    WheelWord::Unpack(payload, wheel, offset, spin);
    EXPECT_NEAR(offset, 0.01f * wheel, 1.0 / 512);
    EXPECT_NEAR(spin, float(wheel), 1.0 / 32);
  }
}

TEST(PackedControls, FieldsKeepTheirBitsAndRanges) {
  PackedControls c{0, 0};
  c.SetSteering(-0.5f);
  c.SetGear(6);
  c.SetThrottle(0.8f);
  c.SetDriver(1);
  c.SetEngineSpeed(900.0f);
  c.SetControlBit(CONTROLS_PIT_LIMITER, true);
  EXPECT_NEAR(c.GetSteering(), -0.5f, 1.0 / 120);
  EXPECT_EQ(c.GetGear(), 6);
  // Throttle moves in steps of 1/31 and engine speed in steps of 1/7, so rounding may be off by
  // half a step: 1/62 and 1/14.
  EXPECT_NEAR(c.GetThrottle(), 0.8f, 1.0 / 62);
  EXPECT_EQ(c.GetDriver(), 1);
  EXPECT_NEAR(c.GetEngineSpeed(), 900.0f, 1.0 / 14);
  EXPECT_TRUE(c.GetControlBit(CONTROLS_PIT_LIMITER));
  struct Limits {
    float steer;
    int gear;
    float throttle, engine;
    float steerOut;
    int gearOut;
    float throttleOut, engineOut;
  };
  // Each row gives four inputs and the four values read back. Gears run from -1 to 14, engine
  // speed ends at 16383 / 7 or about 2340, and NaN becomes 0 in each of the three float fields.
  const Limits limits[] = {{3, 20, 2, 99999, 1, 14, 1, 16383.0f / 7},
                           {-3, -5, -1, -50, -1, -1, 0, 0},
                           {NAN, 0, NAN, NAN, 0, 0, 0, 0}};
  for (const Limits &l : limits) {
    c.SetSteering(l.steer);
    c.SetGear(l.gear);
    c.SetThrottle(l.throttle);
    c.SetEngineSpeed(l.engine);
    EXPECT_FLOAT_EQ(c.GetSteering(), l.steerOut);
    EXPECT_EQ(c.GetGear(), l.gearOut);
    EXPECT_FLOAT_EQ(c.GetThrottle(), l.throttleOut);
    EXPECT_FLOAT_EQ(c.GetEngineSpeed(), l.engineOut);
    EXPECT_EQ(c.GetDriver(), 1);  // the neighbours are untouched
  }

  // Only 14 part flags are kept. The two upper bits of 0xFFFF must be dropped, or they would set
  // status bits 14 and 15 of the same word.
  c.SetPartFlags(0xFFFF);
  c.SetViewedSlot(16);
  c.SetLevel(0.7f);
  c.SetStatusBit(STATUS_NOT_VISIBLE, true);
  c.SetStatusBit(STATUS_PIT_IN_USE, true);
  EXPECT_EQ(c.GetPartFlags(), 0x3FFFu);
  EXPECT_FALSE(c.GetStatusBit(14));
  EXPECT_EQ(c.GetViewedSlot(), 16);
  // The level has four values, 0 to 3 thirds: 0.7 * 3 = 2.1 goes to 2, which reads back as 2/3.
  EXPECT_FLOAT_EQ(c.GetLevel(), 2.0f / 3);
  EXPECT_EQ(c.GetRemoteStatus(), 2);
  EXPECT_TRUE(c.GetStatusBit(STATUS_PIT_IN_USE));
}

TEST(ReducedState, PositionVelocityHeadingThrottleAndEngineSurvive) {
  uint8_t full[STATE_PAYLOAD_BYTES] = {};
  WriteFloat(full + STATE_POSITION, 120.5f);
  WriteFloat(full + STATE_POSITION + 4, 3.25f);
  WriteFloat(full + STATE_POSITION + 8, -77.0f);
  WriteFloat(full + STATE_ANGLES + 4, 1.0f);  // heading one radian
  PackedVelocity::Pack(full + STATE_VELOCITY, Vector3{-20.3f, 1.1f, 250.0f});
  PackedControls c{0, 0};
  c.SetThrottle(0.8f);
  c.SetEngineSpeed(712.0f);
  c.SetSteering(0.25f);
  // The control words must be in the full payload before it is reduced, as ReducedState::Pack
  // reads only that payload.
  c.Write(full);

  uint8_t reduced[REDUCED_STATE_BYTES];
  ReducedState::Pack(full, reduced);
  // The record to fill holds the car's previous full state, with a rotation rate and a planar
  // vector that the reduced state does not carry.
  PackedRecord record;
  memset(&record, 0, sizeof record);
  memcpy(record.payload, full, sizeof full);
  PackedVelocity::PackRate(record.payload + STATE_VELOCITY, Vector3{1, 2, 3});
  PackedPlanar::Pack(record.payload + STATE_PLANAR, 5, 5);
  // Expand() writes the header, with owner 5 and value 42, and overwrites the fields the reduced
  // state carries. Steering is left as the record had it, while the rotation rate and planar
  // vector are cleared.
  ReducedState::Expand(reduced, 5, 42.0f, record);
  EXPECT_EQ(record.GetClass(), RECORD_STATE);
  EXPECT_EQ(record.GetType(), 0);
  EXPECT_EQ(record.GetLength(), STATE_PAYLOAD_BYTES);
  EXPECT_EQ(record.GetOwner(), 5);
  EXPECT_EQ(record.value, 42.0f);
  const uint8_t *p = record.payload;
  EXPECT_NEAR(ReadFloat(p + STATE_POSITION), 120.5f, 1.0 / 64);
  EXPECT_NEAR(ReadFloat(p + STATE_POSITION + 4), 3.25f, 1.0 / 128);
  Vector3 v;
  PackedVector::Unpack(p + STATE_VELOCITY, v);
  EXPECT_NEAR(v.x, -20.3f, 1.0 / 8);
  EXPECT_NEAR(v.y, 1.1f, 1.0 / 8);
  EXPECT_NEAR(v.z, 250.0f, 1.0 / 8);
  // The heading is coarse: it may be off by 1/64 of a turn, about 5.6 degrees.
  EXPECT_NEAR(ReadFloat(p + STATE_ANGLES + 4), 1.0f, 6.2831853 / 64);
  PackedControls back;
  back.Read(p);
  // The level's 0.86 passes through the 31 steps of the control word: 0.86 * 31 = 26.66, rounded
  // to 27.
  EXPECT_FLOAT_EQ(back.GetThrottle(), 27.0f / 31);  // level 2: 0.86
  EXPECT_NEAR(back.GetEngineSpeed(), 712.0f, 25.0f);
  EXPECT_NEAR(back.GetSteering(), 0.25f, 1.0 / 120);  // the rest of the word stays
  Vector3 rate;
  PackedVelocity::UnpackRate(p + STATE_VELOCITY, rate);
  // The rate must be exactly zero and not the 1, 2, 3 of the previous state, which no longer
  // belongs to the new velocity.
  EXPECT_EQ(rate.x, 0.0f);
  EXPECT_EQ(rate.y, 0.0f);
  EXPECT_EQ(rate.z, 0.0f);
  float ax, az;
  PackedPlanar::Unpack(p + STATE_PLANAR, ax, az);
  EXPECT_EQ(ax + az, 0.0f);
}

TEST(PackedSound, PitchVolumePriorityAndSample) {
  struct Case {
    float pitch, volume;
    int priority, sample;
    float pitchOut, volumeOut;
  };
  // Pitch has 512 steps from 0.25 to 4: 1.0 lies (1 - 0.25) / 0.007338552 = 102.2 steps up, and
  // step 102 gives 0.9985323. Volume has 31 steps, so 0.5 is 15.5, rounded to 16. The other rows
  // go past both ends and are clamped.
  const Case cases[] = {{1.0f, 0.5f, 2, 17, 0.9985323f, 16.0f / 31},
                        {0.1f, -1.0f, 3, 255, 0.25f, 0.0f},
                        {9.0f, 2.0f, 1, 0, 511 * 0.007338552f + 0.25f, 1.0f}};
  for (const Case &c : cases) {
    uint8_t bytes[3];
    PackedSound::Pack(bytes, c.pitch, c.volume, c.priority, c.sample);
    float pitch, volume;
    int priority, sample;
    PackedSound::Unpack(bytes, pitch, volume, priority, sample);
    EXPECT_NEAR(pitch, c.pitchOut, 1e-5) << c.pitch;
    EXPECT_FLOAT_EQ(volume, c.volumeOut);
    EXPECT_EQ(priority, c.priority);
    EXPECT_EQ(sample, c.sample);
  }
}

TEST(PackedPose, CentimetresTowardZeroAndARotation) {
  uint8_t bytes[POSE_BYTES];
  const float position[3] = {1.239f, 1.555f, -3.339f}, q[4] = {0, 0.6f, 0, 0.8f};
  PackedPose::Pack(bytes, position, q);
  float p[3], r[4];
  PackedPose::Unpack(bytes, p, r);
  // The fraction of a centimetre is cut and not rounded, on both sides of zero: 1.239 gives 1.23
  // and -3.339 gives -3.33.
  EXPECT_FLOAT_EQ(p[0], 1.23f);
  EXPECT_FLOAT_EQ(p[1], 1.55f);
  EXPECT_FLOAT_EQ(p[2], -3.33f);
  EXPECT_NEAR(r[1], 0.6f, 0.002f);
  EXPECT_NEAR(r[3], 0.8f, 0.002f);
  const float far[3] = {100.0f, -5.0f, -100.0f};
  PackedPose::Pack(bytes, far, q);
  PackedPose::Unpack(bytes, p, r);
  // x and z share the range -2048 to 2047 centimetres. The y field has a range of its own, whose
  // lower end is -0.28.
  EXPECT_FLOAT_EQ(p[0], 20.47f);
  EXPECT_FLOAT_EQ(p[1], -0.28f);
  EXPECT_FLOAT_EQ(p[2], -20.48f);
}

}  // namespace
