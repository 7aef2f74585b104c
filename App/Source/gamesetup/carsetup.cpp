/*
 * Holds a car's setup as step positions in ranges, keeps them within limits, turns them into
 * display texts and performance estimates, and saves the positions to a file. A change goes
 * through one path: the index is clamped to its range, mirrored to its twin in a symmetric setup,
 * run through ApplyLimits and then formatted into the range's text. The basic sliders set many
 * indices at once and end in the same limits. Gear settings are positions in the ratio table,
 * which is sorted by ratio, so a higher index is a longer gear.
 */
#include "gamesetup/carsetup.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "physics/tiremanager.h"
#include "platform/sys_public.h"
#include "race/aidatabase.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/vehicledesc.h"

namespace ktrn {

// Silent while the game is in PHASE_RUN, and its arguments are then not evaluated. The do-while
// makes the macro one statement, so it can stand before an else without braces, as in
// SetupRange::Read.
#define SETUP_NOTE(...)                                   \
  do {                                                    \
    if (game.phase != PHASE_RUN) TRACE(1, __VA_ARGS__); \
  } while (0)

namespace {

// Indexed by the SET_ constants, so the order must follow them. WriteFile builds its keys from
// these names ("Fuel" gives "FuelSetting"), so a changed name changes the file format.
const char *const kGeneralStems[GENERAL_SETTING_COUNT] = {
    "FrontTireCompound", "RearTireCompound", "CGRight", "CGRear", "Wedge", "Fuel", "FrontAntiSway", "RearAntiSway",
    "FrontToeIn", "RearToeIn", "LeftFenderFlare", "RightFenderFlare", "LeftCaster", "RightCaster", "LeftTrackBar",
    "RightTrackBar", "Front3rdPacker", "Front3rdSpring", "Front3rdSlowBump", "Front3rdFastBump",
    "Front3rdSlowRebound", "Front3rdFastRebound", "Rear3rdPacker", "Rear3rdSpring", "Rear3rdSlowBump",
    "Rear3rdFastBump", "Rear3rdSlowRebound", "Rear3rdFastRebound", "FW", "RW", "Radiator", "BrakeDuct", "RearBrake",
    "BrakePressure", "HandbrakePress", "SteerLock", "DiffPump", "DiffPower", "DiffCoast", "DiffPreload", "RevLimit",
    "EngineMap", "EngineBrakingMap", "FinalDrive", "Reverse", "Gear1", "Gear2", "Gear3", "Gear4", "Gear5", "Gear6",
    "Gear7", "NumPitstops", "Pitstop1", "Pitstop2", "Pitstop3", "Pitstop4", "Pitstop5", "Pitstop6", "Pitstop7",
    "Pitstop8",
};
const char *const kWheelStems[WHEEL_SETTING_COUNT] = {
    "Camber", "Pressure", "RideHeight", "Packer", "Spring", "SlowBump", "FastBump", "SlowRebound", "FastRebound",
    "BrakeDisc", "BrakePad",
};

const double kRadiansToDegrees = 57.29577951308232;
const double kRadPerSecondToRpm = 9.549296585513721;
const double kKpaToPsi = 0.14503773773870307;
const double kMetresToInches = 0.39370078740157477;
// For a spring rate in N/mm: 100 N/mm is about 571 lbs/in. The damper factor below is a thousandth
// of it because damper values are per metre, not per millimetre.
const double kNPerMmToLbsPerIn = 5.710147155067049;
const double kNmsToLbsIns = 0.00571014715506705;
const double kLitresToGallons = 0.26417203728418465;
// In metres, like the ride height it is compared with: a hair below 6 in (0.1524 m).
const double kMinRearRideHeight = 0.1523746;

// Nearest whole number, ties to even; values outside the int range are held at its ends.
int RoundToInt(double v) {
  // NaN fails every comparison below, so it is caught first; converting it, or a value too large
  // for int, has no defined result. Examples: 2.5 gives 2, 3.5 gives 4.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return (-2147483647 - 1);
  return (int)lrint(v);
}

// A dictionary text, copied out of the dictionary's shared result buffer.
void Translated(const char *key, char *out, size_t size) { SafeCopy(out, dictionary.Translate(key), size - 1); }

// Tires, fuel and pit stops can change without making the setup custom; see SetGeneralSetting. The
// range test relies on the pit stop constants standing in one run.
bool IsPitSetting(int s) { return s == SET_FRONTTIRECOMPOUND || s == SET_REARTIRECOMPOUND || s == SET_FUEL ||
                                  (s >= SET_NUMPITSTOPS && s <= SET_PITSTOP8); }

// The gear pairs: x before y when x's ratio is the larger, compared exactly.
bool RatioAbove(const GearPair &x, const GearPair &y) {
  // Compares second/first by cross-multiplying, which needs positive first values and 64 bits for
  // the product: {10,30} against {12,35} is 30*12 = 360 over 35*10 = 350, so the first is larger.
  return (int64_t)x.second * y.first > (int64_t)y.second * x.first;
}

// Stable merge sort, largest ratio first: every peer gets the same table.
void SortPairs(GearPair *pairs, int count) {
  if (count < 2) return;
  GearPair *work = new GearPair[count];
  // Merges runs of 1, 2, 4 and so on. A last run without a partner has mid and hi both at count
  // and is just copied; of 5 pairs the fifth waits like this until width 4.
  for (int width = 1; width < count; width *= 2) {
    for (int lo = 0; lo < count; lo += 2 * width) {
      int mid = lo + width < count ? lo + width : count;
      int hi = lo + 2 * width < count ? lo + 2 * width : count;
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) work[k++] = RatioAbove(pairs[j], pairs[i]) ? pairs[j++] : pairs[i++];
      while (i < mid) work[k++] = pairs[i++];
      while (j < hi) work[k++] = pairs[j++];
    }
    memcpy(pairs, work, sizeof(GearPair) * count);
  }
  delete[] work;
}

// Grows the array by doubling from 16. The room is the caller's local count, so list, count and
// room must be passed together for the same array throughout one read.
void AppendPair(GearPair *&list, int &count, int &room, GearPair p) {
  if (count == room) {
    room = room ? room * 2 : 16;
    GearPair *grown = new GearPair[room];
    if (count) memcpy(grown, list, sizeof(GearPair) * count);
    delete[] list;
    list = grown;
  }
  list[count++] = p;
}

// A numeric value of the race entry; false when absent.
bool RaceNumber(const DataTreeNode *race, const char *key, double *out) {
  const DataTreeNode *node = race ? race->FindChild(key) : nullptr;
  if (!node || !node->HasValue()) return false;
  *out = strtod(node->GetValue(), nullptr);
  return true;
}

// The tire's load factor at a load, from its LoadSens fit (held at the fit's end past it).
// The performance estimates ask thousands of times for the same one or two tires, so the last
// fits made are kept by the values they came from (compared bit for bit).
double LoadFactor(const TireModel &t, double load) {
  struct Fit {
    double given[3];
    double f[5];
    bool made;
  };
  // Room for two tires, such as a front and a rear one, filled in turn. The slots are per thread,
  // so no lock is needed, and made keeps a fresh slot of zeros from matching a tire whose three
  // values are zero.
  thread_local Fit fits[2] = {};
  thread_local int next = 0;
  const Fit *fit = nullptr;
  for (const Fit &c : fits)
    if (c.made && memcmp(c.given, t.loadSensitivity, sizeof c.given) == 0) fit = &c;
  if (!fit) {
    Fit &c = fits[next];
    next ^= 1;
    memcpy(c.given, t.loadSensitivity, sizeof c.given);
    TireModel::FitLoadSensitivity(t.loadSensitivity[0], t.loadSensitivity[1], t.loadSensitivity[2], c.f);
    c.made = true;
    fit = &c;
  }
  const double *f = fit->f;
  // f[4], when positive, is the load up to which the fit is used; a larger load is held there.
  // Negative loads count as 0, which yields f[3].
  double x = load;
  if (x < 0.0) x = 0.0;
  if (f[4] > 0.0 && x > f[4]) x = f[4];
  return ((f[0] * x + f[1]) * x + f[2]) * x + f[3];
}

}  // namespace

const char *GeneralSettingStem(int setting) {
  return setting >= 0 && setting < GENERAL_SETTING_COUNT ? kGeneralStems[setting] : nullptr;
}
const char *WheelSettingStem(int item) { return item >= 0 && item < WHEEL_SETTING_COUNT ? kWheelStems[item] : nullptr; }

// ---------------------------------------------------------------------------------------------
// SetupRange

SetupRange::SetupRange() : base(0.0), step(0.0), count(0), index(0), defaultIndex(0), enabled(1), wrap(0) {
  text[0] = 0;
}

