/*
 * Sets the starting values of the AI database and looks up grid, pit and garage spots in its
 * tables. The lookups test both the table and the index and give null when either does not fit, so
 * CountValidPitSpots can walk the pits without bounds tests of its own.
 */
#include "race/aidatabase.h"

#include "shell/trace.h"

namespace ktrn {

AIDatabase::AIDatabase()
    : fuelUse(0.0f),
      estimatedLapTime(0.0f),
      pitspots(0),
      garagespots(0),
      gridSpots(nullptr),
      pitSpots(nullptr),
      garageSpots(nullptr),
      gridSpotCount(0),
      grooveWidth(6.0f) {}

GRes AIDatabase::Init() {
  TRACE(2, "Entered AIDatabase::Init()");
  return 0;
}

GRes AIDatabase::Restart() {
  TRACE(2, "Entered AIDatabase::Restart()");
  return 0;
}

void AIDatabase::Update() {}

GRes AIDatabase::Post() {
  TRACE(2, "Entered AIDatabase::Post()");
  return 0;
}

float AIDatabase::LapLength() {
  return 0.0f;
}

float AIDatabase::SplitDistance(int) {
  return 0.0f;
}

float AIDatabase::GetLapDistance(const Vector3 &) { return 0.0f; }

const PathSpot *AIDatabase::GetGridSpot(int index) const {
  return gridSpots && index >= 0 && index < gridSpotCount ? &gridSpots[index] : nullptr;
}

const PathSpot *AIDatabase::GetPitSpot(int pit) const {
  return pitSpots && pit >= 0 && pit < pitspots ? &pitSpots[pit] : nullptr;
}

const PathSpot *AIDatabase::GetGarageSpot(int pit, int garage) const {
  if (!garageSpots || pit < 0 || pit >= pitspots || garage < 0 || garage >= garagespots) return nullptr;
  // Pits vary fastest: with pitspots at 52, garage 2 of pit 3 is entry 3 + 2 * 52 = 107.
  return &garageSpots[pit + garage * pitspots];
}

int AIDatabase::CountValidPitSpots() const {
  int n = 0;
  while (n < 51) {
    const PathSpot *spot = GetPitSpot(n);
    // Null ends the count too, so a missing table gives 0.
    if (!spot || spot->IsEmpty()) break;
    ++n;
  }
  return n;
}

}  // namespace ktrn
