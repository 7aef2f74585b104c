/*
 * Runs the in-race screen layer: the pause menu with its keys and mouse, the car labels, the
 * network icon and the per-frame drawing of the other overlays. Init prepares the overlays,
 * cockpit, message list and icons, and Post releases them. In between, Update handles the menu
 * before anything is drawn, so a choice already shows in the same frame. Opening, choosing and
 * closing meet in SetMode, which keeps the flags in tvOverlayMan in step with the mode.
 */
#include "gui/onscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/font.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "gui/overlayelement.h"
#include "gui/screenbox.h"
#include "gui/screenlayout.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "input/hwkeyboard.h"
#include "input/hwmouse.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "physics/hdvehicle.h"
#include "presentation/camman.h"
#include "presentation/cornersigns.h"
#include "presentation/letterbox.h"
#include "presentation/pitexitsigns.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

// Shared by every OnScreen. An entry stays null when its picture failed to load, so each use tests
// it first.
ScreenBox *OnScreen::icons[HUD_ICONS] = {};

namespace {

enum { HUD_KEY_RETURN = 0x1C, HUD_KEY_UP = 0xC8, HUD_KEY_DOWN = 0xD0, HUD_KEY_PAD_ENTER = 0x9C };
// The order matters: DrawLabel takes 0 as the label's plate and 1 as its warning sign, and
// NetIconFor returns 1, 2 or 3 as indexes into the same list.
const char *const kIconFiles[HUD_ICONS] = {"VehicleDisplay.bmp", "NetProblem.bmp", "NextTrack.bmp",
                                            "NextSession.bmp"};
const char kLabelFont[] = "FTFU30WH";

bool Pressed(int control) { return hwInput.controls[control].value != 0; }
bool Key(int scan) { return hwInput.keyboard.WasKeyPressed(scan, 1); }

}  // namespace

uint32_t BlinkColourAt(uint32_t a, uint32_t b, double seconds) {
  double p = std::fmod(seconds, 1.0);
  if (p < 0.0) p += 1.0;
  const double g = p < 0.5 ? 2.0 * p : 1.0 - 2.0 * (p - 0.5);
  return LerpColour(a, b, (float)g);
}

uint32_t BlinkColour(uint32_t a, uint32_t b, float offset) {
  return BlinkColourAt(a, b, (double)(float)frameClocks.gameClock + offset);
}

GRes OnScreen::Enter() {
  TRACE(2, "Entered OnScreen::Enter()");
  return 0;
}

GRes OnScreen::Setup() {
  TRACE(2, "Entered OnScreen::Setup()");
  return 0;
}

GRes OnScreen::Init() {
  TRACE(2, "Entered OnScreen::Init()");
  tvOverlayMan.Init();
  if (dynMan.usedCount > 0) cockpit.Init();
  messageList.Init();
  LoadIcons(-1);
  return 0;
}

GRes OnScreen::Restart() {
  TRACE(2, "Entered OnScreen::Restart()");
  // A new session starts without the last one's notices.
  messageList.Clear();
  mode = HUD_NONE;
  menuSelection = 0;
  lastSelection = 4;
  tvOverlayMan.pauseMenuShown = false;
  showLabels = 0;
  messageList.Clear();
  tvOverlayMan.Reset();
  return 0;
}

// Leaving the menu also drops the pit-stop screen, but entering it leaves that flag alone. While
// the options menus are open, the mode can be HUD_MENU with no pause menu shown.
void OnScreen::SetMode(int m) {
  mode = m;
  tvOverlayMan.pauseMenuShown = mode == HUD_MENU && !options.inMenus;
  if (mode != HUD_MENU) tvOverlayMan.pitMenuShown = false;
}

// The selection is an absolute entry number, not an offset from the first entry; a negative one
// asks for the default.
void OnScreen::OpenMenu(int selection) {
  // Escape opens the menu on the entry back to the car: Escape then Return goes on driving, and
  // leaving the session takes a choice of its own.
  if (selection < 0) GetHudOrderValues(&selection, nullptr, nullptr);
  menuSelection = selection;
  menuCursor = false;  // a fresh menu: the next frame shows the pointer and forgets older clicks
  SetMode(HUD_MENU);
}

