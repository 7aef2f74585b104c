// How a car takes damage: the ".DMG" file's thresholds, factors and the pieces that come off.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ktrn {

enum { DAMAGE_PARTS = 8, DAMAGE_WHEELS = 4, DAMAGE_INSTANCE_NAME_SIZE = 32 };

// Mass, inertia and collision parameters of a piece once it is loose.
struct PartPhysicsDesc {
  float mass;
  float inertia[3];
  float collParams[3];
  PartPhysicsDesc();  // 10 kg, unit inertia, 2500 / 60 / 0.7
};

enum { DAMAGE_READ_REFUSED = -2 };

struct DamageDesc {
  float radiusAdd, radiusMult, radiusMax;
  float engine;  // engine damage threshold
  float aeroDiv, aeroMin;
  float vertMult;
  float frontWingDetach, frontWingRandom;
  float frontWingPos[3];
  PartPhysicsDesc frontWing;
  float rearWingDetach, rearWingRandom;
  float rearWingPos[3];
  PartPhysicsDesc rearWing;
  float tireCutDull[2];
  float tireCutSharp[2];
  float wheelBend, wheelDetach, wheelRandom;
  PartPhysicsDesc wheels[DAMAGE_WHEELS];  // front left, front right, rear left, rear right
  float partDetach[DAMAGE_PARTS];
  float partRandom[DAMAGE_PARTS];
  float partPos[DAMAGE_PARTS][3];
  PartPhysicsDesc parts[DAMAGE_PARTS];
  char radiatorCoverInstance[DAMAGE_INSTANCE_NAME_SIZE];
  char deactivateInstance[DAMAGE_INSTANCE_NAME_SIZE];
  char activateInstance[DAMAGE_INSTANCE_NAME_SIZE];
  float wallSkidThresh;  // the largest float: walls never leave skid marks

  DamageDesc();
  // Reads every [PHYSICAL] section of the file. 0 when the file opened (with or without the
  // section), -1 when it did not (nothing changed), DAMAGE_READ_REFUSED when a value was no
  // finite number or out of its range (a part without mass or inertia): that value is not
  // taken, and the key of the first such value goes to refusedKey.
  int ReadFile(const char *fileName, char *refusedKey = nullptr, size_t refusedKeySize = 0);
};

}  // namespace ktrn
