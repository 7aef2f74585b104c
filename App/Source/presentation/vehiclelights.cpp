/*
 * Finds a car's lamp materials and shows them lit or unlit by choosing a texture frame. Init binds
 * one set to an owner and asks FindTexture for each lamp its kind has; Switch then works on those
 * stored pointers. FindTexture also renames a shared material it finds, so it has to run for one
 * car before the next car of the model is loaded.
 */
#include "presentation/vehiclelights.h"

#include <cctype>

#include "engine/scene/material.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

void Upper(char *s) {
  for (; *s; ++s) *s = char(toupper((unsigned char)*s));
}

}  // namespace

VehicleLights::VehicleLights() : owner{nullptr, nullptr}, headlight(nullptr), brakeLight(nullptr), rainLight(nullptr), kind(0) {}

void VehicleLights::Init(int slot, const LightOwner &o, int k) {
  owner = o;
  kind = k;
  // Cleared before the early return, so a second Init never leaves pointers from an earlier owner
  // behind.
  headlight = brakeLight = rainLight = nullptr;
  if (!owner.instance) return;
  headlight = FindTexture(slot, "HEADLIGHT");
  if (kind == 2 || kind == 3) {
    brakeLight = FindTexture(slot, "BRAKELIGHT");
    rainLight = FindTexture(slot, "RAINLIGHT");
  }
}

Material *VehicleLights::FindTexture(int slot, const char *name) {
  const VehicleEntry *entry = (slot >= 0 && slot < SLOT_COUNT) ? vehicleDatabase.GetEntry(slots[slot].vehicleIndex) : nullptr;
  const char *maker = entry ? entry->manufacturer : "";
  // Names that do not fit a material name are never looked up.
  char shared[MATERIAL_NAME_SIZE], numbered[MATERIAL_NAME_SIZE];
  if (!SafeFormat(shared, sizeof shared, "%s_%s", name, maker)) return nullptr;
  Upper(shared);
  if (!SafeFormat(numbered, sizeof numbered, "%s_%03d", shared, slot)) return nullptr;
  Upper(numbered);
  if (Material *m = FindMaterial(shared, nullptr, false)) {
    // This car takes the shared record; the next car of the model loads a fresh one.
    m->SetName(numbered);
    return m;
  }
  return FindMaterial(numbered, nullptr, false);
}

void VehicleLights::Switch(bool on, int light) {
  Material *m = light == LIGHT_HEAD ? headlight : light == LIGHT_BRAKE ? brakeLight : rainLight;
  if (!m || !owner.instance) return;
  // The flag is read through the pointer at each call, so a request to light a disabled piece sets
  // frame 0.
  const bool enabled = !owner.enabled || *owner.enabled;
  owner.instance->SetTextureFrame(on && enabled ? 1 : 0, m, 0);
}

}  // namespace ktrn
