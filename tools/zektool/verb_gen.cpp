// zektool gen: the sample content, generated from the parameter files in data/src.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/zektool/genanim.h"
#include "tools/zektool/gensample.h"
#include "tools/zektool/genhud.h"
#include "tools/zektool/genmenu.h"
#include "tools/zektool/genui.h"
#include "tools/zektool/zektool.h"

using namespace zekgen;

// Dispatches on the kind word to a generator and turns its outcome into the process exit code.
// Tracks and cars go through three stages: the parameter file is read into a spec, the spec is
// built into a model, and the model is written to the output folder, so a bad source stops the run
// before the writer is called. The other kinds hand their arguments straight to one generator
// call.
static int Track(const char *ini, const char *outDir) {
  TrackSpec spec;
  TrackModel model;
  std::string error;
  // The && keeps BuildTrack from running on a spec that was not read; whichever step failed has
  // its reason in error.
  if (!ReadTrackSpec(ini, spec, error) || !BuildTrack(spec, model, error)) return ZekFail("%s", error.c_str());
  if (!WriteTrack(spec, model, outDir)) return 1;
  printf("%s: %d waypoints (%d on the pit lane), lap %.1f m, closure %.2f m spread over the loop\n", spec.circuit.c_str(),
         int(model.waypoints.size()), model.pitCount, model.lapLength, model.closureMetres);
  return 0;
}

static int Car(const char *ini, const char *outDir) {
  CarSpec spec;
  CarModel model;
  std::string error;
  if (!ReadCarSpec(ini, spec, error) || !BuildCar(spec, model, error)) return ZekFail("%s", error.c_str());
  if (!WriteCar(spec, model, outDir)) return 1;
  printf("%s: %d variants and the safety car\n", spec.stem.c_str(), int(spec.variants.size()));
  return 0;
}

int VerbGen(int argc, char **argv) {
  // ui and hud take an output folder alone, so they are matched before the check that wants both a
  // source and a folder.
  if (argc == 3 && strcmp(argv[1], "ui") == 0) return GenerateUi(argv[2]) ? 0 : 1;
  if (argc == 3 && strcmp(argv[1], "hud") == 0) return GenerateHud(argv[2]) ? 0 : 1;
  if (argc != 4) return ZekFail("usage: zektool gen track|car|sample|anim|menu SOURCE OUTDIR");
  if (strcmp(argv[1], "track") == 0) return Track(argv[2], argv[3]);
  if (strcmp(argv[1], "car") == 0) return Car(argv[2], argv[3]);
  if (strcmp(argv[1], "sample") == 0) return GenerateSample(argv[2], argv[3]) ? 0 : 1;
  if (strcmp(argv[1], "anim") == 0) return GenerateAnim(argv[2], argv[3]) ? 0 : 1;
  if (strcmp(argv[1], "menu") == 0) return GenerateMenu(argv[2], argv[3]) ? 0 : 1;
  return ZekFail("unknown gen kind \"%s\": track, car, sample, anim or menu", argv[1]);
}
