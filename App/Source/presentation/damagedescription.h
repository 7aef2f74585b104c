// How far a car's body may dent: the deformation keys of its ".DMG" file. Every vertex may move
// at most the default limit from where it was built; restriction spheres hold the vertices
// inside them to a smaller limit, and force-field spheres are regions a moved vertex may not
// enter (an engine block, a cockpit cell). The other keys of the file are the physics' own.
#pragma once

#include "engine/str.h"

namespace ktrn {

struct DamageSphere {
  float centre[3];
  float radius2;  // squared radius
  float limit2;   // a restriction's squared limit; 0 for a force field
};

struct DamageDescription {
  float defaultLimit2 = 1.0f;
  int restrictionCount = 0;
  DamageSphere *restrictions = nullptr;  // owned
  int forceFieldCount = 0;
  DamageSphere *forceFields = nullptr;  // owned

  // More spheres than this of either kind are ignored (with a trace line): every vertex of the
  // car is tested against each one when the body is built.
  static const int kMaxSpheres = 256;

  DamageDescription() = default;
  ~DamageDescription() { Clear(); }
  DamageDescription(const DamageDescription &) = delete;
  DamageDescription &operator=(const DamageDescription &) = delete;

  void Clear();  // back to the defaults, no spheres
  // Reads the file over the defaults: the spheres are counted first, then read. 0 when the file
  // was read, -1 when it could not be opened (the defaults then stand).
  int ReadFile(const char *fileName);
  // The file a car's graphics take their limits from: the damage file its physics file names,
  // or its "_LOW.DMG" form with the low-detail setting. False when the car names none.
  static bool FindForVehicle(int vehicleIndex, DynString &path);
};

}  // namespace ktrn
