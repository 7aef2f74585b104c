// The TV overlay manager: everything of the race screen built from textured screen quads and
// overlay fonts rather than gizmos: the broadcast overlays (start lights, post-race message,
// captions), the replay, demo and pit-timer screens, the full and minimal dial panels, the
// pit and pause menus and the pit board. Positions are in a virtual 1280 x 1024 screen that
// the two ratios map onto the real one.
#pragma once
#include <cstdint>

#include "gui/cockpitinstruments.h"

struct Font;
struct Polygon;
struct Texture;

namespace ktrn {

class OverlayElement;

enum {
  OVERLAY_SLOTS = 27,
  OVERLAY_SCREENS = 3,
  OVERLAY_FONTS = 8,
  OVERLAY_QUADS = 13,  // types 1..12; 0 is "none"
  OVERLAY_GAUGES = 7,
  PIT_BOARD_TEXT = 64
};
// Slot indices the presentation asks for by name.
enum {
  OVERLAY_GRID = 0,
  OVERLAY_DRIVER_CAPTION = 1,
  OVERLAY_TRACK_TITLE = 2,
  OVERLAY_RIVAL_GAP = 13,
  OVERLAY_WINNER = 17,
  OVERLAY_CLASSIFICATION = 19
};

// One gauge of the player's vehicle entry as the dial panels use it.
struct GaugeRecord {
  float startValue = 0.0f, endValue = 0.0f;
  float needleScaleX = 1.0f, needleScaleY = 1.0f;
  float startAngle = 0.0f, endAngle = 0.0f;
};

// The slot table: priority of a slot index (0 above 26) and whether a game type creates it.
int OverlayPriority(int index);
bool OverlaySlotAllowed(int index, int gameType);

class TvOverlayMan {
public:
  int currentOverlay = -1;
  int currentScreen = -1;
  int hudPanelMode = 0;  // 0 off, 1 full, 2 minimal
  OverlayElement *panels[3] = {};
  OverlayElement *slots[OVERLAY_SLOTS] = {};
  OverlayElement *screens[OVERLAY_SCREENS] = {};
  OverlayElement *pitMenu = nullptr, *pauseMenu = nullptr, *emptyElement = nullptr, *pitBoard = nullptr;
  int pitBoardX = 1010;
  bool pitBoardShown = false;
  // The steward's start moments already shown as overlays 25 (countdown) and 26 (green).
  bool countdownSeen = false, greenSeen = false;
  // The race's own requests: the classification once per flag, the rival gap at each lap of
  // the viewed car (its completed laps when last looked at; -1 none).
  bool classificationAsked = false;
  int viewedLaps = -1;
  float startDelay = 0.5f;
  float xRatio = 1.0f, yRatio = 1.0f;
  bool pitMenuShown = false, pauseMenuShown = false;
  char pitBoardAhead[PIT_BOARD_TEXT] = {};
  char pitBoardBehind[PIT_BOARD_TEXT] = {};
  int pitBoardPlace = 1;
  TvNeedle needles[OVERLAY_GAUGES];
  float gaugeStart[OVERLAY_GAUGES] = {}, gaugeEnd[OVERLAY_GAUGES] = {};
  int gameType = -1;  // the game type the elements were made for; -1 takes the profile's

  // What the cameras and the letterbox watched before the overlays existed.
  int hudPanelRequests = 0;
  bool hudPanelWanted = true;

  // The name last given to SetImage ("" for the cleared image).
  char imageName[64] = {};
  float imageWidth = 0.0f, imageHeight = 0.0f;

  Font *fonts[OVERLAY_FONTS] = {};
  Polygon *quads[OVERLAY_QUADS] = {};
  Texture *quadTextures[OVERLAY_QUADS] = {};

  TvOverlayMan();
  ~TvOverlayMan();
  TvOverlayMan(const TvOverlayMan &) = delete;
  TvOverlayMan &operator=(const TvOverlayMan &) = delete;

  void Init();
  void ClearState();
  void Reset();
  void Release();
  int CreateOverlays();
  void DestroyOverlays();
  // 0 when the overlay starts; 1 when refused (and -1 clears the current one).
  int ShowOverlay(int index, bool immediate);
  int RequestScreen(int index);
  void AdvanceOverlay();
  int EnableHudPanel(bool on);
  int IsHudPanelShowing() const { return hudPanelMode != 0 ? 1 : 0; }
  void ShowPitBoard(bool show);
  void GetPitBoardAhead(char *out, int size) const;
  void GetPitBoardBehind(char *out, int size) const;
  int Update();
  int DrawQuad(int type);
  void DrawText(const char *text, int x, int y, uint32_t colour, int align, int font, float scaleX = 1.0f,
                float scaleY = 1.0f);
  Font *GetFont(int index) const;
  void SetImage(const char *name, float width, float height);
  void DrawLogo(float scale, bool first);
  void DrawLogoFlash(OverlayElement &element);
  void DrawFullHudNeedles();
  void DrawMinimalHudNeedle();
  int LoadFonts();
  void ReleaseFonts();
  int CreateQuad(int type);
  void ReleaseQuad(int type);
  int GameType() const;

  // The texture folder: SEASONDIR + VEHICLESDIR ("GameData\Teams\" by default).
  static void TextureFolder(char *out, int size);

private:
  void AskRaceOverlays();
  void SetupNeedle(TvNeedle &needle, const GaugeRecord &gauge, int x, int y);
  int MakeQuad(int type, const char *texture, float x, float y, float w, float h, uint32_t colour);
};

extern TvOverlayMan tvOverlayMan;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
