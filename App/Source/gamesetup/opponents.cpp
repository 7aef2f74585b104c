#include "gamesetup/opponents.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/crand.h"
#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "multiplayer/replay.h"
#include "shell/game.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

enum {
  QUOTA_STEP = 1024,         // a car of a class over its quota falls behind every other car
  PLAYER_CAR_WEIGHT = 3,     // the player's own car is drawn after every other car twice
  CHOSEN_WEIGHT_STEP = 2,
  QUALIFYING_ENTRIES = 16,   // the race's qualifying list is read this far
  NO_CAR_NUMBER = 999        // a car numbered this high gets no place by number
};

// The ability each slot's car was drawn with, for those drawn by the last SetupOpponentSlots.
float drawnAbility[SLOT_COUNT];
bool drawn[SLOT_COUNT];

struct ClassQuota {
  const char *word;  // the class, as the race's child names it
  int count;
  int limit;
};

// True when the class word stands in the classes text as a word of its own (any case).
bool HasClassWord(const char *classes, const char *word) {
  if (!classes || !word || !*word) return false;
  const size_t n = strlen(word);
  for (const char *p = FindTextNoCase(classes, word); p; p = FindTextNoCase(p + 1, word)) {
    const bool starts = p == classes || p[-1] == ' ';
    const char after = p[n];
    if (starts && (after == 0 || after == ' ')) return true;
  }
  return false;
}

bool FastestField() {
  const char *selection = gameDatabase.GetValue("FieldSelection");
  return selection && !CompareNoCase(selection, "FASTEST");
}

const DataTreeNode *QualifyingList() {
  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  return race ? race->FindChild("Qualifying") : nullptr;
}

// The qualifying entry of a driver among the first 16, with its place from 1; null when none.
const DataTreeNode *FindQualifier(const char *driver, int *place) {
  const DataTreeNode *list = driver ? QualifyingList() : nullptr;
  if (!list) return nullptr;
  int k = 1;
  for (const DataTreeNode *c = list->firstChild; c && k <= QUALIFYING_ENTRIES; c = c->nextSibling, ++k)
    if (!CompareNoCase(c->GetName(), driver)) {
      if (place) *place = k;
      return c;
    }
  return nullptr;
}

// Ascending by ability. Of two equal entries from the two halves, the one of the second half
// goes first, which keeps the order the field has always been given.
void SortByAbility(std::vector<OpponentEntry *> &items, std::vector<OpponentEntry *> &scratch, size_t first,
                   size_t end) {
  if (end - first < 2) return;
  const size_t middle = first + (end - first) / 2;
  SortByAbility(items, scratch, first, middle);
  SortByAbility(items, scratch, middle, end);
  size_t a = first, b = middle, k = first;
  while (a < middle && b < end) scratch[k++] = items[a]->ability < items[b]->ability ? items[a++] : items[b++];
  while (a < middle) scratch[k++] = items[a++];
  while (b < end) scratch[k++] = items[b++];
  for (size_t i = first; i < end; ++i) items[i] = scratch[i];
}

// The cars of the session in slot order: the used field slots, as many as the used count.
int SessionSlots(Slot **out) {
  int n = 0;
  for (int i = 0; i < FIELD_SLOT_COUNT && n < dynMan.usedCount; ++i)
    if (slots[i].GetControl() != CONTROL_NONE) out[n++] = &slots[i];
  return n;
}

bool IsLocalPlayer(const Slot *slot) { return dynMan.hasLocalPlayer && slot->GetControl() == CONTROL_PLAYER; }

void Place(Slot *slot, int position, float gridTime) {
  slot->scoring.gridPosition = position;
  slot->scoring.gridTime = gridTime;
  slot->scoring.SetPosition(position);
}

}  // namespace

// ---- The field ----

