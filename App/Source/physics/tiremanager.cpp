#include "physics/tiremanager.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "engine/vecmath.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

// Messages that would repeat at every lookup are kept out of the log while a session runs;
// the ones that tell of a broken file are always written.
#define TIRE_NOTE(...)                            \
  do {                                            \
    if (game.phase != PHASE_RUN) TRACE(1, __VA_ARGS__); \
  } while (0)

namespace {

const double kRpmPerRadPerSecond = 9.549296585513721;
const double kRadiansPerDegree = M_PI / 180.0;

// The next line of the file, parsed. False at the end of the file. Lines too long for the
// reader are skipped (with a message when fileName is given).
bool NextLine(DataFile &file, KeyReader &kr, const char *fileName, int *kind) {
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) return false;
    if (r < 0) {
      if (fileName) TIRE_NOTE("Skipping a line longer than %d characters in %s", KeyReader::kMaxLine, fileName);
      continue;
    }
    *kind = kr.ParseLine();
    return true;
  }
}

// The next line of a section: false at its end (an empty line or the end of the file).
bool NextSectionLine(DataFile &file, KeyReader &kr, const char *fileName) {
  int kind;
  for (;;) {
    if (!NextLine(file, kr, fileName, &kind) || kind == KEYLINE_EMPTY) return false;
    if (kind != KEYLINE_COMMENT) return true;
  }
}

// A text value: between double quotes as written, else the word after the "=" (upper-cased
// by the line's parse). Cut to fit the buffer.
bool GetText(KeyReader &kr, const char *key, char *dest, size_t size) {
  if (!kr.FindKey(key)) return false;
  // The token points into the reader's scratch copy of the line; the same offset in the line
  // itself still has the blanks the cut replaced.
  const char *value = kr.line + (kr.token - kr.tokens);
  size_t n;
  if (*value == '"') {
    ++value;
    const char *end = strchr(value, '"');
    n = end ? (size_t)(end - value) : strlen(value);
  } else {
    n = strcspn(value, " \t");
  }
  if (n > size - 1) n = size - 1;
  memcpy(dest, value, n);
  dest[n] = 0;
  return true;
}

// Up to three values of a key; each one the line gives is stored, the others stay. A bit per
// value read.
int TakeValues(KeyReader &kr, const char *key, double *a, double *b = nullptr, double *c = nullptr) {
  double v[3] = {NAN, NAN, NAN};
  if (!kr.FindKey(key)) return 0;
  kr.GetDoubles(key, &v[0], b ? &v[1] : nullptr, c ? &v[2] : nullptr);
  double *out[3] = {a, b, c};
  int got = 0;
  for (int i = 0; i < 3; ++i) {
    if (out[i] && !std::isnan(v[i])) {
      *out[i] = v[i];
      got |= 1 << i;
    }
  }
  return got;
}

