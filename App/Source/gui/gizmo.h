// The gizmo: the root of every menu-screen element. A rectangle of the menu space that draws
// itself from its attribute set's frame for its state, reacts to the events the GUI manager
// hands it through its virtual operations, and owns a chain of child gizmos. The 40 virtual
// operations keep their slot order, since every derived gizmo overrides by slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/guirect.h"

namespace ktrn {

class AttributeSet;
class GuiManager;
class Sprite;
struct AnimFrame;
struct GuiSurface;
class GuiLayer;
class GuiPage;
class MenuReader;
class MenuWriter;

// One entry of a gizmo's CLICK, RELEASE, FOCUS or LOSTFOCUS list.
struct GizmoAction {
  int type = 0;        // DO_PAGE 1, DO_LAYER 2, DROP_POPUPS 4, EXIT_GAME 5, SIMULATECLICK 6, DO_LAST_PAGE 7
  std::string target;  // page or gizmo name
  GizmoAction *next = nullptr;
};

enum GizmoActionList { ACTIONS_CLICK, ACTIONS_RELEASE, ACTIONS_FOCUS, ACTIONS_LOSTFOCUS, GIZMO_ACTION_LISTS };

class Gizmo : public GuiRect {
public:
  GuiManager *manager = nullptr;
  std::vector<std::string> valueTexts;
  std::vector<std::string> friendNames;
  std::vector<Sprite *> sprites;  // owned; one per surface name
  bool disabled = false;
  bool visible = true;
  bool refreshPending = false;
  std::vector<int16_t> anchorXs, anchorYs;  // own anchor pairs, offsets from left and top
  float frameTime = 0.0f;
  int state = 0;
  int frameIndex = 0;
  Gizmo *nextSibling = nullptr;
  Gizmo *firstChild = nullptr;
  int childCount = 0;
  GuiLayer *layer = nullptr;
  GuiPage *page = nullptr;
  std::string captions[3];
  std::string tooltips[3];
  uint32_t tooltipBackground = 0xFF000000;
  std::string tooltipPicture = "ToolTip_bg_01.tga";
  int tooltipJustification = 0;
  std::string tooltipFont = "FTIM14BLKOUTLINED";
  float tooltipScaleX = 1.2f, tooltipScaleY = 1.2f;
  uint32_t tooltipColour = 0xFFFFFFFF;
  AttributeSet *attributeSet = nullptr;
  GizmoAction *actions[GIZMO_ACTION_LISTS] = {};
  int focusSoundDelay = 0;
  uint8_t alignment = 0;
  // Its kind changes its look only when the player does something (the manager says so per
  // type name as the menu is read); any other gizmo may change by itself at any time.
  bool restful = false;
  bool showsValue = false;  // what it draws is a value of the game, not a name (text listings)

  Gizmo() = default;
  /*  0 */ ~Gizmo() override;
  /*  1 */ int AnchorX() override;
  /*  2 */ int AnchorY() override;
  /*  3 */ int Anchor2X() override;
  /*  4 */ int Anchor2Y() override;
  /*  5 */ bool HitTest(int x, int y) override;
  /*  6 */ virtual int DrawContent(int &top, int &bottom, int &left, int &right) = 0;
  /*  7 */ virtual bool ReadCustomData(MenuReader *reader);
  /*  8 */ virtual bool WriteInfo(MenuWriter *writer, int indent);
  /*  9 */ virtual void SetDisabled(bool on);
  /* 10 */ virtual void SetVisible(bool on);
  /* 11 */ virtual void SetState(int newState);
  /* 12 */ virtual int Draw();
  /* 13 */ virtual int OnFocus();
  /* 14 */ virtual int OnLostFocus();
  /* 15 */ virtual void OnDragStart();
  /* 16 */ virtual int OnHold();
  /* 17 */ virtual bool OnChars(const uint16_t *codes, int count);
  /* 18 */ virtual int OnDoubleClick();
  /* 19 */ virtual int OnRightPress();
  /* 20 */ virtual int OnRightRelease();
  /* 21 */ virtual int QueryValue();
  /* 22 */ virtual bool ReleaseScene();
  /* 23 */ virtual void OnPageShow();
  /* 24 */ virtual void OnPageHide();
  /* 25 */ virtual int OnWheelUp();
  /* 26 */ virtual int OnWheelDown();
  /* 27 */ virtual bool CanAcceptDrop(const char *itemName);
  /* 28 */ virtual bool AcceptDrop(const char *itemName, void *source, int index);
  /* 29 */ virtual void GetColors(uint32_t &c1, uint32_t &c2, uint32_t &c3, uint32_t &c4);
  /* 30 */ virtual bool HidesPageBackground();
  /* 31 */ virtual void OnLoaded();
  /* 32 */ virtual void OnRemove();
  /* 33 */ virtual int OnPress() = 0;
  /* 34 */ virtual int OnRelease() = 0;
  /* 35 */ virtual int OnHeld() = 0;
  /* 36 */ virtual int OnPressed() = 0;
  /* 37 */ virtual int OnReleased() = 0;
  /* 38 */ virtual int Refresh() = 0;
  /* 39 */ virtual int Tick() = 0;
  // True when the gizmo looks as it will go on looking until the player does something: a
  // restful kind with no refresh waiting and no frame animation playing. The menus stop
  // drawing a page whose gizmos are all still.
  virtual bool Still();  // outside the slot table

