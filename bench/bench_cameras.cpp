// One frame of the camera manager under the trackside cameras: the car views loaded, 128
// trackside cameras (64 static, 64 tracking, alternating 20 m apart along the track, spheres of
// 12 m), and the viewed car stepping between two neighbouring spheres so that it leaves the
// current camera's sphere in every frame and both sets are searched and hand over. The figure
// is the time per CamMan::Update; the aim is under 20 microseconds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "presentation/camman.h"
#include "presentation/camset.h"
#include "presentation/localcamset.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

const char kViews[] =
    "LocalCam=NOSECAM\n{\n  OrientationRate=(360,360,360)\n}\nLocalCam=COCKPIT\n{\n}\nLocalCam=TVCOCKPIT\n{\n}\n"
    "LocalCam=SWINGMAN\n{\n  RadiusLimits=(3.5,10)\n  Radius=(6)\n  OrientationOffset=(-0.2,0,0)\n}\n";

void CameraUpdate(benchmark::State &state) {
  const std::string folder = (std::filesystem::temp_directory_path() / "zek_bench_cameras").string();
  std::filesystem::create_directories(folder);
  const std::string views = folder + "/views.cam";
  if (FILE *f = fopen(views.c_str(), "w")) {
    fputs(kViews, f);
    fclose(f);
  }
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  Scene *scene = new Scene;
  View *main = nullptr;
  scene->CreateView(&main, "MAINVIEW", 0);
  vidMan.scene = scene;
  vidMan.engine = engine;
  frameClocks.frameTime = frameClocks.gameFrameTime = 0.01;
  camMan.mainView = main;

  Slot &car = slots[0];
  car.vehicle.control = CONTROL_PLAYER;
  car.flags |= SLOT_VISIBLE;
  car.scoring.position = 1;
  car.vehicle.view.orientation.SetIdentity();
  dynMan.usedCount = dynMan.SortSlots();
  dynMan.SetPlayerSlot(0);
  dynMan.SetViewSlot(0);

  camMan.carSet = new LocalCamSet;
  camMan.carSet->Load(views.c_str());
  camMan.staticSet = new StaticCamSet;
  camMan.trackingSet = new TrackingCamSet;
  camMan.staticSet->partner = camMan.trackingSet;
  camMan.trackingSet->partner = camMan.staticSet;
  camMan.staticSet->view = camMan.trackingSet->view = main;
  camMan.staticSet->cameras = new StaticCam[64];
  camMan.trackingSet->cameras = new TrackingCam[64];
  camMan.staticSet->count = camMan.trackingSet->count = 64;
  for (int i = 0; i < 128; ++i) {
    StaticCam &c = (i % 2 == 0) ? camMan.staticSet->cameras[i / 2]
                                : static_cast<StaticCam &>(camMan.trackingSet->cameras[i / 2]);
    c.position = Vector3{-20.0f * i, -6.0f, -15.0f};
    c.activationLocation = Vector3{-20.0f * i, 0, 0};
    c.activationRadius = 12.0f;
    c.activationRadiusSquared = 144.0f;
  }
  camMan.lastFocusSlot = 0;
  camMan.SetCameraMode(5, false);

  // Between the spheres of cameras 63 (tracking) and 64 (static), crossing every frame.
  const float xs[2] = {20.0f * 63, 20.0f * 64};
  int frame = 0;
  for (auto _ : state) {
    car.vehicle.position = Vector3{xs[frame & 1], 0, 0};
    car.vehicle.view.rootPosition = car.vehicle.position;
    camMan.Update();
    ++frame;
  }
  state.counters["frames"] = frame;

  camMan.Post();
  dynMan.viewSlot = dynMan.playerSlot = nullptr;
  car.vehicle.control = CONTROL_NONE;
  dynMan.usedCount = dynMan.SortSlots();
  vidMan.scene = nullptr;
  vidMan.engine = nullptr;
  Scene::Destroy(scene);
  DestroyEngine(&engine);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace

BENCHMARK(CameraUpdate)->Unit(benchmark::kMicrosecond);