// A data point: the whole piece must be a finite number.
bool ParsePoint(const char *piece, double *value) {
  char *end = nullptr;
  const double v = strtod(piece, &end);
  if (end == piece || *end != 0 || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The selectors in the order they are tested, so "FRONTLEFT:" is never taken as "LEFT:".
const struct {
  const char *text;
  int selector;
} kSelectors[] = {
    {"NONE:", TIRESEL_NONE},         {"FRONTLEFT:", TIRESEL_FRONTLEFT}, {"FRONTRIGHT:", TIRESEL_FRONTRIGHT},
    {"REARLEFT:", TIRESEL_REARLEFT}, {"REARRIGHT:", TIRESEL_REARRIGHT}, {"FRONT:", TIRESEL_FRONT},
    {"REAR:", TIRESEL_REAR},         {"LEFT:", TIRESEL_LEFT},           {"RIGHT:", TIRESEL_RIGHT},
    {"ALL:", TIRESEL_ALL},
};

// The selector the line holds, or -1. The selector's text is taken out of the line so that the
// keys around it read as keys.
int TakeSelector(char *line) {
  for (const auto &s : kSelectors) {
    char *at = strstr(line, s.text);
    if (!at) continue;
    char rest[KeyReader::kBufferSize];
    const char *after = at + strlen(s.text);
    while (*after == ' ' || *after == '\t') ++after;
    SafeCopy(rest, after);
    while (at > line && (at[-1] == ' ' || at[-1] == '\t')) --at;
    *at = 0;
    if (at > line && rest[0]) SafeAppend(line, KeyReader::kBufferSize, " ");
    SafeAppend(line, KeyReader::kBufferSize, rest);
    return s.selector;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TireModel

TireModel::TireModel() { SetDefaults(); }

void TireModel::SetDefaults() {
  dryLateralGrip = dryLongitudinalGrip = 1.3;
  wetLateralGrip = wetLongitudinalGrip = 1.0;
  radius = 0.325;
  radiusGrowth = 4e-6;
  width = 0.365;
  springBase = 50000.0;
  springPerPressure = 1000.0;
  damper = 500.0;
  loadSensitivity[0] = -0.00002;
  loadSensitivity[1] = 0.1;
  loadSensitivity[2] = 45000.0;
  speedEffects[0] = speedEffects[1] = 0.0;
  lateralPeak[0] = longitudinalPeak[0] = 0.1;
  lateralPeak[1] = longitudinalPeak[1] = 0.2;
  lateralPeak[2] = longitudinalPeak[2] = 30000.0;
  heatPeak[0] = 0.0;
  heatPeak[1] = 0.15000000596046448;
  camber[0] = 2.5 * kRadiansPerDegree;
  camber[1] = 0.1;
  camber[2] = 0.0;
  rollingResistance = 1000.0;
  heating[0] = 0.487;
  heating[1] = 0.01;
  transfer[0] = 0.006;
  transfer[1] = 0.004;
  transfer[2] = 0.0001;
  heatDistribution[0] = 0.18;
  heatDistribution[1] = 36.0;
  airTreadRate = 0.005;
  wearRate = 3.72e-8;
  softness = 0.5;
  aiSensitivity[0] = aiSensitivity[1] = 1.0;
  aiGripMult = 1.0;
  aiPeakSlip = 0.0625;
  aiWear = 9.99999993922529e-09;
  optimumTemp = 90.0;
  coldTemp = 20.0;
  optimumPressureBase = 139.0;
  optimumPressureMult = 0.0;
  gripFactors[0] = gripFactors[1] = 0.9;
  gripFactors[2] = 0.6;
  failureTemp = 200.0;
  latCurve[0] = brakingCurve[0] = tractiveCurve[0] = 0;
}

void TireModel::ReadKeys(KeyReader &kr) {
  TakeValues(kr, "DryLatLong", &dryLateralGrip, &dryLongitudinalGrip);
  TakeValues(kr, "WetLatLong", &wetLateralGrip, &wetLongitudinalGrip);
  TakeValues(kr, "Radius", &radius);
  double perRpm;
  if (TakeValues(kr, "RadiusRPM", &perRpm)) radiusGrowth = perRpm * kRpmPerRadPerSecond;
  TakeValues(kr, "Width", &width);
  TakeValues(kr, "SpringBase", &springBase);
  TakeValues(kr, "SpringkPa", &springPerPressure);
  TakeValues(kr, "Damper", &damper);
  TakeValues(kr, "LoadSens", &loadSensitivity[0], &loadSensitivity[1], &loadSensitivity[2]);
  TakeValues(kr, "SpeedEffects", &speedEffects[0], &speedEffects[1]);
  TakeValues(kr, "LatPeak", &lateralPeak[0], &lateralPeak[1], &lateralPeak[2]);
  TakeValues(kr, "LongPeak", &longitudinalPeak[0], &longitudinalPeak[1], &longitudinalPeak[2]);
  TakeValues(kr, "HeatBasePeak", &heatPeak[1], &heatPeak[0]);  // the file names them the other way round
  double degrees;
  if (TakeValues(kr, "CamberLatLong", &degrees, &camber[1], &camber[2]) & 1) camber[0] = degrees * kRadiansPerDegree;
  TakeValues(kr, "RollingResistance", &rollingResistance);
  TakeValues(kr, "Heating", &heating[0], &heating[1]);
  TakeValues(kr, "Transfer", &transfer[0], &transfer[1], &transfer[2]);
  if (TakeValues(kr, "HeatDistrib", &degrees, &heatDistribution[1]) & 1)
    heatDistribution[0] = degrees * kRadiansPerDegree;
  TakeValues(kr, "AirTreadRate", &airTreadRate);
  TakeValues(kr, "WearRate", &wearRate);
  TakeValues(kr, "Softness", &softness);
  TakeValues(kr, "AISens", &aiSensitivity[0], &aiSensitivity[1]);
  TakeValues(kr, "AIGripMult", &aiGripMult);
  TakeValues(kr, "AIPeakSlip", &aiPeakSlip);
  TakeValues(kr, "AIWear", &aiWear);
  TakeValues(kr, "OptimumTemp", &optimumTemp);
  TakeValues(kr, "Temperatures", &optimumTemp, &coldTemp);
  TakeValues(kr, "OptimumPressure", &optimumPressureBase, &optimumPressureMult);
  TakeValues(kr, "OptimumPressureBase", &optimumPressureBase);
  TakeValues(kr, "OptimumPressureMult", &optimumPressureMult);
  TakeValues(kr, "GripTempPress", &gripFactors[0], &gripFactors[1], &gripFactors[2]);
  double first;
  if (TakeValues(kr, "TempAndPressGrip", &first, &gripFactors[2]) & 1) gripFactors[0] = gripFactors[1] = first;
  TakeValues(kr, "FailureTemp", &failureTemp);
  GetText(kr, "LatCurve", latCurve, sizeof latCurve);
  GetText(kr, "BrakingCurve", brakingCurve, sizeof brakingCurve);
  GetText(kr, "TractiveCurve", tractiveCurve, sizeof tractiveCurve);
}

double TireModel::SpringRateAtPressure(double coldPressure) const {
  return springBase + springPerPressure * coldPressure * (optimumTemp + 273.16) / (coldTemp + 273.16);
}

void TireModel::FitLoadSensitivity(double a, double b, double m, double out[5]) {
  double target = b;
  if (target < 0.0) target = 0.0;
  if (target > 1.0) target = 1.0;
  double r0[5] = {0.0, 0.0, 0.0, 1.0, 1.0};                 // g(0) = 1
  double r1[5] = {0.0, 0.0, 1.0, 0.0, -fabs(a)};            // g'(0) = -|a|
  double r2[5] = {m * m * m, m * m, m, 1.0, target};        // g(m) = b
  double r3[5] = {3.0 * m * m, 2.0 * m, 1.0, 0.0, 0.0};     // g'(m) = 0
  double *rows[4] = {r0, r1, r2, r3};
  out[4] = m;
  if (GaussJordanReduce(rows, 4) != 0) {
    out[0] = out[1] = out[2] = 0.0;
    out[3] = 1.0;
    return;
  }
  for (int i = 0; i < 4; ++i) out[i] = rows[i][4];
}

void TireModel::SetPeak(double a, double b, double m, double out[4]) {
  if (m <= 0.0) TIRE_NOTE("Tire load factor should be positive");
  out[0] = (a + b) / 2.0;
  out[1] = (a - b) / 2.0;
  out[2] = m;
  // The force multiplies this by pi inside a cosine; a cap of 0 must not make it infinite.
  out[3] = m != 0.0 ? 1.0 / m : 0.0;
}

void TireFalloff::Set(float endValue, float rangeValue) {
  const float r = rangeValue > 0.0f ? rangeValue : FLT_MAX;
  slope = (endValue - 1.0f) / r;
  range = r;
}

// ---------------------------------------------------------------------------------------------
// SlipCurve

SlipCurve::SlipCurve()
    : dropoffSlope(0.0), dropoff(1.0), peakPosition(0.0), segmentCount(0), segments(nullptr), step(0.01) {}

SlipCurve::~SlipCurve() { delete[] segments; }

void SlipCurve::Free() {
  delete[] segments;
  segments = nullptr;
  segmentCount = 0;
  name.Assign("");
  dropoffSlope = 0.0;
  dropoff = 1.0;
  peakPosition = 0.0;
  step = 0.01;
}

void SlipCurve::Read(DataFile &file, KeyReader &kr, const char *fileName) {
  Free();
  double *points = nullptr;
  int count = 0, room = 0;
  bool inData = false;
  while (NextSectionLine(file, kr, fileName)) {
    if (!inData) {
      char text[TIRE_CURVE_NAME_SIZE];
      if (GetText(kr, "Name", text, sizeof text)) name.Assign(text);
      kr.GetDoubles("Step", &step);
      kr.GetDoubles("DropoffFunction", &dropoff);
      const char *data = strstr(kr.line, "DATA:");
      if (!data) continue;
      inData = true;
      // Points may follow the marker on its own line.
      memmove(kr.line, data + 5, strlen(data + 5) + 1);
    }
    char *save = nullptr;
    for (char *piece = strtok_r(kr.line, " \t,", &save); piece; piece = strtok_r(nullptr, " \t,", &save)) {
      double v;
      if (!ParsePoint(piece, &v)) {
        TRACE(1, "Skipping unexpected data point \"%s\" in tire slip curve \"%s\"", piece, name.Get());
        continue;
      }
      if (count == room) {
        room += 128;
        points = static_cast<double *>(realloc(points, sizeof(double) * room));
      }
      points[count++] = v;
    }
  }
  if (step <= 0.0 || std::isnan(step)) {
    TIRE_NOTE("Tire slip curve step must be positive for curve \"%s\"", name.Get());
  } else if (count < 3) {
    TIRE_NOTE("Need at least %d data points found for tire slip curve \"%s\"", 3, name.Get());
  } else if (points[0] != 0.0) {
    TIRE_NOTE("First data point must be zero in tire slip curve \"%s\"", name.Get());
  } else if (!Fit(points, count)) {
    TIRE_NOTE("Tire slip curve \"%s\" has no positive data point", name.Get());
  }
  free(points);
}

bool SlipCurve::Fit(const double *y, int n) {
  SlipSegment *seg = new SlipSegment[n];
  double slopeHere = n < 4 ? y[1] - y[0] : ((y[2] - y[0]) * 2.0 - (y[3] - y[1])) / 2.0;
  for (int i = 0; i <= n - 2; ++i) {
    const double slopeNext = i < n - 2 ? (y[i + 2] - y[i]) / 2.0 : 0.0;
    const double x0 = i, x1 = i + 1;
    double r0[5] = {x0 * x0 * x0, x0 * x0, x0, 1.0, y[i]};
    double r1[5] = {3.0 * x0 * x0, 2.0 * x0, 1.0, 0.0, slopeHere};
    double r2[5] = {x1 * x1 * x1, x1 * x1, x1, 1.0, y[i + 1]};
    double r3[5] = {3.0 * x1 * x1, 2.0 * x1, 1.0, 0.0, slopeNext};
    double *rows[4] = {r0, r1, r2, r3};
    if (GaussJordanReduce(rows, 4) == 0) {
      seg[i] = {rows[0][4], rows[1][4], rows[2][4], rows[3][4]};
    } else {
      const double c = y[i + 1] - y[i];
      seg[i] = {0.0, 0.0, c, y[i] - c * x0};
    }
    slopeHere = slopeNext;
  }
  seg[n - 1] = {0.0, 0.0, 0.0, y[n - 1]};

  // The peak: at the data points and where a segment's slope turns within it. Only a value
  // strictly above the best so far moves it.
  double h = 0.0, g = 0.0;
  for (int k = 0; k < n; ++k) {
    const SlipSegment &s = seg[k];
    double xs[4];
    int tests = 0;
    xs[tests++] = k;
    if (s.a != 0.0) {
      const double disc = 4.0 * s.b * s.b - 12.0 * s.a * s.c;
      if (disc >= 0.0) {
        const double root = sqrt(disc);
        xs[tests++] = (-2.0 * s.b + root) / (6.0 * s.a);
        xs[tests++] = (-2.0 * s.b - root) / (6.0 * s.a);
      }
    } else if (s.b != 0.0) {
      xs[tests++] = -s.c / (2.0 * s.b);  // a quadratic segment turns once
    }
    for (int t = 0; t < tests; ++t) {
      const double x = xs[t];
      if (t > 0 && !(x > k && x < k + 1)) continue;
      const double v = ((s.a * x + s.b) * x + s.c) * x + s.d;
      if (v > h) {
        h = v;
        g = x;
      }
    }
    const double x = k + 1;
    const double v = ((s.a * x + s.b) * x + s.c) * x + s.d;
    if (v > h) {
      h = v;
      g = x;
    }
  }
  if (!(h > 0.0) || !std::isfinite(h)) {
    // Normalising by it would make every force through this curve infinite.
    delete[] seg;
    return false;
  }
  const double scale = 1.0 / h;
  for (int k = 0; k < n; ++k) {
    seg[k].a *= scale;
    seg[k].b *= scale;
    seg[k].c *= scale;
    seg[k].d *= scale;
  }
  segments = seg;
  segmentCount = n;
  peakPosition = g;
  dropoffSlope = (1.0 - dropoff) / (step * g);
  return true;
}

double SlipCurve::ValueAt(double x) const {
  if (segmentCount <= 0) return 0.0;
  const double whole = floor(x);
  // Negative, too large or not a number: the last, constant segment.
  if (!(whole >= 0.0 && whole < segmentCount - 1)) return segments[segmentCount - 1].d;
  const SlipSegment &s = segments[(int)whole];
  return ((s.a * x + s.b) * x + s.c) * x + s.d;
}

double SlipCurve::Evaluate(double peakSlip, double slip) const {
  if (segmentCount <= 0) return 0.0;
  const double g = peakPosition;
  double x;
  if (slip <= peakSlip)
    x = slip * g / peakSlip;
  else
    x = g * ((dropoff / peakSlip + dropoffSlope) * (slip - peakSlip) + 1.0);
  return ValueAt(x);
}

// ---------------------------------------------------------------------------------------------
// TireCompound

TireCompound::TireCompound() : meanDryGrip(1.0f), meanWetGrip(1.0f), softnessClass(10), wetWeather(0) {}

void TireCompound::StoreTire(int selector, const TireModel &tire) {
  switch (selector) {
    case TIRESEL_FRONTLEFT: tires[TIRE_FRONTLEFT] = tire; break;
    case TIRESEL_FRONTRIGHT: tires[TIRE_FRONTRIGHT] = tire; break;
    case TIRESEL_REARLEFT: tires[TIRE_REARLEFT] = tire; break;
    case TIRESEL_REARRIGHT: tires[TIRE_REARRIGHT] = tire; break;
    case TIRESEL_FRONT: tires[TIRE_FRONTLEFT] = tires[TIRE_FRONTRIGHT] = tire; break;
    case TIRESEL_REAR: tires[TIRE_REARLEFT] = tires[TIRE_REARRIGHT] = tire; break;
    case TIRESEL_LEFT: tires[TIRE_FRONTLEFT] = tires[TIRE_REARLEFT] = tire; break;
    case TIRESEL_RIGHT: tires[TIRE_FRONTRIGHT] = tires[TIRE_REARRIGHT] = tire; break;
    case TIRESEL_ALL:
      for (TireModel &t : tires) t = tire;
      break;
    default: break;  // NONE: the keys before any selector belong to no wheel
  }
}

void TireCompound::Read(DataFile &file, KeyReader &kr, const char *fileName) {
  name.Assign("");
  meanDryGrip = meanWetGrip = 1.0f;
  softnessClass = 10;
  wetWeather = 0;
  int selector = TIRESEL_NONE;
  TireModel working;
  while (NextSectionLine(file, kr, fileName)) {
    const int chosen = TakeSelector(kr.line);
    char text[KeyReader::kBufferSize];
    if (GetText(kr, "Name", text, sizeof text)) name.Assign(text);
    kr.GetInts("WetWeather", &wetWeather);
    if (chosen >= 0) {
      StoreTire(selector, working);
      selector = chosen;
      working.SetDefaults();
    }
    working.ReadKeys(kr);
  }
  StoreTire(selector, working);

  double dry = 0.0, wet = 0.0, soft = 0.0;
  for (const TireModel &t : tires) {
    dry += t.dryLateralGrip + t.dryLongitudinalGrip;
    wet += t.wetLateralGrip + t.wetLongitudinalGrip;
    soft += t.softness;
  }
  meanDryGrip = (float)(dry / 8.0);
  meanWetGrip = (float)(wet / 8.0);
  const double cls = 22.5 - 15.0 * (soft / 4.0);
  if (!(cls >= 7.0)) softnessClass = 7;  // also for a softness that is not a number
  else if (cls >= 15.0) softnessClass = 15;
  else softnessClass = (int32_t)cls;
}

// ---------------------------------------------------------------------------------------------
// TireBrand

TireBrand::TireBrand() : curveCount(0), curves(nullptr), compoundCount(0), compounds(nullptr), checksum(-1) {}

TireBrand::~TireBrand() { Free(); }

void TireBrand::Free() {
  name.Assign("");
  delete[] curves;
  curves = nullptr;
  curveCount = 0;
  delete[] compounds;
  compounds = nullptr;
  compoundCount = 0;
  checksum = -1;
}

int TireBrand::Load(const char *filePath) {
  Free();
  if (!filePath) filePath = "";
  path.Assign(filePath);
  uint32_t sum;
  if (FileChecksum(filePath, TIRE_CHECKSUM_MODULUS_SEED, TIRE_CHECKSUM_WEIGHT_SEED, &sum)) checksum = (int32_t)sum;

  char brandName[TIRE_BRAND_NAME_SIZE];
  SafeCopy(brandName, GetFileNamePart(filePath));
  if (char *dot = strrchr(brandName, '.')) *dot = 0;
  for (char *p = brandName; *p; ++p) *p = (char)toupper((unsigned char)*p);
  name.Assign(brandName);

  DataFile file;
  if (!file.OpenRead(filePath, 1)) {
    TIRE_NOTE("Could not open tire brand file %s", filePath);
    return -1;
  }
  KeyReader kr;
  int kind;
  int curvesFound = 0, compoundsFound = 0;
  while (NextLine(file, kr, nullptr, &kind)) {
    if (strstr(kr.line, "[SLIPCURVE]")) ++curvesFound;
    if (strstr(kr.line, "[COMPOUND]")) ++compoundsFound;
  }
  if (curvesFound > 0) curves = new SlipCurve[curvesFound];
  curveCount = curvesFound;
  if (compoundsFound > 0) compounds = new TireCompound[compoundsFound];
  compoundCount = compoundsFound;
  if (compoundCount == 0) TRACE(1, "No compounds found in %s", filePath);

  // The second pass must see the file from its start, exactly as the first did.
  if (!file.Rewind()) {
    file.Close();
    if (!file.OpenRead(filePath, 1)) {
      TIRE_NOTE("Could not open tire brand file %s", filePath);
      return -1;
    }
  }
  int curvesRead = 0, compoundsRead = 0;
  while (NextLine(file, kr, filePath, &kind)) {
    // Both tests before either section is read: reading moves the line on.
    const bool curveHeader = strstr(kr.line, "[SLIPCURVE]") != nullptr;
    const bool compoundHeader = strstr(kr.line, "[COMPOUND]") != nullptr;
    if (curveHeader) {
      if (curvesRead >= curveCount) {
        TRACE(1, "Bad syntax in file %s caused miscount of tire slip curves", filePath);
        break;
      }
      curves[curvesRead++].Read(file, kr, filePath);
    }
    if (compoundHeader) {
      if (compoundsRead >= compoundCount) {
        TRACE(1, "Bad syntax in file %s caused miscount of tire compounds", filePath);
        break;
      }
      compounds[compoundsRead++].Read(file, kr, filePath);
    }
  }
  if (curvesRead != curveCount || compoundsRead != compoundCount)
    TRACE(1, "Bad syntax in file %s caused miscount", filePath);
  file.Close();
  if (!GripFactorsValid(filePath)) {
    // A negative grip turns a tire's friction against the motion into a push along it: the
    // brand keeps its name, as an unreadable file does, and offers nothing to build a tire from.
    delete[] curves;
    curves = nullptr;
    curveCount = 0;
    delete[] compounds;
    compounds = nullptr;
    compoundCount = 0;
    return -2;
  }
  return 0;
}

bool TireBrand::GripFactorsValid(const char *filePath) const {
  static const char *const wheels[TIRE_WHEELS] = {"front left", "front right", "rear left", "rear right"};
  for (int c = 0; c < compoundCount; ++c) {
    for (int w = 0; w < TIRE_WHEELS; ++w) {
      const TireModel &t = compounds[c].tires[w];
      const struct {
        const char *key;
        double value;
      } factors[] = {{"DryLatLong", t.dryLateralGrip}, {"DryLatLong", t.dryLongitudinalGrip},
                     {"WetLatLong", t.wetLateralGrip}, {"WetLatLong", t.wetLongitudinalGrip},
                     {"GripTempPress", t.gripFactors[0]}, {"GripTempPress", t.gripFactors[1]},
                     {"GripTempPress", t.gripFactors[2]}, {"AIGripMult", t.aiGripMult}};
      for (const auto &f : factors) {
        if (f.value >= 0.0) continue;
        TRACE(1, "Tire brand %s refused: compound \"%s\" has %s %g on the %s tire", filePath,
              compounds[c].name.Get(), f.key, f.value, wheels[w]);
        return false;
      }
    }
  }
  return true;
}

const TireCompound *TireBrand::GetCompound(int index) const {
  if (index >= 0 && index < compoundCount) return &compounds[index];
  TIRE_NOTE("Tire brand doesn't have compound index %d", index);
  return nullptr;
}

const SlipCurve *TireBrand::FindCurve(const char *curveName) const {
  for (int i = 0; i < curveCount; ++i)
    if (CompareNoCase(curves[i].name.Get(), curveName) == 0) return &curves[i];
  TRACE(1, "Tire brand doesn't have curve name %s", curveName ? curveName : "");
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TireManager

TireManager::TireManager() : brandCount(0), brands(nullptr) {}

TireManager::~TireManager() {
  delete[] brands;
  brands = nullptr;
  brandCount = 0;
}

GRes TireManager::LoadBrands() {
  TRACE(2, "Entered TireManager::LoadBrands()");
  DynString folder(config.seasonDir.Get());
  folder.Append(config.vehiclesDir.Get());
  LoadBrandsFrom(folder.Get());
  return 0;
}

int TireManager::LoadBrandsFrom(const char *folder) {
  delete[] brands;
  brands = nullptr;
  brandCount = 0;
  if (!folder) folder = "";
  const unsigned oldPrecision = SwapFpuPrecision(FPU_PRECISION_53);
  FileList list;
  list.Scan("*.tyr", true, *folder ? folder : nullptr, true);
  StringList paths;
  for (bool more = list.First(); more; more = list.Next()) {
    const char *name = list.CurrentPath();
    if (!name) continue;
    DynString *path = paths.AppendCopy(folder);
    path->Append(name);
  }
  if (paths.Count() == 0) {
    TRACE(1, "No tire brands (*.tyr) in %s or memory allocation error", folder);
  } else {
    brands = new TireBrand[paths.Count()];
    brandCount = paths.Count();
    int i = 0;
    for (DynString *p = paths.FirstString(); p; p = paths.NextString()) brands[i++].Load(p->Get());
  }
  SwapFpuPrecision(oldPrecision);
  return brandCount;
}

GRes TireManager::Free() {
  TRACE(2, "Entered TireManager::Free()");
  delete[] brands;
  brands = nullptr;
  brandCount = 0;
  return 0;
}

const TireBrand *TireManager::FindBrand(const char *brandName) const {
  for (int i = 0; i < brandCount; ++i)
    if (CompareNoCase(brands[i].name.Get(), brandName) == 0) return &brands[i];
  TIRE_NOTE("Non-existent tire brand \"%s\"", brandName ? brandName : "");
  return nullptr;
}

const TireBrand *TireManager::GetBrand(int index) const {
  if (index >= 0 && index < brandCount) return &brands[index];
  TIRE_NOTE("Non-existent tire brand index %d", index);
  return nullptr;
}

}  // namespace ktrn
