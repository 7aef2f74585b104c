/*
 * Reads a car's physics file, or a setup written in the same form, line by line into a VehicleDesc
 * and a CarSetup, and works out torque, aero and anti-sway figures from the result. A setup is
 * first checked whole; then section headers are sought, each line of a section goes to that
 * section's method, and limits that span sections are settled last. All methods read from one
 * shared line buffer, so a value must be taken before the next line is fetched. Engine data comes
 * from a file of its own, opened from within the engine section. A physics read ends with checks
 * that can refuse the car after the description has been filled.
 */
#include "vehicle/vehicledesc.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "physics/tiremanager.h"
#include "race/aidatabase.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/surfaces.h"

namespace ktrn {

// A car loaded while a session runs adds nothing to the log.
#define VEHICLE_NOTE(...)                                 \
  do {                                                    \
    if (game.phase != PHASE_RUN) TRACE(1, __VA_ARGS__); \
  } while (0)

namespace {

const double kDegreesToRadians = 0.017453292519943295;
// This is 2*pi/60, so 6000 rpm becomes about 628.3 rad/s. Engine speeds are stored in rad/s, even
// in fields whose names say RPM.
const double kRpmToRadPerSecond = 0.10471975511965977;
const double kRadPerSecondToRpm = 9.549296585513721;
// Added to temperatures that files give in Celsius. The constructor defaults carry the same
// offset: 773.16 there is 500 degrees and 373.16 is 100.
const double kCelsiusToKelvin = 273.16;

void Set3(double *v, double a, double b, double c) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
}

// ---------------------------------------------------------------------------------------------
// Lines of a vehicle file

// Reads the lines of one file through the keyed-file reader. Text between double quotes is
// masked in the reader's copy of the line, so a quoted value can never be taken for a key or
// a section header; quoted values are read from the unmasked copy.
struct LineSource {
  DataFile *file;
  const char *fileName;
  KeyReader kr;
  // The line after its parse but before masking. Masking swaps characters one for one, so a
  // position found in the reader's buffers is also the position here.
  char original[KeyReader::kBufferSize];
  bool skippedLong;  // a line too long for the reader was skipped

  LineSource(DataFile *f, const char *name) : file(f), fileName(name), skippedLong(false) { original[0] = 0; }

  // False at the end of the file; else the line is parsed and *kind is its KeyLineKind.
  bool Next(int *kind) {
    // Loops only to pass over lines that are too long; the first line that fits is returned,
    // whatever its kind.
    for (;;) {
      const int r = kr.ReadLine(*file);
      if (r == 0) return false;
      if (r < 0) {
        // A physics file merely loses the line, but ReadFile turns a setup down when this is set,
        // because a skipped line could not be checked.
        skippedLong = true;
        VEHICLE_NOTE("Skipping a line longer than %d characters in %s", KeyReader::kMaxLine, fileName);
        continue;
      }
      *kind = kr.ParseLine();
      // A line of nothing but white space is a blank line too.
      if (*kind == KEYLINE_NO_TOKEN) *kind = KEYLINE_EMPTY;
      // The copy has to be taken before the loop below masks the quoted text, or the value would
      // be lost.
      SafeCopy(original, kr.line);
      bool quoted = false;
      // The quote marks stay and what lies between them becomes underscores: Notes="a=1" turns
      // into Notes="___", which holds no second equals sign. A quote that is never closed masks
      // the rest of the line.
      for (char *p = kr.line; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        else if (quoted) *p = '_';
      }
      return true;
    }
  }

  // The value of a key: the text between its double quotes as written, else the word after
  // the "=" as the line's parse left it. False when the key is absent.
  bool Text(const char *key, DynString &out) {
    if (!kr.FindKey(key)) return false;
    // After a successful FindKey, kr.token marks the value inside kr.tokens; the same distance
    // into the unmasked copy gives the value's real text.
    const char *value = original + (kr.token - kr.tokens);
    if (*value == '"') {
      ++value;
      const char *end = strchr(value, '"');
      // Without a closing quote the value runs to the end of the line. Either way it is part of
      // original, so it fits a buffer of the same size with its end mark.
      const size_t n = end ? (size_t)(end - value) : strlen(value);
      char text[KeyReader::kBufferSize];
      memcpy(text, value, n);
      text[n] = 0;
      out.Assign(text);
    } else {
      char text[KeyReader::kBufferSize];
      // An unquoted value stops at the first blank or tab, so a name with spaces in it has to be
      // quoted.
      const size_t n = strcspn(value, " \t");
      memcpy(text, value, n);
      text[n] = 0;
      out.Assign(text);
    }
    return true;
  }

  // A text value that must fit the buffer whole: false (and the buffer untouched) otherwise.
  bool Text(const char *key, char *dest, size_t size) {
    // The value is first held at its full length, so the size test sees all of it and a long name
    // is refused instead of being cut to a different one.
    DynString value;
    if (!Text(key, value)) return false;
    return CopyIfFits(dest, size, value.Get());
  }

