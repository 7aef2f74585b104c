// One car of the vehicle table, read from its ".car" file. What is declared here is what a
// slot copies when it binds the car; the rest of the file's values come with the game
// database issue.
#pragma once

#include "engine/str.h"

namespace ktrn {

struct VehicleEntry {
  DynString path;          // the ".car" file
  DynString physicsFile;   // resolved ".HDC" of the car's physics ("HDVehicle")
  DynString headPhysicsFile;  // resolved ".HED" of the driver's head ("HeadPhysics")
  float eyePoint[3];       // "Eyepoint", car coordinates
  char number[8];
  char team[64];
  char pitGroup[64];
  char driver[64];
  char driver2[64];
  char description[64];
  char classes[256];

  VehicleEntry();

  // The car's category: its name and text into the buffers and its position (from 1) among
  // the game database's categories; 0 when it has none.
  int GetCategory(char *name, int nameLength, char *text, int textLength, bool comparative) const;
};

}  // namespace ktrn
