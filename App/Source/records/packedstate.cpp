/*
 * Turns floats into narrow fixed-point bit fields and back, for car states, sounds and character
 * poses. The float packers limit their input, replace NaN, round to a fixed step and mask the
 * result to its field; the unpackers undo the shift and the scale, so a value within range returns
 * to about one step. Words and halves are stored low byte first. The control setters edit two
 * words in memory, so changing a payload takes Read, the setters, then Write. ReducedState
 * squeezes a full payload into 14 bytes with these packers, and ExpandUpright rebuilds a full
 * record from them and a ground normal.
 */
#include "records/packedstate.h"

#include <cmath>
#include <cstring>

#include "records/records.h"

namespace ktrn {

namespace {

// Nearest integer of v x scale; a value outside ±limit gives ±code. A value that is not a
// number packs as 0, so a broken state never spills into the neighbouring fields.
int32_t Quantize(float v, float scale, float limit, int32_t code) {
  if (std::isnan(v)) return 0;
  // The limits are tested before the multiplication, so an infinity or a huge value never reaches
  // the integer conversion. The range is symmetric: the field's most negative code is not
  // produced.
  if (v > limit) return code;
  if (v < -limit) return -code;
  return FloatToInt(v * scale);
}

// Nearest integer of v x scale after v is limited to ±limit.
int32_t QuantizeLimited(float v, float scale, float limit) {
  if (std::isnan(v)) return 0;
  // The largest result is limit x scale, which can exceed the caller's field. Callers that pass a
  // limit wider than their field clamp the integer afterwards.
  Clamp(v, -limit, limit);
  return FloatToInt(v * scale);
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The low `bits` bits of a word as a signed value.
int32_t SignExtend(uint32_t value, int bits) {
  // Bits above the field are dropped here, so callers may pass a word that is merely shifted down.
  // Shifting by 32 would be undefined, hence the separate case.
  const uint32_t mask = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u);
  value &= mask;
  const uint32_t sign = 1u << (bits - 1);
  // Flipping the sign bit and subtracting it extends the sign without a branch: for 9 bits, 0x1FF
  // becomes 0xFF, less 0x100 is -1, while 0x005 becomes 0x105 and returns to 5.
  return int32_t((value ^ sign) - sign);
}

uint16_t ReadHalf(const uint8_t *bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

void WriteHalf(uint8_t *bytes, uint16_t half) {
  bytes[0] = uint8_t(half);
  bytes[1] = uint8_t(half >> 8);
}

// Lets a NaN lose every magnitude comparison as a plain 0 instead of making the comparison itself
// meaningless.
float AbsOrZero(float v) { return std::isnan(v) ? 0.0f : std::fabs(v); }

}  // namespace

uint32_t ReadWord(const uint8_t *bytes) {
  // Assembled byte by byte, so the buffer needs no alignment and the host's byte order does not
  // matter.
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

void WriteWord(uint8_t *bytes, uint32_t word) {
  bytes[0] = uint8_t(word);
  bytes[1] = uint8_t(word >> 8);
  bytes[2] = uint8_t(word >> 16);
  bytes[3] = uint8_t(word >> 24);
}

float ReadFloat(const uint8_t *bytes) {
  const uint32_t word = ReadWord(bytes);
  float value;
  // Copies the bit pattern; a pointer cast would break the aliasing rules and could read a
  // misaligned address.
  memcpy(&value, &word, sizeof value);
  return value;
}

void WriteFloat(uint8_t *bytes, float value) {
  uint32_t word;
  memcpy(&word, &value, sizeof word);
  WriteWord(bytes, word);
}

// ---- Position ----

void PackedPosition::Pack(float x, float y, float z) {
  // x and z take 22 signed bits in steps of 1/64, y takes 20 bits in steps of 1/128. The limits
  // lie just under code / scale, so rounding cannot pass the largest code.
  const int32_t X = Quantize(x, 64.0f, 32767.98f, 2097151);
  const int32_t Y = Quantize(y, 128.0f, 4095.992f, 524287);
  const int32_t Z = Quantize(z, 64.0f, 32767.98f, 2097151);
  // y does not fit in one word beside x or z: its low ten bits go above x and its high ten bits
  // above z.
  w0 = (uint32_t(X) & 0x3FFFFFu) | ((uint32_t(Y) & 0x3FFu) << 22);
  w1 = (uint32_t(Z) & 0x3FFFFFu) | (((uint32_t(Y) >> 10) & 0x3FFu) << 22);
}

float PackedPosition::GetY() const {
  // Rejoins the halves of y with its sign bit at bit 31, leaving y's code times 4096. Dividing by
  // 524288 (4096 x 128) removes the shift and the scale together.
  const uint32_t word = (w1 & 0xFFC00000u) | ((w0 >> 22) << 12);
  return float(int32_t(word)) / 524288.0f;
}

void PackedPosition::Unpack(float &x, float &y, float &z) const {
  // Shifting left by ten pushes out the y bits and brings x's sign bit to the top; 65536 is 1024 x
  // 64.
  x = float(int32_t(w0 << 10)) / 65536.0f;
  z = float(int32_t(w1 << 10)) / 65536.0f;
  y = GetY();
}

void PackedPosition::Read(const uint8_t *bytes) {
  w0 = ReadWord(bytes);
  w1 = ReadWord(bytes + 4);
}

void PackedPosition::Write(uint8_t *bytes) const {
  WriteWord(bytes, w0);
  WriteWord(bytes + 4, w1);
}

// ---- Rotation ----

namespace {

const float kRotationScale = 722.66315f;      // 511 x sqrt(2): ±0.7071 fills ten bits
const float kRotationUnscale = 0.0013837706f;  // its reciprocal

uint32_t RotationField(float v) {
  // A true unit quaternion never leaves 1..1021; anything else is kept inside its ten bits.
  return uint32_t(ClampInt(QuantizeLimited(v, kRotationScale, 2.0f) + 511, 0, 1023));
}

}  // namespace

uint32_t PackedRotation::PackComponents(int index, float a, float b, float c) {
  // The top two bits name the dropped component; the other three follow in their original order,
  // ten bits apiece.
  return (uint32_t(index & 3) << 30) | (RotationField(a) << 20) | (RotationField(b) << 10) | RotationField(c);
}

uint32_t PackedRotation::Pack(const float q[4]) {
  // Finds the component of largest magnitude in two rounds, a tie going to the later one. With it
  // dropped, the remaining three of a unit quaternion cannot exceed 0.7071, which is the range the
  // ten-bit fields are scaled for.
  const int A = AbsOrZero(q[0]) > AbsOrZero(q[1]) ? 0 : 1;
  const int B = AbsOrZero(q[2]) > AbsOrZero(q[3]) ? 2 : 3;
  const int index = AbsOrZero(q[A]) > AbsOrZero(q[B]) ? A : B;
  // The dropped component is rebuilt as a square root, so it must never be negative.
  const float sign = q[index] < 0.0f ? -1.0f : 1.0f;
  float rest[3];
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != index) rest[k++] = sign * q[i];
  return PackComponents(index, rest[0], rest[1], rest[2]);
}

void PackedRotation::Unpack(uint32_t word, float q[4]) {
  const int index = int(word >> 30);
  float rest[3];
  rest[0] = float(int((word >> 20) & 0x3FFu) - 511) * kRotationUnscale;
  rest[1] = float(int((word >> 10) & 0x3FFu) - 511) * kRotationUnscale;
  rest[2] = float(int(word & 0x3FFu) - 511) * kRotationUnscale;
  // Rounding can leave the remainder a hair below zero; that is a component of 0, not a NaN.
  float d = 1.0f - rest[0] * rest[0] - rest[1] * rest[1] - rest[2] * rest[2];
  if (!(d > 0.0f)) d = 0.0f;
  // The dropped component follows from the unit length, so a quaternion that was not normalised
  // before packing does not come back as it was.
  for (int i = 0, k = 0; i < 4; ++i) q[i] = (i == index) ? std::sqrt(d) : rest[k++];
}

// ---- Velocity and rotation rate (payload bytes 16-24) ----

void PackedVelocity::Pack(uint8_t *bytes, const Vector3 &v) {
  const int32_t X = Quantize(v.x, 32.0f, 255.97f, 8191);
  const int32_t Y = Quantize(v.y, 32.0f, 127.97f, 4095);
  const int32_t Z = Quantize(v.z, 32.0f, 255.97f, 8191);
  // Fields of 14, 13 and 14 bits need 41, so z is split: five bits end this word and nine begin
  // the next.
  const uint32_t word16 = (uint32_t(X) & 0x3FFFu) | ((uint32_t(Y) & 0x1FFFu) << 14) | ((uint32_t(Z) & 0x1Fu) << 27);
  // The upper 23 bits of the second word belong to the rotation rate and are kept. PackRate
  // likewise keeps the low nine, so the two may run in either order, but a fresh buffer needs
  // both.
  const uint32_t word20 = (ReadWord(bytes + 4) & ~0x1FFu) | ((uint32_t(Z) >> 5) & 0x1FFu);
  WriteWord(bytes, word16);
  WriteWord(bytes + 4, word20);
}

void PackedVector::Unpack(const uint8_t *bytes, Vector3 &v) {
  const uint32_t word16 = ReadWord(bytes);
  const uint32_t word20 = ReadWord(bytes + 4);
  // Each component is moved up until its sign bit is bit 31, and the divisor removes that shift
  // and the scale of 32: 2^18 x 32 for x and z, 2^19 x 32 for y.
  v.x = float(int32_t(word16 << 18)) / 8388608.0f;
  v.y = float(int32_t((word16 & ~0x3FFFu) << 5)) / 16777216.0f;
  v.z = float(int32_t(((word16 >> 27) << 18) | ((word20 & 0x1FFu) << 23))) / 8388608.0f;
}

void PackedVelocity::PackRate(uint8_t *bytes, const Vector3 &w) {
  const int32_t X = QuantizeLimited(w.x, 32.0f, 7.9688f);
  const int32_t Y = QuantizeLimited(w.y, 128.0f, 31.992f);
  const int32_t Z = QuantizeLimited(w.z, 32.0f, 7.9688f);
  // The y rate gets 13 bits at 1/128 and the others nine bits at 1/32. The lowest bit of z fills
  // bit 31 and its other eight take the ninth byte, so the buffer must hold nine bytes.
  const uint32_t word20 = (ReadWord(bytes + 4) & 0x1FFu) | ((uint32_t(X) & 0x1FFu) << 9) |
                          ((uint32_t(Y) & 0x1FFFu) << 18) | ((uint32_t(Z) & 1u) << 31);
  WriteWord(bytes + 4, word20);
  bytes[8] = uint8_t((uint32_t(Z) >> 1) & 0xFFu);
}

void PackedVelocity::UnpackRate(const uint8_t *bytes, Vector3 &w) {
  const uint32_t word20 = ReadWord(bytes + 4);
  w.x = float(SignExtend(word20 >> 9, 9)) / 32.0f;
  w.y = float(SignExtend(word20 >> 18, 13)) / 128.0f;
  w.z = float(SignExtend((uint32_t(bytes[8]) << 1) | (word20 >> 31), 9)) / 32.0f;
}

// ---- Planar vector (payload bytes 25-27) ----

void PackedPlanar::Pack(uint8_t *bytes, float x, float z) {
  // Two signed 12-bit values in steps of 1/32 fill the three bytes exactly; 63.96875 x 32 is the
  // largest code, 2047.
  const uint32_t X = uint32_t(Quantize(x, 32.0f, 63.96875f, 2047)) & 0xFFFu;
  const uint32_t Z = uint32_t(Quantize(z, 32.0f, 63.96875f, 2047)) & 0xFFFu;
  const uint32_t bits = X | (Z << 12);
  bytes[0] = uint8_t(bits);
  bytes[1] = uint8_t(bits >> 8);
  bytes[2] = uint8_t(bits >> 16);
}

void PackedPlanar::Unpack(const uint8_t *bytes, float &x, float &z) {
  const uint32_t bits = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
  x = float(SignExtend(bits, 12)) / 32.0f;
  z = float(SignExtend(bits >> 12, 12)) / 32.0f;
}

// ---- Wheel words ----

uint16_t WheelWord::Encode(float offset, float spin) {
  // The offset code has five magnitude bits, then a range bit, then a sign bit. Small offsets use
  // steps of 1/256, larger ones steps of 1/64 from 0.125 up to 0.609375, where they saturate.
  const float av = AbsOrZero(offset);
  const bool offsetNegative = offset < 0.0f;
  uint32_t code;
  // This threshold is 31.5 / 256, the point where rounding would give 32 and spill into the range
  // bit.
  if (av < 0.123046875f) {
    code = uint32_t(FloatToInt(av * 256.0f)) + (offsetNegative ? 64u : 0u);
  } else {
    const int32_t m = ClampInt(QuantizeLimited(av - 0.125f, 64.0f, 1.0f), 0, 31);
    // An offset of -0.25 gives m = 8 and code 104; Decode finds range 3 and returns -8/64 - 0.125
    // = -0.25.
    code = (offsetNegative ? 96u : 32u) + uint32_t(m);
  }

  const float aw = AbsOrZero(spin);
  int32_t range, m;
  // Spin uses four ranges with steps of 1/16, 1/4, 1 and 4, starting at 0, 4, 20 and 84. Each
  // switch comes half a step before the next start, so the six-bit value stays at 63 or below. A
  // spin of 50 becomes range 2 with m = 30; the last range saturates at 336.
  if (aw < 3.96875f) {
    range = 0;
    m = FloatToInt(aw * 16.0f);
  } else if (aw < 19.875f) {
    range = 1;
    m = FloatToInt((aw - 4.0f) * 4.0f);
  } else if (aw < 83.5f) {
    range = 2;
    m = FloatToInt(aw - 20.0f);
  } else {
    range = 3;
    m = QuantizeLimited((aw - 84.0f) * 0.25f, 1.0f, 64.0f);
  }
  m = ClampInt(m, 0, 63);
  // Bit 2 of the range is the sign, so Decode picks the scale from the low two bits alone.
  if (spin < 0.0f) range += 4;
  return uint16_t(code | (uint32_t(m) << 7) | (uint32_t(range) << 13));
}

void WheelWord::Decode(uint16_t word, float &offset, float &spin) {
  const float m5 = float(word & 31u);
  switch ((word >> 5) & 3u) {
    case 0: offset = m5 / 256.0f; break;
    case 1: offset = m5 / 64.0f + 0.125f; break;
    case 2: offset = -m5 / 256.0f; break;
    default: offset = -m5 / 64.0f - 0.125f; break;
  }
  const float m6 = float((word >> 7) & 63u);
  const uint32_t range = (word >> 13) & 7u;
  float w;
  switch (range & 3u) {
    case 0: w = m6 / 16.0f; break;
    case 1: w = m6 / 4.0f + 4.0f; break;
    case 2: w = m6 + 20.0f; break;
    default: w = 4.0f * m6 + 84.0f; break;
  }
  spin = range >= 4 ? -w : w;
}

void WheelWord::Pack(uint8_t *payload, int wheel, float offset, float spin) {
  // Another wheel index would write outside the four wheel words; it is ignored here, and Unpack
  // answers it with zeros.
  if (wheel < 0 || wheel > 3) return;
  WriteHalf(payload + STATE_WHEELS + 2 * wheel, Encode(offset, spin));
}

void WheelWord::Unpack(const uint8_t *payload, int wheel, float &offset, float &spin) {
  if (wheel < 0 || wheel > 3) {
    offset = spin = 0.0f;
    return;
  }
  Decode(ReadHalf(payload + STATE_WHEELS + 2 * wheel), offset, spin);
}

// ---- Controls and status words ----

namespace {

uint32_t Put(uint32_t word, int shift, uint32_t mask, uint32_t value) {
  // `mask` is given unshifted. Masking the value as well keeps an oversized or negative one out of
  // the neighbouring fields.
  return (word & ~(mask << shift)) | ((value & mask) << shift);
}

}  // namespace

void PackedControls::SetSteering(float s) {
  // The codes run from 1 to 127 with 64 as the centre, so straight ahead survives exactly.
  // Steering of 0.25 rounds to 16, is stored as 80 and reads back as 16/63, about 0.254.
  controls = Put(controls, 0, 0x7Fu, uint32_t(QuantizeLimited(s, 63.0f, 1.0f) + 64));
}

float PackedControls::GetSteering() const { return float(int(controls & 0x7Fu) - 64) / 63.0f; }

// Gears -1 to 14 are stored one higher, as 0 to 15, to fit four unsigned bits.
void PackedControls::SetGear(int gear) { controls = Put(controls, 8, 0xFu, uint32_t(ClampInt(gear, -1, 14) + 1)); }

int PackedControls::GetGear() const { return int((controls >> 8) & 0xFu) - 1; }

void PackedControls::SetThrottle(float t) {
  if (std::isnan(t)) t = 0.0f;
  Clamp(t, 0.0f, 1.0f);
  controls = Put(controls, 12, 0x1Fu, uint32_t(FloatToInt(t * 31.0f)));
}

float PackedControls::GetThrottle() const { return float((controls >> 12) & 0x1Fu) / 31.0f; }

void PackedControls::SetDriver(int driver) { SetControlBit(CONTROLS_DRIVER, driver != 0); }

int PackedControls::GetDriver() const { return GetControlBit(CONTROLS_DRIVER) ? 1 : 0; }

void PackedControls::SetEngineSpeed(float speed) {
  // Steps of 1/7 in 14 bits reach 16383 / 7, about 2340; faster engines saturate there and
  // negative speeds become 0.
  const int32_t v = ClampInt(QuantizeLimited(speed, 7.0f, 4096.0f), 0, 16383);
  controls = Put(controls, 18, 0x3FFFu, uint32_t(v));
}

float PackedControls::GetEngineSpeed() const { return float(controls >> 18) / 7.0f; }

void PackedControls::SetControlBit(int bit, bool on) { controls = Put(controls, bit, 1u, on ? 1u : 0u); }

void PackedControls::SetPartFlags(uint32_t flags) { status = Put(status, 0, 0x3FFFu, flags); }

// The slot is cut to seven bits without clamping, so -1 is stored as 127.
void PackedControls::SetViewedSlot(int slot) { status = Put(status, STATUS_VIEWED_SHIFT, 0x7Fu, uint32_t(slot)); }

void PackedControls::SetLevel(float value) {
  if (std::isnan(value)) value = 0.0f;
  Clamp(value, 0.0f, 1.0f);
  // Two bits hold only 0, 1/3, 2/3 and 1; the input goes to the nearest of them.
  status = Put(status, 22, 3u, uint32_t(FloatToInt(value * 3.0f)));
}

float PackedControls::GetLevel() const { return float((status >> 22) & 3u) / 3.0f; }

void PackedControls::SetStatusBit(int bit, bool on) { status = Put(status, bit, 1u, on ? 1u : 0u); }

void PackedControls::Read(const uint8_t *payload) {
  controls = ReadWord(payload + STATE_CONTROLS);
  status = ReadWord(payload + STATE_STATUS);
}

void PackedControls::Write(uint8_t *payload) const {
  WriteWord(payload + STATE_CONTROLS, controls);
  WriteWord(payload + STATE_STATUS, status);
}

// ---- Reduced state ----

namespace {

const float kHeadingUnits = 10.185916f;  // 64 / 2π
const float kHeadingRadians = 0.09817477f;  // 2π / 64
const float kReducedThrottle[4] = {0.58f, 0.72f, 0.86f, 1.0f};

}  // namespace

void ReducedState::Pack(const uint8_t *full, uint8_t *reduced) {
  PackedPosition position;
  position.Pack(ReadFloat(full + STATE_POSITION), ReadFloat(full + STATE_POSITION + 4),
                ReadFloat(full + STATE_POSITION + 8));
  position.Write(reduced);

  Vector3 v;
  PackedVector::Unpack(full + STATE_VELOCITY, v);
  // Velocity is packed again at a quarter of the full record's resolution, in steps of 1/8 with
  // 12, 10 and 12 bits. The top two bits of z go into the half word that follows.
  const int32_t X = Quantize(v.x, 8.0f, 255.875f, 2047);
  const int32_t Y = Quantize(v.y, 8.0f, 63.875f, 511);
  const int32_t Z = Quantize(v.z, 8.0f, 255.875f, 2047);
  WriteWord(reduced + 8, (uint32_t(X) & 0xFFFu) | ((uint32_t(Y) & 0x3FFu) << 12) | ((uint32_t(Z) & 0x3FFu) << 22));

  const float a0 = ReadFloat(full + STATE_ANGLES);
  const float a1 = ReadFloat(full + STATE_ANGLES + 4);
  // The heading is that of the car's axis projected on the ground: a positive cos(a0) cancels out,
  // a negative one turns the heading by half a circle.
  const float h = std::atan2(std::sin(a1) * std::cos(a0), std::cos(a1) * std::cos(a0));
  // The mask wraps negative angles into 0..63: -π/2 gives -16, stored as 48, which expands to
  // 3π/2, the same direction. The limit of 4 lies beyond π and so clips no angle.
  const uint32_t heading = uint32_t(QuantizeLimited(h, kHeadingUnits, 4.0f)) & 63u;

  PackedControls controls;
  controls.Read(full);
  const float t = controls.GetThrottle();
  // The thresholds are the midpoints between the entries of kReducedThrottle, so the nearest entry
  // is chosen. Even a closed throttle expands to 0.58.
  const uint32_t level = t > 0.93f ? 3u : t > 0.79f ? 2u : t > 0.65f ? 1u : 0u;
  const uint32_t engine = uint32_t(ClampInt(FloatToInt(controls.GetEngineSpeed() * 0.02f), 0, 63));
  WriteHalf(reduced + 12, uint16_t(((uint32_t(Z) >> 10) & 3u) | (heading << 2) | (level << 8) | (engine << 10)));
}

void ReducedState::Position(const uint8_t *reduced, float &x, float &y, float &z) {
  PackedPosition position;
  position.Read(reduced);
  position.Unpack(x, y, z);
}

void ReducedState::ExpandUpright(const uint8_t *reduced, int slot, float time, const Vector3 &up,
                                 PackedRecord &record) {
  record.SetHeader(RECORD_STATE, 0, STATE_PAYLOAD_BYTES, slot, time, DELIVERY_NORMAL);
  uint8_t *p = record.payload;
  const Vector3 zero{0.0f, 0.0f, 0.0f};
  // The rate shares a word with the velocity's z, so this zero rate also has to be in place for
  // the packing below to preserve.
  PackedVelocity::PackRate(p + STATE_VELOCITY, zero);
  PackedPlanar::Pack(p + STATE_PLANAR, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) WriteFloat(p + STATE_ANGLES + 4 * i, 0.0f);

  const uint32_t word8 = ReadWord(reduced + 8);
  const uint16_t half12 = ReadHalf(reduced + 12);
  const Vector3 velocity{float(SignExtend(word8, 12)) / 8.0f, float(SignExtend(word8 >> 12, 10)) / 8.0f,
                         float(SignExtend((word8 >> 22) | (uint32_t(half12 & 3u) << 10), 12)) / 8.0f};
  PackedVelocity::Pack(p + STATE_VELOCITY, velocity);

  PackedPosition position;
  position.Read(reduced);
  float x, y, z;
  position.Unpack(x, y, z);
  WriteFloat(p + STATE_POSITION, x);
  WriteFloat(p + STATE_POSITION + 4, y);
  WriteFloat(p + STATE_POSITION + 8, z);

  // The car's own axis along the heading, made square to the ground under it.
  const float h = float((half12 >> 2) & 63u) * kHeadingRadians;
  Vector3 forward{std::sin(h), 0.0f, std::cos(h)};
  if (forward.x == 0.0f && forward.z == 0.0f) forward = Vector3{1.0f, 0.0f, 0.0f};
  Vector3 side;
  // `up` must have unit length. The first product gives a level-to-the-ground side axis, the
  // second a forward axis square to both; the three then form the matrix columns.
  Vector3::Cross(up, forward, side);
  side.NormalizeSafe();
  Vector3::Cross(side, up, forward);
  Matrix3 orientation;
  for (int r = 0; r < 3; ++r) {
    const float s[3] = {side.x, side.y, side.z};
    const float u[3] = {up.x, up.y, up.z};
    const float f[3] = {forward.x, forward.y, forward.z};
    orientation.m[r][0] = s[r];
    orientation.m[r][1] = u[r];
    orientation.m[r][2] = f[r];
  }
  // The angles were cleared above, so the present first axis is the world's x axis; small
  // turns keep the cleared angles.
  if (orientation.m[0][0] < 0.9987955f) {
    Vector3 angles;
    MatrixToEuler(orientation, angles);
    WriteFloat(p + STATE_ANGLES, angles.x);
    WriteFloat(p + STATE_ANGLES + 4, angles.y);
    WriteFloat(p + STATE_ANGLES + 8, angles.z);
  }

  PackedControls controls;
  // Only the throttle and engine fields are replaced; the other control and status bits stay as
  // the record's payload holds them.
  controls.Read(p);
  controls.SetThrottle(kReducedThrottle[(half12 >> 8) & 3u]);
  // One engine code stands for 50, or 350 stored units. The clamp matters at the top: a full field
  // of 16383 reduces to code 47, which expands to 16450, too large for 14 bits.
  controls.controls = Put(controls.controls, 18, 0x3FFFu,
                          uint32_t(ClampInt(FloatToInt(float((half12 >> 10) & 63u) * 50.0f * 7.0f), 0, 16383)));
  controls.Write(p);
}

// ---- Sound ----

void PackedSound::Pack(uint8_t *bytes, float pitch, float volume, int priority, int sample) {
  uint32_t p;
  if (std::isnan(pitch) || pitch < 0.25f)
    p = 0;
  else if (pitch > 4.0f)
    p = 511;
  else
    p = uint32_t(ClampInt(FloatToInt((pitch - 0.25f) * 136.26666f), 0, 511));
  if (std::isnan(volume)) volume = 0.0f;
  Clamp(volume, 0.0f, 1.0f);
  const uint32_t v = uint32_t(FloatToInt(volume * 31.0f));
  WriteHalf(bytes, uint16_t(p | (v << 9) | ((uint32_t(priority) & 3u) << 14)));
  bytes[2] = uint8_t(sample);
}

void PackedSound::Unpack(const uint8_t *bytes, float &pitch, float &volume, int &priority, int &sample) {
  const uint16_t word = ReadHalf(bytes);
  pitch = float(word & 511u) * 0.007338552f + 0.25f;
  volume = float((word >> 9) & 31u) / 31.0f;
  priority = int(word >> 14);
  sample = bytes[2];
}

// ---- Character pose ----

namespace {

// v x 100 rounded toward zero, kept inside a field of lo..hi.
int32_t Centimetres(float v, int32_t lo, int32_t hi) {
  if (std::isnan(v)) return 0;
  // Bounds are compared as floats before the cast, since converting an out-of-range float to an
  // integer is undefined.
  const float c = v * 100.0f;
  if (c <= float(lo)) return lo;
  if (c >= float(hi)) return hi;
  return int32_t(c);
}

}  // namespace

void PackedPose::Pack(uint8_t *bytes, const float position[3], const float q[4]) {
  const int32_t x = Centimetres(position[0], -2048, 2047);
  // Height is stored relative to 1 m to suit eight bits, covering -0.28 to 2.27 m; x and z reach
  // from -20.48 to 20.47 m. A height of 1.75 is stored as 75, and Unpack adds the 100 back before
  // dividing.
  const int32_t y = Centimetres(position[1] - 1.0f, -128, 127);
  const int32_t z = Centimetres(position[2], -2048, 2047);
  WriteWord(bytes, (uint32_t(x) & 0xFFFu) | ((uint32_t(y) & 0xFFu) << 12) | ((uint32_t(z) & 0xFFFu) << 20));
  WriteWord(bytes + 4, PackedRotation::Pack(q));
}

void PackedPose::Unpack(const uint8_t *bytes, float position[3], float q[4]) {
  const uint32_t word = ReadWord(bytes);
  position[0] = float(SignExtend(word, 12)) / 100.0f;
  position[1] = float(SignExtend(word >> 12, 8) + 100) / 100.0f;
  position[2] = float(SignExtend(word >> 20, 12)) / 100.0f;
  PackedRotation::Unpack(ReadWord(bytes + 4), q);
}

}  // namespace ktrn
