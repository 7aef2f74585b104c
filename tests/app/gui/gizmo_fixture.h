// Gizmos placed on one page of one layer, drawn with the fixture font (every character 10 x 16
// units on an 800 x 600 screen) through an attribute set whose FONT1..FONT4 are that font.
#pragma once
#include <string>
#include <vector>

#include "gui/attributeset.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "tests/app/gui/menu_fixture.h"

namespace guitest {

class GizmoPageTest : public MenuTest {
protected:
  ktrn::GuiLayer *layer = nullptr;
  ktrn::GuiPage *page = nullptr;
  ktrn::AttributeSet *set = nullptr;

  void Build() {
    Up();
    delete manager;
    manager = new MenuManager;
    FixtureFont();
    ktrn::GuiFont *f = new ktrn::GuiFont("F1", "FIXTURE");
    ASSERT_TRUE(f->Load());
    f->next = manager->fonts;
    manager->fonts = f;
    set = new ktrn::AttributeSet(manager);
    set->SetName("look");
    for (int i = 0; i < 4; i++) set->SetFont(i, "F1");
    manager->AddAttributeSet(set);
    layer = new ktrn::GuiLayer(ktrn::LAYER_NORMAL);
    layer->SetRect(0, 599, 0, 799);
    manager->AddLayer(layer);
    page = new ktrn::GuiPage;
    page->SetRect(0, 599, 0, 799);
    layer->AddPage(page);
    manager->ShowPage(page, false, false);
  }
  // The gizmo at (x, y) of that size on the page, with the fixture set; named when asked.
  template <class G> G *Place(G *g, int x, int y, int w, int h, const char *name = nullptr) {
    g->SetRect(y, y + h, x, x + w);
    g->attributeSet = set;
    if (name) g->SetName(name);
    manager->AddPageGizmo(g, layer, page);
    return g;
  }
  // The texts drawn since the last call, "x y text".
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const std::string &l : Lines("text")) {
      char font[64], text[256] = "";
      int x = 0, y = 0;
      float sx, sy;
      unsigned colour = 0;
      if (sscanf(l.c_str(), "text %63s %d %d %f %f %X \"%255[^\"]\"", font, &x, &y, &sx, &sy, &colour, text) >= 6)
        out.push_back(std::to_string(x) + " " + std::to_string(y) + " " + text);
    }
    log.Clear();
    return out;
  }
  // The mouse of the manager at (x, y).
  void Mouse(int x, int y) {
    manager->mouse.x = manager->mouseX = x;
    manager->mouse.y = manager->mouseY = y;
  }
};

}  // namespace guitest
