// Tire brands and compounds of the ".tyr" files.
//
// Every ".tyr" file of the vehicles folder is one brand: named slip curves (normalised
// piecewise cubics with their peak and drop-off) and compounds, each with the tire of the four
// wheels of a car. The brands are loaded when the game enters and stay read-only until it
// exits; both car models, the car files, the garage and the pit-stop model look them up here.
#pragma once
#include <cstdint>

#include "engine/str.h"
#include "shell/gametypes.h"

class KeyReader;
class DataFile;

namespace ktrn {

// Sizes of the fixed name buffers, with their terminator.
enum { TIRE_CURVE_NAME_SIZE = 32, TIRE_BRAND_NAME_SIZE = 64 };

// The wheels of a compound, in the order of every four-wheel array of the car.
enum TireWheel { TIRE_FRONTLEFT = 0, TIRE_FRONTRIGHT, TIRE_REARLEFT, TIRE_REARRIGHT, TIRE_WHEELS };

// One wheel's tire as a compound describes it. Doubles in SI units; temperatures in degrees
// Celsius as the file gives them, pressures in kPa.
struct TireModel {
  double dryLateralGrip, dryLongitudinalGrip;  // DryLatLong
  double wetLateralGrip, wetLongitudinalGrip;  // WetLatLong
  double radius;                               // Radius, m
  double radiusGrowth;                         // RadiusRPM, stored per rad/s
  double width;                                // Width, m
  double springBase;                           // SpringBase, N/m
  double springPerPressure;                    // SpringkPa, N/m per kPa
  double damper;                               // Damper
  double loadSensitivity[3];                   // LoadSens: slope at no load, factor at the cap, cap
  double speedEffects[2];                      // SpeedEffects
  double lateralPeak[3];                       // LatPeak
  double longitudinalPeak[3];                  // LongPeak
  double heatPeak[2];                          // HeatBasePeak, the file's values swapped
  double camber[3];                            // CamberLatLong, the first in radians
  double rollingResistance;                    // RollingResistance
  double heating[2];                           // Heating
  double transfer[3];                          // Transfer
  double heatDistribution[2];                  // HeatDistrib, the first in radians
  double airTreadRate;                         // AirTreadRate
  double wearRate;                             // WearRate
  double softness;                             // Softness
  double aiSensitivity[2];                     // AISens
  double aiGripMult;                           // AIGripMult
  double aiPeakSlip;                           // AIPeakSlip
  double aiWear;                               // AIWear
  double optimumTemp, coldTemp;                // OptimumTemp / Temperatures, degrees Celsius
  double optimumPressureBase, optimumPressureMult;  // OptimumPressure, kPa
  double gripFactors[3];                       // GripTempPress / TempAndPressGrip
  double failureTemp;                          // FailureTemp, degrees Celsius
  char latCurve[TIRE_CURVE_NAME_SIZE];         // LatCurve
  char brakingCurve[TIRE_CURVE_NAME_SIZE];     // BrakingCurve
  char tractiveCurve[TIRE_CURVE_NAME_SIZE];    // TractiveCurve

  TireModel();  // every value at its default
  void SetDefaults();
  // Takes every tire key the reader's parsed line holds; later keys overwrite earlier values.
  void ReadKeys(KeyReader &kr);

  // The vertical spring rate (N/m) at the pressure a cold pressure p (kPa) reaches at the
  // optimum temperature, the gas warming in proportion to its absolute temperature.
  double SpringRateAtPressure(double coldPressure) const;

  // The load factor g(F) = alpha·F³ + beta·F² + gamma·F + delta with g(0) = 1, g'(0) = -|a|,
  // g(m) = b (clamped to 0..1) and g'(m) = 0, for the three LoadSens values. out: alpha, beta,
  // gamma, delta, m. A singular fit (m = 0) gives (0, 0, 0, 1).
  static void FitLoadSensitivity(double a, double b, double m, double out[5]);
  // Peak terms of LatPeak and LongPeak: (a + b) / 2, (a - b) / 2, m and 1 / m (0 for m = 0).
  static void SetPeak(double a, double b, double m, double out[4]);
};

// The simple per-car model's grip fall-off past the peak.
struct TireFalloff {
  float slope;
  float range;
  // End value a reached after the range b (the largest float when b is not positive).
  void Set(float endValue, float range);
};

// A slip curve: cubic segments a·x³ + b·x² + c·x + d in data-point units, scaled so that the
// peak is 1.0; the last segment is constant.
struct SlipSegment {
  double a, b, c, d;
};

class SlipCurve {
public:
  DynString name;         // at most 31 characters
  double dropoffSlope;
  double dropoff;         // DropoffFunction: 1 stretches past the peak with the peak slip, 0 does not
  double peakPosition;    // in data-point units
  int32_t segmentCount;   // 0 for a curve that was refused
  SlipSegment *segments;
  double step;            // slip per data point past the peak, as the file gave it

