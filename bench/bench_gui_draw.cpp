// One GUI frame on the base renderer (CPU side, draw list off): 200 gizmos drawing a sprite each
// and 100 fitted texts. Aim: under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "gui/attributeset.h"
#include "gui/gizmo.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"
#include "gui/screenbox.h"

using namespace ktrn;

namespace {

// Answers the manager's virtual calls with empty strings, null gizmos and no action, so no menu or
// dictionary file is named. The benchmark drives its gizmos directly instead of through this
// manager's frame.
class BenchManager : public GuiManager {
public:
  void SetName(const char *) override {}
  const char *GetName() override { return "bench"; }
  const char *GetMenuFile() override { return ""; }
  const char *GetDictionaryFile() override { return ""; }
  const char *GetAssetArchive() override { return ""; }
  Gizmo *CreateGizmo(const char *) override { return nullptr; }
  Gizmo *GetUniqueGizmo(int) override { return nullptr; }
  void OnKeys(int, const uint16_t *, uint8_t) override {}
  void ApplyControlPreset(int) override {}
};

// Its content handler draws nothing and its event handlers return 0, which leaves the base class's
// drawing as the cost being measured.
class BenchGizmo : public Gizmo {
public:
  int DrawContent(int &, int &, int &, int &) override { return 0; }
  int OnPress() override { return 0; }
  int OnRelease() override { return 0; }
  int OnHeld() override { return 0; }
  int OnPressed() override { return 0; }
  int OnReleased() override { return 0; }
  int Refresh() override { return 0; }
  int Tick() override { return 0; }
};

// A font of fixed 10 x 16 glyphs built in memory: the base renderer loads no pixels.
Font *MakeFont() {
  Font *f = new Font;
  snprintf(f->name, sizeof f->name, "BENCHFONT");
  f->flags = FONT_HARDWARE;
  f->cellWidth = 11;
  f->cellHeight = 18;
  f->glyphLimit = FONT_GLYPHS;
  // With equal glyphs, the width of a text depends only on its length, not on its letters.
  for (Glyph &g : f->glyphs) g.width = 10, g.height = 16;
  f->refCount = 1;
  // Text boxes ask for the font by name, so it has to be in the engine's list before they are set
  // up.
  fonts.Append(f, true);
  return f;
}

void BM_GuiFrame(benchmark::State &state) {
  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  // The engine runs headless, so the screen size that the layouts below fit into is set by hand.
  screenSurface->width = 1024;
  screenSurface->height = 768;
  GuiRenderer::CreateBuffers();
  MakeFont();
  {
    // The inner scope destroys the manager before the GUI buffers are released and the engine is
    // shut down.
    BenchManager manager;
    AttributeSet *set = new AttributeSet(&manager);
    manager.AddAttributeSet(set);
    std::vector<BenchGizmo *> gizmos;
    for (int i = 0; i < 200; i++) {
      char name[32];
      snprintf(name, sizeof name, "PIC%d", i);
      GuiSurface *s = manager.CreateBlankSurface(name, 64, 32);
      BenchGizmo *g = new BenchGizmo;
      g->manager = &manager;
      // Twenty gizmos to a row, in the order top, bottom, left, right: number 45 is in row 2,
      // column 5, and gets 80, 112, 200, 264. Columns are 40 apart but rectangles 64 wide, so
      // neighbours overlap by 24.
      g->SetRect((i / 20) * 40, (i / 20) * 40 + 32, (i % 20) * 40, (i % 20) * 40 + 64);
      g->AddSprite(s, true);
      gizmos.push_back(g);
    }
    std::vector<ScreenTextBox *> boxes;
    for (int i = 0; i < 100; i++) {
      ScreenTextBox *b = new ScreenTextBox;
      b->SetFontName("BENCHFONT");
      b->Create(0xFFFFFFFF, "", (i % 10) * 100, (i / 10) * 70, 0, 90, 20, 0, nullptr);
      boxes.push_back(b);
    }
    for (auto _ : state) {
      for (BenchGizmo *g : gizmos) {
        g->Draw();
        g->DrawSprite(0, g->top, g->bottom, g->left, g->right);
      }
      // The text has 34 characters, 340 pixels at 10 each, against the 90 passed to Create, so it
      // cannot fit at its natural width.
      for (ScreenTextBox *b : boxes) b->DrawFittedText("Championship standings after round", 0, 0, 0xFFFFFFFF, 0, 1.0f, 1.0f, nullptr, false);
    }
    // Gizmos keep a pointer to the manager, so they are deleted while it still exists.
    for (BenchGizmo *g : gizmos) delete g;
    for (ScreenTextBox *b : boxes) delete b;
  }
  GuiRenderer::ReleaseBuffers();
  DestroyEngine(&engine);
}
BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMillisecond);

}  // namespace
