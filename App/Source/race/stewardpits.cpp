// The pit order of the track: which team has which pit and how many cars share each pit, and
// the pits given out again when the field changes.
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A whole number and nothing else; false otherwise.
bool PitOrderInt(const char *text, int &out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == text || !end || *end || v < -1000000 || v > 1000000) return false;
  out = int(v);
  return true;
}

// An entry of a list block: the child's name, or its value when the line had one.
const char *PitOrderEntry(const DataTreeNode *child) { return child->HasValue() ? child->GetValue() : child->GetName(); }

}  // namespace

void Steward::LoadPitOrder() {
  FreePitOrder();
  // The race's own order first, else the game database's.
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  DataTree *db = playerFile.gameDatabase ? playerFile.gameDatabase : &gameDatabase;
  const DataTreeNode *order = race ? race->FindChild("PITORDER") : nullptr;
  if (!order) order = db->Find("PITORDER");
  if (order) {
    for (int i = 0; i < order->ChildCount() && pitOrderCount < PIT_ORDER_ROOM; ++i)
      pitTeamNames[pitOrderCount++].Set(PitOrderEntry(order->Child(i)));
    if (order->ChildCount() > PIT_ORDER_ROOM)
      TRACE(1, "PITORDER names %d teams; the first %d have pits", order->ChildCount(), PIT_ORDER_ROOM);
  }
  // Cars per pit: the profile's "Vehicles Per Pit" unless the list gives a count within its range.
  const IntSetting &perPit = playerFile.vehiclesPerPit;
  for (int i = 0; i < PIT_ORDER_ROOM; ++i) pitShareCounts[i] = perPit.value;
  const DataTreeNode *sharing = race ? race->FindChild("NUMBERSHARINGPIT") : nullptr;
  if (!sharing) sharing = db->Find("NUMBERSHARINGPIT");
  if (sharing) {
    for (int i = 0; i < sharing->ChildCount() && i < PIT_ORDER_ROOM; ++i) {
      int n = 0;
      const char *text = PitOrderEntry(sharing->Child(i));
      if (PitOrderInt(text, n) && n >= perPit.min && n <= perPit.max)
        pitShareCounts[i] = n;
      else
        TRACE(1, "NUMBERSHARINGPIT entry %d (\"%s\") is no count of %d to %d cars", i, text, perPit.min,
              perPit.max);
    }
  }
  // "ReversePitOrder": the pits run the other way along the lane.
  const DataTreeNode *reverse = race ? race->FindChild("ReversePitOrder") : nullptr;
  if (reverse && reverse->HasValue() && CompareNoCase(reverse->GetValue(), "False") != 0 && pitOrderCount > 1) {
    for (int a = 0, b = pitOrderCount - 1; a < b; ++a, --b) {
      DynString name;
      name.Set(pitTeamNames[a].Get());
      pitTeamNames[a].Set(pitTeamNames[b].Get());
      pitTeamNames[b].Set(name.Get());
      const int share = pitShareCounts[a];
      pitShareCounts[a] = pitShareCounts[b];
      pitShareCounts[b] = share;
    }
  }
  if (pitOrderCount > 0) TRACE(2, "Pit order: %d teams, the first \"%s\"", pitOrderCount, pitTeamNames[0].Get());
}

void Steward::FreePitOrder() {
  for (int i = 0; i < PIT_ORDER_ROOM; ++i) {
    pitTeamNames[i].Set("");
    pitShareCounts[i] = 0;
  }
  pitOrderCount = 0;
}

void Steward::ReassignPits() {
  const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  bool inGarage[FIELD_SLOT_COUNT] = {};
  for (int i = 0; i < used; ++i) {
    Slot *car = dynMan.order[i];
    if (!car) continue;
    inGarage[i] = car->pitIndex >= 0 && car->garage >= 0 && car->vehicle.IsInGarage();
    car->pitIndex = -1;
    car->garage = -1;
  }
  for (int i = 0; i < used; ++i) {
    Slot *car = dynMan.order[i];
    if (!car) continue;
    car->AssignPit();
    if (!inGarage[i]) continue;
    Vector3 position, angles;
    if (!GetGarageSpot(*car, position, angles)) continue;
    car->vehicle.SetPose(position, angles);
  }
  ShowUsedPitBoxes();
}

}  // namespace ktrn