// An empty range gets index 0; with 5 steps, 9 becomes 4 and -2 becomes 0. Needed again whenever
// count or index is written directly.
void SetupRange::ClampIndex() {
  if (count <= 0 || index < 0) index = 0;
  else if (index >= count) index = count - 1;
}

bool SetupRange::Read(KeyReader &kr, const char *rangeKey, const char *settingKey, double factor,
                      const char *fileName) {
  bool took = false;
  double b, s, c;
  if (rangeKey && kr.GetDoubles(rangeKey, &b, &s, &c) == 1) {
    // The factor turns the file's unit into the one used here. Base and step are taken even if the
    // step count after them is refused, in which case the previous count stays. A fractional count
    // is cut: 4.7 gives 4 steps.
    base = b * factor;
    step = s * factor;
    // Every limit rule walks the steps one by one: a count past reason would never end.
    if (!std::isfinite(c) || c < 0.0 || c > (double)SETUP_RANGE_COUNT_MAX)
      SETUP_NOTE("Step count %g of %s out of range in %s", c, rangeKey, fileName ? fileName : "");
    else
      count = (int32_t)c;
    ClampIndex();
    took = true;
  }
  int i;
  if (settingKey && kr.GetInts(settingKey, &i) == 1) {
    // Clamped against the count known by now, so a range's limits must be read before its chosen
    // step: with count still 0, any stored index would become 0.
    index = i;
    ClampIndex();
    took = true;
  }
  return took;
}

// ---------------------------------------------------------------------------------------------
// GearRatioTable

GearRatioTable::GearRatioTable() : gearCount(0), gears(nullptr), finalCount(0), finals(nullptr), bevel{30, 42} {}

GearRatioTable::~GearRatioTable() { Clear(); }

void GearRatioTable::Clear() {
  delete[] gears;
  delete[] finals;
  gears = finals = nullptr;
  gearCount = finalCount = 0;
}

bool GearRatioTable::Read(const char *fileName) {
  Clear();
  DataFile file;
  if (!fileName || !file.OpenRead(fileName, 1)) return false;
  enum { NONE, GEARS, FINALS } section = NONE;
  int gearRoom = 0, finalRoom = 0;
  // The bevel as it stood before the file; a repeated [FINAL_DRIVE] section starts from it again
  // instead of keeping the earlier section's pair.
  const GearPair bevelBefore = bevel;
  KeyReader kr;
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    const int kind = kr.ParseLine();
    // Headings are recognised only while no section is open. A section lasts until an empty line
    // or one without a token, so such a line must stand between two sections, while comments and
    // closing braces do not end one.
    if (section == NONE) {
      if (kind != KEYLINE_DATA) continue;
      // A section given twice counts only as its last occurrence.
      if (strstr(kr.line, "[GEAR_RATIOS]")) {
        section = GEARS;
        gearCount = 0;
      } else if (strstr(kr.line, "[FINAL_DRIVE]")) {
        section = FINALS;
        finalCount = 0;
        bevel = bevelBefore;
      }
      continue;
    }
    if (kind == KEYLINE_EMPTY || kind == KEYLINE_NO_TOKEN) {
      section = NONE;
      continue;
    }
    if (kind == KEYLINE_COMMENT || kind == KEYLINE_CLOSE_BRACE) continue;
    int a, b;
    if (kr.GetInts("ratio", &a, &b) == 1) {
      if (a > 0 && b > 0) {
        if (section == GEARS) AppendPair(gears, gearCount, gearRoom, {a, b});
        else AppendPair(finals, finalCount, finalRoom, {a, b});
      } else {
        SETUP_NOTE("Bad gear pair (%d,%d) in %s", a, b, fileName);
      }
    }
    if (section == FINALS && kr.GetInts("bevel", &a, &b) == 1) {
      if (a > 0 && b > 0) bevel = {a, b};
      else SETUP_NOTE("Bad gear pair (%d,%d) in %s", a, b, fileName);
    }
  }
  file.Close();
  // Largest ratio first, so index 0 is the shortest gear. KeepGearsAscending, ApplyGearing and
  // WriteFile count on this order.
  SortPairs(gears, gearCount);
  SortPairs(finals, finalCount);
  return true;
}

// Gear, final drive and bevel multiplied, each as second/first: {10,30}, {10,40} and {30,42} give
// 3 * 4 * 1.4 = 16.8. A pair outside the table gives 0, which callers take as no ratio.
double GearRatioTable::OverallRatio(int gear, int final) const {
  if (gear < 0 || gear >= gearCount || final < 0 || final >= finalCount) return 0.0;
  const GearPair &g = gears[gear], &f = finals[final];
  if (g.first <= 0 || f.first <= 0 || bevel.first <= 0) return 0.0;
  return ((double)g.second * f.second * bevel.second) / ((double)g.first * f.first * bevel.first);
}

double GearRatioTable::FinalRatio(int final) const {
  if (final < 0 || final >= finalCount) return 0.0;
  const GearPair &f = finals[final];
  if (f.first <= 0 || bevel.first <= 0) return 0.0;
  return ((double)f.second * bevel.second) / ((double)bevel.first * f.first);
}

// ---------------------------------------------------------------------------------------------
// CarSetup

CarSetup::CarSetup()
    : modified(0), unitSystem(0), lapsPerLitre(0.0), wedgePushrod(0.0), revLimitAvailable(1), linkedDampers(0),
      springBasedAntiSway(0), allowNoAntiSway(1), garageDisplayFlags(0), rules(0), custom(1), symmetric(1),
      description(nullptr) {
  tireBrand[0] = 0;
  for (int i = 0; i < 3; ++i) perfLabel[i][0] = perfValue[i][0] = 0;
  for (float &s : sliders) s = 0.5f;
  ResetReadouts();
  BuildUnitTexts();
}

void CarSetup::Clear() {
  modified = 0;
  notes.Assign("");
  tireBrand[0] = 0;
  for (auto &w : wheel)
    for (SetupRange &r : w) r = SetupRange();
  for (SetupRange &r : general) r = SetupRange();
  gearTable.Clear();
  // Clearing the table leaves bevel as it was, so it is reset here. unitSystem, the unit texts and
  // the readouts are not touched by this method.
  gearTable.bevel = {30, 42};
  lapsPerLitre = wedgePushrod = 0.0;
  revLimitAvailable = 1;
  linkedDampers = springBasedAntiSway = 0;
  allowNoAntiSway = 1;
  garageDisplayFlags = rules = 0;
  custom = symmetric = 1;
  for (int i = 0; i < 3; ++i) perfLabel[i][0] = perfValue[i][0] = 0;
  for (float &s : sliders) s = 0.5f;
  description = nullptr;
}

void CarSetup::ResetReadouts() {
  waterTemp = oilTemp = 293.16f;
  for (int w = 0; w < SETUP_WHEELS; ++w) {
    brakeTemp[w] = 293.16f;
    brakeWear[w] = 0.0f;
    tireTemp[w][0] = tireTemp[w][1] = tireTemp[w][2] = 293.16f;
    tirePressure[w] = 155.0f;
  }
}

// A unitSystem of 1 is imperial, any other value metric. Metric gives N/mm for springs and N/m/s
// for dampers, imperial lbs/in and lbs/in/s. The texts must be built again after unitSystem
// changes.
void CarSetup::BuildUnitTexts() {
  const bool imperial = unitSystem == 1;
  SafeCopy(unitText[UNIT_PRESSURE], imperial ? "psi" : "kPa");
  SafeCopy(unitText[UNIT_LENGTH], imperial ? "in" : "cm");
  Translated("deg", unitText[UNIT_ANGLE], sizeof unitText[UNIT_ANGLE]);
  FormatText(unitText[UNIT_SPRING], SETUP_UNIT_SIZE, "%s/%s", imperial ? "lbs" : "N", imperial ? "in" : "mm");
  FormatText(unitText[UNIT_DAMPER], SETUP_UNIT_SIZE, "%s/%s/%s", imperial ? "lbs" : "N", imperial ? "in" : "m", "s");
  SafeCopy(unitText[UNIT_VOLUME], imperial ? "gal" : "L");
}

void CarSetup::ResetToDefaults() {
  for (auto &w : wheel)
    for (SetupRange &r : w) {
      r.index = r.defaultIndex;
      // The clamp is needed because the range may have become shorter since the default was
      // stored, as ApplyLimitsForRace cuts the fuel range. Texts and limits are not refreshed
      // here.
      r.ClampIndex();
    }
  for (SetupRange &r : general) {
    r.index = r.defaultIndex;
    r.ClampIndex();
  }
  for (float &s : sliders) s = 0.5f;
  modified = 1;
}

