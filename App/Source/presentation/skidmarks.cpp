#include "presentation/skidmarks.h"

#include <cmath>
#include <cstring>

#include "multiplayer/packedstate.h"
#include "multiplayer/records.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// Payload offsets of the wall-skid record.
enum { SKID_POSITION = 0, SKID_NORMAL = 8, SKID_INTENSITY = 11 };

}  // namespace

bool RecordWallSkid(const Vehicle &car, const VehicleContact &c, float severity) {
  if (c.type != CONTACT_SCENE || c.point < 0 || c.point > 3) return false;
  const SurfaceEffect *surface = static_cast<const SurfaceEffect *>(c.object);
  if (!surface || !surface->wallSkids) return false;
  const float threshold = car.damage.wallSkidThresh;
  if (!(severity > threshold)) return false;
  if (!specialFX.Shortcut(REACTION_WALLSKID)) return false;
  // Twice the threshold (or any hit, without one) leaves the darkest mark.
  float intensity = threshold > 0.0f ? severity / (2.0f * threshold) : 1.0f;
  if (!(intensity < 1.0f)) intensity = 1.0f;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EFFECT, WALLSKID_RECORD_TYPE, WALLSKID_RECORD_BYTES, car.slotIndex, float(frameClocks.gameClock),
               DELIVERY_NORMAL);
  memset(r->payload, 0, WALLSKID_RECORD_BYTES);
  // The mark lies where the wheel met the wall's face.
  PackedPosition at;
  at.Pack(c.position.x, c.position.y, c.position.z);
  at.Write(r->payload + SKID_POSITION);
  int8_t normal[3];
  PackNormal(c.normal, normal);
  memcpy(r->payload + SKID_NORMAL, normal, sizeof normal);
  r->payload[SKID_INTENSITY] = uint8_t(std::lrint(intensity * 255.0f));
  return true;
}

void ApplyWallSkidRecord(const PackedRecord &r) {
  const int owner = r.GetOwner();
  if (owner >= SLOT_COUNT || r.GetLength() < SKID_INTENSITY + 1) return;
  if (!(slots[owner].flags & SLOT_VISIBLE)) return;
  ParticleSystem *marks = specialFX.Shortcut(REACTION_WALLSKID);
  if (!marks) return;
  PackedPosition at;
  at.Read(r.payload + SKID_POSITION);
  float position[3];
  at.Unpack(position[0], position[1], position[2]);
  float normal[3];
  for (int k = 0; k < 3; ++k) normal[k] = float(int8_t(r.payload[SKID_NORMAL + k])) / 127.0f;
  const float size = float(r.payload[SKID_INTENSITY]) / 255.0f;
  marks->Emit(position, normal, size, 0xFFFFFFu, nullptr);
}

}  // namespace ktrn
