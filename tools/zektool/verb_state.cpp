// zektool state: reads a save-state file as the game does (without applying it) and prints its
// header, settings, cars and cameras.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gamesetup/stateman.h"
#include "platform/sys_files.h"
#include "shell/game.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

float FloatAt(const uint8_t *p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}

int32_t IntAt(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

// The size bounds the read to the field's own bytes in the record. The text is escaped so that odd
// characters in a saved name cannot break up the output line.
std::string Field(const uint8_t *p, size_t size) {
  char text[256];
  ReadFixedText(reinterpret_cast<const char *>(p), size, text, sizeof text);
  return ZekEscaped(text);
}

}  // namespace

int VerbState(int argc, char **argv) {
  if (argc != 3 || strcmp(argv[1], "show") != 0) return ZekFail("usage: zektool state show FILE.sve");
  // Only a regular file is opened, without waiting: a FIFO in its place is refused at once.
  bool notRegular = false;
  FILE *f = Sys_OpenRegularStream(argv[2], &notRegular);
  if (!f) return ZekFail("cannot open %s%s", argv[2], notRegular ? ": not a regular file" : "");
  // One byte more than a full state is requested, so a file that is too long gives a larger count
  // than one of exactly the right size.
  std::vector<uint8_t> bytes(SAVED_STATE_BYTES + 1);
  const size_t got = fread(bytes.data(), 1, bytes.size(), f);
  // The error flag has to be read before fclose ends the stream. A short file is not an error
  // here; its length goes to the parser in got.
  const bool broken = ferror(f) != 0;
  fclose(f);
  if (broken) return ZekFail("%s: cannot be read", argv[2]);
  game.saveStateVersion = kSaveStateVersion;
  const int result = stateMan.ReadStateBytes(bytes.data(), got, false);
  // The refusal text is optional, and the brackets around it are printed only when it is not
  // empty.
  if (result != STATE_READ)
    return ZekFail("%s: result %d: %s%s%s%s", argv[2], result, StateMan::GetResultText(result),
                   stateMan.refusal[0] ? " (" : "", stateMan.refusal, stateMan.refusal[0] ? ")" : "");
  const SavedState &s = stateMan.state;
  printf("version %g valid %d kind %d phase %d gamephase %d over %d timeofday %.1f vehicles %d\n", double(s.version),
         s.valid, s.sessionKind, s.sessionPhase, s.gamePhase, s.sessionOver, double(s.timeOfDay), s.vehicleCount);
  const SavedSettings &t = s.settings;
  struct TextSetting {
    const char *name;
    const char *value;
  } texts[] = {{"Track File", t.trackFile}, {"AI Database File", t.aiDatabaseFile}, {"Vehicle File", t.vehicleFile},
               {"GDB", t.gameDatabase}};
  for (const TextSetting &x : texts) printf("setting \"%s\" \"%s\"\n", x.name, ZekEscaped(x.value).c_str());
  struct IntValue {
    const char *name;
    int32_t value;
  } ints[] = {{"Reconnaissance", t.reconnaissance}, {"Grid Walkthrough", t.gridWalkthrough},
              {"Start Mode", t.startMode},           {"NA19", t.fullCourseYellowRule},
              {"Flag Rules", t.flagRules},           {"Weather", t.weather},
              {"NA22", t.timeScaledWeather},         {"Damage Multiplier", t.damageMultiplier},
              {"Race Session", t.raceSession},       {"Difficulty", t.difficulty},
              {"AI Driver Strength", t.aiDriverStrength}, {"Settings Type", t.settingsType},
              {"Difficulty Type", t.difficultyLevel}, {"Race Laps", t.raceLaps},
              {"Race Time", t.raceTime},             {"Fuel Consumption Multiplier", t.fuelConsumptionMultiplier},
              {"TWMNA", t.tireWearMultiplier},       {"Class Filter Index", t.classFilterIndex}};
  for (const IntValue &x : ints) printf("setting \"%s\" %d\n", x.name, x.value);
  printf("setting \"AI Realism\" %g\n", double(t.aiRealism));
  printf("setting \"Race Length\" %g\n", double(t.raceLength));
  printf("setting \"NA25\" %g\n", double(t.enduranceRaceLength));
  // Control is stored as a signed byte, so 0xFF prints as -1. Garage is unsigned with 255 standing
  // for none, which is also printed as -1, while 254 would print as 254.
  for (int i = 0; i < s.vehicleCount; ++i) {
    const uint8_t *r = s.vehicles[i];
    printf("vehicle %d control %d driver \"%s\" driver2 \"%s\" name \"%s\" file \"%s\" garage %d weight %.1f "
           "position %d\n",
           i, int(int8_t(r[VR_CONTROL])), Field(r + VR_DRIVER1, VR_DRIVER_BYTES).c_str(),
           Field(r + VR_DRIVER2, VR_DRIVER_BYTES).c_str(), Field(r + VR_NAME, VR_NAME_BYTES).c_str(),
           Field(r + VR_FILE, VR_FILE_BYTES).c_str(), r[VR_GARAGE] == 255 ? -1 : int(r[VR_GARAGE]),
           double(FloatAt(r + VR_WEIGHT)), IntAt(r + VR_POSITION));
  }
  // A zero first byte means that there is no extra vehicle, and -1 is printed in place of its
  // control.
  printf("extra control %d\n", s.extraVehicle[0] ? int(int8_t(s.extraVehicle[VR_CONTROL])) : -1);
  printf("camera mode %d focus %d name \"%s\"\n", s.cameraMode, s.cameraFocus, ZekEscaped(s.cameraName).c_str());
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}
