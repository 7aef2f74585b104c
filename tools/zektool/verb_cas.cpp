// zektool cas: a car's ".CAS" graphics description as the game uses it. "expand" writes the
// expansion for a slot, control type and detail level; "load" loads a car of a data folder into
// an empty scene as a slot does for a computer-driven car and prints the values the car models
// take from its meshes.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "shell/config.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"
#include "vehicle/scenenames.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool cas expand FILE.CAS OUT.scn --slot N --control C [--detail D] [--profile FILE.PLR] "
    "[--vehicle FILE.car] | zektool cas load DATADIR CARFILE [--slot N]";

bool ReadInt(const char *text, int lo, int hi, int *out) {
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

void PrintMessages() {
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", m.c_str());
}

int Expand(int argc, char **argv) {
  if (argc < 4) return ZekFail("%s", kUsage);
  const char *source = argv[2], *out = argv[3];
  int slot = -1, control = -2, detail = -1;
  const char *profile = nullptr, *vehicle = nullptr;
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 >= argc) return ZekFail("%s", kUsage);
    const char *key = argv[i], *value = argv[i + 1];
    bool ok = true;
    if (!strcmp(key, "--slot")) ok = ReadInt(value, 0, 999, &slot);
    else if (!strcmp(key, "--control")) ok = ReadInt(value, -1, 4, &control);
    else if (!strcmp(key, "--detail")) ok = ReadInt(value, 0, 3, &detail);
    else if (!strcmp(key, "--profile")) profile = value;
    else if (!strcmp(key, "--vehicle")) vehicle = value;
    else ok = false;
    if (!ok) return ZekFail("bad option %s %s; %s", key, value, kUsage);
  }
  if (slot < 0 || control == -2) return ZekFail("%s", kUsage);

  // The working folder's configuration, as the program reads it where it starts.
  config.SetDefaults();
  if (Sys_FileExists("Config.ini") && !config.Read("Config.ini")) return ZekFail("cannot read Config.ini");
  if (profile) {
    if (!CopyIfFits(playerFile.path, sizeof playerFile.path, profile)) return ZekFail("path too long: %s", profile);
    if (playerFile.Load(1) != 0) return ZekFail("cannot read the profile %s", profile);
  }

  TraceCaptureStart(1);
  VehicleEntry *entry = new VehicleEntry();
  if (vehicle) {
    entry->path.Assign(vehicle);
    if (vehicleDatabase.ReadVehicleFile(*entry) != 0) {
      PrintMessages();
      delete entry;
      return ZekFail("cannot read the vehicle %s", vehicle);
    }
  }
  entry->graphicsFile.Assign(source);
  GraphicsFileOptions options;
  options.control = control;
  options.detail = detail;
  options.extraFile = nullptr;
  const bool written = PreprocessGraphicsSpec(out, entry, slot, options);
  PrintMessages();
  delete entry;
  return written ? 0 : ZekFail("nothing written to %s", out);
}

// Every level of a folder path (program form, backslashes) that does not exist yet is made.
void MakeFolders(const char *folder) {
  std::string part;
  for (const char *c = folder; *c; ++c) {
    part += *c;
    if (*c == '\\' || *c == '/') Sys_MakeFolder(part.c_str());
  }
}

void PrintPoint(const char *label, const float p[3]) { printf("%s %g %g %g\n", label, p[0], p[1], p[2]); }

void PrintPart(const char *label, const GraphicsPart &part) {
  if (part.instance) PrintPoint(label, part.position);
  else printf("%s none\n", label);
}

int Load(int argc, char **argv) {
  if (argc != 4 && argc != 6) return ZekFail("%s", kUsage);
  int slotIndex = 0;
  if (argc == 6 && (strcmp(argv[4], "--slot") || !ReadInt(argv[5], 0, SLOT_COUNT - 1, &slotIndex)))
    return ZekFail("%s", kUsage);
  const char *carFile = argv[3];
  if (!EnterDataFolder(argv[2])) return 1;
  LoadCatalogue();
  VehicleEntry *found = nullptr;
  int index = -1;
  for (int v = 0; v < vehicleDatabase.count && !found; ++v)
    if (!CompareNoCase(vehicleDatabase.entries[v].path.Get(), carFile)) {
      found = &vehicleDatabase.entries[v];
      index = v;
    }
  if (!found) return ZekFail("no vehicle %s in the vehicle table of %s", carFile, argv[2]);

  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  if (CreateEngine(&engine, settings) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    DestroyEngine(&engine);
    return ZekFail("cannot start the engine: %s", message);
  }
  Scene *scene = new Scene();
  SetCarScene(scene);
  RegisterSessionSceneNames();
  MakeFolders(config.logDir.Get());

  TraceCaptureStart(1);
  Slot &slot = slots[slotIndex];
  slot.SetIndex(slotIndex);
  slot.SetVehicle(index);
  slot.SetControl(CONTROL_AI);
  slot.Init(1, 0);
  PrintMessages();

  VehGraphics &g = slot.vehicle.graphics;
  int result = 0;
  if (!g.root.instance) {
    result = ZekFail("the car's root instance SLOT%03d was not found", slotIndex);
  } else {
    int tag = 0;
    g.root.instance->GetUserTag(&tag, 0x800);
    printf("root %s %d\n", g.root.instance->name, tag);
    printf("rootbounds %g %g %g %g %g %g\n", g.rootBounds[0], g.rootBounds[1], g.rootBounds[2], g.rootBounds[3],
           g.rootBounds[4], g.rootBounds[5]);
    printf("carbounds %g %g %g %g %g %g\n", g.carBounds[0], g.carBounds[1], g.carBounds[2], g.carBounds[3],
           g.carBounds[4], g.carBounds[5]);
    printf("lowest %g\n", g.lowestPoint);
    for (int k = 0; k < GRAPHICS_WHEELS; ++k) {
      const WheelGraphics &w = g.wheels[k];
      printf("wheel %d tyre %g %g %g spindle %g %g %g radius %g\n", k, w.tyre.position[0], w.tyre.position[1],
             w.tyre.position[2], w.spindle.position[0], w.spindle.position[1], w.spindle.position[2], w.radius);
    }
    PrintPart("fwing", g.frontWing);
    PrintPart("rwing", g.rearWing);
    for (int k = 0; k < GRAPHICS_DEBRIS; ++k) {
      if (!g.debris[k].instance) continue;
      char label[32];
      SafeFormat(label, sizeof label, "debris %d", k);
      PrintPoint(label, g.debris[k].position);
    }
    for (int k = 0; k < g.auxTyreCount; ++k)
      printf("auxtyre %d %d %g %g %g\n", k, g.auxTyres[k].wheel, g.auxTyres[k].offset[0], g.auxTyres[k].offset[1],
             g.auxTyres[k].offset[2]);
    static const char *const kDirections[6] = {"+x", "-x", "+y", "-y", "+z", "-z"};
    static const Vector3 kAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int d = 0; d < 6; ++d) {
      Vector3 p;
      FindInstanceSupportPoint(g.root.instance, kAxes[d], p);
      printf("support %s %g %g %g\n", kDirections[d], p.x, p.y, p.z);
    }
  }
  slot.vehicle.graphics.Clear();
  SetCarScene(nullptr);
  delete scene;
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbCas(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "expand")) return Expand(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "load")) return Load(argc, argv);
  return ZekFail("%s", kUsage);
}
