// One in-race HUD frame on the base renderer (CPU side, draw list off): OnScreen::Update with
// the full dial panel, the pause menu, four message lines and the cockpit instruments' update,
// plus the three labels drawn for 15 labelled cars. Aim: under 0.2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "gamesetup/plrfile.h"
#include "gui/guirenderer.h"
#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "gui/screenbox.h"
#include "gui/tvoverlayman.h"
#include "presentation/vidman.h"
#include "shell/gametypes.h"

using namespace ktrn;

namespace {

// A font of fixed 10 x 16 glyphs built in memory: the base renderer loads no pixels.
Font *MakeFont(const char *name) {
  Font *f = new Font;
  snprintf(f->name, sizeof f->name, "%s", name);
  f->flags = FONT_HARDWARE;
  f->cellWidth = 11;
  f->cellHeight = 18;
  f->glyphLimit = FONT_GLYPHS;
  f->scaleX = f->scaleY = 1.0f;
  for (Glyph &g : f->glyphs) g.width = 10, g.height = 16;
  f->refCount = 1;
  fonts.Append(f, true);
  return f;
}

void BM_HudFrame(benchmark::State &state) {
  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  screenSurface->width = 1280;
  screenSurface->height = 1024;
  GuiRenderer::CreateBuffers();
  Font *labelFont = MakeFont("FTFU30WH");
  tvOverlayMan.gameType = GAMETYPE_QUICKRACE;
  onScreen.Init();
  for (int i = 0; i < OVERLAY_FONTS; ++i) tvOverlayMan.fonts[i] = labelFont;
  playerFile.hud.value = 1;
  playerFile.minimalHUD.value = 0;
  tvOverlayMan.EnableHudPanel(true);
  onScreen.SetMode(HUD_MENU);
  messageList.box->SetFontName("FTFU30WH");
  for (int i = 0; i < 4; ++i) {
    char line[32];
    snprintf(line, sizeof line, "Message line %d", i);
    messageList.Add(line, 1, MESSAGE_DEFAULT_COLOUR, 1e9f);
  }
  frameClocks.frameTime = 0.0;
  for (auto _ : state) {
    onScreen.Update();
    int top = 150;
    for (int car = 0; car < 15 && car < HUD_MAX_LABELS; ++car)
      onScreen.DrawLabel("Driver Name (12)", &top, labelFont, 400.0f + 40.0f * car, 500.0f, false);
  }
  for (Font *&f : tvOverlayMan.fonts) f = nullptr;
  onScreen.Post();
  tvOverlayMan.gameType = -1;
  GuiRenderer::ReleaseBuffers();
  DestroyEngine(&engine);
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
