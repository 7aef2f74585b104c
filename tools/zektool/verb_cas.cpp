// zektool cas: a car's ".CAS" graphics description as the game uses it. "expand" writes the
// expansion for a slot, control type and detail level; "load" loads a car of a data folder into
// an empty scene as a slot does for a computer-driven car and prints the values the car models
// take from its meshes; "view" draws the player's car on the OpenGL device in a view mode with
// its lamps, wheels and steering set, and prints what each piece shows.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "shell/config.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/tooldevice.h"
#include "tools/zektool/zektool.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"
#include "vehicle/scenenames.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool cas expand FILE.CAS OUT.scn --slot N --control C [--detail D] [--profile FILE.PLR] "
    "[--vehicle FILE.car] | zektool cas load DATADIR CARFILE [--slot N] | zektool cas view DATADIR CARFILE OUT.png "
    "[--mode M] [--camera chase|cockpit] [--brake] [--headlights] [--reverse] [--wet W] [--steer S] [--spin R] "
    "[--compound C] [--frames N] [--size W H]";

// Takes a whole decimal number from lo to hi and leaves *out untouched on failure, so the caller's
// default survives.
bool ReadInt(const char *text, int lo, int hi, int *out) {
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  // Empty text needs its own test: strtol converts nothing there, yet end already stands on the
  // terminating zero. "12x" fails because end stops at the x.
  if (!*text || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Stopping the capture is what hands over the messages, so each call needs a TraceCaptureStart
// before it. They go to stderr, which keeps stdout for the results.
void PrintMessages() {
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", m.c_str());
}

int Expand(int argc, char **argv) {
  if (argc < 4) return ZekFail("%s", kUsage);
  const char *source = argv[2], *out = argv[3];
  // The start values mark options not given. Control uses -2 because -1 is a value the user may
  // pass.
  int slot = -1, control = -2, detail = -1;
  const char *profile = nullptr, *vehicle = nullptr;
  for (int i = 4; i < argc; i += 2) {
    // Options come in pairs, so a key without a value ends here before argv[i + 1] is read.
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
  // Slot and control are required; detail may stay at -1 and is passed on like that.
  if (slot < 0 || control == -2) return ZekFail("%s", kUsage);

  // The working folder's configuration, as the program reads it where it starts.
  config.SetDefaults();
  // A missing Config.ini is fine and leaves the defaults set above. One that exists but cannot be
  // read stops the command.
  if (Sys_FileExists("Config.ini") && !config.Read("Config.ini")) return ZekFail("cannot read Config.ini");
  if (profile) {
    // Load is given no file name, so the path has to be in playerFile first.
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
  // Assigned after the vehicle file is read, so the FILE.CAS of the command line replaces any
  // graphics file the entry got from there.
  entry->graphicsFile.Assign(source);
  GraphicsFileOptions options;
  options.control = control;
  options.detail = detail;
  options.extraFile = nullptr;
  const bool written = PreprocessGraphicsSpec(out, entry, slot, options);
  // Printed before the result is judged, so the messages appear whether or not the expansion was
  // written.
  PrintMessages();
  delete entry;
  return written ? 0 : ZekFail("nothing written to %s", out);
}

// Every level of a folder path (program form, backslashes) that does not exist yet is made.
void MakeFolders(const char *folder) {
  // A level is made when its separator is reached: "A\B\" makes "A\" and then "A\B\". The path
  // must therefore end in a separator for its last level to be made.
  std::string part;
  for (const char *c = folder; *c; ++c) {
    part += *c;
    if (*c == '\\' || *c == '/') Sys_MakeFolder(part.c_str());
  }
}

void PrintPoint(const char *label, const float p[3]) { printf("%s %g %g %g\n", label, p[0], p[1], p[2]); }

void PrintPart(const char *label, const GraphicsPart &part) {
  // A part without an instance still gets its line, with "none" in place of the position.
  if (part.instance) PrintPoint(label, part.position);
  else printf("%s none\n", label);
}

int Load(int argc, char **argv) {
  // Counts the program's verb and subcommand too: 4 without --slot, 6 with it and its number.
  if (argc != 4 && argc != 6) return ZekFail("%s", kUsage);
  int slotIndex = 0;
  if (argc == 6 && (strcmp(argv[4], "--slot") || !ReadInt(argv[5], 0, SLOT_COUNT - 1, &slotIndex)))
    return ZekFail("%s", kUsage);
  const char *carFile = argv[3];
  if (!EnterDataFolder(argv[2])) return 1;
  LoadCatalogue();
  VehicleEntry *found = nullptr;
  int index = -1;
  // The loop ends at the first entry whose path matches without regard to case. The index is kept
  // because SetVehicle takes the table position, not the entry.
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
    // The error text is copied into a local buffer before the engine is destroyed, and printed
    // afterwards.
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    DestroyEngine(&engine);
    return ZekFail("cannot start the engine: %s", message);
  }
  Scene *scene = new Scene();
  // The slot loads its car into the scene set here, so this comes before slot.Init.
  SetCarScene(scene);
  RegisterSessionSceneNames();
  MakeFolders(config.logDir.Get());

  TraceCaptureStart(1);
  Slot &slot = slots[slotIndex];
  // Index, vehicle and control type are all set before Init, which does the loading from them.
  slot.SetIndex(slotIndex);
  slot.SetVehicle(index);
  slot.SetControl(CONTROL_AI);
  slot.Init(1, 0);
  PrintMessages();

  VehGraphics &g = slot.vehicle.graphics;
  int result = 0;
  // The root instance is the test for a loaded car, and all the values below are read only when it
  // exists. For slot 7 the message names SLOT007.
  if (!g.root.instance) {
    result = ZekFail("the car's root instance SLOT%03d was not found", slotIndex);
  } else {
    int tag = 0;
    g.root.instance->GetUserTag(&tag, 0x800);
    printf("root %s %d\n", g.root.instance->name, tag);
    printf("rootbounds %g %g %g %g %g %g\n", g.shape.rootBounds[0], g.shape.rootBounds[1], g.shape.rootBounds[2], g.shape.rootBounds[3],
           g.shape.rootBounds[4], g.shape.rootBounds[5]);
    printf("carbounds %g %g %g %g %g %g\n", g.shape.carBounds[0], g.shape.carBounds[1], g.shape.carBounds[2], g.shape.carBounds[3],
           g.shape.carBounds[4], g.shape.carBounds[5]);
    printf("lowest %g\n", g.shape.lowestPoint);
    for (int k = 0; k < GRAPHICS_WHEELS; ++k) {
      const WheelGraphics &w = g.wheels[k];
      printf("wheel %d tyre %g %g %g spindle %g %g %g radius %g\n", k, w.tyre.position[0], w.tyre.position[1],
             w.tyre.position[2], w.spindle.position[0], w.spindle.position[1], w.spindle.position[2],
             g.shape.wheels[k].radius);
    }
    PrintPart("fwing", g.frontWing);
    PrintPart("rwing", g.rearWing);
    for (int k = 0; k < GRAPHICS_DEBRIS; ++k) {
      // Missing debris pieces are left out instead of printed as "none". The label keeps the array
      // index, so the numbers may have gaps.
      if (!g.debris[k].instance) continue;
      char label[32];
      SafeFormat(label, sizeof label, "debris %d", k);
      PrintPoint(label, g.debris[k].position);
    }
    for (int k = 0; k < g.auxTyreCount; ++k)
      printf("auxtyre %d %d %g %g %g\n", k, g.auxTyres[k].wheel, g.auxTyres[k].offset[0], g.auxTyres[k].offset[1],
             g.auxTyres[k].offset[2]);
    // Names and axes are parallel tables: entry d of one labels entry d of the other, so they must
    // be changed together.
    static const char *const kDirections[6] = {"+x", "-x", "+y", "-y", "+z", "-z"};
    static const Vector3 kAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int d = 0; d < 6; ++d) {
      Vector3 p;
      // The support point is the point of the car lying farthest along the given axis, so the six
      // calls give its extremes along x, y and z.
      FindInstanceSupportPoint(g.root.instance, kAxes[d], p);
      printf("support %s %g %g %g\n", kDirections[d], p.x, p.y, p.z);
    }
  }
  // The slot is global and outlives this function, so its graphics are cleared while the scene
  // still exists. The car scene pointer is reset next, and only then do the scene and the engine
  // go.
  slot.vehicle.graphics.Clear();
  SetCarScene(nullptr);
  delete scene;
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

bool ReadFloat(const char *text, float *out) {
  char *end = nullptr;
  const float v = strtof(text, &end);
  // The whole text must be a number. NaN is refused by v == v, since NaN is not equal to itself.
  if (!*text || *end || !(v == v)) return false;
  *out = v;
  return true;
}

// Finds a car of the vehicle table by its file.
int FindVehicle(const char *carFile) {
  // Returns the index that SetVehicle takes, or -1 when no path matches. If two entries share a
  // path, the first one wins.
  for (int v = 0; v < vehicleDatabase.count; ++v)
    if (!CompareNoCase(vehicleDatabase.entries[v].path.Get(), carFile)) return v;
  return -1;
}

// The stage the car stands on: a grey ground, one sun from behind the chase camera and the
// main view. Written next to the car files for the load and removed again.
bool MakeStage(Scene **out) {
  // Both names are relative, so the files are made in the working folder, and existing files of
  // these names would be overwritten and then removed.
  const char *groundFile = "ZEKTOOL_VIEW_GROUND.VMH", *sceneFile = "ZEKTOOL_VIEW.SCN";
  MeshWriter w;
  w.SetName("ZEKTOOL_VIEW_GROUND");
  const int m = w.AddMaterial("ZEKTOOL_VIEW_GROUND");
  if (Material *mat = w.GetMaterial(m)) {
    // The same shader name is set for levels 1 to 3, so the ground does not depend on which of
    // them is used.
    for (int level = 1; level <= 3; level++) mat->SetShaderName(level, "L0DIFFUSET0");
    mat->SetColour(COLOUR_DIFFUSE, 0x808080);
    mat->SetColour(COLOUR_AMBIENT, 0x808080);
  }
  const int section = w.AddSection(m, false);
  // Corners as x and z, giving a square of 400 by 400 units centred on the origin, where the car
  // stands.
  const float corners[4][2] = {{-200, -200}, {200, -200}, {200, 200}, {-200, 200}};
  for (const auto &c : corners) {
    MeshWriterVertex v;
    v.position[0] = c[0];
    v.position[2] = c[1];
    v.normal[1] = 1.0f;
    w.AddVertex(section, v);
  }
  // The two triangles share the diagonal from corner 0 to corner 2 and run round in the same
  // direction, so both face the same way.
  w.AddTriangle(section, 0, 1, 2);
  w.AddTriangle(section, 0, 2, 3);
  if (w.Write(groundFile, false) != 0) return false;
  FILE *f = fopen(sceneFile, "w");
  if (!f) return false;
  // The light direction (0,-0.7,-0.7) points down and toward -z. The chase camera stands on the +z
  // side of the car, so the faces it sees are lit.
  fprintf(f,
          "AMBIENTCOLOR=(90,90,90)\nVIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(110,160,220)\n  SIZE=(1,1)\n"
          "  CENTER=(0.5,0.5)\n  FOV=(60,45)\n  CLIPPLANES=(0.05,1000)\n}\n"
          "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n  COLOR=(255,255,255)\n  DIR=(0,-0.7,-0.7)\n}\n"
          "INSTANCE=ZEKTOOL_VIEW_GROUND\n{\n  MESHFILE=%s\n}\n",
          groundFile);
  // Closing flushes the text to disk, which has to happen before Scene::Create opens the file.
  fclose(f);
  const int loaded = Scene::Create(out, sceneFile, 0x200200);
  // Both files are removed whether or not the load worked, so the result is kept in a variable
  // first.
  remove(sceneFile);
  remove(groundFile);
  return loaded == 0;
}

void PrintPieces(Instance *instance) {
  int shown = 0, active = 0;
  // Prints a piece before its children and goes down the whole tree, so the lines follow the order
  // of the child lists.
  instance->GetVisibility(&shown, &active);
  printf("piece %s shown %d active %d\n", instance->name, shown, active);
  for (PtrListNode *n = instance->children.head; n; n = n->next) PrintPieces(static_cast<Instance *>(n->item));
}

int ViewCar(int argc, char **argv) {
  if (argc < 5) return ZekFail("%s", kUsage);
  const char *carFile = argv[3], *out = argv[4];
  // A compound of -1, like the wetness of -1 below, means not given, and the car or the weather
  // then keeps its own value.
  int mode = 0, frames = 2, compound = -1;
  long width = 640, height = 480;
  bool cockpitCamera = false, brake = false, headlights = false, reverse = false;
  float wet = -1.0f, steer = 0.0f, spin = 0.0f;
  for (int i = 5; i < argc; ++i) {
    const char *o = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the final
    // else as a bad option.
    const bool more = i + 1 < argc;
    bool ok = true;
    if (!strcmp(o, "--mode") && more) ok = ReadInt(argv[++i], 0, 3, &mode);
    else if (!strcmp(o, "--camera") && more) {
      ++i;
      cockpitCamera = !strcmp(argv[i], "cockpit");
      ok = cockpitCamera || !strcmp(argv[i], "chase");
    } else if (!strcmp(o, "--brake")) brake = true;
    else if (!strcmp(o, "--headlights")) headlights = true;
    else if (!strcmp(o, "--reverse")) reverse = true;
    else if (!strcmp(o, "--wet") && more) ok = ReadFloat(argv[++i], &wet) && wet >= 0.0f && wet <= 1.0f;
    else if (!strcmp(o, "--steer") && more) ok = ReadFloat(argv[++i], &steer);
    else if (!strcmp(o, "--spin") && more) ok = ReadFloat(argv[++i], &spin);
    else if (!strcmp(o, "--compound") && more) ok = ReadInt(argv[++i], 0, 7, &compound);
    else if (!strcmp(o, "--frames") && more) ok = ReadInt(argv[++i], 1, 1000, &frames);
    else if (!strcmp(o, "--size") && i + 2 < argc) {
      // Both numbers are read ahead without moving i, which then skips the two together.
      ok = ZekParseWhole(argv[i + 1], 16, 4096, width) && ZekParseWhole(argv[i + 2], 16, 4096, height);
      i += 2;
    } else ok = false;
    if (!ok) return ZekFail("bad option %s; %s", o, kUsage);
  }
  if (!EnterDataFolder(argv[2])) return 1;
  LoadCatalogue();
  const int index = FindVehicle(carFile);
  if (index < 0) return ZekFail("no vehicle %s in the vehicle table of %s", carFile, argv[2]);

  ToolDevice shot;
  if (!shot.OpenWindow("zektool cas view", width, height)) return 1;
  // From here on nothing returns early. Each step runs only while result is 0, so the clean-up at
  // the end is reached from any failure.
  int result = shot.StartEngine(".") ? 0 : 1;
  if (result == 0 && !shot.SelectMode(width, height)) result = ZekFail("no device of that size");
  Engine *engine = shot.engine;
  DeviceRenderer *r = shot.device;
  Scene *scene = nullptr;
  if (result == 0) RegisterSessionSceneNames();
  if (result == 0 && !MakeStage(&scene)) result = ZekFail("the stage does not load");
  // The stage file names its view MAINVIEW. The pointer is null only when there is no scene or no
  // such view, and it is used only after the stage has loaded.
  View *view = scene ? scene->FindView("MAINVIEW", nullptr) : nullptr;
  Slot &slot = slots[0];
  if (result == 0) {
    SetCarScene(scene);
    vidMan.scene = scene;
    MakeFolders(config.logDir.Get());
    TraceCaptureStart(1);
    // The plain car: no shadow is cast on the stage.
    playerFile.shadows.value = 0;
    slot.SetIndex(0);
    slot.SetVehicle(index);
    slot.SetControl(CONTROL_PLAYER);
    slot.Init(1, 0);
    PrintMessages();
    if (!slot.vehicle.graphics.root.instance) result = ZekFail("the car's root instance SLOT000 was not found");
  }
  if (result == 0) {
    VehGraphics &g = slot.vehicle.graphics;
    // The car stands at the origin, its nose toward -z.
    Matrix3 level;
    level.SetIdentity();
    // The car is placed at its negated body offset, with no turn. If the offset were 0.5 in y, the
    // position would be -0.5, which brings the two together at the origin.
    g.UpdateTransform(Vector3{-g.shape.bodyOffset[0], -g.shape.bodyOffset[1], -g.shape.bodyOffset[2]}, Vector3{0, 0, 0}, level);
    g.Reset(false);
    g.SetViewMode(mode, true);
    // Both wetness values are set alike, so the car shows the same state on and off the path.
    if (wet >= 0.0f) weather.conditions.onPathWetness = weather.conditions.offPathWetness = wet;
    g.view.brakeLight = brake ? 1 : 0;
    g.view.headlight = headlights ? 1 : 0;
    g.view.reverseLight = reverse ? 1 : 0;
    if (compound >= 0) g.SetTyreCompound(compound);
    for (int w = 0; w < GRAPHICS_WHEELS; ++w) g.SetTreadBlur(w, spin);
    g.SetSteering(steer);
    view->SetActive(true);
    for (int f = 0; f < frames; ++f) {
      // The clock moves 0.02 before each Update, so anything timed by it advances between frames:
      // the default 2 frames cover 0.04.
      frameClocks.gameClock += 0.02;
      g.Update();
      Vector3 at, angles;
      Vector3 eye, a;
      if (cockpitCamera) {
        g.GetCockpitEyePose(Vector3{0, 0, 0}, at, angles);
        eye = at;
        // The view's yaw is pi minus the car's yaw, here and for the chase camera, so a car at yaw
        // 0 gives a view yaw of pi.
        a = Vector3{angles.x, 3.14159265f - angles.y, angles.z};
      } else {
        // Behind and above the camera target, looking down at it a little.
        g.GetCameraTarget(at, angles);
        // With all angles 0 the pitch is -0.3. The eye then lies 8 * cos(0.3) = 7.64 toward +z and
        // 8 * sin(0.3) = 2.36 up, plus the 0.8 added to the target below: 3.16 above it in all.
        const float pitch = angles.x - 0.3f, yaw = angles.y, radius = 8.0f;
        Matrix3 m;
        EulerToMatrix(angles, m);
        Vector3 raised;
        m.TransformPoint(at, Vector3{0.0f, 0.8f, 0.0f}, raised);
        eye = Vector3{raised.x + cosf(pitch) * sinf(yaw) * radius, raised.y - sinf(pitch) * radius,
                      raised.z + cosf(pitch) * cosf(yaw) * radius};
        a = Vector3{pitch, 3.14159265f - yaw, 0.0f};
      }
      // Views take the eye negated.
      view->SetPositionOrientation(-eye.x, -eye.y, -eye.z, a.x, a.y, a.z);
      r->ResetCounters();
      Scene::RenderAll(false);
      engine->Present();
    }
    // Saved after the loop, so the picture holds the last frame drawn.
    if (r->SaveSurface(screenSurface, 0, 0, 0, 0, out) != 0) result = ZekFail("cannot save %s", out);
    // Read after the last Update, so the flags belong to the state shown in the picture.
    PrintPieces(g.root.instance);
    if (g.steeringWheel) {
      float x, y, z;
      g.steeringWheel->GetOrientation(&x, &y, &z);
      printf("wheel %g %g %g\n", x, y, z);
    }
  }
  // Runs after failures too. The car's graphics are cleared first, then the globals that point to
  // the scene, then the scene itself, and the device is closed last.
  slot.vehicle.graphics.Clear();
  SetCarScene(nullptr);
  vidMan.scene = nullptr;
  if (scene) Scene::Destroy(scene);
  shot.Close();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

}  // namespace

int VerbCas(int argc, char **argv) {
  // The arguments are passed on unshifted, so in each handler argv[1] is the subcommand and its
  // own arguments start at argv[2].
  if (argc >= 2 && !strcmp(argv[1], "expand")) return Expand(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "load")) return Load(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "view")) return ViewCar(argc, argv);
  return ZekFail("%s", kUsage);
}
