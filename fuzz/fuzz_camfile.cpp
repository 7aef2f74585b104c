// Camera files: the input is read by the three camera sets as a session reads a track's, the
// car views' and the pit views' files. What the sets keep, written into one file and read back
// by fresh sets, must write the same text again (values are printed to six decimals, which read
// back to the same text).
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

// The three sets read from one file.
struct Sets {
  StaticCamSet statics;
  TrackingCamSet tracking;
  LocalCamSet cars;

  void Load(const char *file) {
    statics.Load(file);
    tracking.Load(file);
    if (cars.Load(file) != 0) Fuzz_Fail("an existing car views file was not read");
  }
  // All three into one file; false when none had anything to write.
  bool Save(const char *file) {
    DeleteMemFile(file);
    bool any = statics.Save(file, false) == 0;
    any = tracking.Save(file, false) == 0 || any;
    return cars.Save(file, false) == 0 || any;
  }
};

std::string MemText(const char *name) {
  DataFile f;
  if (!f.OpenRead(name, 1)) return std::string();
  return Fuzz_ReadRest(f, 4096);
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
  Sets read;
  read.Load("?|input.cam");
  if (read.statics.count < 0 || read.statics.count > TRACKSIDE_CAMERAS_MAX) Fuzz_Fail("static camera count");
  if (read.tracking.count < 0 || read.tracking.count > TRACKSIDE_CAMERAS_MAX) Fuzz_Fail("tracking camera count");
  for (int i = 0; i < read.tracking.count; ++i) {
    const MovementPath &p = read.tracking.cameras[i].path;
    if (p.points && (p.count < MOVEMENT_PATH_MIN || p.count > MOVEMENT_PATH_MAX_READ)) Fuzz_Fail("path length");
  }
  const LocalCamSet &cars = read.cars;
  if (cars.furtherCount < 0 || cars.furtherCount > CAR_VIEWS_FURTHER_MAX) Fuzz_Fail("further camera count");
  if (!cars.nose || !cars.cockpit || !cars.tvCockpit || !cars.chase) Fuzz_Fail("a named car view is missing");
  if (cars.cockpit->positionOffset[0] != 0.0f || cars.cockpit->positionOffset[1] != 0.0f ||
      cars.cockpit->positionOffset[2] != 0.0f)
    Fuzz_Fail("the cockpit camera has an offset");

  if (!read.Save("?|first.cam")) Fuzz_Fail("the car views wrote nothing");
  Sets again;
  again.Load("?|first.cam");
  if (again.statics.count != read.statics.count || again.tracking.count != read.tracking.count ||
      again.cars.furtherCount != read.cars.furtherCount)
    Fuzz_Fail("the cameras written do not read back");
  // A value the reader takes in another form than it was written (a name of separators only)
  // settles after one trip: the second and third writes are the same bytes.
  again.Save("?|second.cam");
  Sets third;
  third.Load("?|second.cam");
  third.Save("?|third.cam");
  if (MemText("?|second.cam") != MemText("?|third.cam")) Fuzz_Fail("the cameras do not write back the same");
  return 0;
}
