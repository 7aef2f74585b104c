// zektool aud: the car sound files as a car reads them; zektool carsound: a car's sounds
// rendered offline from a script of engine speeds, throttles and events.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "physics/tiremanager.h"
#include "presentation/vehgraphics.h"
#include "shell/config.h"
#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicledesc.h"
#include "vehicle/vehiclesound.h"

using namespace ktrn;

namespace {

// Radians per second in one rpm (2 pi / 60). Dividing by it turns a stored speed into rpm,
// multiplying turns a script's rpm back: 6000 rpm is about 628.3 rad/s.
const double kRpm = 0.10471975511965977;

const char kAudUsage[] = "usage: zektool aud dump [--default FILE] FILE.AUD";
const char kCarsoundUsage[] = "usage: zektool carsound DATADIR CARFILE SCRIPT OUT.wav [--inside] [--ai]";

double Rpm(float radPerSecond) { return double(radPerSecond) / kRpm; }
// Some speeds are held as the reciprocal of rad/s: 0.01 is 100 rad/s, about 954.9 rpm. Zero or
// less gives 0 instead of dividing by zero.
double InverseRpm(float inverse) { return inverse > 0.0f ? 1.0 / (double(inverse) * kRpm) : 0.0; }

// Reads the optional defaults and then the file into one VehicleSoundFile, so whatever the second
// read leaves untouched still holds the first one's value, or that of Defaults(). The order of the
// reads therefore decides what is printed.
int Dump(int argc, char **argv) {
  const char *defaults = nullptr, *file = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--default") && i + 1 < argc) defaults = argv[++i];
    else if (!file && argv[i][0] != '-') file = argv[i];
    else return ZekFail("%s", kAudUsage);
  }
  if (!file) return ZekFail("%s", kAudUsage);
  // The distances printed near the end live in the global vehicleSoundDistances, not in f, so they
  // need a reset of their own before the reads.
  ResetVehicleSoundDistances();
  VehicleSoundFile *f = new VehicleSoundFile();
  f->Defaults();
  TraceCaptureStart(1);
  // With no defaults file this step counts as done. If it fails, the main file is skipped, and the
  // error message names the file that failed.
  const bool readDefaults = !defaults || ReadVehicleSoundFile(defaults, *f);
  const bool readFile = readDefaults && ReadVehicleSoundFile(file, *f);
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", m.c_str());
  if (!readDefaults || !readFile) {
    delete f;
    return ZekFail("cannot read %s", readDefaults ? file : defaults);
  }
  for (int s = 0; s < VEHICLE_SOUND_SAMPLES; ++s)
    printf("slot %d %s inside \"%s\" outside \"%s\"\n", s, kVehicleSoundNames[s], f->names[SOUND_SET_INSIDE][s],
           f->names[SOUND_SET_OUTSIDE][s]);
  const VehicleSoundValues &v = f->values;
  static const char *const kSets[2] = {"inside", "outside"};
  for (int set = 0; set < 2; ++set) {
    const EngineSoundSet &e = v.sets[set];
    for (int g = 0; g < 2; ++g) {
      const EngineSoundGroup &group = g == 0 ? e.coast : e.power;
      for (int k = 0; k < ENGINE_SOUND_ENTRIES; ++k)
        printf("group %s %s %d min %g max %g natural %g\n", kSets[set], g == 0 ? "coast" : "power", k,
               Rpm(group.entries[k].minSpeed), Rpm(group.entries[k].maxSpeed), InverseRpm(group.entries[k].inverseNatural));
    }
    printf("load %s low %g high %g\n", kSets[set], e.load.low, e.load.high);
    printf("tranny %s coast blend %g %g\n", kSets[set], Rpm(e.trannyCoast.low), Rpm(e.trannyCoast.high));
    printf("tranny %s power blend %g %g\n", kSets[set], Rpm(e.trannyPower.low), Rpm(e.trannyPower.high));
    static const char *const kPoints[4] = {"coast1", "coast2", "power1", "power2"};
    for (int p = 0; p < 4; ++p)
      printf("tranny %s point %s rpm %g torque %g\n", kSets[set], kPoints[p], InverseRpm(e.points[p].inverseSpeed),
             e.points[p].inverseTorque > 0.0f ? 1.0 / double(e.points[p].inverseTorque) : 0.0);
  }
  printf("tranny ramp %g\n", InverseRpm(v.initialRamp));
  printf("volume player %g %g %g\n", v.playerVolume[0], v.playerVolume[1], v.playerVolume[2]);
  printf("volume other %g %g %g\n", v.otherVolume[0], v.otherVolume[1], v.otherVolume[2]);
  printf("brakes ramp %g blend %g %g fade %g %g pressure %g\n", v.brakeRamp, v.brakeBlend.low, v.brakeBlend.high,
         v.brakeFade.low, v.brakeFade.high, v.inverseBrakePressure > 0.0f ? 1.0 / double(v.inverseBrakePressure) : 0.0);
  static const char *const kGroups[3] = {"engine", "shift", "other"};
  for (int g = 0; g < 3; ++g)
    printf("distance %s range %g shape %g ambient %g\n", kGroups[g], vehicleSoundDistances[g].range,
           vehicleSoundDistances[g].shape, vehicleSoundDistances[g].ambient);
  printf("splutter %g backfire %g\n", v.splutterAmount, v.backfireAmount);
  delete f;
  // printf may only fill a buffer, so a full disk can show first at the flush; without this check
  // the verb would report success.
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

// Accepts text only if all of it is one finite number: "12x" leaves end on the x and is refused,
// as are empty text, "inf" and "nan". On failure *out is left alone.
bool ParseNumber(const std::string &text, double *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  // strtod reports a value out of range through errno but does not clear it, so an earlier error
  // would otherwise refuse a good number.
  errno = 0;
  const double v = strtod(text.c_str(), &end);
  if (*end || errno || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// One line of the script: the state from its time on, and the events at its time.
struct ScriptLine {
  double time = 0.0;
  // A line replaces the whole state, so a speed left out means 0, not the earlier speed, and a
  // brake left out is -1, which makes Carsound skip the brake update.
  double rpm = 0.0, throttle = 0.0, speed = 0.0, brake = -1.0;
  int shift = 0;  // 1 up, -1 down
  bool backfire = false, end = false;
};

// Appends to lines and reports its own errors. On true the list is not empty, its times start at 0
// or later and do not go back, and its last line is the end line, which Carsound's frame loop
// needs in order to stop.
bool ReadScript(const char *path, std::vector<ScriptLine> &lines) {
  FILE *f = fopen(path, "r");
  if (!f) return ZekFail("cannot read %s", path) == 0;
  char buffer[512];
  int number = 0;
  double last = 0.0;
  bool ok = true;
  while (ok && fgets(buffer, sizeof buffer, f)) {
    ++number;
    std::vector<std::string> w;
    for (char *t = strtok(buffer, " \t\r\n"); t; t = strtok(nullptr, " \t\r\n")) {
      // A # starts a comment only at the head of a word; in "3000#x" it stays in the word and the
      // number is refused.
      if (*t == '#') break;
      w.push_back(t);
    }
    if (w.empty()) continue;
    ScriptLine l;
    bool lineOk = ParseNumber(w[0], &l.time) && l.time >= last;
    bool haveRpm = false, haveThrottle = false;
    for (size_t i = 1; lineOk && i < w.size(); ++i) {
      const bool more = i + 1 < w.size();
      if (w[i] == "end") l.end = true;
      else if (w[i] == "backfire") l.backfire = true;
      else if (w[i] == "shift" && more && (w[i + 1] == "up" || w[i + 1] == "down")) l.shift = w[++i] == "up" ? 1 : -1;
      else if (w[i] == "rpm" && more && ParseNumber(w[i + 1], &l.rpm)) ++i, haveRpm = true;
      else if (w[i] == "throttle" && more && ParseNumber(w[i + 1], &l.throttle)) ++i, haveThrottle = true;
      else if (w[i] == "speed" && more && ParseNumber(w[i + 1], &l.speed)) ++i;
      else if (w[i] == "brake" && more && ParseNumber(w[i + 1], &l.brake)) ++i;
      else lineOk = false;
    }
    // An end line needs no engine state because playback stops before using it; other lines must
    // give both values, since nothing carries over from the line before.
    if (lineOk && !l.end && (!haveRpm || !haveThrottle)) lineOk = false;
    if (!lineOk) {
      ZekFail("%s:%d: a line is TIME rpm R throttle T [speed V] [brake B] [shift up|down] [backfire], or TIME end",
              path, number);
      ok = false;
      break;
    }
    last = l.time;
    lines.push_back(l);
    if (l.end) break;
  }
  fclose(f);
  // Tested only when nothing failed above, so a bad line is not reported twice.
  if (ok && (lines.empty() || !lines.back().end)) ok = ZekFail("%s: no end line", path) == 0;
  return ok;
}

// Finds the car, starts a headless engine with a null-output device, builds the car in slot 0 and
// plays the script in steps of 0.01 s. Once the scene exists, failures go into result instead of
// returning, so the teardown at the end still runs.
int Carsound(int argc, char **argv) {
  std::vector<const char *> words;
  bool inside = false, ai = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--inside")) inside = true;
    else if (!strcmp(argv[i], "--ai")) ai = true;
    else if (argv[i][0] == '-') return ZekFail("%s", kCarsoundUsage);
    else words.push_back(argv[i]);
  }
  if (words.size() != 4) return ZekFail("%s", kCarsoundUsage);
  std::vector<ScriptLine> script;
  if (!ReadScript(words[2], script)) return 1;
  std::error_code ec;
  // The script is read and the output path made absolute before EnterDataFolder, so relative paths
  // for both count from the directory the tool was started in.
  const std::string outPath = std::filesystem::absolute(words[3], ec).string();
  if (ec) return ZekFail("cannot write %s", words[3]);
  const char *carFile = words[1];
  if (!EnterDataFolder(words[0])) return 1;
  LoadCatalogue();
  tireManager.LoadBrands();
  int index = -1;
  for (int v = 0; v < vehicleDatabase.count && index < 0; ++v)
    if (!CompareNoCase(vehicleDatabase.entries[v].path.Get(), carFile)) index = v;
  if (index < 0) return ZekFail("no vehicle %s in the vehicle table of %s", carFile, words[0]);

  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  if (CreateEngine(&engine, settings) != 0) {
    DestroyEngine(&engine);
    return ZekFail("cannot start the engine");
  }
  Scene *scene = new Scene();
  SetCarScene(scene);
  RegisterSessionSceneNames();

  MixerAudioDevice *device = new MixerAudioDevice();
  device->SetNullOutput(outPath.c_str(), 0);
  int result = 0;
  if (device->Open(nullptr) != 0) result = ZekFail("cannot write %s", words[3]);
  device->SetMasterVolume(1.0f);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  device->SetListener(origin, origin);
  sound.device = device;

  Slot &slot = slots[0];
  if (result == 0) {
    TraceCaptureStart(1);
    slot.SetIndex(0);
    slot.SetVehicle(index);
    slot.SetControl(ai ? CONTROL_AI : CONTROL_PLAYER);
    slot.flags |= SLOT_VISIBLE;
    slot.Init(1, 0);
    // The model gives the engine-sound range and the rev limit the shifts are heard by.
    VehicleDesc *desc = new VehicleDesc;
    CarSetup *setup = new CarSetup;
    const VehicleEntry &entry = vehicleDatabase.entries[index];
    int built = desc->ReadFile(entry.physicsFile.Get(), *setup, VEHICLE_READ_PHYSICS);
    // BuildModel runs only after a successful read; built then holds the first failure, and desc
    // and setup are freed before it is judged.
    if (built == 0) built = slot.vehicle.BuildModel(*setup, *desc, entry.physicsFile.Get());
    desc->Destroy();
    delete desc;
    delete setup;
    for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", m.c_str());
    if (built != 0) result = ZekFail("%s: the car cannot be built", carFile);
  }
  if (result == 0) {
    VehicleSound &s = slot.vehicle.sound;
    printf("range %g %g\n", Rpm(s.engineMinSpeed), Rpm(s.engineMaxSpeed));
    s.SetInsideView(inside);
    Matrix3 still;
    still.SetIdentity();
    const double rate = device->outputRate;
    long long framesDone = 0;
    size_t next = 0;
    // Until the first line falls due the car is at 0 rpm with no throttle: a script starting at
    // 1.0 has 100 such steps before it.
    ScriptLine state;
    for (long frame = 0;; ++frame) {
      // Multiplying the step number avoids the drift of adding 0.01 over and over. The 1e-9 below
      // lets a line fall due even when rounding puts now a hair under its time.
      const double now = frame * 0.01;
      bool shiftUp = false, shiftDown = false, backfire = false, ended = false;
      while (next < script.size() && script[next].time <= now + 1e-9) {
        const ScriptLine &l = script[next++];
        if (l.end) {
          ended = true;
          break;
        }
        // The last due line sets the state, while the events of all due lines are gathered. Lines
        // at 0.011 with a shift up and at 0.019 both fall due at step 2 (0.02): the second gives
        // the rpm, and the shift still plays, once.
        state = l;
        shiftUp = shiftUp || l.shift == 1;
        shiftDown = shiftDown || l.shift == -1;
        backfire = backfire || l.backfire;
      }
      // Leaves before this step is rendered, so an end at 2.0 gives steps 0 to 199, two seconds of
      // sound.
      if (ended) break;
      // The car stays at the origin with the listener; speed enters only as velocity along
      // negative z and in the wheel spin.
      const Vector3 velocity{0.0f, 0.0f, -float(state.speed)};
      s.SetCarState(Vector3{0.0f, 0.0f, 0.0f}, still, velocity, float(state.rpm * kRpm), float(state.throttle));
      if (shiftUp) s.PlayShiftUp();
      if (shiftDown) s.PlayShiftDown();
      if (backfire) s.PlayBackfire();
      if (state.brake >= 0.0) {
        // The wheels turn with the car (a third of a metre of radius).
        const float w = float(state.speed / 0.33);
        const float spin[4] = {w, w, w, w};
        s.UpdateBrakes(float(state.brake), spin);
      }
      for (int k = 0; k < VEHICLE_SOUND_SAMPLES; ++k) {
        const SoundRequest &r = s.requests[k];
        if (r.active && !VehicleSoundLoops(k))
          printf("%.2f slot %d priority %d volume %.4g pitch %.4g\n", now, k, r.priority, r.volume, r.pitch);
      }
      s.Update();
      device->Update();
      // Rounding the running total instead of the single step keeps the length true: at 22050 Hz a
      // step is 220.5 frames, so the first two render 221 and 220.
      const long long until = llround((frame + 1) * 0.01 * rate);
      device->RenderNull(int(until - framesDone));
      framesDone = until;
    }
  }
  // Teardown for success and failure alike, in reverse of the setup: the car's sounds are reset
  // while sound.device is still set, the global pointer is cleared before the device is deleted,
  // and the car's graphics are cleared before the scene and engine go.
  slot.vehicle.sound.Reset();
  sound.device = nullptr;
  device->Close();
  delete device;
  slot.vehicle.graphics.Clear();
  SetCarScene(nullptr);
  delete scene;
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbAud(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "dump")) return Dump(argc, argv);
  return ZekFail("%s", kAudUsage);
}

int VerbCarsound(int argc, char **argv) { return Carsound(argc, argv); }
