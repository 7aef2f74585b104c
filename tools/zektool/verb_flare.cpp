// zektool flare: the sun's lens flare of an effects file, frame by frame on the recording
// device. The flare lines are read, the elements' textures loaded from the file's folder (and
// its STEX.ZEK), or as the game finds them in a data folder (--data DIR), the sun and the view placed, and each frame runs the flare's update and draw
// with the occlusion query answering the scripted visibilities (1 = 1000 samples). Printed per
// frame: the visible fraction, the horizon fade, the facing and the opacity before the
// elements' own factors; per drawn piece its rectangle, texture coordinates and alpha.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "platform/sys_gfx.h"
#include "presentation/camman.h"
#include "presentation/lensflare.h"
#include "presentation/localcamset.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/zektool/recordengine.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool flare FILE.tec [--gdb FILE --race NAME] --sun X Y Z --eye X Y Z --view YAW PITCH "
    "[--visible F...] [--rain R] [--mirror] [--data DIR]";

bool Number(const char *text, float *out) {
  char *end = nullptr;
  const float v = strtof(text, &end);
  if (!*text || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

int Run(const char *file, const char *data, const char *gdb, const char *race, const float sun[3], const float eye[3],
        const float angles[2], const std::vector<float> &visible, float rain, bool mirror) {
  if (gdb && !gameDatabase.Load(gdb, nullptr)) return ZekFail("cannot read the game database %s", gdb);
  // The textures lie beside the file, or where the game's folders put them.
  std::string folder = file;
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
  if (data) {
    config.seasonDir.Set((std::string(data) + "/GameData/").c_str());
    config.vehiclesDir.Set("Teams/");
  } else {
    config.seasonDir.Set(folder.c_str());
    config.vehiclesDir.Set("");
  }
  if (!surfaceTable.ReadFile(file, race ? race : "")) return ZekFail("cannot read %s", file);
  RecordEngineOptions options;
  Engine *engine = StartRecordEngine(options);
  if (!engine) return 1;
  SysGfxRecorder *rec = static_cast<SysGfxRecorder *>(static_cast<DeviceRenderer *>(renderer)->api);
  Scene *scene = new Scene;
  scenes.Append(scene, true);
  View *view = nullptr, *rear = nullptr;
  int result = 0;
  if (scene->CreateView(&view, "MAINVIEW", 0) != 0) result = ZekFail("cannot make the view");
  LocalCamSet set;
  if (result == 0) {
    view->SetViewport(0, 0, 640, 480, 0);
    const float d = 3.14159265f / 180.0f;
    view->SetPositionOrientation(-eye[0], -eye[1], -eye[2], angles[1] * d, angles[0] * d, 0.0f);
    set.view = view;
    camMan.currentSet = &set;
    vidMan.scene = scene;
    vidMan.engine = engine;
    vidMan.modeHeight = 480;
    playerFile.virtualMirrors.value = mirror ? 1 : 0;
    if (mirror && scene->CreateView(&rear, "REARVIEW", 0) == 0) {
      // Where the game puts the virtual mirror: a band at the top of the screen.
      rear->SetViewport(0.35f, 0.02f, 0.3f, 0.12f, VIEWPORT_FRACTIONS);
      rear->SetActive(true);
    }
    weather.conditions.rainIntensity = rain;
    lensFlare.Init();
    lensFlare.ReadHorizon(race);
    if (!lensFlare.enabled) result = ZekFail("no flare: %d elements, query %s", lensFlare.elementCount,
                                             lensFlare.query ? "made" : "not made");
  }
  if (result == 0) {
    for (float v : visible) rec->queryResults.push_back(uint32_t(std::lround(std::fmax(v, 0.0f) * 1000.0f)));
    lensFlare.sunBrightness = 1.0f;
    lensFlare.SetSunDirection(Vector3{sun[0], sun[1], sun[2]});
    const int frames = int(visible.size()) + 1;
    for (int k = 1; k <= frames; ++k) {
      lensFlare.Update();
      lensFlare.Draw();
      const float a = (lensFlare.history[0] + lensFlare.history[1] + lensFlare.history[2]) / 3.0f;
      float f = 1.0f - (1.0f - lensFlare.facing) / LensFlare::kFacingFalloff;
      if (f < 0.0f) f = 0.0f;
      printf("frame %d fraction %.4f horizon %.4f facing %.4f opacity %.2f\n", k, double(LensFlare::visibleFraction),
             double(lensFlare.HorizonFade()), double(lensFlare.facing),
             double(a * lensFlare.sunBrightness * f * 255.0f));
      for (int i = 0; i < lensFlare.pieceCount; ++i) {
        const FlarePiece &p = lensFlare.pieces[i];
        printf("piece %d %.2f %.2f %.2f %.2f %.4f %.4f %.4f %.4f alpha %u\n", p.element, double(p.x0), double(p.y0),
               double(p.x1), double(p.y1), double(p.u0), double(p.v0), double(p.u1), double(p.v1), p.alpha);
      }
    }
  }
  lensFlare.Post();
  specialFX.Post();
  camMan.currentSet = nullptr;
  vidMan.scene = nullptr;
  vidMan.engine = nullptr;
  Scene::Destroy(scene);
  StopRecordEngine(&engine);
  if (result != 0) return result;
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

}  // namespace

int VerbFlare(int argc, char **argv) {
  if (argc < 2) return ZekFail("%s", kUsage);
  const char *file = argv[1], *gdb = nullptr, *race = nullptr, *data = nullptr;
  float sun[3], eye[3] = {0, 0, 0}, angles[2] = {0, 0}, rain = 0.0f;
  bool hasSun = false, mirror = false;
  std::vector<float> visible;
  for (int i = 2; i < argc; ++i) {
    const char *o = argv[i];
    auto numbers = [&](int n, float *out) {
      if (i + n >= argc) return false;
      for (int k = 0; k < n; ++k)
        if (!Number(argv[i + 1 + k], &out[k])) return false;
      i += n;
      return true;
    };
    if (!strcmp(o, "--gdb") && i + 1 < argc) gdb = argv[++i];
    else if (!strcmp(o, "--race") && i + 1 < argc) race = argv[++i];
    else if (!strcmp(o, "--data") && i + 1 < argc) data = argv[++i];
    else if (!strcmp(o, "--sun") && numbers(3, sun)) hasSun = true;
    else if (!strcmp(o, "--eye") && numbers(3, eye)) continue;
    else if (!strcmp(o, "--view") && numbers(2, angles)) continue;
    else if (!strcmp(o, "--rain") && numbers(1, &rain)) continue;
    else if (!strcmp(o, "--mirror")) mirror = true;
    else if (!strcmp(o, "--visible")) {
      float v;
      while (i + 1 < argc && Number(argv[i + 1], &v)) {
        visible.push_back(v);
        ++i;
      }
    } else return ZekFail("%s", kUsage);
  }
  if (!hasSun) return ZekFail("%s", kUsage);
  if (visible.empty()) visible.push_back(1.0f);
  return Run(file, data, gdb, race, sun, eye, angles, visible, rain, mirror);
}
