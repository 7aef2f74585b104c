#include "gamesetup/vehicledatabase.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "platform/sys_files.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// The cars of the table, in the order they are read; the safety car comes last.
const char *const kVehicleFiles[VEHICLE_TABLE_ROOM] = {
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07002_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07003_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07004_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07005_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07006_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07007_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07008_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07009_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07010_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07011_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07012_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07013_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07014_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07015_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07016_ZEK_Q9.car",
    "GAMEDATA\\TEAMS\\TRACKVEHICLES\\SAFETYCAR\\SAFETYCAR.CAR",
};

// The shipped files whose damage would make the game behave other than it should: the
// circuit, the menus, the first car and its shared data, the tyres, the difficulty settings,
// the official game database and the track surfaces.
const char *const kDataCheckFiles[DATA_CHECK_FILE_COUNT] = {
    "GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK",
    "GameData\\Locations\\Nuerburgring\\SPNuerburgring.TRK",
    "GameData\\Locations\\Nuerburgring\\GPNuerburgring.AIW",
    "GameData\\Locations\\Nuerburgring\\SPNuerburgring.AIW",
    "GameData\\Locations\\Nuerburgring\\GPNuerburgring.gdb",
    "GameData\\Locations\\Nuerburgring\\SPNuerburgring.gdb",
    "GameData\\Locations\\Nuerburgring\\GPNuerburgring.ZEK",
    "UIData\\zek.mnu",
    "GameData\\Teams\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car",
    "GameData\\shared\\ZEK_Q9.HDC",
    "GameData\\shared\\ZEK_Q9.ENG",
    "GameData\\shared\\ZEK_Q9.GRB",
    "GameData\\shared\\ZEK_Q9.DMG",
    "GameData\\shared\\ZEK_Q9.SP",
    "GameData\\shared\\ZEK_Q9.HED",
    "GameData\\shared\\ZEK_Q9.CAS",
    "GameData\\shared\\ZEK_Q9.AUD",
    "GameData\\Teams\\ZEKTYRE.tyr",
    "GameData\\Settings.DDB",
    "GameData\\SIM_OFFICIAL.gdb",
    "GameData\\Locations\\specialfx.tec",
};

const char *const kGaugeNames[GAUGE_COUNT] = {"Speedometer", "Tachometer",  "WaterTemp", "OilTemp",
                                              "OilPressure", "FuelPressure", "FuelVolume"};
const char *const kDisplayTextNames[DISPLAY_TEXT_COUNT] = {"Fuel", "Speed", "Gear", "LapTime"};
const char *const kDisplaySessionNames[DISPLAY_SESSION_COUNT] = {"SessionPractice", "SessionWarmup", "SessionRace"};
const char *const kDifficultyPhysicsKeys[3] = {"ARC_HDVehicle", "PRO_HDVehicle", "SIM_HDVehicle"};

enum { NAME_CHARS = 256 };

// Reading one ".car" line: each key is asked for only when the line mentions it, and a value
// is stored only when all of it was read, so a short tuple leaves the field as it was.
class CarLine {
public:
  KeyReader reader;
  const char *file;  // for the messages

  explicit CarLine(const char *fileName) : file(fileName) {}

  bool Mentions(const char *key) const { return FindTextNoCase(reader.line, key) != nullptr; }

  // True when the key is the line's first, the only one a text is read from. Asked of every
  // line for every text key, so it looks at the line's start only.
  bool FirstKeyIs(const char *key) const {
    const char *p = reader.line;
    while (*p == '=') ++p;
    const size_t n = strlen(key);
    return CompareNoCaseN(p, key, n) == 0 && p[n] == '=';
  }

  // A text into its field. A value longer than the field is refused whole (and said so): a
  // cut name would name something else.
  bool Text(const char *key, char *dest, size_t size) {
    if (!FirstKeyIs(key)) return false;
    if (reader.GetString(key, dest, size)) return true;
    char whole[KeyReader::kBufferSize];
    if (reader.GetString(key, whole, sizeof whole))
      TRACE(1, "Value of %s longer than %d characters in %s", key, int(size) - 1, file);
    return false;
  }
  template <size_t N> bool Text(const char *key, char (&dest)[N]) { return Text(key, dest, N); }
  bool Text(const char *key, DynString &dest) {
    char value[KeyReader::kBufferSize];
    if (!Text(key, value, sizeof value)) return false;
    dest.Assign(value);
    return true;
  }

