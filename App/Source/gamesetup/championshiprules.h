// The rules of a championship as the career keeps them with its record, so that every game
// database has its own: the profile's CHAMP settings and the endurance race-length fraction,
// copied in before the record is read or written and back after it was read.
#pragma once
#include <cstdint>

namespace ktrn {

struct ChampionshipRules {
  int32_t mechanicalFailures = 0;    // "NA103"
  int32_t reconnaissance = 0;
  int32_t gridWalkthrough = 0;
  float safetyCarThreshold = 0.0f;   // "NA20"
  int32_t flagRules = 0;
  int32_t weather = 0;
  uint8_t timeScaledWeather = 0;     // "NA22"
  int32_t qualifyLaps = 0;
  int32_t raceLaps = 0;
  int32_t raceTime = 0;
  float raceLength = 0.0f;
  float enduranceRaceLength = 0.0f;  // "NA25", the one value that is not a CHAMP setting
  int32_t opponents = 0;
  int32_t fuelConsumptionMultiplier = 0;
  int32_t tireWearMultiplier = 0;    // "TWMNA"
  int32_t speedCompensation = 0;
};

}  // namespace ktrn