  // True when the line's first key is the name (the line is upper-cased, the name too).
  bool FirstKeyIs(const char *upperKey) const {
    const size_t n = strlen(upperKey);
    // The equals sign must follow at once, so NORMALX= does not pass for NORMAL, and a key further
    // along the line does not count.
    return strncmp(kr.line, upperKey, n) == 0 && kr.line[n] == '=';
  }
};

// Integers and flags.
bool ReadInt(KeyReader &kr, const char *key, int32_t *out) {
  // Reading into a local keeps *out as it was when the key is absent or its value is not taken.
  // That is how constructor defaults outlive the many lines that do not name a field.
  int v;
  if (kr.GetInts(key, &v) != 1) return false;
  *out = v;
  return true;
}
bool ReadFlag(KeyReader &kr, const char *key, bool *out) {
  int v;
  if (kr.GetInts(key, &v) != 1) return false;
  *out = v != 0;
  return true;
}
// The same for flags kept in a byte: any nonzero number is stored as 1, so 5 becomes 1.
bool ReadFlag(KeyReader &kr, const char *key, uint8_t *out) {
  int v;
  if (kr.GetInts(key, &v) != 1) return false;
  *out = v != 0 ? 1 : 0;
  return true;
}
// Doubles straight into the fields: a short tuple sets what it has but counts as not read.
bool ReadD(KeyReader &kr, const char *key, double *a) { return kr.GetDoubles(key, a) == 1; }
bool ReadD2(KeyReader &kr, const char *key, double *v) { return kr.GetDoubles(key, &v[0], &v[1]) == 1; }
bool ReadD3(KeyReader &kr, const char *key, double *v) { return kr.GetDoubles(key, &v[0], &v[1], &v[2]) == 1; }
// Values that are converted are stored only from a whole tuple, so nothing is ever left in
// the file's units.
bool ReadConvertedD2(KeyReader &kr, const char *key, double *v, double first, double second) {
  // The locals start from values already converted, but they are scaled only after a whole pair
  // was read, so an old value is never scaled twice. With degrees first and a plain factor second,
  // (10, 0.5) is stored as about (0.1745, 0.5).
  double a = v[0], b = v[1];
  if (kr.GetDoubles(key, &a, &b) != 1) return false;
  v[0] = a * first;
  v[1] = b * second;
  return true;
}

// A key made of a prefix and a name ("FW" and "Left"): joined without a formatted print, as the
// reader makes them for every line of a section. Both are short names of this file.
void JoinKey(char (&key)[64], const char *prefix, const char *name) {
  SafeCopy(key, prefix);
  SafeAppend(key, sizeof key, name);
}

// One key set serves three places: the prefix Front3rd gives Front3rdBumpTravel, Rear3rd gives the
// rear ones, and the wheels pass an empty prefix for the bare names. The keys are asked for on
// each line, and those not on it leave their fields alone.
void ReadSpringTravel(KeyReader &kr, const char *prefix, SpringTravelDesc &t) {
  const struct {
    const char *name;
    double *field;
  } keys[] = {
      {"BumpTravel", &t.bumpTravel},         {"ReboundTravel", &t.reboundTravel},
      {"BumpStopSpring", &t.bumpStopSpring}, {"BumpStopRisingSpring", &t.bumpStopRisingSpring},
      {"BumpStopDamper", &t.bumpStopDamper}, {"BumpStopRisingDamper", &t.bumpStopRisingDamper},
      {"BumpStage2", &t.bumpStage2},         {"ReboundStage2", &t.reboundStage2},
  };
  for (const auto &k : keys) {
    char key[64];
    JoinKey(key, prefix, k.name);
    ReadD(kr, key, k.field);
  }
}

// The six direction triples of a force table, warned when they push along the motion, and
// the rotation triple as absolute values.
void ReadForces(KeyReader &kr, const char *prefix, AeroForceTable &t) {
  const struct {
    const char *name;
    double *v;
    // Which component of the triple lies along the motion: 0 for x, 1 for y, 2 for z.
    int axis;
    double sign;  // the motion's direction along the axis
    const char *warning;
  } dirs[] = {
      {"Left", t.left, 0, 1.0, "+x force applied when moving in +x direction"},
      {"Right", t.right, 0, -1.0, "-x force applied when moving in -x direction"},
      {"Up", t.up, 1, 1.0, "+y force applied when moving in +y direction"},
      {"Down", t.down, 1, -1.0, "-y force applied when moving in -y direction"},
      {"Aft", t.aft, 2, 1.0, "+z force applied when moving in +z direction"},
      {"Fore", t.fore, 2, -1.0, "-z force applied when moving in -z direction"},
  };
  char key[64];
  for (const auto &d : dirs) {
    JoinKey(key, prefix, d.name);
    // A product above zero means force and motion share a direction: Left with x = 0.3 gives 0.3 *
    // 1, and Right with x = -0.3 gives -0.3 * -1, so both are noted. The value stays as read; only
    // the note is added.
    if (ReadD3(kr, key, d.v) && d.v[d.axis] * d.sign > 0.0) VEHICLE_NOTE("%s", d.warning);
  }
  JoinKey(key, prefix, "Rot");
  if (kr.FindKey(key)) {
    ReadD3(kr, key, t.rot);
    // Done whenever the key is on the line, even for a short triple, since ReadD3 may then have
    // stored part of it.
    for (double &r : t.rot) r = fabs(r);
  }
}

// Sections, tested in this order on every line outside a section.
enum Section {
  // The four wheel sections must stay together and in this order: ReadSection subtracts
  // SEC_FRONTLEFT to get the wheel's index, so SEC_REARLEFT gives wheel 2.
  SEC_GENERAL = 0, SEC_FRONTWING, SEC_LEFTFENDER, SEC_RIGHTFENDER, SEC_REARWING, SEC_BODYAERO, SEC_DIFFUSER,
  SEC_SUSPENSION, SEC_CONTROLS, SEC_ENGINE, SEC_DRIVELINE, SEC_FRONTLEFT, SEC_FRONTRIGHT, SEC_REARLEFT,
  SEC_REARRIGHT, SEC_BASIC, SEC_COUNT
};
// Indexed by Section, so a header added to the enum needs its text at the same place here. The
// texts are in capitals because they are compared with the upper-cased line.
const char *const kHeaders[SEC_COUNT] = {
    "[GENERAL]",   "[FRONTWING]", "[LEFTFENDER]", "[RIGHTFENDER]", "[REARWING]",  "[BODYAERO]",
    "[DIFFUSER]",  "[SUSPENSION]", "[CONTROLS]",  "[ENGINE]",      "[DRIVELINE]", "[FRONTLEFT]",
    "[FRONTRIGHT]", "[REARLEFT]",  "[REARRIGHT]", "[BASIC]",
};

// The setting pairs each section reads: general setting, scale of base and step, and whether
// the file gives only the setting (its steps come from elsewhere).
struct PairKey {
  int section;
  int setting;
  // Angles are given in degrees and held in radians, so their rows carry the conversion; the other
  // rows use 1.
  double factor;
  bool settingOnly;
};
// The engine section has no rows, because its settings can also stand in an engine file and
// ReadEngineRanges serves both. The fender flares are listed under the suspension with their own
// stems, while Fender reads the same two settings from the fender sections under the stem
// FenderFlare.
const PairKey kPairs[] = {
    {SEC_GENERAL, SET_FRONTTIRECOMPOUND, 1.0, true}, {SEC_GENERAL, SET_REARTIRECOMPOUND, 1.0, true},
    {SEC_GENERAL, SET_CGRIGHT, 1.0, false},          {SEC_GENERAL, SET_CGREAR, 1.0, false},
    {SEC_GENERAL, SET_WEDGE, 1.0, false},            {SEC_GENERAL, SET_FUEL, 1.0, false},
    {SEC_GENERAL, SET_NUMPITSTOPS, 1.0, false},      {SEC_GENERAL, SET_PITSTOP1, 1.0, false},
    {SEC_GENERAL, SET_PITSTOP1 + 1, 1.0, false},     {SEC_GENERAL, SET_PITSTOP1 + 2, 1.0, false},
    {SEC_GENERAL, SET_PITSTOP1 + 3, 1.0, false},     {SEC_GENERAL, SET_PITSTOP1 + 4, 1.0, false},
    {SEC_GENERAL, SET_PITSTOP1 + 5, 1.0, false},     {SEC_GENERAL, SET_PITSTOP1 + 6, 1.0, false},
    {SEC_GENERAL, SET_PITSTOP8, 1.0, false},
    {SEC_FRONTWING, SET_FW, 1.0, false},             {SEC_REARWING, SET_RW, 1.0, false},
    {SEC_BODYAERO, SET_RADIATOR, 1.0, false},        {SEC_BODYAERO, SET_BRAKEDUCT, 1.0, false},
    {SEC_SUSPENSION, SET_FRONTANTISWAY, 1.0, false}, {SEC_SUSPENSION, SET_REARANTISWAY, 1.0, false},
    {SEC_SUSPENSION, SET_FRONTTOEIN, kDegreesToRadians, false},
    {SEC_SUSPENSION, SET_REARTOEIN, kDegreesToRadians, false},
    {SEC_SUSPENSION, SET_LEFTFENDERFLARE, 1.0, false}, {SEC_SUSPENSION, SET_RIGHTFENDERFLARE, 1.0, false},
    {SEC_SUSPENSION, SET_LEFTCASTER, kDegreesToRadians, false},
    {SEC_SUSPENSION, SET_RIGHTCASTER, kDegreesToRadians, false},
    {SEC_SUSPENSION, SET_LEFTTRACKBAR, 1.0, false},  {SEC_SUSPENSION, SET_RIGHTTRACKBAR, 1.0, false},
    {SEC_SUSPENSION, SET_FRONT3RDPACKER, 1.0, false}, {SEC_SUSPENSION, SET_FRONT3RDSPRING, 1.0, false},
    {SEC_SUSPENSION, SET_FRONT3RDSLOWBUMP, 1.0, false}, {SEC_SUSPENSION, SET_FRONT3RDFASTBUMP, 1.0, false},
    {SEC_SUSPENSION, SET_FRONT3RDSLOWREBOUND, 1.0, false}, {SEC_SUSPENSION, SET_FRONT3RDFASTREBOUND, 1.0, false},
    {SEC_SUSPENSION, SET_REAR3RDPACKER, 1.0, false}, {SEC_SUSPENSION, SET_REAR3RDSPRING, 1.0, false},
    {SEC_SUSPENSION, SET_REAR3RDSLOWBUMP, 1.0, false}, {SEC_SUSPENSION, SET_REAR3RDFASTBUMP, 1.0, false},
    {SEC_SUSPENSION, SET_REAR3RDSLOWREBOUND, 1.0, false}, {SEC_SUSPENSION, SET_REAR3RDFASTREBOUND, 1.0, false},
    {SEC_CONTROLS, SET_STEERLOCK, kDegreesToRadians, false}, {SEC_CONTROLS, SET_REARBRAKE, 1.0, false},
    {SEC_CONTROLS, SET_BRAKEPRESSURE, 1.0, false},   {SEC_CONTROLS, SET_HANDBRAKEPRESS, 1.0, false},
    {SEC_DRIVELINE, SET_FINALDRIVE, 1.0, true},      {SEC_DRIVELINE, SET_REVERSE, 1.0, true},
    {SEC_DRIVELINE, SET_GEAR1, 1.0, true},           {SEC_DRIVELINE, SET_GEAR1 + 1, 1.0, true},
    {SEC_DRIVELINE, SET_GEAR1 + 2, 1.0, true},       {SEC_DRIVELINE, SET_GEAR1 + 3, 1.0, true},
    {SEC_DRIVELINE, SET_GEAR1 + 4, 1.0, true},       {SEC_DRIVELINE, SET_GEAR1 + 5, 1.0, true},
    {SEC_DRIVELINE, SET_GEAR7, 1.0, true},
    {SEC_DRIVELINE, SET_DIFFPUMP, 1.0, false},       {SEC_DRIVELINE, SET_DIFFPOWER, 1.0, false},
    {SEC_DRIVELINE, SET_DIFFCOAST, 1.0, false},      {SEC_DRIVELINE, SET_DIFFPRELOAD, 1.0, false},
};

// Degrees-scaled wheel items.
double WheelItemFactor(int item) { return item == WSET_CAMBER ? kDegreesToRadians : 1.0; }

// The two keys of a setting: "<stem>Range" and "<stem>Setting".
struct SettingKeys {
  char range[64], choice[64];
  // FenderFlare gives FenderFlareRange and FenderFlareSetting. The Setting ending is also what
  // IsLegalSetupLine accepts in a setup file, so the two must change together.
  void Make(const char *stem) {
    SafeFormat(range, sizeof range, "%sRange", stem);
    SafeFormat(choice, sizeof choice, "%sSetting", stem);
  }
};

// The keys of every general and wheel setting, made once: each line of a section is asked for
// all of the section's settings.
struct SettingKeyTable {
  SettingKeys general[GENERAL_SETTING_COUNT];
  SettingKeys wheel[WHEEL_SETTING_COUNT];
  SettingKeyTable() {
    for (int s = 0; s < GENERAL_SETTING_COUNT; ++s) general[s].Make(GeneralSettingStem(s));
    for (int i = 0; i < WHEEL_SETTING_COUNT; ++i) wheel[i].Make(WheelSettingStem(i));
  }
};

const SettingKeyTable &SettingKeysOf() {
  // Built at the first call and shared from then on; the keys never change afterwards.
  static const SettingKeyTable table;
  return table;
}

bool ReadPair(KeyReader &kr, CarSetup &setup, int setting, const SettingKeys &keys, double factor, bool settingOnly,
              const char *fileName) {
  // A null range key marks a setting that has only a choice in the file; its number of steps comes
  // from the tire brand or the gear file.
  return setup.general[setting].Read(kr, settingOnly ? nullptr : keys.range, keys.choice, factor, fileName);
}

bool ReadPair(KeyReader &kr, CarSetup &setup, int setting, const char *stem, double factor, bool settingOnly,
              const char *fileName) {
  // Builds its keys at every call, for settings whose stem the caller picks, where the ready-made
  // table does not serve.
  SettingKeys keys;
  keys.Make(stem);
  return ReadPair(kr, setup, setting, keys, factor, settingOnly, fileName);
}

// A setup file may hold only settings, notes and the basic sliders: every key on a line
// (outside quotes, which the source masked) must be one of them.
bool IsLegalSetupLine(const char *line) {
  static const char *const allowed[] = {"NOTES", "DOWNFORCE", "BALANCE", "RIDE", "GEARING", "CUSTOM", "SYMMETRIC"};
  // Each equals sign is taken in turn and its key found by walking back to a blank, a tab or an
  // earlier equals sign. GEAR1SETTING=5 passes by its ending, RIDE=0.5 by the list, and MASS=700
  // by neither, which makes the whole line illegal.
  for (const char *eq = strchr(line, '='); eq; eq = strchr(eq + 1, '=')) {
    const char *start = eq;
    while (start > line && start[-1] != ' ' && start[-1] != '\t' && start[-1] != '=') --start;
    const size_t n = (size_t)(eq - start);
    // An equals sign with nothing directly before it has no key to judge, so the line fails.
    if (n == 0) return false;
    // The length test keeps the seven characters looked at inside this key; a shorter key must not
    // borrow from the text before it.
    if (n >= 7 && strncmp(eq - 7, "SETTING", 7) == 0) continue;
    bool ok = false;
    // Length and letters must both agree, so RIDEX is not taken for RIDE.
    for (const char *a : allowed)
      if (strlen(a) == n && strncmp(start, a, n) == 0) ok = true;
    if (!ok) return false;
  }
  // A line without an equals sign, such as a section header, gets here at once and is legal.
  return true;
}

// The whole read of one file into a description and a setup.
struct DescReader {
  VehicleDesc &desc;
  CarSetup &setup;
  int mode;
  const char *fileName;
  char folder[1024];  // the file's folder with its separator
  LineSource src;
  // Set on entering the engine section, before its first line, and decides which of the two engine
  // files is read.
  bool restrictorRace;
  // How many gear choices the driveline section held. EnableGears takes this as the number of
  // gears the setup was written for.
  int gearSettingsSeen;