void CarSetup::StoreAsDefaults() {
  for (auto &w : wheel)
    for (SetupRange &r : w) r.defaultIndex = r.index;
  for (SetupRange &r : general) r.defaultIndex = r.index;
}

double CarSetup::GetFinalDriveRatio() const { return gearTable.FinalRatio(general[SET_FINALDRIVE].index); }

// Gears depend on two settings, their own step and the final drive's, so changing the final drive
// changes the value of the gears too. Reverse uses the same table and comes back negative.
double CarSetup::GetSettingValue(int setting) const {
  if (setting < 0 || setting >= GENERAL_SETTING_COUNT) return 0.0;
  if (setting == SET_FINALDRIVE) return GetFinalDriveRatio();
  if (setting >= SET_REVERSE && setting <= SET_GEAR7) {
    const double ratio = gearTable.OverallRatio(general[setting].index, general[SET_FINALDRIVE].index);
    return setting == SET_REVERSE ? -ratio : ratio;
  }
  return general[setting].Value();
}

int CarSetup::CountGears() const {
  int n = 0;
  for (int s = SET_GEAR1; s <= SET_GEAR7; ++s)
    if (general[s].enabled) ++n;
  return n;
}

// The compound the estimates use: setting 0's compound of the car's brand (front values from
// its front-right tire, rear values from its rear-right tire).
const TireModel *CarSetup::FrontTire() const {
  for (int i = 0; i < tireManager.brandCount; ++i) {
    const TireBrand &b = tireManager.brands[i];
    if (CompareNoCase(b.name.Get(), tireBrand) != 0) continue;
    const int k = general[SET_FRONTTIRECOMPOUND].index;
    return k >= 0 && k < b.compoundCount ? &b.compounds[k].tires[TIRE_FRONTRIGHT] : nullptr;
  }
  return nullptr;
}

const TireModel *CarSetup::RearTire() const {
  const TireModel *front = FrontTire();
  // Steps from the front-right to the rear-right tire in the same compound's array, so the rear
  // compound setting plays no part in the estimates.
  return front ? front + (TIRE_REARRIGHT - TIRE_FRONTRIGHT) : nullptr;
}

namespace {

// The driven wheels of a layout: radius, wheel count, weight share, grip, load curve and
// aerodynamic share. False for a layout the estimates do not know.
struct Drive {
  // share is the part of the car's weight on the driven wheels and aeroShare the part of the lift;
  // wheels turns both into a load for one wheel.
  double radius, wheels, share, grip, aeroShare;
  const TireModel *front, *rear;
  int curve;  // 0 front, 1 rear, 2 the mean of both

  double Curve(double load) const {
    if (curve == 0) return LoadFactor(*front, load);
    if (curve == 1) return LoadFactor(*rear, load);
    return 0.5 * (LoadFactor(*front, load) + LoadFactor(*rear, load));
  }
};

// w is the rear's share of the weight. The rear share is multiplied by 1.18 and the front share by
// 0.82: at w = 0.6 rear drive carries 0.708 of the weight, front drive 0.328. Four-wheel drive
// carries it all and weights the grip of the two axles by these shares. On false d may be partly
// filled and must not be used.
bool DriveOf(const VehicleDesc &desc, const TireModel *front, const TireModel *rear, double w, Drive *d) {
  if (!front || !rear) return false;
  d->front = front;
  d->rear = rear;
  switch (desc.wheelDrive) {
    case WHEELDRIVE_REAR:
      *d = {rear->radius * 0.98, 2.0, 1.18 * w, rear->dryLongitudinalGrip, w, front, rear, 1};
      break;
    case WHEELDRIVE_FOUR: {
      const double weight = 0.82 * (1.0 - w) + 1.18 * w;
      const double grip = weight != 0.0 ? 0.5 * (1.18 * w * rear->dryLongitudinalGrip +
                                                 0.82 * (1.0 - w) * front->dryLongitudinalGrip) / weight
                                        : 0.0;
      *d = {(front->radius + rear->radius) * 0.5, 4.0, 1.0, grip, 1.0, front, rear, 2};
      break;
    }
    case WHEELDRIVE_FRONT:
      *d = {front->radius, 2.0, 0.82 * (1.0 - w), front->dryLongitudinalGrip, 1.0 - w, front, rear, 0};
      break;
    default: return false;
  }
  d->radius *= 0.98;
  return d->radius > 0.0;
}

}  // namespace

double CarSetup::GetGearTopSpeed(int gear) const {
  if (!description || gear < 0 || gear >= SETUP_GEARS || !general[SET_GEAR1 + gear].enabled) return 0.0;
  Drive d;
  if (!DriveOf(*description, FrontTire(), RearTire(), general[SET_CGREAR].Value(), &d)) return 0.0;
  const double ratio = GetSettingValue(SET_GEAR1 + gear);
  if (!(ratio > 0.0)) return 0.0;
  // Road speed at the rev limit: 800 rad/s through a ratio of 4 on a 0.3 m radius gives 60 m/s.
  // The ratio test above keeps a gear without a table pair from dividing by 0.
  return general[SET_REVLIMIT].Value() * d.radius / ratio;
}

// Gives factors that still have to be multiplied by speed squared; a negative lift is downforce.
// Front wing, body and diffuser get the same fixed height, so the ride height settings do not move
// the estimates.
void CarSetup::AeroForces(const VehicleDesc &desc, double *drag, double *lift) const {
  const float h = 0.025f;
  float fenderDrag[2], fenderLift[2];
  desc.leftFender.GetFlareAero((float)general[SET_LEFTFENDERFLARE].Value(), &fenderDrag[0], &fenderLift[0]);
  desc.rightFender.GetFlareAero((float)general[SET_RIGHTFENDERFLARE].Value(), &fenderDrag[1], &fenderLift[1]);
  float frontLift, front[3], rearLift, rear[3], bodyLift, body[3];
  desc.GetFrontWingAero((float)general[SET_FW].Value(), h, &frontLift, front);
  desc.GetRearWingAero((float)general[SET_RW].Value(), &rearLift, rear);
  desc.GetBodyAero((float)general[SET_BRAKEDUCT].Value(), (float)general[SET_RADIATOR].Value(), h, &bodyLift, body);
  *drag = (double)fenderDrag[0] + fenderDrag[1] + front[2] + rear[2] + body[2];
  // The diffuser's downforce works against the lift.
  *lift = (double)fenderLift[0] + fenderLift[1] + frontLift + rearLift + bodyLift - desc.GetDiffuserAero(h);
}

// Net acceleration at speed v with the best usable gear: engine force at the driven wheels, capped
// by their traction, less drag, over the mass. 0 can also mean that mass, tires or layout gave no
// estimate.
double CarSetup::Acceleration(const VehicleDesc &desc, double v) const {
  const double w = general[SET_CGREAR].Value();
  const double m = desc.mass + 0.74 * general[SET_FUEL].Value();
  Drive d;
  if (!(m > 0.0) || !DriveOf(desc, FrontTire(), RearTire(), w, &d)) return 0.0;
  double drag, lift;
  AeroForces(desc, &drag, &lift);
  // Load on one driven wheel. With downforce lift is negative, so the subtraction adds load as the
  // speed rises.
  const double load = (9.81 * m * d.share - v * v * lift * d.aeroShare) / d.wheels;
  const double traction = d.Curve(load) * load * d.wheels * d.grip;
  const double revLimit = general[SET_REVLIMIT].Value();
  const double idle = desc.idleRPMLogic[0];
  double best = 0.0;
  for (int s = SET_GEAR1; s <= SET_GEAR7; ++s) {
    if (!general[s].enabled) break;
    const double r = GetSettingValue(s);
    if (!(r > 0.0)) continue;
    const double omega = v * r / d.radius;
    // This gear would turn the engine past its limit. When that holds for each gear, best stays 0
    // and drag alone makes the result negative, which ends the top speed search.
    if (omega > revLimit) continue;
    double off, torque;
    desc.GetEngineTorque(omega, &off, &torque);
    if (s == SET_GEAR1) {
      // Launching, the clutch lets the engine run up to the launch speed.
      const double launch = idle + 0.1 * (revLimit - idle);
      // The launch speed lies a tenth of the way from idle to the limit: 100 and 800 rad/s give
      // 170. Ten evenly spaced speeds from omega up to it are tried and the largest torque counts.
      if (omega < launch) {
        const double stepSize = (launch - omega) * 0.1;
        for (int k = 1; k <= 10; ++k) {
          double full;
          desc.GetEngineTorque(omega + k * stepSize, &off, &full);
          if (full > torque) torque = full;
        }
      }
    }
    double force = torque * r / d.radius;
    if (force > traction) force = traction;
    if (force > best) best = force;
  }
  return (best - v * v * drag) / m;
}

