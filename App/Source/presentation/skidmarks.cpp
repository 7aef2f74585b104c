/*
 * Turns a wall-skid record into one mark by unpacking its position, wall normal and strength and
 * emitting them into the WALLSKID particle system.
 */
#include "presentation/skidmarks.h"

#include "presentation/specialfx.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "records/wallskid.h"
#include "vehicle/slot.h"

namespace ktrn {

void ApplyWallSkidRecord(const PackedRecord &r) {
  const int owner = r.GetOwner();
  if (owner >= SLOT_COUNT || r.GetLength() < WALLSKID_INTENSITY + 1) return;
  if (!(slots[owner].flags & SLOT_VISIBLE)) return;
  ParticleSystem *marks = specialFX.Shortcut(REACTION_WALLSKID);
  if (!marks) return;
  PackedPosition at;
  at.Read(r.payload + WALLSKID_POSITION);
  float position[3];
  at.Unpack(position[0], position[1], position[2]);
  float normal[3];
  // Each component travels as a signed byte: 127 becomes 1.0, and the byte 0x81 is read as -127
  // and becomes -1.0.
  for (int k = 0; k < 3; ++k) normal[k] = float(int8_t(r.payload[WALLSKID_NORMAL + k])) / 127.0f;
  const float size = float(r.payload[WALLSKID_INTENSITY]) / 255.0f;
  marks->Emit(position, normal, size, 0xFFFFFFu, nullptr);
}

}  // namespace ktrn