  DescReader(VehicleDesc &d, CarSetup &s, int m, const char *name, DataFile *file)
      : desc(d), setup(s), mode(m), fileName(name), src(file, name), restrictorRace(false), gearSettingsSeen(0) {
    SafeCopy(folder, name);
    // The folder keeps its separator, so "A\B\C.HDC" gives "A\B\" (either separator).
    char *cut = folder;
    // A name without any separator leaves cut at the start, so the folder becomes an empty text.
    for (char *p = folder; *p; ++p)
      if (IsPathSeparator(*p)) cut = p + 1;
    *cut = 0;
  }

  bool ReadsSubFiles() const { return mode == VEHICLE_READ_PHYSICS || mode == VEHICLE_READ_LOCATE; }

  // Outside a section only headers matter, and other data lines are passed over. ReadSection
  // consumes the lines that follow, so when it returns the search goes on after that section's
  // end. Keys on the header's own line are not read.
  void Run() {
    int kind;
    while (src.Next(&kind)) {
      if (kind != KEYLINE_DATA) continue;
      for (int s = 0; s < SEC_COUNT; ++s) {
        // The header may stand anywhere in the line, but not inside quotes, as that text has been
        // masked.
        if (strstr(src.kr.line, kHeaders[s])) {
          ReadSection(s);
          break;
        }
      }
    }
  }

  // Hands every line of one section to its method. Only a blank line or the end of the file ends a
  // section: a header that follows without a blank line is taken as one more line of this one.
  // Work that needs the whole section waits until after the loop.
  void ReadSection(int section) {
    if (section == SEC_ENGINE) restrictorRace = RaceHasRestrictor();
    // Reset so that a second driveline section counts its own gears and does not add to the first.
    if (section == SEC_DRIVELINE) gearSettingsSeen = 0;
    int kind;
    while (src.Next(&kind)) {
      if (kind == KEYLINE_EMPTY) break;
      if (kind == KEYLINE_COMMENT || kind == KEYLINE_CLOSE_BRACE) continue;
      KeyReader &kr = src.kr;
      switch (section) {
        case SEC_GENERAL: General(kr); break;
        case SEC_FRONTWING: FrontWing(kr); break;
        case SEC_LEFTFENDER: Fender(kr, desc.leftFender, SET_LEFTFENDERFLARE); break;
        case SEC_RIGHTFENDER: Fender(kr, desc.rightFender, SET_RIGHTFENDERFLARE); break;
        case SEC_REARWING: RearWing(kr); break;
        case SEC_BODYAERO: Body(kr); break;
        case SEC_DIFFUSER: Diffuser(kr); break;
        case SEC_SUSPENSION: Suspension(kr); break;
        case SEC_CONTROLS: Controls(kr); break;
        case SEC_ENGINE: Engine(kr); break;
        case SEC_DRIVELINE: Driveline(kr); break;
        case SEC_FRONTLEFT:
        case SEC_FRONTRIGHT:
        case SEC_REARLEFT:
        case SEC_REARRIGHT: Wheel(kr, section - SEC_FRONTLEFT); break;
        case SEC_BASIC: Basic(kr); break;
        default: break;
      }
      // After the section's own keys: a tire brand or gearbox named on the same line decides
      // how many steps these settings have.
      for (const PairKey &p : kPairs)
        if (p.section == section)
          ReadPair(kr, setup, p.setting, SettingKeysOf().general[p.setting], p.factor, p.settingOnly, fileName);
    }
    // The consumption figures may come from an engine file named on any line of the section, so
    // the sum has to wait for its end.
    if (section == SEC_ENGINE) ComputeLapsPerLitre();
    // ForwardGears and the gear choices can come in any order, so the gears are settled only when
    // all lines are in.
    if (section == SEC_DRIVELINE) EnableGears();
  }

  // A sub-file named by a key, found beside the physics file; false when it cannot be.
  bool Locate(const char *name, const char *extension, DynString &path) {
    // The database answers 0 when it found the file; here that becomes true.
    return vehicleDatabase.FindDataFile(name, extension, folder, path) == 0;
  }

  void General(KeyReader &kr) {
    char brand[VEHICLE_TIRE_BRAND_SIZE];
    if (src.Text("TireBrand", brand, sizeof brand)) TireBrandRead(brand);
    // Copied to the setup only when this very line held the key. This method runs for each line of
    // the section, and an unconditional copy would overwrite the setup with the old value.
    if (ReadInt(kr, "Rules", &desc.rules)) setup.rules = desc.rules;
    if (ReadInt(kr, "GarageDisplayFlags", &desc.garageDisplayFlags)) setup.garageDisplayFlags = desc.garageDisplayFlags;
    ReadD(kr, "Mass", &desc.mass);
    ReadD3(kr, "Inertia", desc.inertia);
    ReadD(kr, "CGHeight", &desc.cgHeight);
    if (ReadD(kr, "WedgePushrod", &desc.wedgePushrod)) setup.wedgePushrod = desc.wedgePushrod;
    ReadD3(kr, "GraphicalOffset", desc.graphicalOffset);
    // A cheap test that spares the other lines the making and seeking of a key for each undertray
    // point.
    if (FindTextNoCase(kr.line, "UNDERTRAY")) {
      static const char *const corners[4] = {"FLUndertray", "FRUndertray", "RLUndertray", "RRUndertray"};
      // The corners share the first four places with Undertray00 to Undertray03, so a numbered key
      // on the same line, read after this, replaces its corner.
      for (int i = 0; i < 4; ++i) ReadD3(kr, corners[i], desc.undertray[i]);
      for (int i = 0; i < UNDERTRAY_POINTS; ++i) {
        char key[32];
        SafeFormat(key, sizeof key, "Undertray%02d", i);
        // One whole numbered point is enough to say that more than the corners was given.
        if (ReadD3(kr, key, desc.undertray[i])) desc.undertrayCornersOnly = false;
      }
      ReadD3(kr, "UndertrayParams", desc.undertrayParams);
    }
    ReadD3(kr, "FuelTankPos", desc.fuelTankPos);
    ReadD2(kr, "FuelTankMotion", desc.fuelTankMotion);
    ReadInt(kr, "AIMinPassesPerTick", &desc.aiMinPassesPerTick);
    ReadD(kr, "AIRotationThreshold", &desc.aiRotationThreshold);
    ReadD(kr, "AIEvenSuspension", &desc.aiEvenSuspension);
    ReadD(kr, "AISpringRate", &desc.aiSpringRate);
    ReadD(kr, "AIDamperSlow", &desc.aiDamperSlow);
    ReadD(kr, "AIDamperFast", &desc.aiDamperFast);
    ReadD(kr, "AIDownforceZArm", &desc.aiDownforceZArm);
    ReadD(kr, "AIDownforceBias", &desc.aiDownforceBias);
    ReadD3(kr, "AITorqueStab", desc.aiTorqueStab);
    DynString notes;
    // Appended, so several Notes keys join in file order. ReadFile empties the text before a read,
    // or old notes would be carried on.
    if (src.Text("Notes", notes)) setup.notes.Append(notes.Get());
    ReadFlag(kr, "Symmetric", &setup.symmetric);
    ReadInt(kr, "FeelerFlags", &desc.feelerFlags);
    ReadFlag(kr, "FeelersAtCGHeight", &desc.feelersAtCGHeight);
    static const char *const feelers[FEELER_POINTS] = {
        "FeelerFrontLeft",     "FeelerFrontRight",    "FeelerRearLeft",     "FeelerRearRight",
        "FeelerFront",         "FeelerRear",          "FeelerRight",        "FeelerLeft",
        "FeelerTopFrontLeft",  "FeelerTopFrontRight", "FeelerTopRearLeft",  "FeelerTopRearRight",
        "FeelerBottom",
    };
    for (int i = 0; i < FEELER_POINTS; ++i)
      kr.GetFloats(feelers[i], &desc.feelers[i][0], &desc.feelers[i][1], &desc.feelers[i][2]);
    DynString damage;
    if (mode != VEHICLE_READ_BARE && src.Text("DamageFile", damage)) DamageFileRead(damage.Get());
  }

