// The session generator: the computer-driven field of a session outside championships, the
// extra slot of the safety car and the starting grid.
//
// The field is drawn from `gameFilterList` built from the game filter and the track's AI
// filter, spread evenly over the allowed cars (each choice raises the chosen car's weight),
// held back per class by the race's "Max Vehicles Per Class" quotas, and ordered by ability.
//
//   PtrList field;   // the entries are plain blocks: the default destroy function frees them
//   if (GenerateOpponents(field, 7, playerCar, filter) == 7) ...   // slowest first
#pragma once

#include "engine/list.h"

namespace ktrn {

// One drawn car: its vehicle-table index and the ability it was drawn with (comparative time
// x 1000 plus the first driver's qualifying ability).
struct OpponentEntry {
  int vehicleIndex;
  float ability;
};

// Fills `out` (emptied first; it owns the entries, blocks from malloc) with `wanted` cars
// allowed by the game filter text, sorted by ability, ascending. The player's car (its ".car"
// path) comes up only once every other car has come up twice. Returns `wanted`, or 0 when no
// car qualifies.
int GenerateOpponents(PtrList &out, int wanted, const char *playerVehicle, const char *gameFilter);

// Fills the field's slots from the vehicle filter text and sets the session's car count for
// the game mode; the used-slot count must already hold the number of cars wanted.
void SetupOpponentSlots(const char *filter);
// The slots beyond the 16-car field: the safety car in slot 16 whenever there are cars.
void SetupExtraSlots();

// Grid and scoring positions of the session's cars by the profile's start-position setting.
void PlaceGridFromSettings();
// The same with a given start-position value: 0 random, 1..16 that place, 17 by the race's
// qualifying list. The profile pins its own setting; tests and tools reach the others here.
void PlaceGridFromStartPosition(int startPosition);
// Grid and scoring positions by ascending car number.
void PlaceGridByCarNumber();

// The race's "Qualifying" list: the driver's place in it (1..16; 16 when absent), the time
// recorded for the driver (-1 when absent or below 10 s), the vehicle of entry n (1..16) and
// the ability of a driver (1.0 without data; spread by +-0.2 unless the field is "FASTEST").
int GetQualifyingPosition(const char *driver);
float GetQualifyingTime(const char *driver);
int GetQualifyingVehicle(int entry);
float GetQualifyingAbility(const char *driver);

// The ability that the car of a slot was drawn with by the last SetupOpponentSlots; false for
// a slot whose car was not drawn there (the player's car, the safety car, an unused slot).
bool GetDrawnAbility(int slot, float *ability);

}  // namespace ktrn
