// Car physics files: the input is a physics file and the engine, gearbox and damage files it
// may name (FUZZ.ENG, FUZZ.GRB, FUZZ.DMG), cut apart at lines "%%". The car is read in every
// mode as the program reads it, then its setup is put through what the garage does with it.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

const char *const kFiles[4] = {"FUZZ.HDC", "FUZZ.ENG", "FUZZ.GRB", "FUZZ.DMG"};

void CheckSetup(const CarSetup &s) {
  for (const SetupRange &r : s.general) {
    if (r.count < 0 || r.count > SETUP_RANGE_COUNT_MAX) Fuzz_Fail("a step count out of range");
    if (r.index < 0 || (r.count > 0 && r.index >= r.count) || (r.count <= 0 && r.index != 0))
      Fuzz_Fail("a setting outside its steps");
  }
  for (const auto &w : s.wheel)
    for (const SetupRange &r : w)
      if (r.index < 0 || (r.count > 0 && r.index >= r.count)) Fuzz_Fail("a wheel setting outside its steps");
  const GearRatioTable &t = s.gearTable;
  for (int i = 0; i < t.gearCount; ++i) {
    if (t.gears[i].first <= 0 || t.gears[i].second <= 0) Fuzz_Fail("a gear pair that is not positive");
    if (i > 0 && (int64_t)t.gears[i].second * t.gears[i - 1].first > (int64_t)t.gears[i - 1].second * t.gears[i].first)
      Fuzz_Fail("gear pairs out of order");
  }
  if (t.bevel.first <= 0 || t.bevel.second <= 0) Fuzz_Fail("a bevel that is not positive");
}

// The place of the first line "%%" from `from` on: the index of its line break before, or
// size when there is none.
size_t FindCut(const uint8_t *data, size_t size, size_t from) {
  static const uint8_t kCut[4] = {'\n', '%', '%', '\n'};
  if (size < 4 || from > size - 4) return size;
  const void *at = memmem(data + from, size - from, kCut, sizeof kCut);
  return at ? (size_t)((const uint8_t *)at - data) : size;
}

}  // namespace

void Fuzz_Prepare() {
  const char brand[] =
      "[SLIPCURVE]\nName=Lat\nData:\n0 0.5 1.0 0.9\n\n"
      "[COMPOUND]\nName=Soft\nALL: DryLatLong=(1.7,1.6) Radius=0.33\n\n"
      "[COMPOUND]\nName=Hard\nALL: DryLatLong=(1.4,1.3) Radius=0.33 LoadSens=(-0.00003,0.2,20000.0)\n";
  if (!Fuzz_WriteFile("FUZZBRAND.tyr", (const uint8_t *)brand, strlen(brand))) Fuzz_Fail("cannot write the brand");
  tireManager.LoadBrandsFrom("");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each part is written straight from the input: copies of it would be fresh memory for the
  // sanitizer at every input.
  size_t pos = 0;
  for (int f = 0; f < 4; ++f) {
    size_t end = size;
    if (f < 3 && pos <= size) end = FindCut(data, size, pos);
    const bool last = f == 3 || end == size;
    const size_t from = pos <= size ? pos : size;
    if (!Fuzz_WriteFile(kFiles[f], data + from, end - from)) Fuzz_Fail("cannot store the input on disk");
    pos = last ? size + 1 : end + 4;  // past the end: the later files are empty
  }

  for (int mode : {VEHICLE_READ_LOCATE, VEHICLE_READ_BARE, VEHICLE_READ_PHYSICS}) {
    // On the stack, where the sanitizer guards them as it does on the heap, without an
    // allocation of their size for every read.
    VehicleDesc descObject;
    CarSetup setupObject;
    VehicleDesc *desc = &descObject;
    CarSetup *setup = &setupObject;
    const int read = desc->ReadFile("FUZZ.HDC", *setup, mode);
    // A car that is taken can run: its numbers are finite and in range, its torque a curve.
    if (mode == VEHICLE_READ_PHYSICS && read == 0) {
      if (desc->refusedKey[0]) Fuzz_Fail("a car taken with a refused value");
      if (!(desc->mass > 0.0 && desc->mass <= 1.0e5)) Fuzz_Fail("a car taken with a mass out of range");
      for (double i : desc->inertia)
        if (!(i > 0.0 && i <= 1.0e7)) Fuzz_Fail("a car taken with an inertia out of range");
      if (desc->torquePointCount < 2) Fuzz_Fail("a car taken without a torque curve");
      for (int k = 0; k < desc->torquePointCount; ++k)
        if (!std::isfinite(desc->torquePoints[k].fullThrottle) || !std::isfinite(desc->torquePoints[k].offThrottle))
          Fuzz_Fail("a torque point that is no number");
      for (const SetupRange &r : setup->general)
        if (!std::isfinite(r.base) || !std::isfinite(r.step)) Fuzz_Fail("a setting range that is no number");
    }
    if (desc->torquePointCount < 0 || desc->torquePointCount > TORQUE_POINTS_MAX) Fuzz_Fail("torque points out of range");
    if (desc->forwardGears < 0 || desc->forwardGears > SETUP_GEARS) Fuzz_Fail("forward gears out of range");
    if (memchr(desc->tireBrand, 0, sizeof desc->tireBrand) == nullptr) Fuzz_Fail("an unterminated tire brand");
    CheckSetup(*setup);
    if (mode == VEHICLE_READ_PHYSICS) {
      double off, full;
      for (double speed : {-100.0, 0.0, 50.0, 300.0, 700.0, 1500.0}) desc->GetEngineTorque(speed, &off, &full);
      setup->description = desc;
      setup->FormatAll();
      setup->BuildPerformanceText();
      for (int g = 0; g < SETUP_GEARS; ++g) setup->GetGearTopSpeed(g);
      setup->SetSlider(SLIDER_GEARING, 0.9f);
      setup->SetSlider(SLIDER_DOWNFORCE, 0.2f);
      setup->rules = 1;
      setup->ApplyLimits(-1, -1);
      setup->SetGeneralSetting(SET_GEAR1 + 1, 3);
      setup->SetWheelSetting(2, WSET_RIDEHEIGHT, 1);
      CheckSetup(*setup);
    }
    desc->Destroy();
  }
  return 0;
}