int GenerateOpponents(PtrList &out, int wanted, const char *playerVehicle, const char *gameFilter) {
  out.Clear();
  if (!gameFilter) gameFilter = "";
  if (!playerVehicle) playerVehicle = "";

  const DataTreeNode *race = trackDatabase.GetRaceNode(nullptr);
  const DataTreeNode *aiFilter = race ? race->FindChild("AI Vehicle Filter") : nullptr;
  const char *gdb = playerFile.gdb.Get();
  const bool ignoreTrack = !race || playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP ||
                           gameDatabase.Find("IgnoreTrackFilter") || strstr(gdb, "_SC_") || strstr(gdb, "_SM_") ||
                           !aiFilter;
  // Filters are heap texts: neither the game filter nor the race's may be cut short.
  DynString plain(gameFilter);
  plain.Append(" NOT: NotAI");
  DynString filter(plain);
  if (!ignoreTrack) {
    filter.Append(" AND: ");
    filter.Append(aiFilter->GetValue());
  }
  if (gameFilterList.BuildVehicleList(filter.Get()) == 0) gameFilterList.BuildVehicleList(plain.Get());
  const int candidates = gameFilterList.GetCount();
  if (candidates == 0) {
    TRACE(1, "No vehicles exist that satisfy filter passed to GenerateOpponents");
    return 0;
  }
  if (wanted < 0) wanted = 0;

  std::vector<ClassQuota> quotas;
  const DataTreeNode *perClass = race ? race->FindChild("Max Vehicles Per Class") : nullptr;
  for (const DataTreeNode *c = perClass ? perClass->firstChild : nullptr; c; c = c->nextSibling)
    quotas.push_back({c->GetName(), 0, atoi(c->GetValue())});

  std::vector<int> index(candidates);
  std::vector<const char *> classes(candidates);
  std::vector<const VehicleEntry *> entry(candidates);
  std::vector<int64_t> weight(candidates, 0);
  // A car already in the field, and every car that shares its file, number or a driver with
  // it, is out of the draw: no field has twins.
  std::vector<bool> taken(candidates, false);
  const VehicleEntry *playerCar = nullptr;
  for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i)
    if (!CompareNoCase(vehicleDatabase.entries[i].path.Get(), playerVehicle)) {
      playerCar = &vehicleDatabase.entries[i];
      break;
    }
  for (int p = 0; p < candidates; ++p) {
    entry[p] = gameFilterList.GetVehicle(p);
    index[p] = gameFilterList.GetIndexAt(p);
    classes[p] = entry[p] ? entry[p]->classes : "";
    if (entry[p] && !CompareNoCase(entry[p]->path.Get(), playerVehicle)) weight[p] = PLAYER_CAR_WEIGHT;
    if (entry[p] && playerCar && VehicleDatabase::Twins(*entry[p], *playerCar)) taken[p] = true;
  }

  if (playerCar) {
    for (ClassQuota &q : quotas)
      if (HasClassWord(playerCar->classes, q.word)) ++q.count;
  } else if (*playerVehicle) {
    TRACE(1, "Could not find vehicle data for player");
  }

  const bool fastest = FastestField();
  std::vector<OpponentEntry *> chosen;
  chosen.reserve(wanted);
  for (int k = 0; k < wanted; ++k) {
    for (const ClassQuota &q : quotas) {
      if (q.count <= q.limit) continue;
      const int64_t floor = int64_t(q.count - q.limit) * QUOTA_STEP;
      for (int p = 0; p < candidates; ++p)
        if (HasClassWord(classes[p], q.word))
          while (weight[p] < floor) weight[p] += QUOTA_STEP;
    }
    int64_t least = 0;
    int ties = 0;
    for (int p = 0; p < candidates; ++p) {
      if (taken[p]) continue;
      if (ties == 0 || weight[p] < least) {
        least = weight[p];
        ties = 0;
      }
      if (weight[p] == least) ++ties;
    }
    if (ties == 0) {
      TRACE(1, "Only %d different cars for a field of %d: the field is cut to them", k + (playerCar ? 1 : 0),
            wanted + (playerCar ? 1 : 0));
      break;
    }
    int j = fastest ? 0 : CRand() % ties;
    int pick = 0;
    for (int p = 0; p < candidates; ++p)
      if (!taken[p] && weight[p] == least && j-- == 0) {
        pick = p;
        break;
      }
    weight[pick] += CHOSEN_WEIGHT_STEP;
    for (ClassQuota &q : quotas)
      if (HasClassWord(classes[pick], q.word)) ++q.count;
    for (int p = 0; p < candidates; ++p)
      if (entry[p] && entry[pick] && VehicleDatabase::Twins(*entry[p], *entry[pick])) taken[p] = true;
    taken[pick] = true;

    // Plain blocks, so that a list with the default destroy function frees them too.
    OpponentEntry *drawnEntry = static_cast<OpponentEntry *>(malloc(sizeof(OpponentEntry)));
    if (!drawnEntry) break;
    const VehicleEntry *car = vehicleDatabase.GetEntry(index[pick]);
    drawnEntry->vehicleIndex = index[pick];
    drawnEntry->ability = (car ? car->comparativeTime : 1.0f) * 1000.0f + GetQualifyingAbility(car ? car->driver : "");
    chosen.push_back(drawnEntry);
  }

  std::vector<OpponentEntry *> scratch(chosen.size());
  SortByAbility(chosen, scratch, 0, chosen.size());
  for (OpponentEntry *e : chosen) out.Append(e, true);
  return int(chosen.size());
}

