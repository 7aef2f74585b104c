// Camera files: the input is read by the three camera sets as a session reads a track's, the
// car views' and the pit views' files. Whatever a set keeps must be written and read back to
// the same text (the writer's output is a fixed point of read and write).
#include <cstdint>
#include <string>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "fuzz/fuzz_common.h"
#include "presentation/camman.h"
#include "presentation/camset.h"
#include "presentation/localcamset.h"
#include "presentation/vidman.h"

using namespace ktrn;

namespace {
Engine *engine = nullptr;
Scene *scene = nullptr;

std::string MemText(const char *name) {
  DataFile f;
  if (!f.OpenRead(name, 1)) return std::string();
  return Fuzz_ReadRest(f, 4096);
}

// Saves the set, loads the text into a fresh set of the same kind and saves that: both texts
// must agree.
template <class Set>
void CheckRoundTrip(Set &set, const char *what) {
  if (set.Save("?|first.cam", true) != 0) return;  // nothing kept
  Set again;
  if (again.Load("?|first.cam") != 0) Fuzz_Fail(what);
  if (again.Save("?|second.cam", true) != 0) Fuzz_Fail(what);
  Set third;
  if (third.Load("?|second.cam") != 0 || third.Save("?|third.cam", true) != 0) Fuzz_Fail(what);
  if (MemText("?|second.cam") != MemText("?|third.cam")) Fuzz_Fail(what);
}
}  // namespace

void Fuzz_Prepare() {
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
  if (CreateEngine(&engine, settings) != 0) Fuzz_Fail("cannot make the engine");
  scene = new Scene;
  View *view = nullptr;
  if (scene->CreateView(&view, "MAINVIEW", 0) != 0) Fuzz_Fail("cannot make the main view");
  vidMan.scene = scene;
  camMan.mainView = view;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteMemFile("?|input.cam", data, size)) Fuzz_Fail("cannot store the input");
  {
    StaticCamSet statics;
    statics.Load("?|input.cam");
    if (statics.count < 0 || statics.count > TRACKSIDE_CAMERAS_MAX) Fuzz_Fail("static camera count");
    CheckRoundTrip(statics, "static cameras do not read back as written");
  }
  {
    TrackingCamSet tracking;
    tracking.Load("?|input.cam");
    if (tracking.count < 0 || tracking.count > TRACKSIDE_CAMERAS_MAX) Fuzz_Fail("tracking camera count");
    for (int i = 0; i < tracking.count; ++i) {
      const MovementPath &p = tracking.cameras[i].path;
      if (p.points && (p.count < MOVEMENT_PATH_MIN || p.count > MOVEMENT_PATH_MAX_READ)) Fuzz_Fail("path length");
    }
    CheckRoundTrip(tracking, "tracking cameras do not read back as written");
  }
  {
    LocalCamSet cars;
    if (cars.Load("?|input.cam") != 0) Fuzz_Fail("an existing car views file was not read");
    if (cars.furtherCount < 0 || cars.furtherCount > CAR_VIEWS_FURTHER_MAX) Fuzz_Fail("further camera count");
    if (!cars.nose || !cars.cockpit || !cars.tvCockpit || !cars.chase) Fuzz_Fail("a named car view is missing");
    if (cars.cockpit->positionOffset[0] != 0.0f || cars.cockpit->positionOffset[1] != 0.0f ||
        cars.cockpit->positionOffset[2] != 0.0f)
      Fuzz_Fail("the cockpit camera has an offset");
    CheckRoundTrip(cars, "car views do not read back as written");
  }
  return 0;
}