// Sums what the four tires can hold sideways at speed v and divides by the mass, so the result is
// an acceleration in m/s²; the caller turns it into g.
double CarSetup::CorneringForce(const VehicleDesc &desc, double v) const {
  const TireModel *front = FrontTire(), *rear = RearTire();
  const double w = general[SET_CGREAR].Value();
  const double m = desc.mass + 0.74 * general[SET_FUEL].Value();
  if (!front || !rear || !(m > 0.0)) return 0.0;
  double drag, lift;
  AeroForces(desc, &drag, &lift);
  const double total = 9.81 * m - v * v * lift;
  const double axle[2] = {total * (1.0 - w), total * w};
  const double transfer =
      (axle[0] * front->dryLateralGrip + axle[1] * rear->dryLateralGrip) * (desc.cgHeight + 0.025) * 1.1764705882352942;
  const double shift[2] = {transfer * (1.0 - w), transfer * w};
  const TireModel *tires[2] = {front, rear};
  double sum = 0.0;
  for (int a = 0; a < 2; ++a) {
    double inner = (axle[a] - shift[a]) * 0.5, outer = (axle[a] + shift[a]) * 0.5;
    // An inside wheel cannot pull on the road. Its missing load is taken off the outside wheel, so
    // the axle total stays: 2000 N with a shift of 2600 gives -300 and 2300, which become 0 and
    // 2000.
    if (inner < 0.0) {
      outer += inner;
      inner = 0.0;
    }
    for (double load : {inner, outer}) sum += LoadFactor(*tires[a], load) * tires[a]->dryLateralGrip * load;
  }
  return sum / m;
}

void CarSetup::BuildPerformanceText() { BuildPerformanceTextFor(description); }

void CarSetup::BuildPerformanceTextFor(const VehicleDesc *desc) {
  const bool kph = playerFile.speedUnits.value == 1;
  char word[64], colon[8], unit[32];
  Translated(":", colon, sizeof colon);
  Translated("ACCELERATION", word, sizeof word);
  Translated(kph ? "kph" : "mph", unit, sizeof unit);
  FormatText(perfLabel[0], SETUP_PERF_SIZE, "%s%s 0-%d %s / ", word, colon, kph ? 150 : 100, unit);
  Translated("TOP SPEED", word, sizeof word);
  FormatText(perfLabel[1], SETUP_PERF_SIZE, "%s%s", word, colon);
  Translated("MAXIMUM CORNERING FORCE", word, sizeof word);
  FormatText(perfLabel[2], SETUP_PERF_SIZE, "%s%s", word, colon);
  char none[32];
  Translated("N/A", none, sizeof none);
  for (auto &v : perfValue) SafeCopy(v, none, SETUP_PERF_SIZE - 1);
  if (!desc || !(desc->mass + 0.74 * general[SET_FUEL].Value() > 0.0)) return;

  // 0 to 150 kph (or 100 mph) in steps of 0.04 s, for at most 120 s.
  const double target = kph ? 41.66666666666667 : 44.704;
  double v = 0.0;
  for (int step = 0; step < 3000; ++step) {
    // Midpoint step: the acceleration half a step ahead (0.02 s) carries the whole 0.04 s. The run
    // gives up as soon as the car stops gaining, so a car that cannot reach the target keeps N/A.
    const double a1 = Acceleration(*desc, v);
    if (!(a1 > 0.0)) break;
    const double a2 = Acceleration(*desc, v + 0.02 * a1);
    if (!(a2 > 0.0)) break;
    // The target falls within this step, so the time is interpolated: at step 100 with v = 41.5
    // and a2 = 8 the gain is 0.32, the missing 0.1667 is about half of it, and the time is 4.02 s.
    if (v + 0.04 * a2 >= target) {
      char seconds[16];
      Translated("s", seconds, sizeof seconds);
      FormatText(perfValue[0], SETUP_PERF_SIZE, "%.2f %s", step * 0.04 + 0.04 * (target - v) / (0.04 * a2), seconds);
      break;
    }
    v += 0.04 * a2;
  }

  // The first speed at which the car no longer gains, up to 200 m/s.
  for (int k = 0; k * 0.135 < 200.0; ++k) {
    const double speed = k * 0.135;
    if (Acceleration(*desc, speed) > 0.0) continue;
    FormatText(perfValue[1], SETUP_PERF_SIZE, "%d %s", RoundToInt(speed * (kph ? 3.6 : 2.236936292054402)), unit);
    break;
  }

  char g[16];
  Translated("g", g, sizeof g);
  // Taken at 75 m/s, which is 270 kph, so downforce has its say; the factor turns m/s² into g.
  FormatText(perfValue[2], SETUP_PERF_SIZE, "%.2f %s", CorneringForce(*desc, 75.0) * 0.1019367991845056, g);
}

// ---------------------------------------------------------------------------------------------
// Changing settings

void CarSetup::SetGeneralSetting(int setting, int index) {
  if (setting < 0 || setting >= GENERAL_SETTING_COUNT) return;
  SetupRange &r = general[setting];
  const int old = r.index;
  r.index = index;
  r.ClampIndex();
  int other = -1;
  if (symmetric && (setting == SET_LEFTCASTER || setting == SET_RIGHTCASTER)) {
    other = setting == SET_LEFTCASTER ? SET_RIGHTCASTER : SET_LEFTCASTER;
    general[other].index = r.index;
    general[other].ClampIndex();
  }
  ApplyLimits(4, setting);
  // Compared after the limits have run, so a change they push straight back does not count as one.
  // Group 4 in the call above stands for the general settings, 0 to 3 for the wheels.
  if (r.index != old) {
    modified = 1;
    if (!IsPitSetting(setting)) custom = 1;
  }
  FormatGeneral(setting);
  if (other >= 0) FormatGeneral(other);
}

void CarSetup::SetWheelSetting(int wheelIndex, int item, int index) {
  if (wheelIndex < 0 || wheelIndex >= SETUP_WHEELS || item < 0 || item >= WHEEL_SETTING_COUNT) return;
  SetupRange &r = wheel[wheelIndex][item];
  const int old = r.index;
  r.index = index;
  r.ClampIndex();
  bool changed = r.index != old;
  const int partner = wheelIndex ^ 1;  // the other wheel of the axle
  SetupRange &p = wheel[partner][item];
  // Mirrored only when both ranges have the same number of steps, since one index would otherwise
  // mean different positions. A difference left from before is evened out too and counts as a
  // change, even if the index itself did not move.
  if (symmetric && p.count == r.count && p.index != r.index) {
    p.index = r.index;
    changed = true;
  }
  ApplyLimits(wheelIndex, item);
  if (changed) {
    modified = 1;
    custom = 1;
  }
  FormatWheel(wheelIndex, item);
  FormatWheel(partner, item);
}

void CarSetup::SetSlider(int slider, float value) {
  if (slider < 0 || slider >= SLIDER_COUNT) return;
  custom = 0;
  modified = 1;
  if (!(value >= 0.0f)) value = 0.0f;
  if (value > 1.0f) value = 1.0f;
  sliders[slider] = value;
  ApplyBasicSliders();
}

namespace {

// A slider's step around the range's default index.
void PickStep(SetupRange &r, double x) {
  // Maps 0, 0.5 and 1 to the first, default and last step, each half scaled by itself, so 0.5 hits
  // the default wherever it lies. With 11 steps and default 4, 0.25 gives 2 and 0.75 gives 4 + 6 *
  // 0.5 = 7.
  const int m = r.defaultIndex;
  if (x >= 0.5) r.index = m + RoundToInt((r.count - m - 1) * (2.0 * x - 1.0));
  else r.index = RoundToInt(2.0 * x * m);
  r.ClampIndex();
}

}  // namespace

void CarSetup::ApplyBasicSliders() {
  // Balance moves downforce between the ends: with downforce 0.5 and balance 1, front wing and
  // fenders get 0.75 and the rear wing 0.25. With both sliders at 1 the front gets 1.25, which
  // PickStep's clamp holds at the last step.
  const double d = sliders[SLIDER_DOWNFORCE], b = sliders[SLIDER_BALANCE], r = sliders[SLIDER_RIDE];
  PickStep(general[SET_FW], (b - 0.5) / 2.0 + d);
  PickStep(general[SET_LEFTFENDERFLARE], (b - 0.5) / 2.0 + d);
  PickStep(general[SET_RIGHTFENDERFLARE], (b - 0.5) / 2.0 + d);
  PickStep(general[SET_RW], (0.5 - b) / 2.0 + d);
  PickStep(general[SET_REARBRAKE], b);
  PickStep(general[SET_FRONTANTISWAY], (1.0 - b + r) / 2.0);
  PickStep(general[SET_REARANTISWAY], (r + b) / 2.0);
  for (auto &w : wheel)
    for (int item = WSET_SPRING; item <= WSET_FASTREBOUND; ++item) PickStep(w[item], r);
  ApplyGearing();
  ApplyLimits(-1, -1);
}