// With the menu already open only the flags change, and the pause is toggled just when the game is
// running, since a second toggle would resume it.
void OnScreen::OpenPitScreen() {
  if (mode == HUD_MENU) {
    tvOverlayMan.pauseMenuShown = true;
    if (!game.paused) vidMan.TogglePause();
  } else {
    // A car driven into its box is brought back to the garage from the middle entry.
    int middle = 2;
    GetHudOrderValues(nullptr, nullptr, &middle);
    OpenMenu(middle);
  }
  tvOverlayMan.pitMenuShown = true;
}

void OnScreen::ClosePitScreen() { tvOverlayMan.pitMenuShown = false; }

void OnScreen::Update() {
  HandlePauseMenu();
  letterbox.Update();
  netComm.CheckConnection(float(frameClocks.frameTime));
  tvOverlayMan.Update();
  if (playerFile.cornerMarkers.value) cornerSigns.Draw();
  if (playerFile.showPitExitSigns.value) pitExitSigns.Draw();
  cockpit.Update();
  messageList.Draw(float(frameClocks.frameTime));
  DrawLabels();
  DrawNetStatus();
  if (playerFile.support.value & 8) hdVehicle.DrawInputReadout();
}

void OnScreen::HandlePauseMenu() {
  // The pointer shows while the menu does: the menus over the session look after their own.
  const bool shown = mode == HUD_MENU && tvOverlayMan.pauseMenuShown && !options.inMenus;
  // The block runs only when the menu appears or goes. OpenMenu clears menuCursor to force it for
  // a fresh menu.
  if (shown != menuCursor) {
    menuCursor = shown;
    menuPressed = -1;
    if (shown) {
      // Clicks made while driving choose nothing here.
      hwInput.mouse.ClearClicks();
      // Noting where the pointer rests keeps it from counting as moved, which would override the
      // entry the menu was opened on.
      menuPointerX = hwInput.mouse.x;
      menuPointerY = hwInput.mouse.y;
      hwInput.ShowCursor();
    } else if (!options.inMenus) {
      hwInput.HideCursor();
    }
  }
  if (!shown) return;
  int first = 0, end = 0;
  GetHudOrderValues(&first, &end, nullptr);
  // The end value is one past the last entry. With first 0 and end 4, up from 0 wraps to 3 and
  // down from 3 wraps to 0.
  const int last = end - 1;
  if (PauseMenuMouse(first, end) || Pressed(CONTROL_MENU_SELECT) || Key(HUD_KEY_RETURN) || Key(HUD_KEY_PAD_ENTER)) {
    ChoosePauseEntry(first);
    return;
  }
  if (Pressed(CONTROL_MENU_UP) || Key(HUD_KEY_UP)) {
    menuSelection = menuSelection - 1 < first ? last : menuSelection - 1;
  } else if (Pressed(CONTROL_MENU_DOWN) || Key(HUD_KEY_DOWN)) {
    menuSelection = menuSelection + 1 > last ? first : menuSelection + 1;
  }
}