namespace {

// A car drawn into the field starts without ballast, as in a fresh process: the emptied slot of
// an earlier session keeps the weight penalty's small stand-in for none (0.1 kg), which would
// make the next session's field start heavier than the first. A penalty given on purpose (in
// steps of whole kilograms) stays.
void CarriesNoBallast(Slot &slot) {
  if (slot.vehicle.addedMass != 0.1f) return;
  slot.vehicle.addedMass = 0.0f;
  slot.vehicle.UpdateMass();
}

}  // namespace

void SetupOpponentSlots(const char *filter) {
  for (int i = 0; i < SLOT_COUNT; ++i) drawn[i] = false;
  if (dynMan.usedCount <= 0) return;
  const bool local = dynMan.hasLocalPlayer != 0;

  int count = dynMan.usedCount;
  switch (playerFile.settingsType.value) {
    case GAMETYPE_PRACTICE:
      count = playerFile.privateTestDay.value ? 1 : 3 + int(randomSource.Int() % 3u);
      break;
    case GAMETYPE_TIMETRIAL:
    case GAMETYPE_DRIVINGSCHOOL:
      count = 1;
      break;
    default:
      break;
  }
  if (count > FIELD_SLOT_COUNT) count = FIELD_SLOT_COUNT;  // the field has no more slots
  if (count != dynMan.usedCount) {
    dynMan.usedCount = count;
    dynMan.SortSlots();
  }

  // Slot 0 takes the profile's car, driven by the player or, without one, by the AI: the
  // draw fills the slots after it and leaves that car (and its twins) out.
  const int wanted = count - 1;
  const int first = 1;
  PtrList field;
  const int got = wanted > 0 ? GenerateOpponents(field, wanted, playerFile.vehicleFile.Get(), filter) : 0;
  // Nothing allowed to draw from keeps the slots as they were; fewer different cars than
  // places cut the field to them.
  if (got > 0 || (wanted > 0 && gameFilterList.GetCount() > 0)) {
    for (int s = first + got; s < count && s < FIELD_SLOT_COUNT; ++s) slots[s].SetControl(CONTROL_NONE);
    if (first + got != dynMan.usedCount) {
      dynMan.usedCount = first + got;
      dynMan.SortSlots();
    }
    int s = first;
    for (void *item = field.MoveFirst(); item && s < FIELD_SLOT_COUNT; item = field.MoveNext(), ++s) {
      const OpponentEntry *e = static_cast<const OpponentEntry *>(item);
      slots[s].SetControl(CONTROL_AI);
      slots[s].SetVehicle(e->vehicleIndex);
      slots[s].SetIndex(s);
      CarriesNoBallast(slots[s]);
      drawnAbility[s] = e->ability;
      drawn[s] = true;
    }
  }

  // Slot 0 always holds the profile's car: driven by the player, or by the AI without one.
  Slot &zero = slots[0];
  zero.SetControl(local ? CONTROL_PLAYER : CONTROL_AI);
  vehicleDatabase.SelectByFile(playerFile.vehicleFile.Get());
  zero.SetVehicle(vehicleDatabase.currentIndex);
  zero.SetIndex(0);
  CarriesNoBallast(zero);
  drawn[0] = false;
}

void SetupExtraSlots() {
  dynMan.safetyCarCount = vehicleDatabase.count > 0 ? 1 : 0;
  dynMan.safetyCarSlot = &slots[SAFETY_CAR_SLOT];
  for (int e = 0; e < dynMan.safetyCarCount && SAFETY_CAR_SLOT + e < SLOT_COUNT; ++e) {
    Slot &slot = slots[SAFETY_CAR_SLOT + e];
    int control = CONTROL_AI;
    if (game.replayMode == REPLAY_VIEWING) control = CONTROL_REPLAY;
    else if (game.authority == 2) control = CONTROL_REMOTE;
    slot.SetControl(control);
    int vehicle = 0;
    if (e == 0) {
      for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i)
        if (!CompareNoCase(GetFileNamePart(vehicleDatabase.entries[i].path.Get()), "safetycar.car")) {
          vehicle = i;
          break;
        }
    } else {
      vehicle = GetQualifyingVehicle(1);
    }
    slot.SetVehicle(vehicle);
    slot.SetIndex(SAFETY_CAR_SLOT + e);
    drawn[SAFETY_CAR_SLOT + e] = false;
  }
}

bool GetDrawnAbility(int slot, float *ability) {
  if (slot < 0 || slot >= SLOT_COUNT || !drawn[slot]) return false;
  if (ability) *ability = drawnAbility[slot];
  return true;
}