  // Settles the tire brand: the race's override wins over the file's name, and the extension is
  // dropped. The name is stored even if no such brand is known, but then the compound counts, the
  // path and the check number stay as they were.
  void TireBrandRead(const char *given) {
    char name[VEHICLE_TIRE_BRAND_SIZE];
    SafeCopy(name, given);
    char race[VEHICLE_TIRE_BRAND_SIZE];
    if (trackDatabase.GetRaceValue(race, sizeof race, "TireBrandOverride", nullptr) == 0) SafeCopy(name, race);
    if (char *dot = strrchr(name, '.')) *dot = 0;
    SafeCopy(desc.tireBrand, name);
    SafeCopy(setup.tireBrand, name);
    const TireBrand *brand = tireManager.FindBrand(name);
    if (!brand) {
      VEHICLE_NOTE("*.hdc file references unknown tire compound \"%s\"", name);
      return;
    }
    // The brand decides how many compounds there are. A choice made for another brand may lie
    // beyond that, so the index is clamped once the count is set.
    for (int s : {SET_FRONTTIRECOMPOUND, SET_REARTIRECOMPOUND}) {
      setup.general[s].count = brand->compoundCount;
      setup.general[s].ClampIndex();
    }
    desc.tireFilePath.Assign(brand->path.Get());
    // Added as unsigned numbers, where an overflow wraps; in signed arithmetic it would be
    // undefined.
    desc.tireFileCheck = (int32_t)((uint32_t)brand->checksum + kTireFileCheckOffset);
  }

  // Picks the damage file to read and records the normal one's path. With the low-damage option
  // on, CAR.DMG is replaced by CAR_LOW.DMG, and if that one is not found the method ends with
  // nothing read or recorded, even when the normal file exists.
  void DamageFileRead(const char *name) {
    DynString normal;
    const bool found = Locate(name, ".DMG", normal);
    DynString chosen(normal.Get());
    bool exists = found;
    if (playerFile.lowDamageFile.value) {
      DynString low(name);
      if (char *dot = strrchr(low.text, '.')) *dot = 0;
      low.Append("_LOW.DMG");
      exists = Locate(low.Get(), ".DMG", chosen);
    }
    if (!exists) return;
    // When only locating, the path is recorded below but the file is not opened.
    if (mode != VEHICLE_READ_LOCATE) {
      char key[64];
      if (desc.damage.ReadFile(chosen.Get(), key, sizeof key) == DAMAGE_READ_REFUSED) desc.NoteRefused(chosen.Get(), key);
    }
    // The normal file's path is kept even when the low version was read, and an empty text when
    // only the low version was found.
    desc.damageFilePath.Assign(found ? normal.Get() : "");
  }

  void FrontWing(KeyReader &kr) {
    FrontWingDesc &w = desc.frontWing;
    // A whole drag triple is what makes the wing exist; without it GetFrontWingAero returns zeros
    // whatever else was read.
    if (ReadD3(kr, "FWDragParams", w.dragParams)) w.present = true;
    ReadD3(kr, "FWLiftParams", w.liftParams);
    ReadD(kr, "FWMaxHeight", &w.maxHeight);
    ReadD(kr, "FWLiftHeight", &w.liftHeight);
    ReadD(kr, "FWLiftSideways", &w.liftSideways);
    // Only the first number is an angle; the second is kept as written.
    ReadConvertedD2(kr, "FWLiftPeakYaw", w.liftPeakYaw, kDegreesToRadians, 1.0);
    ReadForces(kr, "FW", w.forces);
    ReadD3(kr, "FWCenter", w.center);
  }

  void RearWing(KeyReader &kr) {
    RearWingDesc &w = desc.rearWing;
    // As with the front wing, the drag triple marks the wing as present. The rear wing has no keys
    // for height.
    if (ReadD3(kr, "RWDragParams", w.dragParams)) w.present = true;
    ReadD3(kr, "RWLiftParams", w.liftParams);
    ReadD(kr, "RWLiftSideways", &w.liftSideways);
    ReadConvertedD2(kr, "RWLiftPeakYaw", w.liftPeakYaw, kDegreesToRadians, 1.0);
    ReadForces(kr, "RW", w.forces);
    ReadD3(kr, "RWCenter", w.center);
  }

  void Body(KeyReader &kr) {
    // The body has no present flag: GetBodyAero works from these fields without a test, and keys
    // left out count as the constructor's zeros.
    BodyAeroDesc &b = desc.body;
    ReadD(kr, "BodyDragBase", &b.dragBase);
    ReadD(kr, "BodyDragHeightAvg", &b.dragHeightAvg);
    ReadD(kr, "BodyDragHeightDiff", &b.dragHeightDiff);
    ReadD(kr, "BodyMaxHeight", &b.maxHeight);
    ReadForces(kr, "Body", b.forces);
    ReadD3(kr, "BodyCenter", b.center);
    ReadD(kr, "RadiatorDrag", &desc.radiatorDrag);
    ReadD(kr, "RadiatorLift", &desc.radiatorLift);
    ReadD(kr, "BrakeDuctDrag", &desc.brakeDuctDrag);
    ReadD(kr, "BrakeDuctLift", &desc.brakeDuctLift);
  }

  void Diffuser(KeyReader &kr) {
    DiffuserDesc &d = desc.diffuser;
    // The base triple marks the diffuser as present, and GetDiffuserAero returns 0 without it.
    if (ReadD3(kr, "DiffuserBase", d.base)) d.present = true;
    ReadD(kr, "DiffuserFrontHeight", &d.frontHeight);
    ReadD3(kr, "DiffuserRake", d.rake);
    ReadD3(kr, "DiffuserLimits", d.limits);
    ReadD2(kr, "DiffuserStall", d.stall);
    ReadD(kr, "DiffuserSideways", &d.sideways);
    ReadConvertedD2(kr, "DiffuserPeakYaw", d.peakYaw, kDegreesToRadians, 1.0);
    ReadD3(kr, "DiffuserCenter", d.center);
  }

  void Fender(KeyReader &kr, FenderDesc &f, int flareSetting) {
    // Here the centre triple marks the part as present, not the drag triple as for the wings.
    if (ReadD3(kr, "FenderCenter", f.center)) f.present = true;
    ReadD3(kr, "FenderDragParams", f.dragParams);
    ReadD3(kr, "FenderLiftParams", f.liftParams);
    ReadD(kr, "FenderSideways", &f.sideways);
    ReadConvertedD2(kr, "FenderPeakYaw", f.peakYaw, kDegreesToRadians, 1.0);
    // Both fender sections use the same key name; the caller's flareSetting sends the value to the
    // left or the right flare.
    ReadPair(kr, setup, flareSetting, "FenderFlare", 1.0, false, fileName);
  }

  void Suspension(KeyReader &kr) {
    DynString model;
    if (mode != VEHICLE_READ_BARE && src.Text("PhysicalModelFile", model)) {
      DynString path;
      // Only the path is kept; the model file itself is not opened here. If it is not found, the
      // earlier path stays.
      if (Locate(model.Get(), ".SP", path)) desc.physicalModelFilePath.Assign(path.Get());
    }
    ReadD(kr, "FixInnerSuspHeight", &desc.fixInnerSuspHeight);
    ReadD(kr, "CorrectedInnerSuspHeight", &desc.correctedInnerSuspHeight);
    // As with Rules in the general section, the setup's copy changes only when the key was read;
    // this holds for the two anti-sway flags below too.
    if (ReadFlag(kr, "ApplySlowToFastDampers", &desc.applySlowToFastDampers))
      setup.linkedDampers = desc.applySlowToFastDampers ? 1 : 0;
    ReadFlag(kr, "AdjustSuspRates", &desc.adjustSuspRates);
    ReadFlag(kr, "AlignWheels", &desc.alignWheels);
    ReadD(kr, "FrontWheelTrack", &desc.frontWheelTrack);
    ReadD(kr, "RearWheelTrack", &desc.rearWheelTrack);
    ReadD(kr, "LeftWheelBase", &desc.leftWheelBase);
    ReadD(kr, "RightWheelBase", &desc.rightWheelBase);
    if (ReadFlag(kr, "SpringBasedAntiSway", &desc.springBasedAntiSway))
      setup.springBasedAntiSway = desc.springBasedAntiSway ? 1 : 0;
    if (ReadFlag(kr, "AllowNoAntiSway", &desc.allowNoAntiSway)) setup.allowNoAntiSway = desc.allowNoAntiSway ? 1 : 0;
    ReadD(kr, "FrontAntiSwayBase", &desc.frontAntiSwayBase);
    ReadD(kr, "RearAntiSwayBase", &desc.rearAntiSwayBase);
    ReadD2(kr, "FrontAntiSwayRate", desc.frontAntiSwayRate);
    ReadD2(kr, "RearAntiSwayRate", desc.rearAntiSwayRate);
    ReadSpringTravel(kr, "Front3rd", desc.front3rd);
    ReadSpringTravel(kr, "Rear3rd", desc.rear3rd);
  }

  void Controls(KeyReader &kr) {
    ReadD(kr, "SteeringFFBMult", &desc.steeringFFBMult);
    // Only the second number is an engine speed and becomes rad/s; the first is kept as it is.
    ReadConvertedD2(kr, "UpshiftAlgorithm", desc.upshiftAlgorithm, 1.0, kRpmToRadPerSecond);
    ReadD3(kr, "DownshiftAlgorithm", desc.downshiftAlgorithm);
    ReadD(kr, "AutoUpshiftGripThresh", &desc.autoUpshiftGripThresh);
    ReadD(kr, "AutoDownshiftGripThresh", &desc.autoDownshiftGripThresh);
    ReadD2(kr, "TractionControlGrip", desc.tractionControlGrip);
    ReadD2(kr, "TractionControlLevel", desc.tractionControlLevel);
    ReadFlag(kr, "ABS4Wheel", &desc.abs4Wheel);
    ReadD2(kr, "ABSGrip", desc.absGrip);
    ReadD2(kr, "ABSLevel", desc.absLevel);
    ReadFlag(kr, "OnboardBrakeBias", &desc.onboardBrakeBias);
  }