bool OnScreen::PauseMenuMouse(int first, int end) {
  HWMouse &m = hwInput.mouse;
  // Mouse look holds the pointer at the centre: it points at nothing.
  if (m.relative) {
    m.ClearClicks();
    menuPressed = -1;
    return false;
  }
  // The pointer in the menu's virtual screen: nx and ny run 0..2 across the window.
  auto entryAt = [&](int x, int y) {
    // The virtual screen is 1280 by 1024: the window's centre, where nx and ny are both 1, becomes
    // 640, 512.
    return PauseMenuEntryAt(float(x) * m.xScale * 640.0f, float(y) * m.yScale * 512.0f, first, end);
  };
  // Only a moved pointer selects, so one left lying on an entry does not fight the arrow keys.
  if (m.x != menuPointerX || m.y != menuPointerY) {
    menuPointerX = m.x;
    menuPointerY = m.y;
    const int over = entryAt(m.x, m.y);
    if (over >= 0) menuSelection = over;
  }
  // Every click of the frame counts, where it was made: a press and its release inside one
  // frame choose as a slow click does.
  MouseClick c;
  while (m.TakeClick(&c)) {
    if (c.button != MOUSE_LEFT) continue;
    const int at = entryAt(c.x, c.y);
    if (c.down) {
      menuPressed = at;
      // A press selects but does not choose. The release must come on the same entry: pressing on
      // 1 and letting go on 2 does nothing, and neither does a click on empty space, where both
      // are -1.
      if (at >= 0) menuSelection = at;
    } else if (at >= 0 && at == menuPressed) {
      menuPressed = -1;
      menuSelection = at;
      m.ClearClicks();  // the menu may close: what follows is the driving's
      return true;
    } else {
      menuPressed = -1;
    }
  }
  return false;
}

// Entries are told apart by their offset from the first one, so the numbering may start anywhere.
// The caller must have set menuSelection already.
void OnScreen::ChoosePauseEntry(int first) {
  lastSelection = menuSelection;
  switch (menuSelection - first) {
    case 0:
      // On the pit-stop screen the first entry confirms the stop: the crew takes the car.
      if (dynMan.playerSlot) dynMan.playerSlot->vehicle.pitAction.ConfirmStop();
      if (game.paused) vidMan.TogglePause();
      SetMode(HUD_NONE);
      break;
    case 1:
      options.RequestRestart();
      if (playerFile.musicOnTrackSim.value == 1) {
        sound.FadeMusicOut(2.0f);
        sound.UpdateMusic(-1.0f);
        sound.EnableMusic();
        sound.FadeMusicIn(2.0f);
        sound.UpdateMusic(-1.0f);
      }
      SetMode(HUD_NONE);
      break;
    case 2:
      // Only a request is left here; the mode is unchanged, so the menu stays up until something
      // else closes it.
      options.returnRequest = 1;
      break;
    case 3:
      if (game.replayMode != REPLAY_RECORDING) break;
      if (game.paused) vidMan.TogglePause();
      SetMode(HUD_NONE);
      replay.RequestInstantReplay();
      SetMode(HUD_MENU);
      break;
    default:
      break;
  }
  // Leaving the menu (or for the monitor pages) the arrows steer again: they count every
  // frame they are held, not once per press as the menu reads them.
  if (menuSelection - first >= 0 && menuSelection - first <= 2) {
    hwInput.keyboard.usage[HUD_KEY_UP] = 2;
    hwInput.keyboard.usage[HUD_KEY_DOWN] = 2;
  }
}

// Draws one label with its top at *top and a pointer line down towards the car. *top moves below
// the label only on success, so a label that could not be drawn leaves no gap.
bool OnScreen::DrawLabel(const char *text, int *top, Font *font, float carX, float carY, bool warning) {
  if (!font || !text) return false;
  int w = 0, h = 0;
  font->GetTextExtent(text, &w, &h, 0);
  if (w <= 0 || h <= 0) return false;
  const int x = (int)carX, t = *top;
  const int left = x - w / 2;
  // The line starts just under the text and stops short of the car. With t 50, h 20 and carY 250
  // it runs from 74 to 244.
  const float y0 = (float)(t + h + 4), y1 = (float)t + 4.0f + 0.95f * (carY - (float)t);
  // Six lines side by side make one thick stroke, the leftmost a little lighter.
  for (int i = 0; i < 6; ++i) {
    const float lx = (float)(x - i);
    const float a[3] = {lx, y0, 0.0f}, b[3] = {lx, y1, 0.0f};
    if (renderer) renderer->DrawScreenLine(nullptr, a, b, i < 5 ? 0x88AAAAAAu : 0x88CCCCCCu);
  }
  if (icons[0]) {
    icons[0]->SetSize(w + 8, h + 8);
    icons[0]->SetColour(0x66FFFFFFu);
    icons[0]->SetPosition(left - 4, t - 4, icons[0]->layer, 0);
    icons[0]->Draw(nullptr);
  }
  if (screenSurface) ::DrawText(font, text, (int)((float)left / font->scaleX), (int)((float)t / font->scaleY),
                                screenSurface, 0);
  if (warning && icons[1]) {
    icons[1]->SetSize(h + 8, h + 8);
    // Both colours are white and only the alpha differs, so the sign fades in and out.
    icons[1]->SetColour(BlinkColour(0xFFFFFF, 0xFFFFFFFFu));
    icons[1]->SetPosition(left + w + 5, t - 4, icons[1]->layer, 0);
    icons[1]->Draw(nullptr);
  }
  *top = t + h + 8;
  return true;
}