  // Children: the child takes manager, layer and page; first or last in the chain. The new
  // count.
  int AddChild(Gizmo *child, bool atFront);
  Gizmo *RemoveChild(Gizmo *child);  // null when not a child
  Gizmo *GetNextSibling() const { return nextSibling; }
  // Moves the gizmo and every descendant, then Refresh; its result.
  int Offset(int dx, int dy);
  void ApplyAttributeSetGeometry(bool useSize, bool useAnchors);
  bool IsDisabled() const { return disabled; }
  int GetState() const { return state; }
  AnimFrame *GetFrameForState(int forState) const;
  // Attribute-set names; "" when unset, null without an attribute set.
  const char *GetFont1Name() const;
  const char *GetFont2Name() const;
  const char *GetFont3Name() const;
  const char *GetClickSound() const;
  const char *GetReleaseSound() const;
  const char *GetFocusSound() const;
  const char *GetDragSound() const;
  // Own anchor pair n, else the attribute set's; -1 when there is none.
  int GetAnchorX(int n) const;
  int GetAnchorY(int n) const;
  bool GetAnchor(int n, int *x, int *y) const;
  void AddAnchor(int x, int y);
  int SetCaption(const char *text);  // -1 for null, else 0
  void SetCaptionNumber(int n);
  const char *GetCaption(int n = 0) const { return n >= 0 && n < 3 ? captions[n].c_str() : ""; }
  void SetAlignment(uint8_t a) { alignment = a; }
  const char *GetValueText(int n) const;
  // Index 1 and above replaces (0 returned either way); 0 or below appends (true).
  int SetValueText(const char *text, int index);
  void AddFriendName(const char *friendName);
  const char *GetFriendName(int n) const;  // null out of range
  void AddAction(int list, int type, const char *target);
  void AddClickAction(int type, const char *target) { AddAction(ACTIONS_CLICK, type, target); }
  void AddReleaseAction(int type, const char *target) { AddAction(ACTIONS_RELEASE, type, target); }
  void AddFocusAction(int type, const char *target) { AddAction(ACTIONS_FOCUS, type, target); }
  void AddLostFocusAction(int type, const char *target) { AddAction(ACTIONS_LOSTFOCUS, type, target); }
  // The CLICK list with argument 0 and the RELEASE list with the caller's argument, each
  // entry executed by the manager in order; 0.
  int RunClickActions();
  int RunReleaseActions(int argument);

  // The sprite cache.
  int GetSpriteCount() const { return (int)sprites.size(); }
  Sprite *GetSprite(int n) const;
  Sprite *FindSprite(const char *surfaceName) const;
  Sprite *AddSprite(GuiSurface *surface, bool translucent);
  Sprite *AddSpriteOfSize(int width, int height, bool translucent);
  bool DrawSprite(int n, int spriteTop, int spriteBottom, int spriteLeft, int spriteRight);
  void DetachSpriteTextures();
  void ReleaseSurfaces();
  void BuildSpriteCache();
  void ClearSprites();
  // The whole surface scaled into the rectangle through its cached sprite.
  void DrawImage(GuiSurface *surface, int x, int y, int width, int height);

  // The focus of a button-like gizmo: from state 0 or 1 it asks for state 2 or 3; when that
  // state has chained frames the focus sound waits two frame advances (focusSoundDelay 2, -1
  // returned), else 0. Any other state: -1.
  int TakeButtonFocus();

  // Whether the frame changed.
  bool AdvanceFrame();
  void FinishRead();
};

}  // namespace ktrn