  bool RaceHasRestrictor() {
    char value[32];
    // A race without this entry counts as a race without restrictors.
    if (trackDatabase.GetRaceValue(value, sizeof value, "RestrictorPlate", nullptr) != 0) return false;
    int n;
    // The extra character makes the number match whole: "1" fills one field and passes, while "1x"
    // fills two and does not.
    char extra;
    return CompareNoCase(value, "true") == 0 || CompareNoCase(value, "yes") == 0 ||
           (sscanf(value, "%d%c", &n, &extra) == 1 && n == 1);
  }

  // Takes the engine files named in the section and then its own keys. A line names at most one
  // engine file, by its first key.
  void Engine(KeyReader &kr) {
    if (ReadsSubFiles()) {
      const bool restrictor = src.FirstKeyIs("RESTRICTORPLATE");
      const bool normal = src.FirstKeyIs("NORMAL");
      DynString name;
      if ((restrictor || normal) && src.Text(restrictor ? "RestrictorPlate" : "Normal", name)) {
        DynString path;
        if (Locate(name.Get(), ".ENG", path)) {
          // Both engine files have their paths recorded, but only the one that fits the race is
          // read, so the other's figures never reach the description.
          if (restrictor == restrictorRace && mode != VEHICLE_READ_LOCATE) desc.ReadEngineFile(path.Get(), setup);
          (restrictor ? desc.restrictorEngineFilePath : desc.normalEngineFilePath).Assign(path.Get());
        }
      }
    }
    ReadFlag(kr, "SpeedLimiter", &desc.speedLimiter);
    // Runs after any engine file named on this line, so ranges written on the same line or on
    // later ones are applied on top of that file's.
    desc.ReadEngineRanges(kr, setup, fileName);
  }

  // Multiplies the car's own estimate and consumption by the surface, AI and player factors and
  // inverts the result: a use of 2.5 per lap gives 0.4 laps per litre. A product that is zero,
  // negative or not a number gives 0, which avoids dividing by zero.
  void ComputeLapsPerLitre() {
    const double use = (double)surfaceTable.PlayerFuelMult * desc.fuelEstimate * desc.fuelConsumption *
                       (double)aiDatabase.fuelUse *
                       (double)playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value;
    setup.lapsPerLitre = use > 0.0 ? 1.0 / use : 0.0;
  }

  void Driveline(KeyReader &kr) {
    ReadD(kr, "ClutchEngageRate", &desc.clutchEngageRate);
    ReadD(kr, "ClutchInertia", &desc.clutchInertia);
    // The flag lets CheckRequired tell a zero written in the file, which is refused, from a key
    // that was left out, which is allowed.
    if (ReadD(kr, "ClutchTorque", &desc.clutchTorque)) desc.clutchTorqueGiven = true;
    ReadD(kr, "ClutchWear", &desc.clutchWear);
    ReadD(kr, "ClutchFriction", &desc.clutchFriction);
    if (ReadD(kr, "BaulkTorque", &desc.baulkTorque)) desc.baulkTorqueGiven = true;
    ReadFlag(kr, "AllowManualOverride", &desc.allowManualOverride);
    ReadFlag(kr, "SemiAutomatic", &desc.semiAutomatic);
    ReadD(kr, "UpshiftDelay", &desc.upshiftDelay);
    ReadD(kr, "UpshiftClutchTime", &desc.upshiftClutchTime);
    ReadD(kr, "UpshiftLiftThrottle", &desc.upshiftLiftThrottle);
    ReadD(kr, "DownshiftDelay", &desc.downshiftDelay);
    ReadD(kr, "DownshiftClutchTime", &desc.downshiftClutchTime);
    ReadD(kr, "DownshiftBlipThrottle", &desc.downshiftBlipThrottle);
    ReadD(kr, "DiffPumpTorque", &desc.diffPumpTorque);
    DynString drive;
    // A word other than these three leaves the drive as it was, which is rear unless something was
    // read before.
    if (src.Text("WheelDrive", drive)) {
      if (CompareNoCase(drive.Get(), "REAR") == 0) desc.wheelDrive = WHEELDRIVE_REAR;
      else if (CompareNoCase(drive.Get(), "FOUR") == 0) desc.wheelDrive = WHEELDRIVE_FOUR;
      else if (CompareNoCase(drive.Get(), "FRONT") == 0) desc.wheelDrive = WHEELDRIVE_FRONT;
    }
    DynString gearFile;
    if (mode != VEHICLE_READ_BARE && src.Text("GearFile", gearFile)) {
      DynString path;
      if (Locate(gearFile.Get(), ".GRB", path)) {
        if (mode != VEHICLE_READ_LOCATE) {
          setup.gearTable.Read(path.Get());
          // The count comes first, then the clamp: a chosen step may lie beyond the end of this
          // gear file's list.
          setup.general[SET_FINALDRIVE].count = setup.gearTable.finalCount;
          setup.general[SET_FINALDRIVE].ClampIndex();
          // Reverse and the forward gears draw on one list, while the final drive has its own. The
          // loop relies on the settings from SET_REVERSE to SET_GEAR7 being consecutive.
          for (int s = SET_REVERSE; s <= SET_GEAR7; ++s) {
            setup.general[s].count = setup.gearTable.gearCount;
            setup.general[s].ClampIndex();
          }
        }
        desc.gearFilePath.Assign(path.Get());
      }
    }
    int gears;
    if (kr.GetInts("ForwardGears", &gears) == 1) {
      // Seven gear settings exist; the models index the settings and shift tables by gear.
      if (gears < 0 || gears > SETUP_GEARS) {
        VEHICLE_NOTE("ForwardGears %d out of range in %s", gears, fileName);
        // Brought to the nearest bound: -1 becomes 0, and 9 becomes 7.
        gears = gears < 0 ? 0 : SETUP_GEARS;
      }
      desc.forwardGears = gears;
    }
    for (int g = 1; g <= SETUP_GEARS; ++g)  // "Gear1Setting" ..
      if (kr.FindKey(SettingKeysOf().general[SET_GEAR1 + g - 1].choice)) ++gearSettingsSeen;
  }

  // Gears 1..ForwardGears are offered; a setup written for another number of gears has its
  // chosen steps spread over this car's gears.
  void EnableGears() {
    const int n = desc.forwardGears;
    for (int g = 0; g < SETUP_GEARS; ++g) setup.general[SET_GEAR1 + g].enabled = g < n ? 1 : 0;
    const int f = gearSettingsSeen < SETUP_GEARS ? gearSettingsSeen : SETUP_GEARS;
    // With fewer than two gears on either side there is nothing to spread, and the divisor n - 1
    // could be zero. Equal numbers need no change.
    if (n < 2 || f < 2 || n == f) return;
    int chosen[SETUP_GEARS];
    // Copied out first, because the loop below writes to the same settings it draws from.
    for (int g = 0; g < f; ++g) chosen[g] = setup.general[SET_GEAR1 + g].index;
    for (int g = 0; g < n; ++g) {
      // Places gear g of this car on the scale of the setup's gears. With choices 10, 20, 30, 40,
      // 50 and seven gears, g = 1 gives p = 0.667 and step 17, g = 3 gives p = 2 and step 30, and
      // g = 6 gives the last choice, 50.
      const float p = (float)g * (float)(f - 1) / (float)(n - 1);
      int index;
      if (p <= 0.0f) {
        index = chosen[0];
      } else if (p >= (float)(f - 1)) {
        index = chosen[f - 1];
      } else {
        const int low = (int)floorf(p);
        const float t = p - (float)low;
        // Here p lies below f - 1, so low + 1 is still a valid place. Adding a half before the
        // floor rounds to the nearest step.
        index = (int)floorf((float)chosen[low] + t * (float)(chosen[low + 1] - chosen[low]) + 0.5f);
      }
      SetupRange &r = setup.general[SET_GEAR1 + g];
      // A step this gear does not have is dropped, and the gear keeps the choice it had.
      if (index >= 0 && index < r.count) r.index = index;
    }
  }

  // Reads one wheel; w runs from 0 to 3 in the order of the wheel sections, the same for the
  // description and the setup.
  void Wheel(KeyReader &kr, int w) {
    WheelDesc &d = desc.wheels[w];
    ReadSpringTravel(kr, "", d.travel);
    ReadD(kr, "FrictionTorque", &d.frictionTorque);
    ReadD(kr, "BrakeTorque", &d.brakeTorque);
    ReadD(kr, "BrakeWearRate", &d.brakeWearRate);
    ReadD2(kr, "BrakeFailure", d.brakeFailure);
    double celsius;
    // celsius has no value until the read succeeds, so it is used only then: 500 in the file is
    // stored as 773.16.
    if (ReadD(kr, "BrakeOptimumTemp", &celsius)) d.brakeOptimumTemp = celsius + kCelsiusToKelvin;
    ReadD(kr, "BrakeFadeRange", &d.brakeFadeRange);
    ReadD(kr, "BrakeDiscInertia", &d.brakeDiscInertia);
    ReadD(kr, "BrakeHeating", &d.brakeHeating);
    ReadD(kr, "BrakeDuctCooling", &d.brakeDuctCooling);
    ReadD2(kr, "BrakeCooling", d.brakeCooling);
    ReadD(kr, "SpinInertia", &d.spinInertia);
    ReadD(kr, "CGOffsetX", &d.cgOffsetX);
    ReadD(kr, "SpringMult", &d.springMult);
    ReadD(kr, "DamperMult", &d.damperMult);
    ReadD3(kr, "PushrodSpindle", d.pushrodSpindle);
    ReadD3(kr, "PushrodBody", d.pushrodBody);
    for (int item = 0; item < WHEEL_SETTING_COUNT; ++item) {
      const SettingKeys &keys = SettingKeysOf().wheel[item];
      // Of the wheel settings only camber is scaled, from degrees to radians.
      setup.wheel[w][item].Read(kr, keys.range, keys.choice, WheelItemFactor(item), fileName);
    }
  }