  // The key search answers a line without the key at once, so no look through the text first.
  bool Floats(const char *key, float *dest, int n) {
    float v[4] = {0, 0, 0, 0};
    const int ok = n == 1   ? reader.GetFloats(key, &v[0])
                   : n == 2 ? reader.GetFloats(key, &v[0], &v[1])
                   : n == 3 ? reader.GetFloats(key, &v[0], &v[1], &v[2])
                            : reader.GetFloats(key, &v[0], &v[1], &v[2], &v[3]);
    if (!ok) return false;
    for (int i = 0; i < n; ++i) dest[i] = v[i];
    return true;
  }
  bool Ints(const char *key, int *dest, int n) {
    int v[3] = {0, 0, 0};
    const int ok = n == 1 ? reader.GetInts(key, &v[0])
                   : n == 2 ? reader.GetInts(key, &v[0], &v[1])
                            : reader.GetInts(key, &v[0], &v[1], &v[2]);
    if (!ok) return false;
    for (int i = 0; i < n; ++i) dest[i] = v[i];
    return true;
  }
  bool Int(const char *key, int *dest) { return Ints(key, dest, 1); }
  bool Flag(const char *key, uint8_t *dest) {
    int v;
    if (!Int(key, &v)) return false;
    *dest = v != 0;
    return true;
  }
};

// "size,alignment" of a display text; a word that names neither keeps its value.
void ReadTextParams(CarLine &line, const char *key, int *size, int *align) {
  char value[KeyReader::kBufferSize];
  if (!line.Text(key, value, sizeof value)) return;
  char *words = value;
  while (*words == ' ' || *words == '(') ++words;
  char *end = words + strlen(words);
  while (end > words && (end[-1] == ' ' || end[-1] == ')')) *--end = 0;
  char *second = strchr(words, ',');
  if (second) *second++ = 0;
  struct Word {
    const char *name;
    int value;
  };
  static const Word sizes[] = {{"SMALL", DISPLAY_SMALL}, {"MEDIUM", DISPLAY_MEDIUM}, {"LARGE", DISPLAY_LARGE}};
  static const Word aligns[] = {{"LEFT", DISPLAY_LEFT}, {"RIGHT", DISPLAY_RIGHT}, {"CENTER", DISPLAY_CENTER}};
  auto trimmed = [](char *w) {
    while (*w == ' ') ++w;
    char *e = w + strlen(w);
    while (e > w && e[-1] == ' ') *--e = 0;
    return w;
  };
  const char *first = trimmed(words);
  for (const Word &w : sizes)
    if (!CompareNoCase(first, w.name)) *size = w.value;
  if (!second) return;
  const char *two = trimmed(second);
  for (const Word &w : aligns)
    if (!CompareNoCase(two, w.name)) *align = w.value;
}

void ReadDisplay(CarLine &line, int number, CockpitDisplay &d) {
  char prefix[16], key[64];
  SafeFormat(prefix, sizeof prefix, "Display%d", number);
  if (!line.Mentions(prefix)) return;
  SafeFormat(key, sizeof key, "%s%s", prefix, "Instance");
  line.Text(key, d.instance);
  SafeFormat(key, sizeof key, "%s%s", prefix, "RPMBars");
  line.Int(key, &d.rpmBars);
  SafeFormat(key, sizeof key, "%s%s", prefix, "RPMBarsRange");
  line.Floats(key, d.rpmBarsRange, 2);
  SafeFormat(key, sizeof key, "%s%s", prefix, "RPMLights");
  line.Int(key, &d.rpmLights);
  SafeFormat(key, sizeof key, "%s%s", prefix, "RPMLightsRange");
  line.Floats(key, d.rpmLightsRange, 2);
  for (int t = 0; t < DISPLAY_TEXT_COUNT; ++t) {
    DisplayText &text = d.texts[t];
    char item[32];
    SafeFormat(item, sizeof item, "%s%s", prefix, kDisplayTextNames[t]);
    SafeFormat(key, sizeof key, "%s%s", item, "HeadingParams");
    ReadTextParams(line, key, &text.headingSize, &text.headingAlign);
    SafeFormat(key, sizeof key, "%s%s", item, "HeadingPos");
    if (line.Ints(key, text.headingPos, 2)) text.headingPresent = 1;
    SafeFormat(key, sizeof key, "%s%s", item, "Params");
    ReadTextParams(line, key, &text.valueSize, &text.valueAlign);
    SafeFormat(key, sizeof key, "%s%s", item, "Pos");
    if (line.Ints(key, text.valuePos, 2)) text.valuePresent = 1;
  }
  for (int s = 0; s < DISPLAY_SESSION_COUNT; ++s) {
    SafeFormat(key, sizeof key, "%s%s", prefix, kDisplaySessionNames[s]);
    if (line.Ints(key, d.sessionPos[s], 2)) d.sessionMask |= 1 << s;
  }
  SafeFormat(key, sizeof key, "%s%s", prefix, "ModesPos");
  if (line.Ints(key, d.modesPos, 2)) d.modesPresent = 1;
}

