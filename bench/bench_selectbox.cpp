// The select box with 1000 rows: sorting them by a numeric column (the stable selection sort)
// and drawing one frame of the box. Aims: under 20 ms for the sort, 0.2 ms for the frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/font.h"
#include "engine/scene/surface.h"
#include "gui/attributeset.h"
#include "gui/guifont.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/selectboxgizmo.h"

using namespace ktrn;

namespace {

// Stands in for the game's GUI manager: the gizmo factories return null because the fixture builds
// its one box directly, and key and preset calls do nothing.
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
  // Every glyph has the same size, so the width of a text depends on its length and not on its
  // letters.
  for (Glyph &g : f->glyphs) g.width = 10, g.height = 16;
  f->refCount = 1;
  fonts.Append(f, true);
  return f;
}

// Builds a headless engine, one font and one box. The order matters: screenSurface is used right
// after CreateEngine, and font "F" joins the manager's list before the attribute set asks for it
// by name.
struct Fixture {
  Engine *engine = nullptr;
  BenchManager *manager = nullptr;
  SelectBoxGizmo *box = nullptr;

  Fixture() {
    EngineSettings settings;
    settings.SetHeadless();
    CreateEngine(&engine, settings);
    screenSurface->width = 800;
    screenSurface->height = 600;
    GuiRenderer::CreateBuffers();
    manager = new BenchManager;
    GuiFont *gf = new GuiFont("F", "BENCHFONT");
    gf->font = MakeFont();
    gf->next = manager->fonts;
    manager->fonts = gf;
    AttributeSet *set = new AttributeSet(manager);
    for (int i = 0; i < 4; i++) set->SetFont(i, "F");
    manager->AddAttributeSet(set);
    box = new SelectBoxGizmo;
    box->manager = manager;
    box->attributeSet = set;
    box->SetRect(50, 550, 50, 750);
  }
  // Undone in reverse: the box points at the manager and its attribute set, so it goes first, and
  // the engine goes last.
  ~Fixture() {
    delete box;
    delete manager;
    GuiRenderer::ReleaseBuffers();
    DestroyEngine(&engine);
  }
  // The fixed seed gives the same 1000 rows in the same order on every call, so runs stay
  // comparable.
  void Fill() {
    box->ClearRows();
    unsigned seed = 12345;
    for (int i = 0; i < 1000; i++) {
      // Unsigned arithmetic wraps modulo 2^32. The first step gives 3554416254, hence the row
      // "Driver 0", 84438, 1:55.254.
      seed = seed * 1103515245u + 12345u;
      char row[96];
      snprintf(row, sizeof row, "Driver %d\t%u\t1:%02u.%03u", i, (seed >> 8) % 100000u, (seed >> 4) % 60u, seed % 1000u);
      box->AddRow(row, "0 300R10 450", nullptr, nullptr, false);
    }
  }
};

void BM_SelectBoxSort(benchmark::State &state) {
  Fixture f;
  for (auto _ : state) {
    // Refilled off the clock, since a second pass would otherwise sort rows already in order.
    state.PauseTiming();
    f.Fill();
    state.ResumeTiming();
    f.box->SortRows(0, 1);
  }
}
BENCHMARK(BM_SelectBoxSort)->Unit(benchmark::kMillisecond);

void BM_SelectBoxFrame(benchmark::State &state) {
  Fixture f;
  f.Fill();
  f.box->SortRows(0, 1);
  f.box->SelectRow(5, true);
  for (auto _ : state) {
    // The bounds start inside out, top below bottom and left beyond right, and are set anew so
    // that each frame begins alike.
    int t = 600, b = 0, l = 800, r = 0;
    f.box->DrawContent(t, b, l, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SelectBoxFrame)->Unit(benchmark::kMillisecond);

}  // namespace
