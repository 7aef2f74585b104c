// zektool loading: the loading screen as the video manager draws it, one call per progress
// value, with the draw list of each; --shot draws on the OpenGL device and saves the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "tools/zektool/guiengine.h"
#include "tools/zektool/zektool.h"

// Draws the loading screen once for each progress value given and prints the draw log after each
// call. The car count and track go into global state that the video manager and player file share,
// so both are set before the first draw, and the car count is put back to -1 afterwards. At least
// one progress value is required.
int VerbLoading(int argc, char **argv) {
  int width = 800, height = 600;
  long cars = 0;
  const char *track = nullptr, *shot = nullptr;
  std::vector<float> progress;
  for (int i = 1; i < argc; i++) {
    const char *o = argv[i];
    bool ok = true;
    if (strcmp(o, "--mode") == 0 && i + 1 < argc) {
      ok = ParseMode(argv[++i], &width, &height);
    } else if (strcmp(o, "--cars") == 0 && i + 1 < argc) {
      ok = ZekParseWhole(argv[++i], 0, 16, cars);
    } else if (strcmp(o, "--track") == 0 && i + 1 < argc) {
      track = argv[++i];
    } else if (strcmp(o, "--shot") == 0 && i + 1 < argc) {
      shot = argv[++i];
    } else if (strcmp(o, "--progress") == 0) {
      // Takes words until one starts with two dashes, so "--progress 0 0.5 -1 --cars 4" yields
      // three values; a single dash still counts as a number.
      while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) {
        char *end = nullptr;
        const float p = strtof(argv[++i], &end);
        if (!*argv[i] || *end) return ZekFail("bad progress %s", argv[i]);
        progress.push_back(p);
      }
    } else {
      ok = false;
    }
    if (!ok) return ZekFail("bad option %s", o);
  }
  if (progress.empty())
    return ZekFail("usage: zektool loading --mode WxH --cars N [--track FILE] --progress P... [--shot OUT.png]");
  GuiToolEngine tool;
  if (!tool.Start(width, height, shot != nullptr)) {
    tool.Stop();
    return 1;
  }
  ktrn::playerFile.trackFile.Set(track ? track : "");
  ktrn::vidMan.loadingCars = (int)cars;
  int result = 0;
  for (size_t i = 0; i < progress.size(); i++) {
    printf("progress %g\n", progress[i]);
    // The first argument is true for the first value alone; later calls continue the same screen.
    ktrn::vidMan.DrawLoadingScreen(i == 0, progress[i]);
    tool.PrintLog();
  }
  // Saved after the loop, so the picture shows the last progress value.
  if (shot && renderer->SaveSurface(screenSurface, 0, 0, 0, 0, shot) != 0) result = ZekFail("cannot save %s", shot);
  // The images are released while the engine that drew them is still running.
  ktrn::vidMan.ReleaseLoadingImages();
  ktrn::vidMan.loadingCars = -1;
  tool.Stop();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}
