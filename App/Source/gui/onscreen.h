// The in-race HUD: its mode (nothing or the pause menu), the pause menu's keys, the labels
// over the other cars, the network icon, and through its companions the cockpit instruments,
// the message list and the TV overlays.
#pragma once
#include <cstdint>

#include "gui/cockpitinstruments.h"
#include "gui/hudvalues.h"
#include "shell/gametypes.h"

struct Font;
struct Surface;

namespace ktrn {

class ScreenBox;

enum HudMode { HUD_NONE = 0, HUD_MENU = 5 };
enum { HUD_ICONS = 4, HUD_MAX_LABELS = 3 };

// The colour a pulse has at a moment: a to b and back once a second (channel by channel).
uint32_t BlinkColour(uint32_t a, uint32_t b, float offset = 0.0f);
uint32_t BlinkColourAt(uint32_t a, uint32_t b, double seconds);

// One car label as DrawLabels collects it.
struct HudLabel {
  int slot;
  float distance, x, y;
};

class OnScreen {
public:
  int mode = HUD_NONE;  // HudMode
  int menuSelection = 0;
  int lastSelection = 4;  // the pause-menu entry last chosen; the steward acts on 1 (restart)
  uint8_t showLabels = 0;
  int hudBase = 140 + 10;  // the HUD's layout base value
  bool menuCursor = false;  // the pointer is shown for the pause menu
  int menuPressed = -1;     // the pause-menu entry a left button went down on, -1 none
  int menuPointerX = -1, menuPointerY = -1;  // where the pointer was last frame

  static ScreenBox *icons[HUD_ICONS];
  HudValues hudValues;
  CockpitInstruments cockpit;

  // The labels drawn in the last frame and the net icon shown (-1 none), for whoever watches.
  HudLabel drawnLabels[HUD_MAX_LABELS] = {};
  int drawnLabelCount = 0;
  int netIcon = -1;

  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes Restart();
  void Update();
  GRes Post();
  GRes Exit();

  void SetMode(int m);
  // Opens the HUD menu on the entry given (-1: its first, the one that goes back to the car).
  void OpenMenu(int selection = -1);
  // The pit-stop screen of a player standing in his box: the HUD menu opened for the stop, or a
  // menu he had open already paused on; closing it takes the pit menu's overlay away.
  void OpenPitScreen();
  void ClosePitScreen();
  void HandlePauseMenu();
  // Runs the entry chosen (menuSelection) as Return does.
  void ChoosePauseEntry(int first);
  // The pointer over the pause menu: moved onto an entry it selects it, a left click pressed and
  // let go on one entry chooses it. True when an entry was chosen.
  bool PauseMenuMouse(int first, int end);
  void DrawLabels();
  void DrawNetStatus();
  // The pit-stop menu: nothing is drawn (answers 1).
  int DrawPitMenu(int x, int y, uint32_t colour, Font *font, Surface *target);
  void LoadIcons(int index);
  void FreeIcons();
  // Draws one label: false (nothing drawn, the next label stays) when its text measures nothing.
  bool DrawLabel(const char *text, int *top, Font *font, float carX, float carY, bool warning);
  // The label font's scale factor for a distance within the range.
  static float LabelScale(float distance, float range) { return 0.55f - 0.334f * distance / range; }
  // The network icon by the session's state: 2 next track, 3 next session, 1 a connection
  // problem, -1 none.
  // A label's text: the name, in a race its position "(%d)", and a known response time
  // (seconds; whole milliseconds shown) " [%d ms]".
  static void LabelText(const char *name, bool race, int position, float ping, char *out, size_t size);
  static int NetIconFor(bool nextTrack, bool nextSession, bool dedicatedHost, int readyPlayers, bool problem);
};

extern OnScreen onScreen;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