void CarSetup::ApplyGearing() {
  const GearRatioTable &t = gearTable;
  if (t.gearCount <= 0 || t.finalCount <= 0) return;
  int top = -1;
  for (int s = SET_GEAR1; s <= SET_GEAR7; ++s)
    if (general[s].enabled) top = s;
  if (top < 0) return;
  // The ratios at the default steps; nothing changes when the first or top gear has none.
  const int defaultFinal = general[SET_FINALDRIVE].defaultIndex;
  double ratio[SETUP_GEARS];
  for (int g = 0; g < SETUP_GEARS; ++g) ratio[g] = t.OverallRatio(general[SET_GEAR1 + g].defaultIndex, defaultFinal);
  const double first = ratio[0], last = ratio[top - SET_GEAR1];
  if (first == 0.0 || last == 0.0) return;

  general[SET_FINALDRIVE].index = defaultFinal;
  general[SET_FINALDRIVE].ClampIndex();
  for (int s = SET_GEAR1; s <= SET_GEAR7; ++s) {
    general[s].index = general[s].defaultIndex;
    general[s].ClampIndex();
  }
  general[SET_GEAR1].index = 0;
  general[top].index = general[top].count > 0 ? general[top].count - 1 : 0;

  const double e = sliders[SLIDER_GEARING], g = 2.0 * e;
  const int lastGear = t.gearCount - 1, lastFinal = t.finalCount - 1;
  // Scales every target: 1 at slider 0.5, the longest possible top gear at 1, the shortest
  // possible first gear at 0. Example: slider 0.75 and a longest ratio of 0.8 times the default
  // top ratio give 0.5 + 0.5 * 0.8 = 0.9, so the ratios shrink by a tenth and the gears get
  // longer.
  const double factor = e >= 0.5 ? 2.0 - g + (g - 1.0) * t.OverallRatio(lastGear, lastFinal) / last
                                 : g + (1.0 - g) * t.OverallRatio(0, 0) / first;
  double targets[SETUP_GEARS];
  for (int i = 0; i < SETUP_GEARS; ++i) targets[i] = factor * ratio[i];

  // The final drive that leaves first gear least short and top gear least long.
  int bestFinal = 0;
  double bestMiss = 0.0;
  for (int f = 0; f < t.finalCount; ++f) {
    // Positive when even the shortest pair is too long for first gear; excess is positive when
    // even the longest pair is too short for top gear. The larger of the two is the miss, and
    // equal misses go to the final drive nearest the default.
    double shortfall = targets[0] - t.OverallRatio(0, f);
    double excess = t.OverallRatio(lastGear, f) - targets[top - SET_GEAR1];
    double miss = shortfall > 0.0 ? shortfall : 0.0;
    if (excess > miss) miss = excess;
    const bool nearer = abs(f - defaultFinal) < abs(bestFinal - defaultFinal);
    if (f == 0 || miss < bestMiss || (miss == bestMiss && nearer)) {
      bestFinal = f;
      bestMiss = miss;
    }
  }
  general[SET_FINALDRIVE].index = bestFinal;
  general[SET_FINALDRIVE].ClampIndex();

  int previous = -1;
  for (int g2 = 0; g2 < SETUP_GEARS; ++g2) {
    SetupRange &r = general[SET_GEAR1 + g2];
    int best = 0;
    double bestGap = 0.0;
    for (int j = 0; j < t.gearCount; ++j) {
      const double gap = fabs(t.OverallRatio(j, bestFinal) - targets[g2]);
      if (j == 0 || gap < bestGap) {
        best = j;
        bestGap = gap;
      }
    }
    // Nearest alone could give two gears the same pair, so a gear that does not climb takes the
    // pair after the previous one: previous 6 and best 6 become 7. At the end of the table the
    // last pair is used again.
    if (g2 > 0 && best <= previous) best = previous + 1 < t.gearCount ? previous + 1 : t.gearCount - 1;
    r.index = best;
    r.ClampIndex();
    previous = r.index;
  }
}

// ---------------------------------------------------------------------------------------------
// Limits

void CarSetup::KeepGearsAscending(int changed) {
  // When one gear was changed, it alone gives way: set to 9 with the next gear at 8, it drops to
  // 7. The check against the gear below comes second and so has the last word when there is no
  // room between the two.
  if (changed >= SET_GEAR1 && changed <= SET_GEAR7) {
    SetupRange &r = general[changed];
    if (changed < SET_GEAR7 && general[changed + 1].enabled && general[changed + 1].index <= r.index) {
      r.index = general[changed + 1].index - 1;
      r.ClampIndex();
    }
    if (changed > SET_GEAR1 && r.index <= general[changed - 1].index) {
      r.index = general[changed - 1].index + 1;
      r.ClampIndex();
    }
    return;
  }
  // With no single gear named, the later gears are pushed up in turn, so 5, 5, 5 becomes 5, 6, 7;
  // going upward matters as each step builds on the one before.
  for (int s = SET_GEAR1 + 1; s <= SET_GEAR7; ++s) {
    SetupRange &r = general[s];
    if (r.enabled && r.index <= general[s - 1].index) {
      r.index = general[s - 1].index + 1;
      r.ClampIndex();
    }
  }
}

void CarSetup::OrderDampers(int group, int number) {
  struct Pair {
    SetupRange *slow, *fast;
    bool slowChanged;
  };
  // Fast damping is to stay at or below slow damping in every pair, four among the general
  // settings and two per wheel. The factor 1.0001 further down lets equal values pass despite
  // rounding.
  Pair pairs[4 + 2 * SETUP_WHEELS];
  int n = 0;
  const int generalPairs[4][2] = {{SET_FRONT3RDSLOWBUMP, SET_FRONT3RDFASTBUMP},
                                  {SET_FRONT3RDSLOWREBOUND, SET_FRONT3RDFASTREBOUND},
                                  {SET_REAR3RDSLOWBUMP, SET_REAR3RDFASTBUMP},
                                  {SET_REAR3RDSLOWREBOUND, SET_REAR3RDFASTREBOUND}};
  for (const auto &p : generalPairs) pairs[n++] = {&general[p[0]], &general[p[1]], group == 4 && number == p[0]};
  for (int w = 0; w < SETUP_WHEELS; ++w) {
    pairs[n++] = {&wheel[w][WSET_SLOWBUMP], &wheel[w][WSET_FASTBUMP], group == w && number == WSET_SLOWBUMP};
    pairs[n++] = {&wheel[w][WSET_SLOWREBOUND], &wheel[w][WSET_FASTREBOUND], group == w && number == WSET_SLOWREBOUND};
  }
  // The setting just changed stands and its partner moves: a slow value lowered pulls fast down
  // with it, while in any other case slow is raised, so slow 3000 under fast 3500 climbs until it
  // reaches about 3500 or its range ends.
  for (int i = 0; i < n; ++i) {
    SetupRange &slow = *pairs[i].slow, &fast = *pairs[i].fast;
    if (linkedDampers) {
      // Linked, the fast damper copies the slow one's step, so a change to fast is undone. Ranges
      // with unequal step counts are left alone, since the same index would not match.
      if (slow.count == fast.count && fast.index != slow.index) {
        fast.index = slow.index;
        fast.ClampIndex();
        custom = modified = 1;
      }
      continue;
    }
    // Each loop stops at its range's end.
    if (pairs[i].slowChanged) {
      while (fast.index > 0 && fast.Value() > 1.0001 * slow.Value()) --fast.index;
    } else {
      while (slow.index < slow.count - 1 && fast.Value() > 1.0001 * slow.Value()) ++slow.index;
    }
  }
}

void CarSetup::RaiseRideHeight(int wheelIndex, double target) {
  // Goes up only: a height already above the target stays, and a range too short for it stops at
  // its last step.
  SetupRange &r = wheel[wheelIndex][WSET_RIDEHEIGHT];
  while (r.index < r.count - 1 && r.Value() < target) ++r.index;
}

void CarSetup::ApplyLimits(int group, int number) { ApplyLimitsForRace(group, number, trackDatabase.GetRaceNode(nullptr)); }