void OnScreen::DrawLabels() {
  drawnLabelCount = 0;
  if (options.inMenus) return;
  if (Pressed(CONTROL_VEHICLE_LABELS)) showLabels = !showLabels;
  if (!showLabels) return;
  int W = 0, H = 0;
  ScreenSize(&W, &H);
  if (W <= 0 || H <= 0) return;
  const float bar = letterbox.coverage > 0.0f ? letterbox.GetBarSize() * (float)H : 0.0f;
  // Labels start below the letterbox bar or four message lines, whichever reaches lower. With H
  // 1000, no bar and a message height of 0.14, the limit is 10 + 140 = 150.
  const float topLimit = 0.01f * (float)H + std::max(bar, messageList.GetHeight(4) * (float)H);
  const float margin = 0.05f * (float)H;
  const int cameraMode = camMan.GetCameraMode();
  const float range = (cameraMode == 5 || cameraMode == 6) ? 350.0f : 175.0f;
  const View *view = camMan.GetActiveView();
  HudLabel found[16];
  int count = 0;
  for (int i = 0; i < 16 && view; ++i) {
    const Slot &s = slots[i];
    if (s.vehicle.control == -1 || s.vehicle.control == 0 || !(s.flags & 2)) continue;
    const float world[3] = {s.vehicle.position.x, s.vehicle.position.y + 1.25f, s.vehicle.position.z};
    float screen[3], distance = 0.0f;
    if (!ProjectToScreen(view, world, screen, &distance, range)) continue;
    // The top limit is applied at the bottom edge too, and cars within 3 units of the camera get
    // no label.
    if (screen[0] <= margin || screen[0] >= (float)W - margin || screen[1] <= topLimit ||
        screen[1] >= (float)H - topLimit || distance <= 3.0f)
      continue;
    found[count++] = {i, distance, screen[0], screen[1]};
  }
  // Nearest first, so that the label cap and the height limit below drop the farthest cars.
  std::sort(found, found + count, [](const HudLabel &a, const HudLabel &b) { return a.distance < b.distance; });
  Font *font = FindFont(kLabelFont);
  if (!font) return;
  // The loop changes the scale of the font itself, so the old values must be put back on every way
  // out after this point.
  const float sx = font->scaleX, sy = font->scaleY;
  int top = (int)topLimit;
  for (int k = 0; k < count && drawnLabelCount < HUD_MAX_LABELS; ++k) {
    // Checks only where a label starts: at H 600 none begins at 201 or lower, though the last may
    // reach past that.
    if ((float)top >= 0.334f * (float)H) break;
    const HudLabel &l = found[k];
    const float f = LabelScale(l.distance, range);
    // Scales are relative to 800 by 600, so a factor of 1 gives 2 at 1600 by 1200.
    font->scaleX = f * (float)W / 800.0f;
    font->scaleY = f * (float)H / 600.0f;
    const Slot &s = slots[l.slot];
    char text[128];
    const bool remote = s.vehicle.control == CONTROL_REMOTE && netComm.IsMultiplayer();
    LabelText(s.drivers[s.currentDriver == 1 ? 1 : 0].name, game.sessionKind == SESSION_RACE, s.scoring.position,
              remote ? netComm.GetPing(l.slot) : 0.0f, text, sizeof text);
    if (DrawLabel(text, &top, font, l.x, l.y, false)) drawnLabels[drawnLabelCount++] = l;
  }
  font->scaleX = sx;
  font->scaleY = sy;
}

