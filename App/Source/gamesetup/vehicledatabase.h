// The vehicle table of the game database: what can be driven.
#pragma once

#include "gamesetup/vehicleentry.h"

namespace ktrn {

enum { VEHICLE_TABLE_ROOM = 17 };

class VehicleDatabase {
public:
  int count;         // entries in use
  int currentIndex;  // the current entry
  VehicleEntry entries[VEHICLE_TABLE_ROOM];

  VehicleDatabase();

  bool VerifyDataFiles();  // true when the shipped data files are intact
  int LoadAll();           // fills the vehicle table; the number of vehicles
  VehicleEntry *GetEntry(int index);  // null outside the table
  VehicleEntry *GetCurrent();         // null when the current index is outside the table
  // Makes current the first entry whose path equals path (any case); nothing changes for a
  // null path or when none matches.
  void SelectByFile(const char *path);
  // Finds a car's data file: the name (with the default extension when it has no ".") in the
  // folder, its parent, its grandparent, the vehicles folder and the shared folder. 0 and the
  // path, or -1 with a message.
  int FindDataFile(const char *name, const char *defaultExtension, const char *folder, DynString &result);
};

extern VehicleDatabase vehicleDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
