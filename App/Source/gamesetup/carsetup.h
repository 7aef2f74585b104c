// The adjustable settings of one car: every setting a choice among a fixed number of steps, the
// gear-ratio table, the basic sliders, the limits a track imposes and the texts the garage
// shows. The global `garage` is the player's current setup.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/str.h"

class KeyReader;
class DataTreeNode;

namespace ktrn {

class VehicleDesc;
struct TireModel;

// The general settings, by number.
enum GeneralSetting {
  SET_FRONTTIRECOMPOUND = 0, SET_REARTIRECOMPOUND, SET_CGRIGHT, SET_CGREAR, SET_WEDGE, SET_FUEL,
  SET_FRONTANTISWAY, SET_REARANTISWAY, SET_FRONTTOEIN, SET_REARTOEIN, SET_LEFTFENDERFLARE, SET_RIGHTFENDERFLARE,
  SET_LEFTCASTER, SET_RIGHTCASTER, SET_LEFTTRACKBAR, SET_RIGHTTRACKBAR,
  SET_FRONT3RDPACKER, SET_FRONT3RDSPRING, SET_FRONT3RDSLOWBUMP, SET_FRONT3RDFASTBUMP, SET_FRONT3RDSLOWREBOUND,
  SET_FRONT3RDFASTREBOUND,
  SET_REAR3RDPACKER, SET_REAR3RDSPRING, SET_REAR3RDSLOWBUMP, SET_REAR3RDFASTBUMP, SET_REAR3RDSLOWREBOUND,
  SET_REAR3RDFASTREBOUND,
  SET_FW, SET_RW, SET_RADIATOR, SET_BRAKEDUCT, SET_REARBRAKE, SET_BRAKEPRESSURE, SET_HANDBRAKEPRESS, SET_STEERLOCK,
  SET_DIFFPUMP, SET_DIFFPOWER, SET_DIFFCOAST, SET_DIFFPRELOAD, SET_REVLIMIT, SET_ENGINEMAP, SET_ENGINEBRAKINGMAP,
  SET_FINALDRIVE, SET_REVERSE, SET_GEAR1, SET_GEAR7 = SET_GEAR1 + 6, SET_NUMPITSTOPS, SET_PITSTOP1,
  SET_PITSTOP8 = SET_PITSTOP1 + 7,
  GENERAL_SETTING_COUNT
};

// The settings of each wheel, by item.
enum WheelSetting {
  WSET_CAMBER = 0, WSET_PRESSURE, WSET_RIDEHEIGHT, WSET_PACKER, WSET_SPRING, WSET_SLOWBUMP, WSET_FASTBUMP,
  WSET_SLOWREBOUND, WSET_FASTREBOUND, WSET_BRAKEDISC, WSET_BRAKEPAD, WHEEL_SETTING_COUNT
};

enum { SETUP_WHEELS = 4, SETUP_GEARS = 7, SETUP_TEXT_SIZE = 34, SETUP_UNIT_SIZE = 16, SETUP_PERF_SIZE = 128,
       SETUP_TIRE_BRAND_SIZE = 64, SETUP_RANGE_COUNT_MAX = 10000 };

// Which slider is which.
enum BasicSlider { SLIDER_DOWNFORCE = 0, SLIDER_BALANCE, SLIDER_RIDE, SLIDER_GEARING, SLIDER_COUNT };

// Unit texts.
enum UnitText { UNIT_PRESSURE = 0, UNIT_LENGTH, UNIT_ANGLE, UNIT_SPRING, UNIT_DAMPER, UNIT_VOLUME, UNIT_COUNT };

// The file key stem of a setting ("Fuel" for FuelRange / FuelSetting); null out of range.
const char *GeneralSettingStem(int setting);
const char *WheelSettingStem(int item);

// One adjustable parameter: index × step + base.
struct SetupRange {
  double base, step;
  int32_t count;         // number of steps
  int32_t index;         // the chosen step
  int32_t defaultIndex;  // where the basic sliders are centred
  uint8_t enabled;
  uint8_t wrap;          // pit tasks cycle round
  char text[SETUP_TEXT_SIZE];

  SetupRange();
  double Value() const { return index * step + base; }
  double ValueAt(int i) const { return i * step + base; }
  void ClampIndex();  // into 0..count-1 (0 without steps)
  // The range key's tuple (base, step, count), base and step scaled, and the setting key's
  // index, clamped. Either key may be null. A count that is not finite, negative or above
  // SETUP_RANGE_COUNT_MAX is refused with a message. True when either key was taken.
  bool Read(KeyReader &kr, const char *rangeKey, const char *settingKey, double factor, const char *fileName);
};

// Two tooth counts; the ratio is second / first.
struct GearPair {
  int32_t first, second;
};

// The gear pairs a gearbox file offers, each list sorted by ratio, largest first.
struct GearRatioTable {
  int32_t gearCount;
  GearPair *gears;
  int32_t finalCount;
  GearPair *finals;
  GearPair bevel;  // 30 / 42 until a file gives one

