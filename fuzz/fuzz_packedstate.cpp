// The unpackers of a car's packed state: any bytes decode to finite values within their
// fields' ranges (a rotation never to NaN), and what decodes away from a field's clamped
// extreme packs back to the same bits.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "records/packedstate.h"
#include "records/records.h"

using namespace ktrn;

namespace {

void Finite(float v, const char *what) {
  if (!std::isfinite(v)) Fuzz_Fail(what);
}

// Sign-extends the low bits of v: flipping the sign bit and then subtracting it turns the 12-bit
// 0xFFF into 0x7FF - 0x800 = -1, and 0x800 into -2048. bits must lie between 1 and 31, or a shift
// is undefined.
int32_t Field(uint32_t v, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  v &= (1u << bits) - 1u;
  return int32_t((v ^ sign) - sign);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A short input is padded with zeros and a long one cut at 64 bytes, so even an empty input goes
  // through each section. The sections read at fixed offsets, and some bytes serve more than one.
  uint8_t b[64] = {};
  memcpy(b, data, size < sizeof b ? size : sizeof b);

  PackedPosition position;
  position.Read(b);
  float x, y, z;
  position.Unpack(x, y, z);
  Finite(x, "position x");
  Finite(y, "position y");
  Finite(z, "position z");
  if (position.GetY() != y) Fuzz_Fail("GetY differs from the whole unpack");
  const int32_t X = Field(position.w0, 22), Z = Field(position.w1, 22);
  // Y is split: its low ten bits sit at the top of w0 and its high ten at the top of w1, above the
  // 22 bits of X and Z.
  const int32_t Y = Field((position.w0 >> 22) | ((position.w1 >> 22) << 10), 20);
  // The lowest value of a field, -2^21 or for Y -2^19, is its clamped extreme and need not pack
  // back; one such field skips the comparison of both words.
  if (X != -2097152 && Z != -2097152 && Y != -524288) {
    PackedPosition again;
    again.Pack(x, y, z);
    if (again.w0 != position.w0 || again.w1 != position.w1) Fuzz_Fail("a position does not pack back");
  }

  float q[4];
  PackedRotation::Unpack(ReadWord(b + 8), q);
  for (float c : q) Finite(c, "rotation component");

  Vector3 v, w;
  PackedVector::Unpack(b + 12, v);
  PackedVelocity::UnpackRate(b + 12, w);
  // One check covers three components, because a NaN or an infinity in any of them leaves the sum
  // non-finite.
  Finite(v.x + v.y + v.z, "velocity");
  Finite(w.x + w.y + w.z, "rotation rate");
  if (std::fabs(v.x) > 256.0f || std::fabs(v.y) > 128.0f || std::fabs(w.x) > 8.0f || std::fabs(w.y) > 32.0f)
    Fuzz_Fail("velocity past its field");

  float px, pz;
  PackedPlanar::Unpack(b + 21, px, pz);
  const uint32_t planarBits = uint32_t(b[21]) | (uint32_t(b[22]) << 8) | (uint32_t(b[23]) << 16);
  if (Field(planarBits, 12) != -2048 && Field(planarBits >> 12, 12) != -2048) {
    uint8_t again[3];
    PackedPlanar::Pack(again, px, pz);
    if (memcmp(again, b + 21, 3)) Fuzz_Fail("a planar vector does not pack back");
  }

  for (int wheel = 0; wheel < 4; ++wheel) {
    float offset, spin;
    WheelWord::Unpack(b + 24 - STATE_WHEELS, wheel, offset, spin);
    // The form !(a <= b) makes NaN fail as well, since a comparison with NaN is false.
    if (!(std::fabs(offset) <= 0.125f + 31.0f / 64) || !(std::fabs(spin) <= 84.0f + 4 * 63)) Fuzz_Fail("wheel word");
  }

  PackedControls c;
  c.Read(b + 32);
  if (!(std::fabs(c.GetSteering()) <= 64.0f / 63) || c.GetGear() < -1 || c.GetGear() > 14 || c.GetThrottle() < 0 ||
      c.GetThrottle() > 1 || c.GetEngineSpeed() < 0 || c.GetLevel() > 1)
    Fuzz_Fail("controls out of their ranges");

  float pitch, volume;
  int priority, sample;
  PackedSound::Unpack(b + 40, pitch, volume, priority, sample);
  if (!(pitch >= 0.25f && pitch < 4.1f) || volume < 0 || volume > 1 || priority < 0 || priority > 3 || sample > 255)
    Fuzz_Fail("sound out of its ranges");

  float pose[3], poseRotation[4];
  PackedPose::Unpack(b + 43, pose, poseRotation);
  for (float p : pose) Finite(p, "pose position");
  for (float r : poseRotation) Finite(r, "pose rotation");

  // A reduced state expands into a full one; a compressed payload expands in place.
  PackedRecord record;
  memset(&record, 0, sizeof record);
  // b[0] % 17 gives 0 to 16, and the expanded length must come out the same for each.
  ReducedState::Expand(b + 50, b[0] % 17, 1.0f, record);
  if (record.GetLength() != STATE_PAYLOAD_BYTES) Fuzz_Fail("expanded reduced state length");
  for (int i = 0; i < 6; ++i) Finite(ReadFloat(record.payload + STATE_POSITION + 4 * i), "expanded reduced pose");

  memset(&record, 0, sizeof record);
  // ExpandVehicleState is given only the record, so the header has to state the compressed length
  // before the call.
  record.header = PackedRecord::MakeHeader(RECORD_STATE, 0, COMPRESSED_STATE_BYTES, 0, 0, 0);
  memcpy(record.payload, b, COMPRESSED_STATE_BYTES);
  record.ExpandVehicleState();
  if (memcmp(record.payload, b, 28)) Fuzz_Fail("expanding changed the first 28 bytes");
  for (int i = 0; i < 6; ++i) Finite(ReadFloat(record.payload + STATE_POSITION + 4 * i), "expanded pose");
  return 0;
}
