// The vehicle table of the game database: what can be driven.
#pragma once

struct DynString;

namespace ktrn {

class VehicleDatabase {
public:
  bool VerifyDataFiles();  // true when the shipped data files are intact
  int LoadAll();           // fills the vehicle table; the number of vehicles
  // Finds a car's data file: the name (with the default extension when it has no ".") in the
  // folder, its parent, its grandparent, the vehicles folder and the shared folder. 0 and the
  // path, or -1 with a message.
  int FindDataFile(const char *name, const char *defaultExtension, const char *folder, DynString &result);
};

extern VehicleDatabase vehicleDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