// ---- The grid ----

void PlaceGridFromSettings() { PlaceGridFromStartPosition(playerFile.quickRaceStartPosition.value); }

void PlaceGridFromStartPosition(int startPosition) {
  const int mode = playerFile.settingsType.value;
  if (mode < GAMETYPE_PRACTICE || mode > GAMETYPE_MULTIPLAYER) return;
  dynMan.SortSlots();  // class positions are counted over the ordered list
  Slot *cars[FIELD_SLOT_COUNT];
  const int count = SessionSlots(cars);
  if (count == 0) return;

  if (startPosition == 17) {
    int position[FIELD_SLOT_COUNT];
    float time[FIELD_SLOT_COUNT];
    bool placed[FIELD_SLOT_COUNT] = {};
    for (int i = 0; i < count; ++i) {
      const char *name = IsLocalPlayer(cars[i]) ? playerFile.driverName.Get() : cars[i]->drivers[cars[i]->currentDriver & 1].name;
      position[i] = GetQualifyingPosition(name);
      time[i] = GetQualifyingTime(name);
    }
    for (int next = 1; next <= count; ++next) {
      int best = -1;
      for (int i = 0; i < count; ++i)
        if (!placed[i] && (best < 0 || position[i] < position[best])) best = i;
      placed[best] = true;
      Place(cars[best], next, time[best]);
    }
    return;
  }

  Slot *player = nullptr;
  for (int i = 0; i < count && !player; ++i)
    if (IsLocalPlayer(cars[i])) player = cars[i];
  int playerPlace = 0;
  if (player) {
    playerPlace = startPosition;
    if (playerPlace == 0) playerPlace = mode == GAMETYPE_CHAMPIONSHIP ? 1 : CRand() % count + 1;
    if (playerPlace < 1) playerPlace = 1;
    if (playerPlace > count) playerPlace = count;
    Place(player, playerPlace, -1.0f);
  }
  int next = 1;
  for (int i = 0; i < count; ++i) {
    if (cars[i] == player) continue;
    if (next == playerPlace) ++next;
    Place(cars[i], next++, -1.0f);
  }
}

void PlaceGridByCarNumber() {
  dynMan.SortSlots();
  Slot *cars[FIELD_SLOT_COUNT];
  const int count = SessionSlots(cars);
  int number[FIELD_SLOT_COUNT];
  for (int i = 0; i < FIELD_SLOT_COUNT; ++i) number[i] = NO_CAR_NUMBER;
  for (int i = 0; i < count; ++i) {
    const int s = cars[i]->slotIndex;
    if (s >= 0 && s < FIELD_SLOT_COUNT) number[s] = cars[i]->number;
  }
  for (int position = 1; position <= count; ++position) {
    int best = -1;
    for (int s = 0; s < FIELD_SLOT_COUNT; ++s)
      if (number[s] < NO_CAR_NUMBER && (best < 0 || number[s] < number[best])) best = s;
    if (best < 0) break;
    number[best] = NO_CAR_NUMBER;
    slots[best].scoring.gridPosition = position;
    slots[best].scoring.SetPosition(position);
  }
}

// ---- The qualifying list ----

int GetQualifyingPosition(const char *driver) {
  int place = QUALIFYING_ENTRIES;
  FindQualifier(driver, &place);
  return place;
}

float GetQualifyingTime(const char *driver) {
  const DataTreeNode *entry = FindQualifier(driver, nullptr);
  if (!entry) return -1.0f;
  const float time = float(atof(entry->GetValue()));
  return time >= 10.0f ? time : -1.0f;
}

int GetQualifyingVehicle(int entry) {
  if (entry < 1) entry = 1;
  if (entry > QUALIFYING_ENTRIES) entry = QUALIFYING_ENTRIES;
  const DataTreeNode *list = QualifyingList();
  const DataTreeNode *child = list ? list->Child(entry - 1) : nullptr;
  if (!child) return 0;
  for (int i = 0; i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i)
    if (!CompareNoCase(vehicleDatabase.entries[i].driver, child->GetName())) return i;
  return 0;
}

float GetQualifyingAbility(const char *driver) {
  if (!driver || !*driver) return 1.0f;
  const DataTreeNode *node = gameDatabase.Find(driver);
  const DataTreeNode *ability = node ? node->FindChild("QualifyingAbility") : nullptr;
  if (!ability) return 1.0f;
  float value = float(atof(ability->GetValue()));
  if (!FastestField()) value += randomSource.Uniform() * 0.4f - 0.2f;
  return value;
}

}  // namespace ktrn