void CarSetup::ApplyLimitsForRace(int group, int number, const DataTreeNode *race) {
  // A negative group or number checks everything, as after the sliders; otherwise the race limits
  // that concern the named setting run. Gear and damper order are kept whatever the rules, the
  // race limits below only with rules set to 1.
  const bool all = group < 0 || number < 0;
  auto generalIs = [&](int s) { return all || (group == 4 && number == s); };
  auto wheelIs = [&](int w, int item) { return all || (group == w && number == item); };

  if (all || (group == 4 && number >= SET_GEAR1 && number <= SET_GEAR7)) KeepGearsAscending(all ? -1 : number);
  OrderDampers(all ? -1 : group, all ? -1 : number);
  if (rules != 1) return;

  double limit;
  SetupRange &rw = general[SET_RW];
  // The value must lie beyond the minimum, not on it: with steps of 4, 5 and 6 and a minimum of 5
  // the setting ends on 6. The maximum below works the same way downward and, running second, wins
  // if the two conflict.
  if (generalIs(SET_RW) && RaceNumber(race, "MinRearSpoilerAngle", &limit))
    while (rw.index < rw.count - 1 && rw.Value() <= limit) ++rw.index;
  if (generalIs(SET_RW) && RaceNumber(race, "MaxRearSpoilerAngle", &limit))
    while (rw.index > 0 && rw.Value() >= limit) --rw.index;
  if (RaceNumber(race, "MinRearSpring", &limit)) {
    for (int w = TIRE_REARLEFT; w <= TIRE_REARRIGHT; ++w) {
      SetupRange &s = wheel[w][WSET_SPRING];
      if (wheelIs(w, WSET_SPRING))
        while (s.index < s.count - 1 && s.Value() <= limit) ++s.index;
    }
  }
  SetupRange &cg = general[SET_CGREAR];
  if (generalIs(SET_CGREAR) && RaceNumber(race, "MaxRearWeight", &limit))
    while (cg.index > 0 && cg.Value() >= limit) --cg.index;
  SetupRange &fuel = general[SET_FUEL];
  if (generalIs(SET_FUEL)) {
    // Steps at or above the capacity are cut from the range itself, so later changes cannot reach
    // them; one step remains even if it is too large.
    if (RaceNumber(race, "MaxFuelCapacity", &limit)) {
      while (fuel.count > 1 && fuel.ValueAt(fuel.count - 1) >= limit) --fuel.count;
      fuel.ClampIndex();
    }
    if (game.sessionKind != SESSION_TESTDAY) fuel.index = fuel.count > 0 ? fuel.count - 1 : 0;
  }

  const DataTreeNode *type = race ? race->FindChild("Track Type") : nullptr;
  const bool road = type && CompareNoCase(type->GetValue(), "Road Course") == 0;
  const bool rideChanged = all || (group >= 0 && group < SETUP_WHEELS && number == WSET_RIDEHEIGHT);
  if (rideChanged) {
    if (road) {
      const SetupRange &left = wheel[TIRE_REARLEFT][WSET_RIDEHEIGHT], &right = wheel[TIRE_REARRIGHT][WSET_RIDEHEIGHT];
      // One rear wheel at the minimum is enough on a road course. If both are low, the rear wheel
      // just changed is raised, or else the higher of the two, which has less far to go. Elsewhere
      // the rear right is the one that must reach it.
      if (left.Value() < kMinRearRideHeight && right.Value() < kMinRearRideHeight) {
        int raise;
        if (!all && (group == TIRE_REARLEFT || group == TIRE_REARRIGHT)) raise = group;
        else raise = left.Value() > right.Value() ? TIRE_REARLEFT : TIRE_REARRIGHT;
        RaiseRideHeight(raise, kMinRearRideHeight);
      }
    } else {
      RaiseRideHeight(TIRE_REARRIGHT, kMinRearRideHeight);
    }
  }
  if (!road && (generalIs(SET_FRONTTIRECOMPOUND) || generalIs(SET_REARTIRECOMPOUND))) {
    general[SET_FRONTTIRECOMPOUND].index = 0;
    general[SET_REARTIRECOMPOUND].index = 0;
  }
  if (rideChanged) {
    // The front right follows the others so the car stands level across its diagonal.
    SetupRange &fr = wheel[TIRE_FRONTRIGHT][WSET_RIDEHEIGHT];
    // Front left minus rear left plus rear right: 0.10, 0.12 and 0.15 m ask for 0.13. It has to
    // follow the rear-height rules above, which may have just moved those wheels. A front-right
    // height the player chose is replaced by the nearest step to this.
    const double want = wheel[TIRE_FRONTLEFT][WSET_RIDEHEIGHT].Value() - wheel[TIRE_REARLEFT][WSET_RIDEHEIGHT].Value() +
                        wheel[TIRE_REARRIGHT][WSET_RIDEHEIGHT].Value();
    int best = 0;
    for (int i = 1; i < fr.count; ++i)
      if (fabs(fr.ValueAt(i) - want) < fabs(fr.ValueAt(best) - want)) best = i;
    fr.index = best;
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

namespace {

void FormatLength(const CarSetup &s, double metres, char *out, size_t size) {
  // The inch factor applies to centimetres, hence the 100: 0.05 m gives 5.0 cm or 1.969 in.
  if (s.unitSystem == 1) FormatText(out, size, "%.3f %s", metres * 100.0 * kMetresToInches, s.unitText[UNIT_LENGTH]);
  else FormatText(out, size, "%.1f %s", metres * 100.0, s.unitText[UNIT_LENGTH]);
}

void FormatSpring(const CarSetup &s, double rate, char *out, size_t size) {
  const double perMm = rate * 0.001;
  FormatText(out, size, "%d %s", RoundToInt(s.unitSystem == 1 ? perMm * kNPerMmToLbsPerIn : perMm),
             s.unitText[UNIT_SPRING]);
}

void FormatDamper(const CarSetup &s, const SetupRange &r, char *out, size_t size) {
  if (!playerFile.damperUnits.value) FormatText(out, size, "%d", r.index + 1);
  else if (s.unitSystem == 1) FormatText(out, size, "%.1f %s", r.Value() * kNmsToLbsIns, s.unitText[UNIT_DAMPER]);
  else FormatText(out, size, "%d %s", RoundToInt(r.Value()), s.unitText[UNIT_DAMPER]);
}

void FormatDegrees(const CarSetup &s, double radians, const char *format, char *out, size_t size) {
  FormatText(out, size, format, radians * kRadiansToDegrees, s.unitText[UNIT_ANGLE]);
}

void FormatPressure(const CarSetup &s, double kpa, char *out, size_t size) {
  if (s.unitSystem == 1) FormatText(out, size, "%.1f %s", kpa * kKpaToPsi, s.unitText[UNIT_PRESSURE]);
  else FormatText(out, size, "%d %s", RoundToInt(kpa), s.unitText[UNIT_PRESSURE]);
}

}  // namespace

void CarSetup::FormatFuel(double litres, char *buffer, size_t size) const {
  char laps[64];
  if (lapsPerLitre != 0.0) {
    // Whole laps and the time they take: 50 litres at 0.4 laps per litre are 20 laps, and with 90
    // s a lap that is 30 minutes, shown as 0:30 in hours and minutes.
    const double lapsFull = lapsPerLitre * litres;
    const int n = std::isfinite(lapsFull) && fabs(lapsFull) < 1e9 ? (int)lapsFull : 0;
    const double minutes = n * (double)aiDatabase.estimatedLapTime / 60.0;
    const int t = std::isfinite(minutes) && fabs(minutes) < 1e9 ? (int)minutes : 0;
    char word[32];
    Translated(n == 1 ? "lap" : "laps", word, sizeof word);
    if (n == 1) FormatText(laps, sizeof laps, "(1 %s/ %d:%.2d)", word, t / 60, t % 60);
    else FormatText(laps, sizeof laps, "(%d %s/ %d:%.2d)", n, word, t / 60, t % 60);
  } else {
    char none[32];
    Translated("N/A", none, sizeof none);
    FormatText(laps, sizeof laps, "(%s)", none);
  }
  if (unitSystem == 1) FormatText(buffer, size, "%4.1f %s %s", litres * kLitresToGallons, unitText[UNIT_VOLUME], laps);
  else FormatText(buffer, size, "%d %s %s", RoundToInt(litres), unitText[UNIT_VOLUME], laps);
}

void CarSetup::FormatGeneral(int setting) {
  if (setting < 0 || setting >= GENERAL_SETTING_COUNT) return;
  SetupRange &r = general[setting];
  char *out = r.text;
  const size_t size = sizeof r.text;
  const double v = r.Value();
  char word[64];
  switch (setting) {
    case SET_FRONTTIRECOMPOUND:
    case SET_REARTIRECOMPOUND: {
      const char *name = "Unknown";
      for (int i = 0; i < tireManager.brandCount; ++i) {
        const TireBrand &b = tireManager.brands[i];
        if (CompareNoCase(b.name.Get(), tireBrand) == 0 && r.index >= 0 && r.index < b.compoundCount)
          name = b.compounds[r.index].name.Get();
      }
      Translated(name, out, size);
      break;
    }
    case SET_CGRIGHT:
    case SET_CGREAR:
    case SET_REARBRAKE: FormatText(out, size, "%4.1f:%4.1f", 100.0 - 100.0 * v, 100.0 * v); break;
    case SET_WEDGE:
      Translated("turns", word, sizeof word);
      FormatText(out, size, "%.2f %s", v, word);
      break;
    case SET_FUEL: FormatFuel(v, out, size); break;
    case SET_FRONTANTISWAY:
    case SET_REARANTISWAY: {
      const double shown = allowNoAntiSway && r.index == 0 ? 0.0 : v;
      if (springBasedAntiSway) FormatSpring(*this, shown, out, size);
      else if (unitSystem == 1)
        FormatText(out, size, "%.3f %s", shown * 100.0 * kMetresToInches, unitText[UNIT_LENGTH]);
      else FormatText(out, size, "%.2f %s", shown * 100.0, unitText[UNIT_LENGTH]);
      break;
    }
    case SET_FRONTTOEIN:
    case SET_REARTOEIN: FormatDegrees(*this, v, "%.2f %s", out, size); break;
    case SET_LEFTFENDERFLARE:
    case SET_RIGHTFENDERFLARE:
      if (unitSystem == 1) FormatText(out, size, "%.2f %s", v * 100.0 * kMetresToInches, unitText[UNIT_LENGTH]);
      else FormatText(out, size, "%.1f %s", v * 100.0, unitText[UNIT_LENGTH]);
      break;
    case SET_LEFTCASTER:
    case SET_RIGHTCASTER:
    case SET_STEERLOCK: FormatDegrees(*this, v, "%.1f %s", out, size); break;
    case SET_LEFTTRACKBAR:
    case SET_RIGHTTRACKBAR:
    case SET_FRONT3RDPACKER:
    case SET_REAR3RDPACKER: FormatLength(*this, v, out, size); break;
    case SET_FRONT3RDSPRING:
    case SET_REAR3RDSPRING: FormatSpring(*this, v, out, size); break;
    case SET_FRONT3RDSLOWBUMP:
    case SET_FRONT3RDFASTBUMP:
    case SET_FRONT3RDSLOWREBOUND:
    case SET_FRONT3RDFASTREBOUND:
    case SET_REAR3RDSLOWBUMP:
    case SET_REAR3RDFASTBUMP:
    case SET_REAR3RDSLOWREBOUND:
    case SET_REAR3RDFASTREBOUND: FormatDamper(*this, r, out, size); break;
    case SET_FW:
    case SET_BRAKEDUCT:
    case SET_DIFFPRELOAD:
    case SET_ENGINEMAP: FormatText(out, size, "%d", r.index + 1); break;
    case SET_RW:
      // Bits of garageDisplayFlags choose plain step numbers or the raw number pairs: 1 for the
      // rear wing, 2 for the radiator, 4 for the gears and the final drive.
      if (garageDisplayFlags & 1) FormatText(out, size, "%d", r.index + 1);
      else FormatText(out, size, "%d %s", RoundToInt(v), unitText[UNIT_ANGLE]);
      break;
    case SET_RADIATOR:
      if (garageDisplayFlags & 2) FormatText(out, size, "%d", r.index + 1);
      else FormatText(out, size, "%d%%", RoundToInt(100.0 - v));
      break;
    case SET_BRAKEPRESSURE:
    case SET_HANDBRAKEPRESS:
    case SET_DIFFPUMP:
    case SET_DIFFPOWER:
    case SET_DIFFCOAST: FormatText(out, size, "%d%%", RoundToInt(100.0 * v)); break;
    case SET_REVLIMIT: {
      if (!revLimitAvailable) {
        Translated("N/A", out, size);
        break;
      }
      const int rpm = RoundToInt(v * kRadPerSecondToRpm);
      // Printed as thousands and a padded rest so that the zeros survive: 12050 is 12 and 050.
      FormatText(out, size, "%d%03d", rpm / 1000, abs(rpm % 1000));
      break;
    }
    case SET_ENGINEBRAKINGMAP:
    case SET_NUMPITSTOPS: FormatText(out, size, "%d", r.index); break;
    case SET_FINALDRIVE: {
      const int f = r.index;
      if (f < 0 || f >= gearTable.finalCount) {
        Translated("N/A", out, size);
      } else if (garageDisplayFlags & 4) {
        Translated("bevel", word, sizeof word);
        FormatText(out, size, "%2d/%2d (%s %2d/%2d)", gearTable.finals[f].first, gearTable.finals[f].second, word,
                   gearTable.bevel.first, gearTable.bevel.second);
      } else {
        FormatText(out, size, "%.2f:1", GetFinalDriveRatio());
      }
      break;
    }
    default:
      if (setting >= SET_REVERSE && setting <= SET_GEAR7) {
        const int g = r.index;
        if (!r.enabled || g < 0 || g >= gearTable.gearCount) {
          Translated("N/A", out, size);
        } else if (garageDisplayFlags & 4) {
          FormatText(out, size, "%2d/%2d (%.3f)", gearTable.gears[g].first, gearTable.gears[g].second,
                     fabs(GetSettingValue(setting)));
        } else {
          // The gear alone, then the overall ratio with final drive and bevel: {10,30} with
          // {10,40} and {30,42} reads 3.00 (16.80).
          const GearPair &p = gearTable.gears[g];
          FormatText(out, size, "%.2f (%.2f)", (double)p.second / p.first, fabs(GetSettingValue(setting)));
        }
      } else if (setting >= SET_PITSTOP1 && setting <= SET_PITSTOP8) {
        // The step of NumPitstops is the number of stops, so with 2 chosen the first two show
        // their fuel and the rest N/A.
        if (general[SET_NUMPITSTOPS].index >= setting - SET_PITSTOP1 + 1) FormatFuel(v, out, size);
        else Translated("N/A", out, size);
      }
      break;
  }
}

void CarSetup::FormatWheel(int wheelIndex, int item) {
  if (wheelIndex < 0 || wheelIndex >= SETUP_WHEELS || item < 0 || item >= WHEEL_SETTING_COUNT) return;
  SetupRange &r = wheel[wheelIndex][item];
  char *out = r.text;
  const size_t size = sizeof r.text;
  const double v = r.Value();
  switch (item) {
    case WSET_CAMBER: FormatDegrees(*this, v, "%.1f %s", out, size); break;
    case WSET_PRESSURE: FormatPressure(*this, v, out, size); break;
    case WSET_RIDEHEIGHT: {
      // Shown as it stands with the wedge turned in.
      double shown = v;
      // Half of the wedge's pushrod travel comes off the front right and goes onto the rear left:
      // 2 turns at 0.004 m each show them 4 mm lower and 4 mm higher. The stored heights, which
      // the limits use, do not change.
      const double wedge = general[SET_WEDGE].Value() * wedgePushrod;
      if (wheelIndex == TIRE_FRONTRIGHT) shown -= 0.5 * wedge;
      if (wheelIndex == TIRE_REARLEFT) shown += 0.5 * wedge;
      FormatLength(*this, shown, out, size);
      break;
    }
    case WSET_PACKER:
    case WSET_BRAKEDISC: FormatLength(*this, v, out, size); break;
    case WSET_SPRING: FormatSpring(*this, v, out, size); break;
    case WSET_BRAKEPAD: FormatText(out, size, "%d", r.index + 1); break;
    default: FormatDamper(*this, r, out, size); break;
  }
}

void CarSetup::FormatAll() {
  for (int s = 0; s < GENERAL_SETTING_COUNT; ++s) FormatGeneral(s);
  for (int w = 0; w < SETUP_WHEELS; ++w)
    for (int i = 0; i < WHEEL_SETTING_COUNT; ++i) FormatWheel(w, i);
}

void CarSetup::FormatTemperature(float kelvin, char *buffer, size_t size) const {
  const double c = kelvin - 273.16;
  char unit[16];
  Translated(unitSystem == 1 ? "F." : "C.", unit, sizeof unit);
  // Uses the fact that -40 is the same in both scales: 100 Celsius gives 140 * 1.8 - 40 = 212
  // Fahrenheit.
  FormatText(buffer, size, "%d %s", RoundToInt(unitSystem == 1 ? (c + 40.0) * 1.8 - 40.0 : c), unit);
}

void CarSetup::FormatTireTemps(int wheelIndex, char *buffer, size_t size, int zone) const {
  if (!buffer || !size) return;
  // Emptied before the checks, so a bad wheel or zone gives an empty text instead of old content.
  // Zones 0 to 2 give one reading, 3 all three with the unit.
  buffer[0] = 0;
  if (wheelIndex < 0 || wheelIndex >= SETUP_WHEELS || zone < 0 || zone > 3) return;
  int t[3];
  for (int i = 0; i < 3; ++i) {
    const double c = tireTemp[wheelIndex][i] - 273.16;
    t[i] = RoundToInt(unitSystem == 1 ? (c + 40.0) * 1.8 - 40.0 : c);
  }
  if (zone < 3) {
    FormatText(buffer, size, "%3d", t[zone]);
    return;
  }
  char unit[16];
  Translated(unitSystem == 1 ? "F." : "C.", unit, sizeof unit);
  FormatText(buffer, size, "%3d/%3d/%3d %s", t[0], t[1], t[2], unit);
}

void CarSetup::FormatTirePressure(int wheelIndex, char *buffer, size_t size) const {
  if (!buffer || !size) return;
  buffer[0] = 0;
  if (wheelIndex < 0 || wheelIndex >= SETUP_WHEELS) return;
  FormatPressure(*this, tirePressure[wheelIndex], buffer, size);
}

void CarSetup::FormatBrakeWear(int wheelIndex, char *buffer, size_t size) const {
  if (!buffer || !size) return;
  buffer[0] = 0;
  if (wheelIndex < 0 || wheelIndex >= SETUP_WHEELS) return;
  const double v = brakeWear[wheelIndex];
  if (unitSystem == 1) FormatText(buffer, size, "%.3f %s", v * 100.0 * 0.3937, unitText[UNIT_LENGTH]);
  else FormatText(buffer, size, "%.2f %s", v * 100.0, unitText[UNIT_LENGTH]);
}

// ---------------------------------------------------------------------------------------------
// The .svm file

namespace {

// Writes lines and remembers whether every write succeeded.
struct SetupWriter {
  DataFile &file;
  bool ok;
  explicit SetupWriter(DataFile &f) : file(f), ok(true) {}
  void Blank() {
    if (!file.WriteString("\n")) ok = false;
  }
  void Line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A line that does not fit is not written cut off; it fails the whole save, and the old file
    // stays.
    if (n < 0 || n >= (int)sizeof text) {
      ok = false;
      return;
    }
    if (!file.WriteString(text) || !file.WriteString("\n")) ok = false;
  }
};

}  // namespace

// Gives 0 when saved or when there was nothing to save, -1 on failure. A failure leaves modified
// as it was, so unsaved changes are tried again by the next call without force.
int CarSetup::WriteFile(const char *path, bool force) {
  if (!force && !modified) return 0;
  if (!path || !path[0]) return -1;
  // The car's gears never step back: each takes at least the previous gear's step. Gears the
  // car does not have are not written, so they are left as they are.
  for (int s = SET_GEAR1 + 1; s <= SET_GEAR7 && general[s].enabled; ++s)
    if (general[s].index < general[s - 1].index) general[s].index = general[s - 1].index;

  char target[1024];
  if (!EscapePathName(path, target, sizeof target)) {
    SETUP_NOTE("Failed to open %s for writing", path);
    return -1;
  }
  // The new file is written whole beside the old one and then put in its place, so a failed
  // write never costs the player the setup he had.
  DataFile file;
  bool ok = file.OpenReplace(target, 1, true, false);
  if (ok) {
    SetupWriter w(file);
    w.Line("[GENERAL]");
    // Notes are written in quotes without escapes: line breaks and quotes cannot stand in them.
    DynString clean(notes.Get());
    int n = 0;
    for (const char *p = notes.Get(); *p; ++p) {
      if (*p == '"') continue;
      clean.text[n++] = (*p == '\r' || *p == '\n') ? ' ' : *p;
    }
    if (clean.text) clean.text[n] = 0;
    const char *rest = clean.Get();
    for (;;) {
      char piece[129];
      // Notes go out in pieces of 128 characters, one line each, ending with the first shorter
      // piece: 300 characters give 128, 128 and 44; exactly 128 give a full line and an empty one.
      const size_t len = SafeCopy(piece, rest, 128) > 128 ? 128 : strlen(rest);
      w.Line("Notes=\"%s\"", piece);
      rest += len;
      if (len < 128) break;
    }
    w.Line("Symmetric=%d", symmetric ? 1 : 0);
    for (int s : {SET_CGRIGHT, SET_CGREAR, SET_WEDGE, SET_FRONTTIRECOMPOUND, SET_REARTIRECOMPOUND, SET_FUEL,
                  SET_NUMPITSTOPS})
      w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    for (int s = SET_PITSTOP1; s <= SET_PITSTOP8; ++s) w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    w.Blank();
    w.Line("[LEFTFENDER]");
    w.Line("FenderFlareSetting=%d", general[SET_LEFTFENDERFLARE].index);
    w.Blank();
    w.Line("[RIGHTFENDER]");
    w.Line("FenderFlareSetting=%d", general[SET_RIGHTFENDERFLARE].index);
    w.Blank();
    w.Line("[FRONTWING]");
    w.Line("FWSetting=%d", general[SET_FW].index);
    w.Blank();
    w.Line("[REARWING]");
    w.Line("RWSetting=%d", general[SET_RW].index);
    w.Blank();
    w.Line("[BODYAERO]");
    w.Line("RadiatorSetting=%d", general[SET_RADIATOR].index);
    w.Line("BrakeDuctSetting=%d", general[SET_BRAKEDUCT].index);
    w.Blank();
    w.Line("[SUSPENSION]");
    for (int s : {SET_FRONTANTISWAY, SET_REARANTISWAY, SET_FRONTTOEIN, SET_REARTOEIN, SET_LEFTCASTER, SET_RIGHTCASTER,
                  SET_LEFTTRACKBAR, SET_RIGHTTRACKBAR})
      w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    for (int s = SET_FRONT3RDPACKER; s <= SET_REAR3RDFASTREBOUND; ++s)
      w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    w.Blank();
    w.Line("[CONTROLS]");
    for (int s : {SET_STEERLOCK, SET_REARBRAKE, SET_BRAKEPRESSURE, SET_HANDBRAKEPRESS})
      w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    w.Blank();
    w.Line("[ENGINE]");
    for (int s : {SET_REVLIMIT, SET_ENGINEMAP, SET_ENGINEBRAKINGMAP})
      w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    w.Blank();
    w.Line("[DRIVELINE]");
    w.Line("FinalDriveSetting=%d", general[SET_FINALDRIVE].index);
    w.Line("ReverseSetting=%d", general[SET_REVERSE].index);
    for (int g = 0; g < SETUP_GEARS; ++g)
      if (general[SET_GEAR1 + g].enabled) w.Line("Gear%dSetting=%d", g + 1, general[SET_GEAR1 + g].index);
    for (int s : {SET_DIFFPUMP, SET_DIFFPOWER, SET_DIFFCOAST, SET_DIFFPRELOAD})
      w.Line("%sSetting=%d", kGeneralStems[s], general[s].index);
    w.Blank();
    static const char *const wheelSections[SETUP_WHEELS] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
    static const int wheelOrder[WHEEL_SETTING_COUNT] = {WSET_CAMBER,     WSET_PRESSURE,    WSET_PACKER,
                                                        WSET_SPRING,     WSET_RIDEHEIGHT,  WSET_SLOWBUMP,
                                                        WSET_FASTBUMP,   WSET_SLOWREBOUND, WSET_FASTREBOUND,
                                                        WSET_BRAKEDISC,  WSET_BRAKEPAD};
    for (int wh = 0; wh < SETUP_WHEELS; ++wh) {
      w.Line("%s", wheelSections[wh]);
      for (int item : wheelOrder) w.Line("%sSetting=%d", kWheelStems[item], wheel[wh][item].index);
      w.Blank();
    }
    w.Line("[BASIC]");
    w.Line("Downforce=%f", sliders[SLIDER_DOWNFORCE]);
    w.Line("Balance=%f", sliders[SLIDER_BALANCE]);
    w.Line("Ride=%f", sliders[SLIDER_RIDE]);
    w.Line("Gearing=%f", sliders[SLIDER_GEARING]);
    w.Line("Custom=%d", custom ? 1 : 0);
    w.Blank();
    ok = w.ok;
  }
  // Discard drops the new file and leaves the old one. Close is what puts the new one in place and
  // can fail too, so its result decides.
  if (!ok)
    file.Discard();
  else if (!file.Close())
    ok = false;
  if (!ok) {
    SETUP_NOTE("Failed to open %s for writing", path);
    return -1;
  }
  modified = 0;
  return 0;
}

}  // namespace ktrn
