// zektool tyr: loads tire brands as the game does and prints their curves and compounds, so a
// brand file can be checked without starting the game.
#include <cstdio>
#include <cstring>
#include <string>

#include "physics/tiremanager.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using ktrn::SlipCurve;
using ktrn::TireBrand;
using ktrn::TireCompound;
using ktrn::TireModel;

namespace {

// Loads either one brand file or a whole folder of them and prints the outcome. The single-file
// form goes from brand to curves to compounds, and from each compound to its wheels; the folder
// form prints one summary line per brand. Trace capture surrounds just the load, and the captured
// messages are printed after the data. Most values are printed with 17 significant digits, enough
// for a double to be read back exactly.
const char kUsage[] = "usage: zektool tyr FILE.tyr | zektool tyr --dir FOLDER";

void PrintBrandLine(const TireBrand &b) {
  printf("brand %s checksum %d curves %d compounds %d\n", b.name.Get(), b.checksum, b.curveCount, b.compoundCount);
}

void PrintCurve(const SlipCurve &c) {
  printf("curve %s step %.17g dropoff %.17g segments %d peak %.17g slope %.17g\n", c.name.Get(), c.step, c.dropoff,
         c.segmentCount, c.peakPosition, c.dropoffSlope);
  // Each point is printed by its segment index, not by its slip position.
  for (int i = 0; i < c.segmentCount; ++i) printf("point %d %.17g\n", i, c.ValueAt(i));
}

// One line per key of the tire's table: the key's values in the stored units.
void PrintTire(const char *compound, const char *wheel, const TireModel &t) {
  // The count n decides how many values are printed, so the defaults of b and c never show up for
  // a key with fewer values.
  auto row = [&](const char *key, int n, double a, double b = 0.0, double c = 0.0) {
    printf("%s %s %s %.17g", compound, wheel, key, a);
    if (n > 1) printf(" %.17g", b);
    if (n > 2) printf(" %.17g", c);
    putchar('\n');
  };
  // An empty curve name also drops the space before it, so the line ends right after the key.
  auto text = [&](const char *key, const char *value) {
    printf("%s %s %s%s%s\n", compound, wheel, key, *value ? " " : "", value);
  };
  row("DryLatLong", 2, t.dryLateralGrip, t.dryLongitudinalGrip);
  row("WetLatLong", 2, t.wetLateralGrip, t.wetLongitudinalGrip);
  row("Radius", 1, t.radius);
  row("RadiusRPM", 1, t.radiusGrowth);
  row("Width", 1, t.width);
  row("SpringBase", 1, t.springBase);
  row("SpringkPa", 1, t.springPerPressure);
  row("Damper", 1, t.damper);
  row("LoadSens", 3, t.loadSensitivity[0], t.loadSensitivity[1], t.loadSensitivity[2]);
  row("SpeedEffects", 2, t.speedEffects[0], t.speedEffects[1]);
  row("LatPeak", 3, t.lateralPeak[0], t.lateralPeak[1], t.lateralPeak[2]);
  row("LongPeak", 3, t.longitudinalPeak[0], t.longitudinalPeak[1], t.longitudinalPeak[2]);
  row("HeatBasePeak", 2, t.heatPeak[0], t.heatPeak[1]);
  row("CamberLatLong", 3, t.camber[0], t.camber[1], t.camber[2]);
  row("RollingResistance", 1, t.rollingResistance);
  row("Heating", 2, t.heating[0], t.heating[1]);
  row("Transfer", 3, t.transfer[0], t.transfer[1], t.transfer[2]);
  row("HeatDistrib", 2, t.heatDistribution[0], t.heatDistribution[1]);
  row("AirTreadRate", 1, t.airTreadRate);
  row("WearRate", 1, t.wearRate);
  row("Softness", 1, t.softness);
  row("AISens", 2, t.aiSensitivity[0], t.aiSensitivity[1]);
  row("AIGripMult", 1, t.aiGripMult);
  row("AIPeakSlip", 1, t.aiPeakSlip);
  row("AIWear", 1, t.aiWear);
  row("OptimumTemp", 2, t.optimumTemp, t.coldTemp);
  row("OptimumPressure", 2, t.optimumPressureBase, t.optimumPressureMult);
  row("GripTempPress", 3, t.gripFactors[0], t.gripFactors[1], t.gripFactors[2]);
  row("FailureTemp", 1, t.failureTemp);
  text("LatCurve", t.latCurve);
  text("BrakingCurve", t.brakingCurve);
  text("TractiveCurve", t.tractiveCurve);
}

void PrintCompound(const TireCompound &c) {
  printf("compound %s class %d dry %.17g wet %.17g wetweather %d\n", c.name.Get(), c.softnessClass,
         (double)c.meanDryGrip, (double)c.meanWetGrip, c.wetWeather);
  // The order of the names must match the wheel index of the compound's tires array.
  static const char *const wheels[ktrn::TIRE_WHEELS] = {"FL", "FR", "RL", "RR"};
  for (int w = 0; w < ktrn::TIRE_WHEELS; ++w) PrintTire(c.name.Get(), wheels[w], c.tires[w]);
}

}  // namespace

int VerbTyr(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--dir") == 0) {
    std::string folder = argv[2];
    // The separator is added only if missing: "tires" becomes "tires/", while "tires/" stays. An
    // empty name stays empty and does not turn into the root folder.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    ktrn::TireManager manager;
    TraceCaptureStart(1);
    manager.LoadBrandsFrom(folder.c_str());
    std::vector<std::string> messages = TraceCaptureStop();
    // A folder that gives no brands prints no brand lines, and the verb still succeeds; any
    // messages follow.
    for (int i = 0; i < manager.brandCount; ++i) PrintBrandLine(manager.brands[i]);
    for (const std::string &m : messages) printf("message %s\n", m.c_str());
    return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
  }
  // A leading dash is refused here, so a lone "--dir" without a folder shows the usage and is not
  // taken for a file name.
  if (argc != 2 || argv[1][0] == '-') return ZekFail("%s", kUsage);

  TireBrand brand;
  TraceCaptureStart(1);
  const int loaded = brand.Load(argv[1]);
  std::vector<std::string> messages = TraceCaptureStop();
  // The result of the load is not tested yet: whatever the brand holds is printed along with the
  // messages, so a refused file can still be examined. The status is settled at the end.
  PrintBrandLine(brand);
  for (int i = 0; i < brand.curveCount; ++i) PrintCurve(brand.curves[i]);
  for (int i = 0; i < brand.compoundCount; ++i) PrintCompound(brand.compounds[i]);
  for (const std::string &m : messages) printf("message %s\n", m.c_str());
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  // A result of -2 is reported as a refused brand, any other nonzero result as a file that cannot
  // be opened. Output is flushed first, so a write failure takes precedence over both.
  if (loaded == -2) return ZekFail("the brand %s was refused", argv[1]);
  return loaded == 0 ? 0 : ZekFail("cannot open %s", argv[1]);
}
