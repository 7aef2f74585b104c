// Cinematic scripts: the input is "fuzz.grd" in the working folder, loaded by a director that
// selects its first top-level node and plays it for a few frames with two cars and a grid. The
// state stays one of the director's, the event index within the events read, and a saved state
// read back gives the same record.
#include <cstdint>
#include <cstring>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "fuzz/fuzz_common.h"
#include "presentation/camman.h"
#include "presentation/cinematicdirector.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/waypoint.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("fuzz.grd", data, size)) Fuzz_Fail("cannot store the input on disk");
  static bool prepared = false;
  if (!prepared) {
    for (int i = 0; i < 2; ++i) {
      slots[i].SetIndex(i);
      slots[i].vehicle.control = i == 0 ? CONTROL_PLAYER : CONTROL_AI;
      slots[i].scoring.position = i + 1;
    }
    dynMan.usedCount = dynMan.SortSlots();
    dynMan.SetPlayerSlot(0);
    dynMan.SetViewSlot(0);
    aiDatabase.gridSpots = new PathSpot[16];
    aiDatabase.gridSpotCount = 16;
    for (int i = 0; i < 16; ++i) aiDatabase.gridSpots[i] = PathSpot{Vector3{float(i & 1), 0, -8.0f * float(i)}, Vector3{0, 0, 0}, nullptr};
    prepared = true;
  }
  CSrand(uint32_t(size));
  frameClocks.gameFrameTime = 0.5;
  CinematicDirector director;
  director.Reset();
  const float triggers[2] = {0.5f, 1.0f};
  director.SetTimeTriggers(2, triggers);
  if (!director.LoadFile("fuzz.grd")) return 0;
  const DataTreeNode *first = nullptr;
  for (int b = 0; b < DATATREE_BUCKETS && !first; ++b) first = director.tree.buckets[b];
  if (!first || !director.SelectScript(first->GetName())) return 0;
  int events = 0;
  for (const DataTreeNode *n = director.script->FindChild("CinematicEvent"); n; n = n->nextSibling) ++events;
  director.Begin();
  for (int frame = 0; frame < 8; ++frame) {
    if (frame == 4) director.triggerFlag = true;
    const int state = director.Update();
    if (state < CINE_STATE_FAILED || state > CINE_STATE_FINISHED) Fuzz_Fail("a state the director does not have");
    if (director.eventIndex < 0 || director.eventIndex >= events) Fuzz_Fail("an event index past the script");
  }
  CinematicState saved, again;
  director.SaveState(saved);
  director.LoadState(saved);
  director.SaveState(again);
  if (memcmp(&saved, &again, sizeof saved) != 0) Fuzz_Fail("a saved state read back differs");
  director.Stop();
  camMan.overrideCamera = nullptr;
  camMan.skipUpdate = false;
  camMan.temporaryView = false;
  return 0;
}