  GearRatioTable();
  ~GearRatioTable();
  GearRatioTable(const GearRatioTable &) = delete;
  GearRatioTable &operator=(const GearRatioTable &) = delete;
  void Clear();  // both lists freed; the bevel stays
  // Reads a gearbox file; false when it does not open (the lists are then empty).
  bool Read(const char *fileName);
  // g.second × f.second × bevel.second / (g.first × f.first × bevel.first); 0 out of range.
  double OverallRatio(int gear, int final) const;
  double FinalRatio(int final) const;  // f.second × bevel.second / (f.first × bevel.first)
};
typedef GearRatioTable SetupValueTable;

class CarSetup {
public:
  uint8_t modified;     // changed since last written
  int32_t unitSystem;   // 1 imperial, else metric
  char unitText[UNIT_COUNT][SETUP_UNIT_SIZE];
  DynString notes;
  char tireBrand[SETUP_TIRE_BRAND_SIZE];
  SetupRange wheel[SETUP_WHEELS][WHEEL_SETTING_COUNT];  // front left, front right, rear left, rear right
  SetupRange general[GENERAL_SETTING_COUNT];
  GearRatioTable gearTable;
  double lapsPerLitre;  // 0 when the fuel use is unknown
  double wedgePushrod;
  uint8_t revLimitAvailable;
  uint8_t linkedDampers;        // ApplySlowToFastDampers
  uint8_t springBasedAntiSway;  // anti-sway shown as a spring rate
  uint8_t allowNoAntiSway;      // the first anti-sway step means no bar
  int32_t garageDisplayFlags;   // bit 0 rear wing, bit 1 radiator as step numbers; bit 2 tooth counts
  int32_t rules;                // 1: the track's limits apply
  uint8_t custom;               // edited setting by setting rather than through the sliders
  uint8_t symmetric;            // left and right kept equal
  char perfLabel[3][SETUP_PERF_SIZE];  // acceleration, top speed, cornering
  char perfValue[3][SETUP_PERF_SIZE];
  // Readouts the player's car model hands over when it is cleared (kelvin, metres, kPa).
  float waterTemp, oilTemp;
  float brakeTemp[SETUP_WHEELS];
  float brakeWear[SETUP_WHEELS];
  float tireTemp[SETUP_WHEELS][3];
  float tirePressure[SETUP_WHEELS];
  float sliders[SLIDER_COUNT];  // downforce, balance, ride, gearing; 0..1
  const VehicleDesc *description;  // the car the estimates use (not owned); null: none

  CarSetup();
  CarSetup(const CarSetup &) = delete;
  CarSetup &operator=(const CarSetup &) = delete;

  // Back to a new setup for another car: ranges, gears, notes, options and sliders; the unit
  // system and the readouts stay.
  void Clear();
  void ResetReadouts();
  void BuildUnitTexts();
  void ResetToDefaults();   // every index to its default, sliders to 0.5; modified
  void StoreAsDefaults();   // every default index := the current index

  // Physical value of general setting i; for the gears the overall ratio of the chosen pair
  // with the chosen final drive (negative for reverse), for the final drive its ratio alone.
  double GetSettingValue(int setting) const;
  double GetFinalDriveRatio() const;
  int CountGears() const;  // enabled forward gears
  // Road speed (m/s) in forward gear 0..6 at the rev limit; 0 without tire data.
  double GetGearTopSpeed(int gear) const;

  void SetGeneralSetting(int setting, int index);
  void SetWheelSetting(int wheelIndex, int item, int index);
  void SetSlider(int slider, float value);
  void ApplyBasicSliders();
  // Keeps the settings within their rules: group 0-3 a wheel and number its item, group 4 the
  // general settings and number one of them; -1 in either means all. The track's limits come
  // from the current race's entry.
  void ApplyLimits(int group, int number);
  // The same with the track limits of a given race entry (none: only the rules of the car).
  void ApplyLimitsForRace(int group, int number, const DataTreeNode *race);

  // Display texts, into the range's own text.
  void FormatGeneral(int setting);
  void FormatWheel(int wheelIndex, int item);
  void FormatAll();
  void FormatTemperature(float kelvin, char *buffer, size_t size) const;
  void FormatTireTemps(int wheelIndex, char *buffer, size_t size, int zone) const;
  void FormatTirePressure(int wheelIndex, char *buffer, size_t size) const;
  void FormatBrakeWear(int wheelIndex, char *buffer, size_t size) const;
  void FormatFuel(double litres, char *buffer, size_t size) const;

  // Performance estimates from the description the setup was given.
  void BuildPerformanceText();
  // The same from a given description (null: every value "N/A").
  void BuildPerformanceTextFor(const VehicleDesc *desc);
  // Net acceleration (m/s²) at speed v and the cornering acceleration at speed v.
  double Acceleration(const VehicleDesc &desc, double speed) const;
  double CorneringForce(const VehicleDesc &desc, double speed) const;
  // Drag and lift coefficients (per speed squared; lift negative for downforce).
  void AeroForces(const VehicleDesc &desc, double *drag, double *lift) const;

  // Writes the setup as a ".svm" file (when forced or modified). 0, or -1 when it could not
  // be written; the old file is then untouched and the modified flag kept.
  int WriteFile(const char *path, bool force);

private:
  void ApplyGearing();
  void KeepGearsAscending(int changed);
  void OrderDampers(int group, int number);
  void RaiseRideHeight(int wheelIndex, double target);
  const TireModel *FrontTire() const;
  const TireModel *RearTire() const;
};

extern CarSetup garage;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
