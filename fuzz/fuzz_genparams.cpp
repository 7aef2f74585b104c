// The sample generator's parameter files: the input is read as a circuit and as a car. What
// builds must hold together: links inside the waypoint table, a closed main loop, every mesh
// index inside its mesh, and file texts made without failing.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"
#include "tools/zektool/gencar.h"
#include "tools/zektool/gentrack.h"

using namespace zekgen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("params.ini", data, size)) Fuzz_Fail("cannot store the input on disk");
  std::string error;
  TrackSpec track;
  TrackModel model;
  if (ReadTrackSpec("params.ini", track, error) && BuildTrack(track, model, error)) {
    const int count = int(model.waypoints.size());
    if (model.mainCount < 8 || model.mainCount > count) Fuzz_Fail("main loop size");
    for (int i = 0; i < count; ++i) {
      const GenWaypoint &w = model.waypoints[size_t(i)];
      if (w.prev < -1 || w.prev >= count || w.next < -1 || w.next >= count || w.link < -1 || w.link >= count)
        Fuzz_Fail("a waypoint link outside the table");
    }
    if (model.waypoints[size_t(model.mainCount - 1)].next != 0) Fuzz_Fail("the main loop is not closed");
    for (const GenMesh &mesh : model.meshes)
      for (int v : mesh.triangles)
        if (v < 0 || size_t(v) >= mesh.vertices.size()) Fuzz_Fail("a triangle index outside its mesh");
    (void)TrackAiText(track, model, track.layouts.front());
    (void)TrackSceneText(track, model, track.layouts.front());
  } else if (error.empty()) {
    Fuzz_Fail("a refused circuit without a reason");
  }
  error.clear();
  CarSpec car;
  CarModel carModel;
  if (ReadCarSpec("params.ini", car, error) && BuildCar(car, carModel, error)) {
    (void)CarHdcText(car, carModel);
    (void)CarBodiesText(car, carModel);
    (void)CarGraphicsText(car, carModel);
    (void)TalentText(car);
  } else if (error.empty()) {
    Fuzz_Fail("a refused car without a reason");
  }
  return 0;
}