  void Basic(KeyReader &kr) {
    static const char *const keys[SLIDER_COUNT] = {"Downforce", "Balance", "Ride", "Gearing"};
    for (int i = 0; i < SLIDER_COUNT; ++i) {
      float v;
      if (kr.GetFloats(keys[i], &v) != 1) continue;
      // The negated test catches numbers below zero and also NaN, which fails every comparison.
      // NaN goes to the middle, 0.5, a negative number to 0, and the next line brings 1.7 down to
      // 1.
      if (!(v >= 0.0f)) v = std::isnan(v) ? 0.5f : 0.0f;
      if (v > 1.0f) v = 1.0f;
      setup.sliders[i] = v;
    }
    ReadFlag(kr, "Custom", &setup.custom);
  }

  // After the whole file: derived values, nine pit-stop choices, and the later pit stops
  // borrowing the fuel range where the file gave them none.
  void Finish() {
    setup.ApplyLimits(-1, -1);
    SetupRange &stops = setup.general[SET_NUMPITSTOPS];
    // Fixed whatever the file said, so indexes 0 to 8 are valid, and the clamp brings in a choice
    // read against another count.
    stops.count = 9;
    stops.ClampIndex();
    const SetupRange &fuel = setup.general[SET_FUEL];
    const SetupRange &third = setup.general[SET_PITSTOP1 + 2];
    // Starts at the fourth stop; the first three keep what the file gave them, and the third
    // serves as the pattern for the rest.
    for (int s = SET_PITSTOP1 + 3; s <= SET_PITSTOP8; ++s) {
      SetupRange &r = setup.general[s];
      // A count of zero means the stop has no range. One that has a range keeps it.
      if (r.count != 0) continue;
      r.base = fuel.base;
      r.step = fuel.step;
      r.count = fuel.count;
      // The steps come from the fuel setting, but the choice comes from the third stop. That index
      // may not fit the fuel's count, which is why the clamp follows.
      r.index = third.index;
      r.enabled = third.enabled;
      r.wrap = third.wrap;
      r.ClampIndex();
    }
  }
};

}  // namespace

// Leaves a null pointer behind, and deleting null does nothing, so releasing the same text again
// does no harm.
void ReleaseText(DynString &text) {
  delete[] text.text;
  text.text = nullptr;
  text.capacity = -1;
}

// ---------------------------------------------------------------------------------------------
// Construction

FenderDesc::FenderDesc() : present(false), sideways(0.0), peakYaw{0.0, 1.0} {
  Set3(dragParams, 0.0, 0.0, 0.0);
  Set3(liftParams, 0.0, 0.0, 0.0);
  Set3(center, 0.0, 0.0, 0.0);
}

// These values stand for a wheel whose keys are missing. Both torques must be above zero here, as
// CheckRequired refuses the car otherwise, and it looks at the value alone, not at whether the
// file gave it. The optimum brake temperature is 500 Celsius.
WheelDesc::WheelDesc()
    : travel(), springMult(1.0), damperMult(1.0), cgOffsetX(0.0), spinInertia(1.0), frictionTorque(1.0),
      brakeTorque(1000.0), brakeOptimumTemp(773.16), brakeFadeRange(1250.0), brakeHeating(0.00122),
      brakeCooling{0.011, 0.00016}, brakeDuctCooling(0.00015), brakeDiscInertia(0.7), brakeWearRate(0.000026),
      brakeFailure{0.0065, 0.0005} {
  Set3(pushrodSpindle, 0.0, -0.1, 0.0);
  Set3(pushrodBody, 0.0, 0.2, 0.0);
}

// Sets what each field holds when a file says nothing about it, since reading changes only the
// fields it finds. Values are in stored units, not file units: radians, rad/s and Kelvin.
VehicleDesc::VehicleDesc() {
  refusedKey[0] = 0;
  // Every number starts at zero; the fields with other defaults are set below.
  tireFileCheck = -1;
  rules = garageDisplayFlags = 0;
  // Mass, the inertias, and the engine and clutch inertias start at zero on purpose of the checks:
  // CheckRequired reads a zero there as a key that is missing.
  mass = 0.0;
  Set3(inertia, 0.0, 0.0, 0.0);
  cgHeight = 0.2;
  wedgePushrod = 0.0;
  Set3(graphicalOffset, 0.0, 0.0, 0.0);
  tireBrand[0] = 0;
  Set3(fuelTankPos, 0.0, 0.0, 0.0);
  fuelTankMotion[0] = 560.0;
  fuelTankMotion[1] = 0.7;
  aiMinPassesPerTick = 2;
  aiRotationThreshold = 0.03;
  aiEvenSuspension = 0.5;
  aiSpringRate = 0.4;
  aiDamperSlow = 1.2;
  aiDamperFast = 0.5;
  aiDownforceZArm = 0.225;
  aiDownforceBias = 1.0;
  Set3(aiTorqueStab, 0.0, 0.0, 0.0);

  // Clears the present flag along with the numbers. This works only while these structs hold plain
  // data; a member with a constructor of its own would be overwritten.
  memset(&frontWing, 0, sizeof frontWing);
  frontWing.liftPeakYaw[1] = 1.0;
  memset(&rearWing, 0, sizeof rearWing);
  rearWing.liftPeakYaw[1] = 1.0;
  memset(&body, 0, sizeof body);
  memset(&diffuser, 0, sizeof diffuser);
  diffuser.limits[1] = diffuser.limits[2] = DBL_MAX;
  diffuser.peakYaw[1] = 1.0;
  radiatorDrag = radiatorLift = brakeDuctDrag = brakeDuctLift = 0.0;

  fixInnerSuspHeight = correctedInnerSuspHeight = -1.0;
  applySlowToFastDampers = false;
  adjustSuspRates = alignWheels = true;
  frontWheelTrack = rearWheelTrack = leftWheelBase = rightWheelBase = 0.0;
  springBasedAntiSway = false;
  allowNoAntiSway = true;
  frontAntiSwayBase = rearAntiSwayBase = 0.0;
  frontAntiSwayRate[0] = frontAntiSwayRate[1] = rearAntiSwayRate[0] = rearAntiSwayRate[1] = 0.0;
  memset(&front3rd, 0, sizeof front3rd);
  memset(&rear3rd, 0, sizeof rear3rd);

  steeringFFBMult = 1.0;
  upshiftAlgorithm[0] = 0.975;
  upshiftAlgorithm[1] = 0.0;
  Set3(downshiftAlgorithm, 0.91, 0.8, 0.6);
  autoUpshiftGripThresh = autoDownshiftGripThresh = 0.63;
  tractionControlGrip[0] = absGrip[0] = 1.0;
  tractionControlGrip[1] = absGrip[1] = 0.2;
  tractionControlLevel[0] = absLevel[0] = 0.3;
  tractionControlLevel[1] = absLevel[1] = 0.9;
  abs4Wheel = true;
  onboardBrakeBias = true;

  fuelConsumption = 0.000044;
  fuelEstimate = 1.0;
  engineInertia = 0.0;
  // Already in rad/s: 100 and 200 are about 955 and 1910 rpm. The launch pair below is in the same
  // unit.
  idleRPMLogic[0] = 100.0;
  idleRPMLogic[1] = 200.0;
  idleThrottle = 1.0;
  launchEfficiency = 0.0;
  launchRPMLogic[0] = 300.0;
  launchRPMLogic[1] = 400.0;
  // 150 rpm in rad/s.
  revLimitLogic = 15.707963267948966;
  revLimitAvailable = true;
  torquePointCount = 0;
  memset(torquePoints, 0, sizeof torquePoints);
  optimumOilTemp = 373.16;
  combustionHeat = 75.0;
  engineSpeedHeat = 0.0017;
  oilMinimumCooling = 0.0007;
  oilWaterHeatTransfer[0] = 0.0055;
  oilWaterHeatTransfer[1] = 0.000055;
  waterMinimumCooling = 0.002;
  radiatorCooling[0] = 0.00047;
  radiatorCooling[1] = 0.00019;
  // In rad/s despite the name: 1750 is about 16711 rpm.
  lifetimeEngineRPM[0] = 1750.0;
  lifetimeEngineRPM[1] = 50.0;
  // 120 Celsius. The second number is not a point on the scale, so it carries no offset.
  lifetimeOilTemp[0] = 393.16;
  lifetimeOilTemp[1] = 4.0;
  lifetimeAvg = 10000.0;
  lifetimeVar = 3600.0;
  Set3(engineEmission, 0.0, 0.6, 0.0);
  // The same point as the emission above; ReadEngineFile keeps the two together as well until a
  // file gives EngineSound.
  Set3(engineSound, 0.0, 0.6, 0.0);
  speedLimiter = true;
  onboardStarter = true;
  Set3(starterTiming, 1.4, 0.4, 1.5);

  clutchEngageRate = 0.5;
  clutchInertia = clutchTorque = clutchWear = clutchFriction = baulkTorque = 0.0;
  clutchTorqueGiven = baulkTorqueGiven = false;
  allowManualOverride = semiAutomatic = true;
  upshiftDelay = downshiftDelay = 0.1;
  upshiftClutchTime = downshiftClutchTime = 0.2;
  upshiftLiftThrottle = 0.0;
  downshiftBlipThrottle = 1.0;
  diffPumpTorque = 200.0;
  wheelDrive = WHEELDRIVE_REAR;
  // Until ForwardGears is read, EnableGears turns off every forward gear.
  forwardGears = 0;

  undertrayCornersOnly = true;
  for (double *p : undertray) Set3(p, 0.0, 0.1, 0.0);
  Set3(undertrayParams, 385000.0, 17500.0, 2.0);
  feelerFlags = 0;
  feelersAtCGHeight = true;
  memset(feelers, 0, sizeof feelers);
}

// Frees the six path texts and leaves the numbers as they are.
void VehicleDesc::Destroy() {
  for (DynString *t : {&tireFilePath, &gearFilePath, &restrictorEngineFilePath, &normalEngineFilePath,
                       &damageFilePath, &physicalModelFilePath})
    ReleaseText(*t);
}

// ---------------------------------------------------------------------------------------------
// Reading

