// Car setup files: the input is a ".svm" read over a fixed car, as the garage loads a setup.
// A refused setup changes nothing; an accepted one is saved and must read back to the same
// steps, notes and flags.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "gamesetup/carsetup.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

const char kCar[] =
    "[GENERAL]\nMass=600.0 Inertia=(700.0,800.0,150.0)\nFuelRange=(1.0,1.0,100) FuelSetting=50\n"
    "CGRearRange=(0.4,0.01,21) CGRearSetting=10\nPitstop1Range=(1.0,2.0,30)\n\n"
    "[FRONTWING]\nFWRange=(0.0,1.0,10) FWSetting=4\n\n"
    "[SUSPENSION]\nLeftCasterRange=(2.0,0.5,9) RightCasterRange=(2.0,0.5,9)\n"
    "Front3rdSlowBumpRange=(1000.0,500.0,10) Front3rdFastBumpRange=(1000.0,500.0,10)\n\n"
    "[ENGINE]\nNormal=CAR RevLimitRange=(9000.0,100.0,11)\n\n"
    "[DRIVELINE]\nForwardGears=5 ClutchInertia=0.1 GearFile=CAR\n\n"
    "[FRONTLEFT]\nPressureRange=(120.0,1.0,61) RideHeightRange=(0.04,0.002,51) SlowBumpRange=(1.0,1.0,9)\n"
    "FastBumpRange=(1.0,1.0,9)\n\n"
    "[FRONTRIGHT]\nPressureRange=(120.0,1.0,61) RideHeightRange=(0.04,0.002,51)\n\n"
    "[REARRIGHT]\nRideHeightRange=(0.05,0.002,51)\n";
const char kSaved[] = "Saved/SAVED.svm";
const char kEngine[] = "EngineInertia=0.1\nRPMTorque=(1000.0,-10.0,100.0)\nRPMTorque=(9000.0,-40.0,200.0)\n";
const char kGears[] = "[GEAR_RATIOS]\nratio=(10,30)\nratio=(12,24)\nratio=(15,20)\nratio=(20,19)\nratio=(20,15)\n"
                      "ratio=(22,15)\n\n[FINAL_DRIVE]\nratio=(10,40)\nratio=(10,45)\n";

// Every step a setup file keeps (gears the car does not have are not written), the flags and
// the notes as a file can hold them (no quotes, no line breaks).
std::string Indices(const CarSetup &s) {
  std::string all;
  for (const SetupRange &r : s.general) all += r.enabled ? std::to_string(r.index) + " " : "- ";
  for (const auto &w : s.wheel)
    for (const SetupRange &r : w) all += std::to_string(r.index) + " ";
  all += std::to_string(s.custom) + std::to_string(s.symmetric) + " ";
  for (const char *p = s.notes.Get(); *p; ++p)
    if (*p != '"') all += (*p == '\r' || *p == '\n') ? ' ' : *p;
  return all;
}

}  // namespace

void Fuzz_Prepare() {
  if (!Fuzz_WriteFile("CAR.HDC", (const uint8_t *)kCar, strlen(kCar)) ||
      !Fuzz_WriteFile("CAR.GRB", (const uint8_t *)kGears, strlen(kGears)) ||
      !Fuzz_WriteFile("CAR.ENG", (const uint8_t *)kEngine, strlen(kEngine)) ||
      !Fuzz_WriteFile(kSaved, (const uint8_t *)"", 0))  // makes the folder of the saves
    Fuzz_Fail("cannot write the car");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.svm", data, size)) Fuzz_Fail("cannot store the input on disk");
  // On the stack, where the sanitizer guards them as it does on the heap, without an allocation
  // of their size for every input.
  VehicleDesc desc;
  CarSetup setup;
  if (desc.ReadFile("CAR.HDC", setup, VEHICLE_READ_PHYSICS) != 0) Fuzz_Fail("the fixed car was refused");
  const std::string before = Indices(setup);
  const double mass = desc.mass;
  if (desc.ReadFile("FUZZ.svm", setup, VEHICLE_READ_SETUP) != 0) {
    if (Indices(setup) != before || desc.mass != mass) Fuzz_Fail("a refused setup changed the car");
    return 0;
  }
  if (desc.mass != mass) Fuzz_Fail("a setup changed the car's mass");
  setup.FormatAll();
  // A new file each time (rewriting one makes a disk file system flush it), in a folder of its
  // own: the save makes and renames files there, and a folder that changed is listed anew at
  // the next name lookup in it, which for the scratch folder would be at every input.
  Fuzz_RemoveFile(kSaved);
  if (setup.WriteFile(kSaved, true) != 0) Fuzz_Fail("a setup could not be saved");
  const std::string written = Indices(setup);
  CarSetup again;
  VehicleDesc car;
  if (car.ReadFile("CAR.HDC", again, VEHICLE_READ_PHYSICS) != 0) Fuzz_Fail("the fixed car was refused");
  if (car.ReadFile(kSaved, again, VEHICLE_READ_SETUP) != 0) Fuzz_Fail("a saved setup was refused");
  Fuzz_CheckRoundTrip(written, Indices(again), "a saved setup reads back otherwise");
  return 0;
}