// "track, livery": the track without the blanks and commas around it, the livery without
// its blanks.
void ReadTrackLivery(CarLine &line, VehicleEntry &e) {
  char value[KeyReader::kBufferSize];
  if (!line.Text("TrackLivery", value, sizeof value)) return;
  char *comma = strchr(value, ',');
  if (!comma) {
    TRACE(1, "Format is: TrackLivery=\"<trackname>,<liveryname>\" in file \"%s\"", e.path.Get());
    return;
  }
  *comma = 0;
  char *track = value;
  while (*track == ' ' || *track == '\t') ++track;
  char *end = track + strlen(track);
  while (end > track && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == ',')) *--end = 0;
  char *livery = comma + 1;
  while (*livery == ' ' || *livery == '\t') ++livery;
  end = livery + strlen(livery);
  while (end > livery && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
  e.trackLiveries.Add(track, livery);
}

// The data files named by the ".car" file, resolved after its last line.
struct CarFileNames {
  char physics[NAME_CHARS];            // "HDVehicle"
  char difficultyPhysics[NAME_CHARS];  // the difficulty's own key
  char headPhysics[NAME_CHARS];
  char sounds[NAME_CHARS];
  char graphics[NAME_CHARS];
  bool cameraTargetRead;
  bool mirrorPosRead;
};

