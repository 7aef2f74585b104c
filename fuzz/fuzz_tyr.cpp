// Tire brand files: the input is a ".tyr" file loaded as one brand, as the game loads every
// brand of the vehicles folder. Each curve is then evaluated across its range and each name
// looked up, as the car models do.
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "physics/tiremanager.h"

using ktrn::SlipCurve;
using ktrn::TireBrand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.tyr", data, size)) Fuzz_Fail("cannot store the input on disk");
  TireBrand *brand = new TireBrand;
  const int loaded = brand->Load("FUZZ.tyr");
  // -2: read, and refused for a negative grip; it then offers nothing to build a tire from.
  if (loaded == -2 && (brand->curveCount != 0 || brand->compoundCount != 0)) Fuzz_Fail("a refused brand kept its data");
  if (loaded != 0 && loaded != -2) Fuzz_Fail("a file on disk was not read");
  if (brand->name.Equals("FUZZ") == false) Fuzz_Fail("brand named otherwise than its file");
  if (brand->curveCount < 0 || brand->compoundCount < 0) Fuzz_Fail("negative count");
  for (int i = 0; i < brand->curveCount; ++i) {
    const SlipCurve &c = brand->curves[i];
    if (c.name.Length() > 31) Fuzz_Fail("curve name longer than its buffer");
    if (c.segmentCount < 0 || (c.segmentCount > 0) != (c.segments != nullptr)) Fuzz_Fail("segments do not match");
    for (double p : {0.0, 0.05, 0.2}) {
      for (double s : {-1.0, 0.0, 0.01, 0.05, 0.1, 0.3, 1.0, 1e6}) {
        const double v = c.Evaluate(p, s);
        if (c.segmentCount == 0 && v != 0.0) Fuzz_Fail("a refused curve gave a value");
      }
    }
    if (c.segmentCount > 0 && brand->FindCurve(c.name.Get()) == nullptr) Fuzz_Fail("a curve was not found by name");
  }
  for (int i = 0; i < brand->compoundCount; ++i) {
    const ktrn::TireCompound *k = brand->GetCompound(i);
    if (!k) Fuzz_Fail("a compound within the count is missing");
    if (k->softnessClass < 7 || k->softnessClass > 15) Fuzz_Fail("softness class out of 7..15");
    for (const ktrn::TireModel &t : k->tires) {
      double fit[5], peak[4];
      ktrn::TireModel::FitLoadSensitivity(t.loadSensitivity[0], t.loadSensitivity[1], t.loadSensitivity[2], fit);
      ktrn::TireModel::SetPeak(t.lateralPeak[0], t.lateralPeak[1], t.lateralPeak[2], peak);
      t.SpringRateAtPressure(150.0);
      brand->FindCurve(t.latCurve);
    }
  }
  if (brand->GetCompound(brand->compoundCount) != nullptr) Fuzz_Fail("a compound past the count");
  delete brand;
  return 0;
}