int VehicleDesc::ReadFile(const char *fileName, CarSetup &setup, int mode) {
  // Returns 0 on success. The result is -1 when there is no name, the file cannot be opened or
  // wound back, a setup is turned down, or a physics file fails its checks.
  if (!fileName || !fileName[0]) return -1;
  DataFile file;
  if (!file.OpenRead(fileName, 1)) return -1;

  if (mode == VEHICLE_READ_SETUP) {
    // Nothing is changed unless every line of the setup passes.
    LineSource check(&file, fileName);
    int kind;
    bool legal = true;
    // Stops at the first illegal line, so the tests further down are reached only when the whole
    // file was read.
    while (legal && check.Next(&kind))
      if (kind == KEYLINE_DATA && !IsLegalSetupLine(check.kr.line)) legal = false;
    if (check.skippedLong) legal = false;  // a line that could not be seen cannot be trusted
    if (!legal) {
      VEHICLE_NOTE("%s is an illegal .SVM file", fileName);
      return -1;
    }
    // A setup cut short (a copy or a write that stopped) would be taken as far as it goes, its
    // last number maybe cut too: it is refused whole, as a damaged compressed one is.
    if (file.ReadFailed() || !check.kr.lineEnded) {
      VEHICLE_NOTE("%s is cut short (%s); the setup is not taken", fileName,
                   file.ReadFailed() ? "its data cannot be read to the end" : "its last line has no end");
      return -1;
    }
    // The check has used the file up, and the real read must start again from its first line.
    if (!file.Rewind()) return -1;
  }

  setup.notes.Assign("");
  // Both flags start set, so a setup that does not mention them counts as custom and symmetric;
  // the file can still clear them.
  setup.custom = 1;
  setup.symmetric = 1;
  // NoteRefused keeps the first refusal it is given, so one left from an earlier car would refuse
  // this one too.
  if (mode == VEHICLE_READ_PHYSICS) {
    refusedFile.Assign("");
    refusedKey[0] = 0;
  }
  DescReader reader(*this, setup, mode, fileName, &file);
  reader.Run();
  // Must follow Run: it fills gaps by looking at what the whole file gave.
  reader.Finish();
  file.Close();
  const KeyReader &kr = reader.src.kr;
  if (kr.refusedCount > 0) {
    // If the engine or damage file already noted a refusal during the read, that one stays.
    if (mode == VEHICLE_READ_PHYSICS) NoteRefused(fileName, kr.refusedKey);
    else if (mode == VEHICLE_READ_SETUP) VEHICLE_NOTE("%s: %s is not a number in range; the value was not taken", fileName, kr.refusedKey);
  }
  // Missing values are looked for first, then values too large. The description and the setup
  // already hold the new data when this fails, so after -1 the caller must not take them for the
  // old car.
  if (mode == VEHICLE_READ_PHYSICS && (!CheckRequired(fileName) || !CheckRanges(fileName))) return -1;
  return 0;
}

void VehicleDesc::NoteRefused(const char *fileName, const char *key) {
  // Only the first refusal is kept. An empty refusedKey means that nothing was refused, so an
  // empty key is stored below as a question mark, or the refusal would go unseen.
  if (refusedKey[0] || !key) return;
  refusedFile.Assign(fileName ? fileName : "");
  SafeCopy(refusedKey, key[0] ? key : "?");
}

// Refuses the car if any earlier step noted a bad value or if one is found here. The tests below
// run only while nothing has been noted, and there is a single exit that reports the refusal.
bool VehicleDesc::CheckRanges(const char *fileName) {
  if (!refusedKey[0]) {
    // Far past any car that runs on a track, yet what the models integrate stays finite.
    const struct {
      const char *key;
      double value, most;
    } limits[] = {
        {"Mass", mass, 1.0e5},          {"Inertia", inertia[0], 1.0e7},  {"Inertia", inertia[1], 1.0e7},
        {"Inertia", inertia[2], 1.0e7}, {"EngineInertia", engineInertia, 1.0e3},
        {"ClutchInertia", clutchInertia, 1.0e3},
    };
    // Written as a negated comparison so that NaN fails too. A mass of 250000 is above 1.0e5 and
    // refused; exactly 1.0e5 passes.
    for (const auto &l : limits)
      if (!(l.value <= l.most)) {
        NoteRefused(fileName, l.key);
        break;
      }
  }
  // This also covers a car for which no engine file was read at all, as the count then is still
  // zero.
  if (!refusedKey[0] && torquePointCount < 2) NoteRefused(fileName, "RPMTorque");
  if (!refusedKey[0]) return true;
  VEHICLE_NOTE("%s: %s is no number the car can run with; the car is refused", refusedFile.Get(), refusedKey);
  return false;
}

// Refuses at the first fault and names it in the log. It trusts the constructor's defaults: zero
// for what a file must give, and working values for the wheel torques.
bool VehicleDesc::CheckRequired(const char *fileName) const {
  const struct {
    const char *key;
    double value;
  } required[] = {
      {"Mass", mass},
      {"Inertia", inertia[0]},
      {"Inertia", inertia[1]},
      {"Inertia", inertia[2]},
      {"EngineInertia", engineInertia},
      {"ClutchInertia", clutchInertia},
  };
  for (const auto &r : required) {
    // The negated test turns away zero, negative numbers and NaN alike.
    if (!(r.value > 0.0)) {
      VEHICLE_NOTE("%s: %s missing or not positive", fileName ? fileName : "", r.key);
      return false;
    }
  }
  // A torque that should resist motion but is negative drives the car instead: an edited file
  // must not be an advantage.
  static const char *const sections[VEHICLE_WHEELS] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
  for (int w = 0; w < VEHICLE_WHEELS; ++w) {
    const struct {
      const char *key;
      double value;
    } torques[] = {{"BrakeTorque", wheels[w].brakeTorque}, {"FrictionTorque", wheels[w].frictionTorque}};
    for (const auto &t : torques) {
      if (t.value > 0.0) continue;
      VEHICLE_NOTE("%s: %s %s %g is not positive", fileName ? fileName : "", sections[w], t.key, t.value);
      return false;
    }
  }
  const struct {
    const char *key;
    double value;
    bool given;
  } driveline[] = {{"ClutchTorque", clutchTorque, clutchTorqueGiven}, {"BaulkTorque", baulkTorque, baulkTorqueGiven}};
  for (const auto &t : driveline) {
    // Passes a positive torque, or a zero that no key gave. A zero written in the file and any
    // negative number are refused.
    if (t.value > 0.0 || (!t.given && t.value == 0.0)) continue;
    VEHICLE_NOTE("%s: [DRIVELINE] %s %g is not positive", fileName ? fileName : "", t.key, t.value);
    return false;
  }
  return true;
}

// Shared by the engine section and the engine file, so both take the same keys. Only the rev limit
// is a speed and gets converted: 8000 rpm becomes about 837.8 rad/s.
void VehicleDesc::ReadEngineRanges(KeyReader &kr, CarSetup &setup, const char *fileName) {
  ReadPair(kr, setup, SET_REVLIMIT, "RevLimit", kRpmToRadPerSecond, false, fileName);
  ReadPair(kr, setup, SET_ENGINEMAP, "EngineMap", 1.0, false, fileName);
  ReadPair(kr, setup, SET_ENGINEBRAKINGMAP, "EngineBrakingMap", 1.0, false, fileName);
}