void ReadCarLine(CarLine &line, VehicleEntry &e, CarFileNames &names, int difficulty) {
  line.Text("HDVehicle", names.physics);
  line.Text(kDifficultyPhysicsKeys[difficulty], names.difficultyPhysics);
  line.Text("HeadPhysics", names.headPhysics);
  line.Text("Sounds", names.sounds);
  line.Text("Graphics", names.graphics);
  line.Text("GenString", e.genString);

  if (line.Floats("Eyepoint", e.eyePoint, 3)) {
    // Cars that say no more look from the eye and see the mirror just below and ahead of it.
    if (!names.cameraTargetRead) memcpy(e.cameraTarget, e.eyePoint, sizeof e.cameraTarget);
    if (!names.mirrorPosRead) {
      e.mirrorPos[0] = e.eyePoint[0];
      e.mirrorPos[1] = e.eyePoint[1] - 0.09f;
      e.mirrorPos[2] = e.eyePoint[2] - 0.95f;
    }
  }
  if (line.Floats("CameraTarget", e.cameraTarget, 3)) names.cameraTargetRead = true;
  if (line.Floats("MirrorPos", e.mirrorPos, 3)) names.mirrorPosRead = true;
  line.Floats("MirrorNorm", e.mirrorNorm, 3);
  line.Floats("SteeringWheelAxis", e.steeringWheelAxis, 3);
  line.Floats("FlowCenter", e.flowCenter, 3);
  line.Flag("FrontWheelsInCockpit", &e.frontWheelsInCockpit);
  line.Floats("MaxSeatFront", &e.maxSeatFront, 1);
  line.Floats("MaxSeatRear", &e.maxSeatRear, 1);
  line.Floats("MaxSeatUp", &e.maxSeatUp, 1);
  line.Floats("MaxSeatDown", &e.maxSeatDown, 1);

  line.Int("Exhausts", &e.exhaustCount);
  line.Floats("ExhaustAmount", &e.exhaustAmount, 1);
  if (line.Mentions("Exhaust")) {
    for (int i = 0; i < EXHAUST_COUNT; ++i) {
      char key[32];
      SafeFormat(key, sizeof key, "Exhaust%d", i + 1);
      line.Floats(key, e.exhaustPos[i], 3);
      SafeFormat(key, sizeof key, "ExhaustVel%d", i + 1);
      line.Floats(key, e.exhaustVel[i], 3);
    }
  }
  line.Text("RimType", e.rimType);
  line.Text("TyreType", e.tyreType);
  line.Int("DigitalDisplays", &e.digitalDisplayCount);
  for (int d = 0; d < COCKPIT_DISPLAY_COUNT; ++d) ReadDisplay(line, d + 1, e.displays[d]);

  for (int g = 0; g < GAUGE_COUNT; ++g) {
    if (!line.Mentions(kGaugeNames[g])) continue;
    char key[48];
    for (int hud = 0; hud < 2; ++hud) {
      GaugeSpec &spec = hud ? e.gauges[g].hud : e.gauges[g].cockpit;
      float range[4], needle[2];
      SafeFormat(key, sizeof key, "%s%sRange", hud ? "HUD" : "", kGaugeNames[g]);
      if (line.Floats(key, range, 4)) {
        spec.range1 = range[0];
        spec.range2 = range[1];
        spec.range3 = range[2];
        spec.range4 = range[3];
      }
      SafeFormat(key, sizeof key, "%s%sNeedle", hud ? "HUD" : "", kGaugeNames[g]);
      if (line.Floats(key, needle, 2)) {
        spec.needle1 = needle[0];
        spec.needle2 = needle[1];
      }
    }
  }

  line.Text("Number", e.number);
  // A team without a pit group of its own shares the pits under its own name.
  if (line.Text("Team", e.team) && !e.pitGroup[0]) SafeCopy(e.pitGroup, e.team);
  line.Text("PitGroup", e.pitGroup);
  line.Text("Driver", e.driver);
  line.Text("Driver1", e.driver);
  line.Text("Driver2", e.driver2);
  line.Text("Description", e.description);
  line.Text("Engine", e.engine);
  line.Text("Manufacturer", e.manufacturer);
  line.Text("Classes", e.classes);
  line.Text("FullTeamName", e.fullTeamName);
  line.Text("TeamFounded", e.teamFounded);
  line.Text("TeamHeadquarters", e.teamHeadquarters);
  line.Text("TeamStarts", e.teamStarts);
  line.Text("TeamPoles", e.teamPoles);
  line.Text("TeamWins", e.teamWins);
  line.Text("TeamWorldChampionships", e.teamWorldChampionships);

  int rgb[3];
  // Each component keeps to its own byte, so a value above 255 cannot spill into the others.
  if (line.Ints("Color", rgb, 3))
    e.color = 0xFF000000u | (uint32_t(rgb[0]) & 0xFF) << 16 | (uint32_t(rgb[1]) & 0xFF) << 8 | (uint32_t(rgb[2]) & 0xFF);
  line.Int("SteeringWheelType", &e.steeringWheelType);
  line.Floats("FirstPersonDriverPosition", e.firstPersonDriverPos, 3);
  line.Floats("ExternalDriverPosition", e.externalDriverPos, 3);
  line.Flag("LeftSideSteering", &e.leftSideSteering);
  line.Floats("ShiftStickPosition", e.shiftStickPos, 3);
  line.Floats("ClutchPedalPosition", e.clutchPedalPos, 3);
  line.Floats("BrakePedalPosition", e.brakePedalPos, 3);
  line.Floats("AcceleratorPedalPosition", e.acceleratorPedalPos, 3);
  line.Floats("LeftLegBendAngle", &e.leftLegBendAngle, 1);
  line.Floats("RightLegBendAngle", &e.rightLegBendAngle, 1);
  line.Floats("FuelCapPositionL", e.fuelCapPosL, 3);
  line.Floats("FuelCapPositionR", e.fuelCapPosR, 3);
  line.Floats("FuelCapAngleL", &e.fuelCapAngleL, 1);
  line.Floats("FuelCapAngleR", &e.fuelCapAngleR, 1);
  line.Int("FuelAnimations", &e.fuelAnimations);
  line.Int("FuelRigType", &e.fuelRigType);
  line.Floats("FuelTechDistance", &e.fuelTechDistance, 1);

  int value;
  if (line.Int("ComparativeTime", &value)) e.comparativeTime = float(value) * 0.01f;
  if (line.Int("BodyTintR", &value)) e.bodyTint = (uint32_t(value) & 0xFF) << 16;
  if (line.Int("BodyTintG", &value)) e.bodyTint |= (uint32_t(value) & 0xFF) << 8;
  if (line.Int("BodyTintB", &value)) e.bodyTint |= uint32_t(value) & 0xFF;

  line.Text("ChangeCarAtRace", e.changeCarAtRace);
  line.Text("DefaultLivery", e.defaultLivery);
  line.Text("DriverLivery", e.driverLivery);
  line.Text("PitcrewLivery", e.pitcrewLivery);
  if (line.Text("2ndVEHFile", e.secondVehicleFile))
    for (char *c = e.secondVehicleFile.text; c && *c; ++c) *c = char(toupper((unsigned char)*c));
  ReadTrackLivery(line, e);
}

