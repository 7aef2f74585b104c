// The game database of vehicles and tracks: what can be raced.
#pragma once

namespace ktrn {

class VehicleDatabase {
public:
  bool VerifyDataFiles();  // true when the shipped data files are intact
  int LoadAll();           // fills the vehicle table; the number of vehicles
};

class TrackDatabase {
public:
  int LoadAll();  // fills the track table; the number of tracks
};

extern VehicleDatabase vehicleDatabase;  // defined in globals.cpp (build order of the globals)
extern TrackDatabase trackDatabase;

}  // namespace ktrn
