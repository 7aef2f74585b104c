// The vehicle table of the game database: what can be driven.
#pragma once

namespace ktrn {

class VehicleDatabase {
public:
  bool VerifyDataFiles();  // true when the shipped data files are intact
  int LoadAll();           // fills the vehicle table; the number of vehicles
};

extern VehicleDatabase vehicleDatabase;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
