// Seeds of the save-state reader, written by the program's own writer: a snapshot of a small
// field (whole, and behind the selector that lays it over a valid header), race control's
// region with a caution queue, one car's record and its driver and pit-stop forms, each after the byte that chooses its
// reader in fuzz_savestate; and the saved damage of a small car body for fuzz_damage. The seed of
// a car's loose pieces needs a car broken up in a scene: the loose-contacts test packs one and
// writes it into fuzz/corpus/savestate (see LoosePiecesTravelInTheSaveStateRecord).
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/str.h"
#include "tests/app/presentation/small_body.h"
#include "presentation/vehgraphics.h"
#include "gamesetup/stateman.h"
#include "race/steward.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

bool WriteSeed(const char *path, const uint8_t *bytes, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

bool WriteSeed(const char *path, uint8_t selector, const uint8_t *bytes, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fputc(selector, f) != EOF && fwrite(bytes, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

// The saved damage of the small body: dented twice, eased, and with a piece off and the
// headlights asked for; then restored whole.
bool WriteDamageSeeds() {
  VehicleView view;
  VehicleShape shape;
  VehicleEffectLevels levels;
  VehGraphics g(view, shape, levels);
  smallbody::Build(g);
  g.AddImpact(1.0f, Vector3{0.2f, 0.5f, 0.2f}, Vector3{0.0f, -0.15f, 0.0f});
  g.AddImpact(2.0f, Vector3{0.05f, 0.5f, 0.05f}, Vector3{0.1f, -0.1f, 0.0f});
  std::vector<uint8_t> form(DAMAGE_SNAPSHOT_BYTES);
  DamageSnapshot s;
  g.CaptureDamage(s);
  s.Write(form.data());
  bool ok = WriteSeed("damage/dented.bin", form.data(), form.size());
  g.AddEase(3.0f);
  g.CaptureDamage(s);
  s.pieceStates[6] = 1;
  s.headlightRequest = 1;
  s.Write(form.data());
  ok = ok && WriteSeed("damage/eased.bin", form.data(), form.size());
  g.AddRestore(4.0f);
  g.CaptureDamage(s);
  s.Write(form.data());
  return ok && WriteSeed("damage/restored.bin", form.data(), form.size());
}

bool WriteStateSeeds() {
  if (!WriteDamageSeeds()) return false;
  game.saveStateVersion = kSaveStateVersion;
  for (int i = 0; i < 3; ++i) {
    Slot &car = slots[i];
    car.vehicle.control = CONTROL_AI;
    car.slotIndex = i;
    SafeCopy(car.drivers[0].name, i == 0 ? "First Driver" : "Other Driver");
    SafeCopy(car.vehicleFile, "Vehicles/Sample/sample.car");
    car.scoring.position = i + 1;
    car.scoring.laps = 4 - i;
    dynMan.order[i] = &car;
  }
  dynMan.usedCount = 3;
  steward.cautionQueue.Clear();
  steward.cautionQueue.lineB.Append(1, 12.5f);
  steward.cautionQueue.lineA.Append(2, 13.0f);
  std::vector<uint8_t> image(sizeof(SavedState));
  SavedState &state = *reinterpret_cast<SavedState *>(image.data());
  stateMan.Capture(state);
  bool ok = WriteSeed("savestate/written.sve", 0, image.data(), image.size());
  ok = ok && WriteSeed("savestate/laid_over.sve", 1, image.data(), image.size());
  ok = ok && WriteSeed("savestate/steward.bin", 2, state.steward, sizeof state.steward);
  ok = ok && WriteSeed("savestate/vehicle.bin", 3, state.vehicles[0], sizeof state.vehicles[0]);
  ok = ok && WriteSeed("savestate/driver_pit.bin", 4, state.vehicles[0] + VR_DRIVER_FORM,
                       VR_PIT_FORM + VR_PIT_FORM_BYTES - VR_DRIVER_FORM);
  for (int i = 0; i < 3; ++i) slots[i].vehicle.control = CONTROL_NONE;
  dynMan.usedCount = 0;
  steward.cautionQueue.Clear();
  return ok;
}