// The livery textures of a car: "*.tga" files in its folder or below that are named after the
// folder that holds them.
int CountLiveryTextures(const char *carPath) {
  char folder[1024];
  if (!CopyIfFits(folder, sizeof folder, carPath)) return 0;
  StripFileName(folder);
  FileList list;
  list.Scan("*.tga", true, folder[0] ? folder : nullptr, false);
  int found = 0;
  for (bool more = list.First(); more; more = list.Next()) {
    const FileFindData *data = list.CurrentFindData();
    const FileListEntry *entry = static_cast<const FileListEntry *>(list.entries.CursorItem());
    if (!data || !entry) continue;
    char stem[sizeof data->name];
    SafeCopy(stem, data->name);
    StripExtension(stem);
    char holder[1024];
    if (!CopyIfFits(holder, sizeof holder, entry->directory.Get())) continue;
    CutAtLastBackslash(holder);  // drops the trailing separator
    if (!CompareNoCase(stem, GetFileNamePart(holder))) ++found;
  }
  return found;
}

}  // namespace

VehicleDatabase::VehicleDatabase() : count(0), currentIndex(0), dataFileTable(nullptr) {}

void VehicleDatabase::Clear() {
  for (VehicleEntry &e : entries) e = VehicleEntry();
  count = 0;
  currentIndex = 0;
}

// ---------------------------------------------------------------------------------------------
// The data-file check

const char *VehicleDatabase::DataCheckPath(int index) {
  return index >= 0 && index < DATA_CHECK_FILE_COUNT ? kDataCheckFiles[index] : nullptr;
}

bool VehicleDatabase::DataCheckSum(int index, uint32_t *checksum) {
  const char *path = DataCheckPath(index);
  if (checksum) *checksum = 0;
  return path && FileChecksum(path, DATA_CHECK_MODULUS_SEED, DATA_CHECK_WEIGHT_SEED, checksum);
}