  SlipCurve();
  ~SlipCurve();
  SlipCurve(const SlipCurve &) = delete;
  SlipCurve &operator=(const SlipCurve &) = delete;
  void Free();  // back to a new curve

  // Reads the section after its header up to an empty line or the end of the file. A curve
  // that cannot be fitted keeps its name and has no segments.
  void Read(DataFile &file, KeyReader &kr, const char *fileName);
  // The normalised value at slip s for the peak slip p; 0 for a curve without segments.
  double Evaluate(double peakSlip, double slip) const;
  // The normalised curve at position x in data-point units (the last segment beyond its end).
  double ValueAt(double x) const;

private:
  bool Fit(const double *points, int count);
};

enum TireSelector {
  TIRESEL_NONE = 0, TIRESEL_FRONTLEFT, TIRESEL_FRONTRIGHT, TIRESEL_REARLEFT, TIRESEL_REARRIGHT,
  TIRESEL_FRONT, TIRESEL_REAR, TIRESEL_LEFT, TIRESEL_RIGHT, TIRESEL_ALL
};

class TireCompound {
public:
  DynString name;
  float meanDryGrip;   // mean of the eight dry values of the four tires
  float meanWetGrip;
  int32_t softnessClass;  // 7 (hardest) to 15
  int32_t wetWeather;
  TireModel tires[TIRE_WHEELS];  // front left, front right, rear left, rear right

  TireCompound();
  // Reads the section after its header up to an empty line or the end of the file.
  void Read(DataFile &file, KeyReader &kr, const char *fileName);
  // Copies the working tire to the wheels of the selector (NONE discards it).
  void StoreTire(int selector, const TireModel &tire);
};

class TireBrand {
public:
  DynString name;   // the file's name without folder and extension, upper-cased
  int32_t curveCount;
  SlipCurve *curves;
  int32_t compoundCount;
  TireCompound *compounds;
  DynString path;   // as loaded
  int32_t checksum; // of the file, -1 before a load or when it cannot be read

  TireBrand();
  ~TireBrand();
  TireBrand(const TireBrand &) = delete;
  TireBrand &operator=(const TireBrand &) = delete;
  void Free();

  // Loads the brand from the file; an unreadable file leaves it named and empty (-1), and so
  // does a brand refused for a negative grip factor (-2, with its message in the trace log).
  int Load(const char *filePath);
  // False, with one message naming the file, compound, key and value, when a tire of a compound
  // has a negative grip factor (DryLatLong, WetLatLong, GripTempPress or AIGripMult).
  bool GripFactorsValid(const char *filePath) const;
  const TireCompound *GetCompound(int index) const;  // none past the count, with a message
  const SlipCurve *FindCurve(const char *curveName) const;  // any case; none with a message
};

class TireManager {
public:
  int32_t brandCount;
  TireBrand *brands;

  TireManager();
  ~TireManager();
  TireManager(const TireManager &) = delete;
  TireManager &operator=(const TireManager &) = delete;

  // Every ".tyr" of the configuration's vehicles folder (SEASONDIR + VEHICLESDIR), subfolders
  // included, one brand per file in the listing's order.
  GRes LoadBrands();
  // The same for any folder (ending in a separator, or empty for the working folder).
  int LoadBrandsFrom(const char *folder);
  GRes Free();

  const TireBrand *FindBrand(const char *brandName) const;  // any case; none with a message
  const TireBrand *GetBrand(int index) const;               // none out of range, with a message
};

extern TireManager tireManager;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
