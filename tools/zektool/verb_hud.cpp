// zektool hudtext and overlay: the HUD's time and gap texts for a figure, and the TV overlay
// manager run frame by frame on the sample content (a shot on the OpenGL device).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "gamesetup/dictionary.h"
#include "gui/hudvalues.h"
#include "gui/tvoverlayman.h"
#include "presentation/vidman.h"
#include "tools/zektool/guiengine.h"
#include "tools/zektool/zektool.h"

namespace {

// Turns command-line words into calls on the HUD formatters and the TV overlay manager, and prints
// what comes back as plain lines. The text verb needs no device: it parses a time, picks a
// formatter by kind and prints the buffer in quotes. The overlay verb starts a GUI engine, sets
// the shared overlay manager's game type before Init, then steps it with a fixed frame time until
// the overlay ends or the frame count runs out. Both verbs read their seconds through one strict
// parser.
bool ParseSeconds(const char *text, float &out) {
  char *end = nullptr;
  out = strtof(text, &end);
  // The whole word must be a number: "1.5" passes, while "1.5s" leaves end on the 's' and an empty
  // word fails on its first character. Negative values pass, so a caller that needs a range checks
  // it itself.
  return *text && end && !*end;
}

}  // namespace

int VerbHudText(int argc, char **argv) {
  const char *usage = "usage: zektool hudtext lap|best|split|gap-ahead|gap-behind SECONDS [--laps N] [--short]";
  if (argc < 3) return ZekFail("%s", usage);
  const char *kind = argv[1];
  float seconds = 0.0f;
  if (!ParseSeconds(argv[2], seconds)) return ZekFail("bad time %s", argv[2]);
  long laps = 0;
  bool shortForm = false;
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--short") == 0) {
      shortForm = true;
    } else if (strcmp(argv[i], "--laps") == 0 && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], 0, 1000000, laps)) return ZekFail("bad lap count %s", argv[i]);
    } else {
      return ZekFail("bad option %s", argv[i]);
    }
  }
  char text[64];
  if (strcmp(kind, "lap") == 0 || strcmp(kind, "best") == 0) {
    ktrn::FormatHudTime(seconds, shortForm, text, sizeof text);
  } else if (strcmp(kind, "split") == 0) {
    ktrn::FormatHudDelta(seconds, shortForm, text, sizeof text);
  } else if (strcmp(kind, "gap-ahead") == 0 || strcmp(kind, "gap-behind") == 0) {
    // Each word gets its own copy, so neither depends on how long a Translate result stays valid.
    // A translation over 31 characters is cut.
    char lap[32], lapsWord[32];
    snprintf(lap, sizeof lap, "%s", ktrn::dictionary.Translate("LAP"));
    snprintf(lapsWord, sizeof lapsWord, "%s", ktrn::dictionary.Translate("LAPS"));
    // Index 4 is the first letter after "gap-": 'a' in gap-ahead gives true, 'b' in gap-behind
    // gives false.
    ktrn::FormatHudGap(kind[4] == 'a', seconds, (int)laps, lap, lapsWord, text, sizeof text);
  } else {
    return ZekFail("%s", usage);
  }
  printf("\"%s\"\n", text);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

int VerbOverlay(int argc, char **argv) {
  const char *usage =
      "usage: zektool overlay INDEX [--game-type T] [--frames N] [--dt S] [--delayed] [--mode WxH] [--shot K FILE.png]";
  long index = 0, type = 2, frames = 40, shotFrame = 0;
  float dt = 0.25f;
  bool delayed = false;
  int width = 800, height = 600;
  const char *shot = nullptr;
  if (argc < 2 || !ZekParseWhole(argv[1], -1, 100, index)) return ZekFail("%s", usage);
  for (int i = 2; i < argc; i++) {
    const char *o = argv[i];
    bool ok = true;
    if (strcmp(o, "--game-type") == 0 && i + 1 < argc) {
      ok = ZekParseWhole(argv[++i], 0, 8, type);
    } else if (strcmp(o, "--frames") == 0 && i + 1 < argc) {
      ok = ZekParseWhole(argv[++i], 1, 100000, frames);
    } else if (strcmp(o, "--dt") == 0 && i + 1 < argc) {
      // The range test also turns down a NaN, since both comparisons are false for it. Zero is
      // allowed and leaves the overlay's frame time at nothing.
      ok = ParseSeconds(argv[++i], dt) && dt >= 0.0f && dt <= 10.0f;
    } else if (strcmp(o, "--delayed") == 0) {
      delayed = true;
    } else if (strcmp(o, "--mode") == 0 && i + 1 < argc) {
      ok = ParseMode(argv[++i], &width, &height);
    } else if (strcmp(o, "--shot") == 0 && i + 2 < argc) {
      ok = ZekParseWhole(argv[++i], 1, 100000, shotFrame);
      shot = argv[++i];
    } else {
      ok = false;
    }
    // The message uses o, the option's name, because i may already have moved on to its value.
    if (!ok) return ZekFail("bad option %s", o);
  }
  GuiToolEngine tool;
  if (!tool.Start(width, height, shot != nullptr)) {
    tool.Stop();
    return 1;
  }
  ktrn::TvOverlayMan &man = ktrn::tvOverlayMan;
  man.gameType = (int)type;
  man.Init();
  int result = 0;
  // A refusal is a printed result, not an error: the exit code stays 0 and the clean-up below
  // still runs.
  if (man.ShowOverlay((int)index, !delayed) != 0) {
    printf("refused\n");
  } else {
    ktrn::frameClocks.gameFrameTime = dt;
    for (long k = 1; k <= frames; k++) {
      ktrn::vidMan.BeginScene();
      // Opaque black clears what the previous frame left, so a saved picture holds this frame
      // alone. The surface is tested because there may be none.
      if (screenSurface) screenSurface->FillRect(0.0f, 0.0f, (float)width, (float)height, 0xFF000000u);
      man.Update();
      printf("frame %ld overlay %d image %s\n", k, man.currentOverlay, man.imageName[0] ? man.imageName : "-");
      const bool take = shot && k == shotFrame;
      // The shot shows the picture as the frame leaves it: the element's Tick has just set it,
      // and its quad is drawn once more over the frame.
      if (take) man.DrawQuad(12);
      ktrn::vidMan.EndScene();
      if (take) {
        // The save comes after EndScene and Present, when drawing for this frame is finished. A
        // failed save sets the exit code but lets the remaining frames run.
        ktrn::vidMan.Present(false);
        if (renderer->SaveSurface(screenSurface, 0, 0, 0, 0, shot) != 0) result = ZekFail("cannot save %s", shot);
      }
      // A negative index means that Update has ended the overlay; that frame's line is already
      // printed, with the negative number in it.
      if (man.currentOverlay < 0) {
        printf("done\n");
        break;
      }
    }
  }
  // The manager is global, so it is released and its game type put back to -1 while the engine is
  // still running.
  man.Release();
  man.gameType = -1;
  tool.Stop();
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}