bool VehicleDatabase::VerifyDataFiles() {
  for (int i = 0; i < DATA_CHECK_FILE_COUNT; ++i) {
    const char *path = kDataCheckFiles[i];
    const DataFileSum *expected = nullptr;
    if (dataFileTable)
      for (int k = 0; k < dataFileTable->count && !expected; ++k)
        if (dataFileTable->sums[k].path && !CompareNoCase(dataFileTable->sums[k].path, path))
          expected = &dataFileTable->sums[k];
    uint32_t sum = 0;
    // Without this the program would quit for no reason the user can see.
    if (!expected || !expected->known || !DataCheckSum(i, &sum) || sum != expected->checksum) {
      TRACE(1, "Data file check failed: %s", path);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The vehicle table

int VehicleDatabase::LoadAll() {
  Clear();
  for (const char *file : kVehicleFiles) {
    VehicleEntry &entry = entries[count];
    entry = VehicleEntry();
    entry.path.Assign(file);
    if (ReadVehicleFile(entry) == 0) ++count;
    else TRACE(1, "Failed reading data for %s", file);
  }
  if (count < VEHICLE_TABLE_ROOM) entries[count] = VehicleEntry();  // no trace of a failed read stays

  // Car-number order; equal numbers keep the file order.
  for (int i = 0; i < count; ++i) {
    int smallest = i;
    for (int k = i + 1; k < count; ++k)
      if (atol(entries[k].number) < atol(entries[smallest].number)) smallest = k;
    if (smallest != i) {
      VehicleEntry held = entries[i];
      entries[i] = entries[smallest];
      entries[smallest] = held;
    }
  }
  return count;
}

int VehicleDatabase::ReadVehicleFile(VehicleEntry &entry) {
  const char *path = entry.path.Get();
  DataFile file;
  if (!file.OpenRead(path, 1)) {
    TRACE(1, "Could not open %s", path);
    return -1;
  }
  int difficulty = playerFile.difficultyType.value;
  if (difficulty < 0 || difficulty > 2) difficulty = 2;
  CarFileNames names;
  memset(&names, 0, sizeof names);
  CarLine line(path);
  for (;;) {
    const int read = line.reader.ReadLine(file);
    if (read == 0) break;
    if (read < 0) {
      TRACE(1, "Line longer than %d characters skipped in %s", KeyReader::kMaxLine, path);
      continue;
    }
    if (line.reader.ParseLine() != KEYLINE_DATA) continue;
    ReadCarLine(line, entry, names, difficulty);
  }
  file.Close();

  char title[sizeof entry.textureBaseName];
  SafeCopy(title, GetFileNamePart(path));
  StripExtension(title);
  SafeFormat(entry.textureBaseName, sizeof entry.textureBaseName, "%s.tga", title);
  entry.liveryTextureCount = CountLiveryTextures(path);

  if (!entry.description[0]) SafeFormat(entry.description, sizeof entry.description, "#%.4s %.50s", entry.number, entry.team);

  char folder[1024];
  if (!CopyIfFits(folder, sizeof folder, path)) folder[0] = 0;
  StripFileName(folder);
  entry.physicsFile.Assign("");
  entry.headPhysicsFile.Assign("");
  entry.graphicsFile.Assign("");
  entry.soundFile.Assign("");
  if (FindDataFile(names.difficultyPhysics, ".HDC", folder, entry.physicsFile) != 0)
    FindDataFile(names.physics, ".HDC", folder, entry.physicsFile);
  FindDataFile(names.headPhysics, ".HED", folder, entry.headPhysicsFile);
  FindDataFile(names.graphics, ".CAS", folder, entry.graphicsFile);
  FindDataFile(names.sounds, ".AUD", folder, entry.soundFile);
  return 0;
}

VehicleEntry *VehicleDatabase::GetEntry(int index) {
  return index >= 0 && index < count && index < VEHICLE_TABLE_ROOM ? &entries[index] : nullptr;
}

VehicleEntry *VehicleDatabase::GetCurrent() { return GetEntry(currentIndex); }

void VehicleDatabase::SelectByFile(const char *path) {
  if (!path) return;
  for (int i = 0; i < count && i < VEHICLE_TABLE_ROOM; ++i)
    if (!CompareNoCase(entries[i].path.Get(), path)) {
      currentIndex = i;
      return;
    }
}

VehicleEntry *VehicleDatabase::FindByFile(const char *path) {
  if (!path) return nullptr;
  SelectByFile(path);
  return GetCurrent();
}

void VehicleDatabase::SelectByFileTitle(const char *text) {
  currentIndex = 0;
  if (!text) return;
  const size_t n = strlen(text);
  for (int i = 0; i < count && i < VEHICLE_TABLE_ROOM; ++i) {
    const char *title = entries[i].path.Get();
    const char *slash = strrchr(title, '\\');
    if (slash) title = slash + 1;
    if (strlen(title) >= n && !strncasecmp(title, text, n)) {
      currentIndex = i;
      return;
    }
  }
}

int VehicleDatabase::FindDataFile(const char *name, const char *defaultExtension, const char *folder,
                                  DynString &result) {
  if (!name || !name[0]) return -1;
  if (!folder) folder = "";
  DynString file(name);
  if (!strchr(name, '.') && defaultExtension) file.Append(defaultExtension);
  const char *season = config.seasonDir.Get();
  const char *places[5][3] = {
      {folder, "", file.Get()},
      {folder, "..\\", file.Get()},
      {folder, "..\\..\\", file.Get()},
      {season, config.vehiclesDir.Get(), file.Get()},
      {season, "shared\\", file.Get()},
  };
  for (const auto &p : places) {
    // A path too long for this buffer is too long for any data file to open, so it is not
    // there; the buffer spares an allocation for each of the places asked.
    char path[1024];
    if (!SafeFormat(path, sizeof path, "%s%s%s", p[0], p[1], p[2])) continue;
    // The name comes from a content file: it may not lead out of the game's folders, and what
    // lies outside them is not even opened.
    char escaped[1024];
    if (!EscapePathName(path, escaped, sizeof escaped)) continue;
    if (!Sys_IsInsideContentRoots(escaped)) {
      if (Sys_PathExists(escaped) && game.phase != PHASE_RUN)
        TRACE(1, "Refused %s: it lies outside the game's folders", path);
      continue;
    }
    if (DataFile::CanOpenRead(path)) {
      result.Assign(path);
      return 0;
    }
  }
  if (game.phase != PHASE_RUN) TRACE(1, "Could not find %s", file.Get());
  return -1;
}

}  // namespace ktrn
