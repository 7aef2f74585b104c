// Layers and pages of the menu screens. A layer holds pages (one of them current) and gizmos of
// its own; the GUI manager stacks the layers it has shown, draws them from the first full-screen
// page upwards and hands input to the top one. A page holds gizmos, an optional background
// picture and the names of the gizmos Return and Escape click. A page may point at another
// page, whose contents are then used in its place.
#pragma once
#include <cstdint>
#include <string>

#include "gui/guirect.h"

namespace ktrn {

class Gizmo;
class GuiLayer;
class GuiManager;
class Sprite;
struct GuiSurface;

enum LayerType { LAYER_NORMAL = 0, LAYER_MODAL = 1 };
enum { LAYER_SOUND_NAME_SIZE = 40 };

class GuiPage : public GuiRect {
public:
  GuiManager *owner = nullptr;
  Gizmo *gizmos = nullptr;  // owned, chained by the gizmos' next-sibling link
  int gizmoCount = 0;
  GuiPage *next = nullptr;  // the layer's next page
  GuiLayer *layer = nullptr;
  GuiSurface *background = nullptr;
  Sprite *backgroundSprite = nullptr;  // owned
  std::string pagePointer, enterTarget, escTarget;

  GuiPage() = default;
  /* 0 */ ~GuiPage() override;

  // The page whose contents stand for this one: pointers followed (at most the manager's page
  // count of steps; a cycle stops on the page reached, with a trace).
  GuiPage *Resolve();
  // One pointer step when the pointer names a page, else the page itself.
  GuiPage *ResolveOnce();
  // The background picture; with centring the page moves so the picture is centred on its layer.
  void SetBackground(GuiSurface *surface, bool centre);
  // Background (when asked) and gizmos; a page without a picture blanks the screen instead
  // (-1). 0 otherwise.
  int Draw(bool withBackground);
  void Show();  // OnPageShow to the gizmos
  void Hide();  // OnPageHide to the gizmos
  void Tick();
  void AppendGizmo(Gizmo *gizmo);
};

class GuiLayer : public GuiRect {
public:
  GuiManager *owner = nullptr;
  LayerType type = LAYER_NORMAL;
  GuiPage *pages = nullptr;  // owned
  int pageCount = 0;
  GuiPage *currentPage = nullptr;
  Gizmo *gizmos = nullptr;  // owned, the layer's own
  uint8_t enabled = 0;
  uint8_t showPending = 0;
  GuiLayer *stackNext = nullptr, *stackPrev = nullptr;  // draw stack: next is the one above
  char focusSound[LAYER_SOUND_NAME_SIZE] = "";
  char lostFocusSound[LAYER_SOUND_NAME_SIZE] = "";

  explicit GuiLayer(LayerType layerType) : type(layerType) {}
  /* 0 */ ~GuiLayer() override;
  /* 5 */ bool HitTest(int x, int y) override;
  /* 6 */ virtual int Draw();
  /* 7 */ virtual int OnMouseOver(int x, int y);
  /* 8 */ virtual int OnMouseOut(int x, int y);
  /* 9 */ virtual int Tick();

  void AddPage(GuiPage *page);
  GuiPage *GetCurrentPage() const { return currentPage; }
  GuiPage *GetFirstPage() const { return pages; }
  // OnPageShow to the own gizmos and the current page's, once after a show.
  void ShowPending();
  void AppendGizmo(Gizmo *gizmo);
};

}  // namespace ktrn
