// The pit order of the track: which team has which pit and how many cars share each pit, and
// the pits given out again when the field changes.
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "engine/vecmath.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "shell/config.h"
#include "race/steward.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/simevents.h"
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

void PitLogoYear(const char *gameName, char out[5]) {
  out[0] = 0;
  if (!gameName) return;
  const int n = int(strlen(gameName));
  // The last four digits in a row, looked for from the end backwards.
  for (int i = n - 4; i >= 0; --i) {
    bool digits = true;
    for (int k = 0; k < 4 && digits; ++k) digits = gameName[i + k] >= '0' && gameName[i + k] <= '9';
    if (!digits) continue;
    memcpy(out, gameName + i, 4);
    out[4] = 0;
    return;
  }
  SafeCopy(out, gameName, 4);
}

void PitLogoNames(const char *teamName, const char *year, int box, char first[64], char second[64], char third[64]) {
  char team[5] = {};
  SafeCopy(team, teamName ? teamName : "", sizeof team - 1);
  SafeFormat(first, 64, "Logo%s%s.bmp", team, year ? year : "");
  SafeFormat(second, 64, "Logo%s.bmp", team);
  SafeFormat(third, 64, "PBOX%02d.bmp", box);
}

int Steward::LoadPitBoxLogos(Scene *scene) {
  if (!scene || pitOrderCount <= 0) return 0;
  char archivePath[300];
  SafeFormat(archivePath, sizeof archivePath, "%sSHARED\\TEAMMAPS.ZEK", config.seasonDir.Get() ? config.seasonDir.Get() : "");
  MasFile *archive = nullptr;
  if (Engine::OpenMasFile(&archive, archivePath, false) != 0) {
    archive = nullptr;
    TRACE(2, "No team logos: %s does not open", archivePath);
  }
  DataTree *db = playerFile.gameDatabase ? playerFile.gameDatabase : &gameDatabase;
  char year[5];
  PitLogoYear(db->GetValue("Game Name"), year);
  int given = 0;
  for (int box = 0; box < pitOrderCount && box < PIT_ORDER_ROOM; ++box) {
    char material[16], first[64], second[64], third[64];
    SafeFormat(material, sizeof material, "PBOX%02d", box);
    PitLogoNames(pitTeamNames[box].Get(), year, box, first, second, third);
    // A box whose sign the track does not have is no fault.
    if (!FindMaterial(material, nullptr, false)) continue;
    const int took = simEvents ? simEvents->PitBoxSign(material, first, second, third, scene) : -1;
    if (took >= 0 && took < 3) ++given;
  }
  if (archive) Engine::CloseMasFile(archive, false);
  return given;
}

void Steward::ShowUsedPitBoxes() {
  bool used[PIT_BOX_OBJECTS] = {};
  const int n = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  for (int i = 0; i < n; ++i) {
    const Slot *car = dynMan.order[i];
    if (car && car->GetControl() != CONTROL_NONE && car->pitIndex >= 0 && car->pitIndex < PIT_BOX_OBJECTS)
      used[car->pitIndex] = true;
  }
  // A used box stands open under its tent; an empty one keeps its door shut. The track's
  // stand-in crews show only while the player's car is on its way into its box.
  for (int box = 0; box < PIT_BOX_OBJECTS; ++box) {
    if (pitCrews[box]) pitCrews[box]->Hide();
    if (pitDoors[box]) used[box] ? pitDoors[box]->Hide() : pitDoors[box]->Show();
    if (pitTents[box]) used[box] ? pitTents[box]->Show() : pitTents[box]->Hide();
  }
}

void Steward::ShowPitCrew(int pit) {
  if (pit >= 0 && pit < PIT_BOX_OBJECTS && pitCrews[pit]) pitCrews[pit]->Show();
}

void Steward::HidePitCrew(int pit) {
  if (pit >= 0 && pit < PIT_BOX_OBJECTS && pitCrews[pit]) pitCrews[pit]->Hide();
}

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
