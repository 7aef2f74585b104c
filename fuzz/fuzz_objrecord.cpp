// Object-state records as peers and replay files deliver them, applied to a registry built from
// a small scene of one loose object of each kind: every 34 bytes are one record (header word,
// value word, 26 payload bytes), whatever its header says. Whatever is applied, every loose
// part stays finite, the active list stays within its capacity, and an object a record set
// moving packs back to a record naming it.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/scene/scene.h"
#include "fuzz/fuzz_common.h"
#include "physics/loosepart.h"
#include "records/records.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/searchgrid.h"

using namespace ktrn;

namespace {

enum { RECORD_INPUT_BYTES = 8 + OBJECT_RECORD_BYTES };

Scene *MakeScene() {
  Scene *scene = new Scene;
  static const char *const names[] = {"CONE1", "POST1", "SIGN1", "WHEEL1", "WING1", "PART1", "SHARD1", "CONE2"};
  for (const char *name : names) scene->CreateInstance(nullptr, name, INSTANCE_MOVABLE);
  return scene;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Scene *scene = MakeScene();
  static CollisionRegistry registry;
  registry.BuildFromScene(scene, 20);
  for (size_t at = 0; at + RECORD_INPUT_BYTES <= size; at += RECORD_INPUT_BYTES) {
    PackedRecord r;
    memset(&r, 0, sizeof r);
    memcpy(&r.header, data + at, 4);
    memcpy(&r.value, data + at + 4, 4);
    memcpy(r.payload, data + at + 8, OBJECT_RECORD_BYTES);
    registry.ApplyObjectRecord(r);
  }
  if (registry.activeCount < 0 || registry.activeCount > registry.activeCapacity) Fuzz_Fail("active list overrun");
  for (int t = 0; t < LOOSE_TYPES; t++) {
    int count = 0;
    CollisionObject *list = registry.List(t, &count);
    for (int n = 0; n < count; n++) {
      LoosePart *part = PartOf(list[n]);
      if (!part) Fuzz_Fail("a loose object without its part");
      if (!Finite(part->body.position) || !Finite(part->body.velocity) || !Finite(part->body.angularVelocity))
        Fuzz_Fail("a loose part went non-finite");
      if (list[n].activeIndex >= 0 && t <= COLLOBJ_PART) {
        PackedRecord out;
        memset(&out, 0, sizeof out);
        PackObjectState(list[n], 0, &out);
        if (out.GetType() != t + 1 || (int16_t)(out.payload[0] | (out.payload[1] << 8)) != n)
          Fuzz_Fail("a packed record does not name its object");
      }
    }
  }
  registry.Reset();
  searchGrid.Clear();
  return 0;
}
