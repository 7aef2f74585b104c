// One menu frame of the GUI manager on the base renderer (CPU side, draw list off): Update
// (mouse classification, hover search, dispatch, ticks) and Draw of a page of 100 buttons and
// 100 static texts. Aim: under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "gui/attributeset.h"
#include "gui/buttongizmo.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/textgizmo.h"
#include "input/hwinput.h"
#include "presentation/vidman.h"

using namespace ktrn;

namespace {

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

// A font of fixed 10 x 16 glyphs built in memory: the base renderer loads no pixels.
Font *MakeFont() {
  Font *f = new Font;
  snprintf(f->name, sizeof f->name, "BENCHFONT");
  f->flags = FONT_HARDWARE;
  f->cellWidth = 11;
  f->cellHeight = 18;
  f->glyphLimit = FONT_GLYPHS;
  for (Glyph &g : f->glyphs) g.width = 10, g.height = 16;
  f->refCount = 1;
  fonts.Append(f, true);
  return f;
}

void BM_GuiMenuFrame(benchmark::State &state) {
  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  screenSurface->width = 800;
  screenSurface->height = 600;
  GuiRenderer::CreateBuffers();
  Font *font = MakeFont();
  {
    BenchManager manager;
    GuiFont *gf = new GuiFont("BENCH", "BENCHFONT");
    gf->font = font;
    manager.fonts = gf;
    manager.systemFont = gf;
    AttributeSet *set = new AttributeSet(&manager);
    set->SetName("look");
    set->SetFont(0, "BENCH");
    set->SetFont(1, "BENCH");
    set->SetFont(2, "BENCH");
    manager.AddAttributeSet(set);
    GuiSurface *bg = manager.CreateBlankSurface("BG", 800, 600);
    GuiLayer *layer = new GuiLayer(LAYER_NORMAL);
    layer->SetRect(0, 599, 0, 799);
    manager.AddLayer(layer);
    GuiPage *page = new GuiPage;
    layer->AddPage(page);
    page->SetRect(0, 600, 0, 800);
    page->SetBackground(bg, false);
    for (int i = 0; i < 100; i++) {
      ButtonGizmo *b = new ButtonGizmo(0);
      b->SetRect((i / 10) * 30, (i / 10) * 30 + 25, (i % 10) * 80, (i % 10) * 80 + 70);
      b->attributeSet = set;
      b->SetCaption("Button");
      manager.AddPageGizmo(b, layer, page);
      TextGizmo *t = new TextGizmo(2, -1);
      t->SetRect(300 + (i / 10) * 30, 300 + (i / 10) * 30 + 20, (i % 10) * 80, (i % 10) * 80 + 75);
      t->attributeSet = set;
      t->SetCaption("Value|42");
      manager.AddPageGizmo(t, layer, page);
    }
    manager.ShowPage(page, false, false);
    frameClocks.frameTime = 1.0 / 60.0;
    int frame = 0;
    for (auto _ : state) {
      // The cursor wanders over the buttons so the hover search and focus changes run.
      hwInput.mouse.nx = (float)((frame * 7) % 800) * 2.0f / 800.0f;
      hwInput.mouse.ny = (float)((frame * 3) % 300) * 2.0f / 600.0f;
      frame++;
      manager.frontEndState = 5;
      manager.Update();
      manager.Draw(false);
      manager.frontEndState = 0;
    }
    manager.Clear();
  }
  GuiRenderer::ReleaseBuffers();
  DestroyEngine(&engine);
}
BENCHMARK(BM_GuiMenuFrame)->Unit(benchmark::kMillisecond);

}  // namespace
