// A grid of items (pictures, pictures with a caption, or other gizmos) in a viewport, scrolled
// vertically by two arrow areas, the wheel and a draggable thumb; the item under the cursor and
// the selected item are highlighted and the hovered item's name goes to CAPTION3. Anchors 0-1
// bound the back arrow, 2-3 the forward arrow, 4-5 the viewport and 6-7 the thumb track.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/gizmo.h"

namespace ktrn {

class ScrollBoxGizmo;
struct GuiSurface;

class ScrollBoxItem {
public:
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;
  std::string name;
  int32_t clipTop = 0, clipBottom = 0, clipLeft = 0, clipRight = 0;
  bool visible = false;
  ScrollBoxGizmo *owner = nullptr;

  ScrollBoxItem() = default;
  /* 0 */ virtual ~ScrollBoxItem() = default;
  /* 1 */ virtual int GetWidth() { return width; }
  /* 2 */ virtual int GetHeight() { return height; }
  /* 3 */ virtual void DrawAtPosition() { Draw(x, y); }
  /* 4 */ virtual void Draw(int atX, int atY) {
    (void)atX;
    (void)atY;
  }
  /* 5 */ virtual const char *GetName() { return name.c_str(); }
  /* 6 */ virtual void SetVisible(bool on) { visible = on; }

  // Byte-wise order of the names (for sorting item lists).
  static bool NameLess(const ScrollBoxItem *a, const ScrollBoxItem *b);
};

class ScrollBoxPictureItem : public ScrollBoxItem {
public:
  GuiSurface *surface = nullptr;
  void SetSurface(GuiSurface *s);
  void Draw(int atX, int atY) override;
};

class ScrollBoxCaptionItem : public ScrollBoxPictureItem {
public:
  std::string text, fontName;
  int32_t textAlignment = 0;  // 0 left (10-unit indent), 1 centred, 2 right
  void SetText(const char *font, const char *caption);
  void Draw(int atX, int atY) override;
};

class ScrollBoxGizmoItem : public ScrollBoxItem {
public:
  Gizmo *gizmo = nullptr;  // not owned
  void SetGizmo(Gizmo *g);
  void Draw(int atX, int atY) override;
  void SetVisible(bool on) override;
};

enum { SCROLLBOX_IDLE = 0, SCROLLBOX_BACK_HELD = 2, SCROLLBOX_FORWARD_HELD = 3, SCROLLBOX_NOTHING = 4 };

class ScrollBoxGizmo : public Gizmo {
public:
  int32_t gridAlignment = 0;
  GuiSurface *selectionPicture = nullptr, *hoverPicture = nullptr, *thumbPicture = nullptr;
  std::vector<ScrollBoxItem *> items;
  std::vector<bool> owned;
  int32_t orientation = 1;  // vertical only
  int32_t scrollMode = 0;
  int32_t boxState = SCROLLBOX_NOTHING;
  float repeatDelay = 0.5f, holdTime = 0.0f;
  int32_t px[8] = {}, py[8] = {};
  int32_t gapX = 0, gapY = 0;
  int32_t rows = 0, columns = 0;
  int32_t maxItemWidth = 0, maxItemHeight = 0;
  int32_t scrollPos = 0, maxScroll = 0;
  int32_t hoveredItem = -1, selectedItem = -1;
  int32_t arrowStep = 30;
  bool showSelection = true, pressed = false, draggingThumb = false, hovering = false, highlightsEnabled = true;

  ScrollBoxGizmo() { state = SCROLLBOX_NOTHING; }
  /*  0 */ ~ScrollBoxGizmo() override;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 14 */ int OnLostFocus() override {
    hovering = false;
    return 0;
  }
  /* 25 */ int OnWheelUp() override;
  /* 26 */ int OnWheelDown() override;
  /* 33 */ int OnPress() override;
  /* 34 */ int OnRelease() override;
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override;
  /* 40 */ virtual int OnScrollTick() { return 0; }

  void AddItem(ScrollBoxItem *item, bool isOwned);
  void ClearItems();
  ScrollBoxItem *GetSelectedItem() const;
  void Recount();
  void Layout();
  void ScrollBack(int amount);
  void ScrollForward(int amount);
  void DrawHighlight(GuiSurface *picture, int x, int y);
  int ThumbHeight() const;
  // Where the thumb is drawn (y6 with nothing to scroll).
  int ThumbY() const;

private:
  int CellStep() const { return gapY + maxItemHeight; }
  void Wheel(int sign);
};

}  // namespace ktrn