// Position is added only in a race. The ping is in seconds: 0.25 at position 3 gives "Name (3)
// [250 ms]", while anything under a millisecond adds no tail.
void OnScreen::LabelText(const char *name, bool race, int position, float ping, char *out, size_t size) {
  if (race)
    SafeFormat(out, size, "%s (%d)", name ? name : "", position);
  else
    SafeFormat(out, size, "%s", name ? name : "");
  const int ms = std::abs((int)(ping * 1000.0f));
  if (ms <= 0) return;
  char tail[24];
  SafeFormat(tail, sizeof tail, " [%d ms]", ms);
  SafeAppend(out, size, tail);
}

// A coming track change wins over a session notice, and both over a connection problem. With a
// dedicated host the problem is shown only from three ready players up; -1 means no icon.
int OnScreen::NetIconFor(bool nextTrack, bool nextSession, bool dedicatedHost, int readyPlayers, bool problem) {
  if (nextTrack) return 2;
  if (nextSession) return 3;
  if (dedicatedHost && readyPlayers <= 2) return -1;
  return problem ? 1 : -1;
}

void OnScreen::DrawNetStatus() {
  netIcon = -1;
  if (options.inMenus || !netComm.IsMultiplayer()) return;
  const bool client = !netComm.IsHost();
  // A host with no one else ready has no connection to report; a client goes on regardless of the
  // count.
  if (!client && netComm.CountReadyPlayers() <= 1) return;
  netIcon = NetIconFor(netComm.IsTrackChangePending(), netComm.IsSessionNoticeShowing(), netComm.HostIsDedicated(),
                       netComm.CountReadyPlayers(), netComm.HasConnectionProblem());
  if (netIcon < 0 || !icons[netIcon]) return;
  int W = 0, H = 0;
  ScreenSize(&W, &H);
  // At 1280 by 720 the side is 90, which puts the icon at 1186, 315: against the right edge,
  // centred in height.
  const int side = H / 8;
  ScreenBox *icon = icons[netIcon];
  icon->SetSize(side, side);
  icon->SetColour(BlinkColour(0x08FFFFFFu, 0xFFFFFFFFu));
  icon->SetPosition(W - side - 4, H / 2 - side / 2, 1, 0);
  icon->Draw(nullptr);
}

int OnScreen::DrawPitMenu(int, int, uint32_t, Font *, Surface *) { return 1; }

// A negative index loads every icon. Loaded ones are skipped, so repeated calls leak nothing, and
// one that failed stays null and is tried again next time.
void OnScreen::LoadIcons(int index) {
  char archive[512];
  SafeFormat(archive, sizeof archive, "%sstex.ZEK", config.seasonDir.Get());
  for (int i = 0; i < HUD_ICONS; ++i) {
    if (index >= 0 && i != index) continue;
    if (icons[i]) continue;
    ScreenBox *box = new ScreenBox;
    if (box->Create(0xFF000000u, kIconFiles[i], 0, 0, 1, 32, 32, 0, archive) != 0) {
      delete box;
      continue;
    }
    icons[i] = box;
  }
}

void OnScreen::FreeIcons() {
  // The reference lets the loop null the array's own entries, which LoadIcons needs to see before
  // it loads them again.
  for (ScreenBox *&icon : icons) {
    delete icon;
    icon = nullptr;
  }
}

GRes OnScreen::Post() {
  TRACE(2, "Entered OnScreen::Post()");
  tvOverlayMan.Release();
  cockpit.Release();
  FreeIcons();
  // The box is released but not deleted, because MessageList::Init reuses an existing one.
  if (messageList.box) messageList.box->Release();
  return 0;
}

GRes OnScreen::Exit() {
  TRACE(2, "Entered OnScreen::Exit()");
  return 0;
}

}  // namespace ktrn