// Reads an engine file, which has no sections: its keys run to the first blank line or the end of
// the file. It returns -1 only when the file cannot be opened. Bad content still returns 0 and is
// passed on through NoteRefused, which makes CheckRanges refuse the car.
int VehicleDesc::ReadEngineFile(const char *fileName, CarSetup &setup) {
  DataFile file;
  if (!fileName || !file.OpenRead(fileName, 1)) return -1;
  LineSource src(&file, fileName);
  KeyReader &kr = src.kr;
  int kind;
  int points = 0;
  double lastSpeed = 0.0;
  bool soundRead = false;
  while (src.Next(&kind) && kind != KEYLINE_EMPTY) {
    if (kind == KEYLINE_COMMENT) continue;
    ReadD(kr, "FuelConsumption", &fuelConsumption);
    ReadD(kr, "FuelEstimate", &fuelEstimate);
    ReadD(kr, "EngineInertia", &engineInertia);
    if (ReadD(kr, "IdleThrottle", &idleThrottle)) {
      if (idleThrottle < 0.0) idleThrottle = 0.0;
      if (idleThrottle > 1.0) idleThrottle = 1.0;
    }
    // A lower bound that is not below the upper one is only noted; the pair stays as read. The
    // launch pair is handled alike.
    if (ReadConvertedD2(kr, "IdleRPMLogic", idleRPMLogic, kRpmToRadPerSecond, kRpmToRadPerSecond) &&
        !(idleRPMLogic[0] < idleRPMLogic[1]))
      VEHICLE_NOTE("Bad engine idle range");
    ReadD(kr, "LaunchEfficiency", &launchEfficiency);
    if (ReadConvertedD2(kr, "LaunchRPMLogic", launchRPMLogic, kRpmToRadPerSecond, kRpmToRadPerSecond) &&
        !(launchRPMLogic[0] < launchRPMLogic[1]))
      VEHICLE_NOTE("Bad engine launch range");
    double rpm;
    if (ReadD(kr, "RevLimitLogic", &rpm)) revLimitLogic = rpm * kRpmToRadPerSecond;
    if (ReadFlag(kr, "RevLimitAvailable", &revLimitAvailable)) setup.revLimitAvailable = revLimitAvailable ? 1 : 0;
    double point[3];
    // Beyond these no engine turns or pulls: such a point would only carry the car off.
    const bool torqueRead = kr.GetDoubles("RPMTorque", &point[0], &point[1], &point[2]) == 1;
    if (torqueRead && (point[0] < 0.0 || point[0] > 1.0e5 || fabs(point[1]) > 1.0e5 || fabs(point[2]) > 1.0e5)) {
      // Counted with the reader's own refusals, so it is reported after the loop. The point is
      // neither stored nor counted.
      kr.Refuse("RPMTorque");
    } else if (torqueRead) {
      const double speed = point[0] * kRpmToRadPerSecond;
      const double shownRpm = speed * kRadPerSecondToRpm;
      if (points >= TORQUE_POINTS_MAX - 1) VEHICLE_NOTE("Too many RPM-torque points @ %f", shownRpm);
      if (point[2] < point[1]) VEHICLE_NOTE("RPM-torque brake > throttle @ %f", shownRpm);
      // GetEngineTorque searches the table on the footing that speeds rise from point to point, so
      // a point at or below the last speed is noted.
      if (points > 0 && !(speed > lastSpeed)) VEHICLE_NOTE("RPM-torque curve out of order @ %f", shownRpm);
      // The table holds 128 points; later ones are reported and dropped.
      if (points < TORQUE_POINTS_MAX) torquePoints[points] = {speed, point[1], point[2]};
      // Counts the dropped points too, so the count is cut to the table's size after the loop.
      ++points;
      lastSpeed = speed;
    }
    ReadConvertedD2(kr, "LifetimeEngineRPM", lifetimeEngineRPM, kRpmToRadPerSecond, kRpmToRadPerSecond);
    // Not a plain scaling, so the pair converter does not serve: the first number needs the Kelvin
    // offset and the second none. For 120 and 4 the fields become 393.16 and 4.
    double lifeOil[2] = {lifetimeOilTemp[0] - kCelsiusToKelvin, lifetimeOilTemp[1]};
    if (kr.GetDoubles("LifetimeOilTemp", &lifeOil[0], &lifeOil[1]) == 1) {
      lifetimeOilTemp[0] = lifeOil[0] + kCelsiusToKelvin;
      lifetimeOilTemp[1] = lifeOil[1];
    }
    ReadD(kr, "LifetimeAvg", &lifetimeAvg);
    ReadD(kr, "LifetimeVar", &lifetimeVar);
    // The sound comes from the emission point until the file gives a sound point of its own. With
    // soundRead set, a later EngineEmission no longer moves it. If both are on one line, the copy
    // happens first and the next line replaces it.
    if (ReadD3(kr, "EngineEmission", engineEmission) && !soundRead) memcpy(engineSound, engineEmission, sizeof engineSound);
    if (ReadD3(kr, "EngineSound", engineSound)) soundRead = true;
    ReadFlag(kr, "OnboardStarter", &onboardStarter);
    ReadD3(kr, "StarterTiming", starterTiming);
    double oil;
    if (ReadD(kr, "OptimumOilTemp", &oil)) optimumOilTemp = oil + kCelsiusToKelvin;
    ReadD(kr, "CombustionHeat", &combustionHeat);
    ReadD(kr, "EngineSpeedHeat", &engineSpeedHeat);
    ReadD(kr, "OilMinimumCooling", &oilMinimumCooling);
    ReadD(kr, "WaterMinimumCooling", &waterMinimumCooling);
    ReadD2(kr, "OilWaterHeatTransfer", oilWaterHeatTransfer);
    ReadD2(kr, "RadiatorCooling", radiatorCooling);
    ReadEngineRanges(kr, setup, fileName);
  }
  // Without any point the earlier count and table stay as they were; the refusal below still marks
  // the file as bad.
  if (points > 0) torquePointCount = points < TORQUE_POINTS_MAX ? points : TORQUE_POINTS_MAX;
  if (kr.refusedCount > 0) NoteRefused(fileName, kr.refusedKey);
  // One point is no curve: the torque could not change with the engine's speed.
  if (points < 2) NoteRefused(fileName, "RPMTorque");
  file.Close();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Evaluators

void VehicleDesc::GetEngineTorque(double speed, double *offThrottle, double *fullThrottle) const {
  // Gives the off-throttle and full-throttle torque at a speed in rad/s by a straight line between
  // the two nearest points. With no points both are 0, and with a single point its values hold at
  // every speed.
  const int n = torquePointCount;
  const TorquePoint *p = torquePoints;
  if (n <= 0) {
    *offThrottle = *fullThrottle = 0.0;
    return;
  }
  if (n == 1) {
    *offThrottle = p[0].offThrottle;
    *fullThrottle = p[0].fullThrottle;
    return;
  }
  // k: the points from the start whose speed is not above the query, four to a round.
  int k = 0;
  bool stopped = false;
  // For speeds 0, 100, 200, 300, 400 and a query of 250, the fourth test stops with k = 3. Points
  // 2 and 3 are then used with t = 0.5. The bound k + 4 <= n keeps the four tests inside the
  // table.
  while (!stopped && k + 4 <= n) {
    if (p[k].speed > speed) stopped = true;
    else if (p[k + 1].speed > speed) k += 1, stopped = true;
    else if (p[k + 2].speed > speed) k += 2, stopped = true;
    else if (p[k + 3].speed > speed) k += 3, stopped = true;
    else k += 4;
  }
  // Handles the last points, fewer than four, that do not fill a round.
  if (!stopped)
    while (k < n && p[k].speed <= speed) ++k;
  int a, b;
  // Outside the table the first or last pair is extended: at 450 in the example above, k = 5 picks
  // points 3 and 4 and t becomes 1.5. Both indexes are valid because n is at least 2 here.
  if (k == 0) a = 0, b = 1;
  else if (k == n) a = n - 2, b = n - 1;
  else a = k - 1, b = k;
  double off, full;
  // Two points at one speed would make the division below divide by zero, so the first one's
  // values are used.
  if (p[b].speed == p[a].speed) {
    off = p[a].offThrottle;
    full = p[a].fullThrottle;
  } else {
    const double t = (speed - p[a].speed) / (p[b].speed - p[a].speed);
    off = p[a].offThrottle + t * (p[b].offThrottle - p[a].offThrottle);
    full = p[a].fullThrottle + t * (p[b].fullThrottle - p[a].fullThrottle);
  }
  // Full throttle must not give less torque than no throttle, which crossing curves or the
  // extension past the ends could bring about. Both then take the mean: 10 off and 4 full give 7
  // and 7.
  if (full < off) off = full = (off + full) * 0.5;
  *offThrottle = off;
  *fullThrottle = full;
}

namespace {
// Constant first, then the linear and the square factor: {1, 2, 3} at 2 gives 1 + 4 + 12 = 17.
double Quadratic(const double *q, double s) { return q[0] + q[1] * s + q[2] * s * s; }
}  // namespace

// A fender that was not in the file gives zero drag and lift, whatever the flare.
void FenderDesc::GetFlareAero(float flare, float *drag, float *lift) const {
  *drag = present ? (float)Quadratic(dragParams, flare) : 0.0f;
  *lift = present ? (float)Quadratic(liftParams, flare) : 0.0f;
}

// Lift depends on the wing setting and, in a straight line, on the height with the wing centre's
// own y added. The vector holds sizes without sign: the x part of the Right force, the y part of
// the Down force, and the drag at this setting.
void VehicleDesc::GetFrontWingAero(float setting, float height, float *lift, float vector[3]) const {
  const FrontWingDesc &w = frontWing;
  if (!w.present) {
    *lift = vector[0] = vector[1] = vector[2] = 0.0f;
    return;
  }
  *lift = (float)(Quadratic(w.liftParams, setting) + w.liftHeight * (height + w.center[1]));
  vector[0] = (float)fabs(w.forces.right[0]);
  vector[1] = (float)fabs(w.forces.down[1]);
  vector[2] = (float)Quadratic(w.dragParams, setting);
}

// The same as for the front wing, but the lift does not depend on height.
void VehicleDesc::GetRearWingAero(float setting, float *lift, float vector[3]) const {
  const RearWingDesc &w = rearWing;
  if (!w.present) {
    *lift = vector[0] = vector[1] = vector[2] = 0.0f;
    return;
  }
  *lift = (float)Quadratic(w.liftParams, setting);
  vector[0] = (float)fabs(w.forces.right[0]);
  vector[1] = (float)fabs(w.forces.down[1]);
  vector[2] = (float)Quadratic(w.dragParams, setting);
}

// Lift starts from the y part of the Fore force, and the radiator and brake duct add their share
// in proportion to their settings. Drag sums the same two shares with a base and a part that grows
// with height.
void VehicleDesc::GetBodyAero(float brakeDuct, float radiator, float height, float *lift, float vector[3]) const {
  *lift = (float)(body.forces.fore[1] + radiatorLift * radiator + brakeDuctLift * brakeDuct);
  vector[0] = (float)fabs(body.forces.right[0]);
  vector[1] = (float)fabs(body.forces.down[1]);
  vector[2] = (float)(body.dragBase + body.dragHeightAvg * height + radiatorDrag * radiator + brakeDuctDrag * brakeDuct);
}

float VehicleDesc::GetDiffuserAero(float height) const {
  if (!diffuser.present) return 0.0f;
  const double h = height;
  // A quadratic in the one height given, with the front height factor added to the linear one.
  return (float)(diffuser.base[0] + (diffuser.base[1] + diffuser.frontHeight) * h + diffuser.base[2] * h * h);
}

// With a spring-based bar the setting is the rate itself; otherwise it is a size raised to a
// power: rate {2, 3} and value 2 give 2 * 8 = 16. The base is added in both cases. The early exit
// is needed because a setting of zero means no bar at all, and the base would otherwise remain.
double VehicleDesc::GetFrontAntiSwayRate(double value) const {
  if (allowNoAntiSway && value == 0.0) return 0.0;
  return frontAntiSwayBase +
         (springBasedAntiSway ? value : frontAntiSwayRate[0] * pow(value, frontAntiSwayRate[1]));
}

double VehicleDesc::GetRearAntiSwayRate(double value) const {
  // The same sum as for the front bar, with the base part of every result, also at a setting of
  // zero.
  return rearAntiSwayBase + (springBasedAntiSway ? value : rearAntiSwayRate[0] * pow(value, rearAntiSwayRate[1]));
}

}  // namespace ktrn
