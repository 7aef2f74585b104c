// zektool gamma: the entries of a gamma ramp type as the render manager builds it.
#include <cstdio>

#include "engine/scene/renderer.h"
#include "presentation/render.h"
#include "tools/zektool/zektool.h"

int VerbGamma(int argc, char **argv) {
  long type = 0;
  if (argc < 2 || !ZekParseWhole(argv[1], 0, 0xFFFFFFFFl, type)) return ZekFail("usage: zektool gamma TYPE [INDEX...]");
  uint16_t ramp[GAMMA_RAMP_ENTRIES];
  // A marker no type writes shows a type that leaves the ramp alone.
  for (uint16_t &v : ramp) v = 1;
  ktrn::Render::BuildGammaRamp((unsigned)type, ramp);
  if (ramp[0] == 1 && ramp[255] == 1 && ramp[128] == 1) {
    printf("unchanged\n");
    return 0;
  }
  if (argc == 2) {
    for (int i = 0; i < 256; i++) printf("%d %u\n", i, ramp[i]);
  } else {
    for (int a = 2; a < argc; a++) {
      long index = 0;
      if (!ZekParseWhole(argv[a], 0, 255, index)) return ZekFail("bad index %s (0..255)", argv[a]);
      printf("%ld %u\n", index, ramp[index]);
    }
  }
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}
