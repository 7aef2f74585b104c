/*
 * Runs the race overlays drawn over the picture: timed captions, full screens, HUD panels, menus,
 * pit board and dial needles. Init derives the scale from the screen size, then loads fonts and
 * quads and builds the elements the game type allows. Update, called once a frame, asks for
 * overlays from the race state and runs whatever is active, while the elements draw back through
 * DrawQuad, DrawText and the needle methods. One slot overlay is current at a time, chosen by
 * priority in ShowOverlay. Places are given on a 1280 by 1024 grid and scaled by xRatio and
 * yRatio, so these must be set before anything is created.
 */
#include "gui/tvoverlayman.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/renderer.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/hudvalues.h"
#include "gui/options.h"
#include "gui/overlayelement.h"
#include "gui/screenlayout.h"
#include "input/hwinput.h"
#include "input/hwkeyboard.h"
#include "multiplayer/replay.h"
#include "presentation/camman.h"
#include "presentation/localcamset.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/gametypes.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

enum : uint32_t {
  QUAD_TEXTURE_FLAGS = 0x80004,
  QUAD_DRAW_FLAGS = 32,
  QUAD_STAGE_FLAGS = 3136,
  // Stands in for the quad's own colour when its texture cannot be loaded, so a missing picture
  // appears as a dark see-through area and not as a solid white one.
  QUAD_MISSING_COLOUR = 0x80000000u,
  FONT_LOAD_FLAGS = 17
};
enum { SCAN_LEFT_CTRL = 0x1D };

// Place and size are in the 1280 by 1024 grid; MakeQuad turns them into pixels.
struct QuadSpec {
  const char *texture;  // null: a plain colour
  float x, y, w, h;
  uint32_t colour;
};

// Types 1..12; 5 and 9 take their place from the settings and the track.
const QuadSpec kQuads[OVERLAY_QUADS] = {
    {nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, 0, 1280, 256, 0x80000000u},
    {nullptr, 0, 256, 1280, 512, 0x80000000u},
    {"MOTECHUD.DDS", 0, 0, 1280, 1024, 0xFFFFFFFFu},
    {"DIALHUD.DDS", 0, 0, 1280, 1024, 0xFFFFFFFFu},
    {nullptr, 0, 894, 204, 130, 0x60000000u},
    {"DIALHUDMIN.DDS", 768, 512, 512, 512, 0xFFFFFFFFu},
    {"PITMENU.DDS", 0, 0, 1280, 1024, 0xFFFFFFFFu},
    {nullptr, 0, 0, 1280, 50, 0xFFFFFFFFu},
    {"PITBOARD.DDS", 1010, 260, 256, 512, 0xFFFFFFFFu},
    {"ESCMENU.DDS", 0, 0, 1280, 1024, 0xFFFFFFFFu},
    {"REPLAY.DDS", 0, 896, 1280, 128, 0xFFFFFFFFu},
    {nullptr, 128, 256, 1024, 512, 0xFFFFFFFFu},
};

const char *const kFontFiles[OVERLAY_FONTS] = {"FTFU30WH.BMP", "FTim24hud.BMP", "FTim24wh.BMP", "fnthmots.TGA",
                                               "fnthmotl.TGA", "fntpitbd.BMP", "fntpitmn.TGA", "FTingame01.BMP"};

// A slot's index ties together its rule here, its element from OverlayElementFactory and the
// number passed to ShowOverlay, so the table's order must not change alone.
struct SlotRule {
  int priority;
  unsigned typeMask;  // bit t: game type t creates the slot
};

// Types({2, 3, 4, 5}) gives 4 + 8 + 16 + 32 = 60. The types must lie between 0 and 31 to fit the
// mask.
constexpr unsigned Types(std::initializer_list<int> list) {
  unsigned m = 0;
  for (int t : list) m |= 1u << t;
  return m;
}

// The track title is made for the quick race too: its grid walk asks for it like any race's.
const SlotRule kSlotRules[OVERLAY_SLOTS] = {
    {100, Types({2, 3, 4, 5})},          {50, Types({1, 2, 3, 4, 5, 7})}, {49, Types({2, 3, 4, 5})},
    {50, Types({1, 3, 4, 5, 7})},        {50, Types({3, 4, 5})},          {50, Types({3, 4, 5})},
    {50, Types({1, 2, 3, 4, 5, 7})},     {51, Types({1, 2, 3, 4, 5, 7})}, {51, Types({2, 3, 4, 5})},
    {50, Types({1, 2, 3, 4, 5, 7})},     {50, Types({1, 2, 3, 4, 5, 7})}, {50, Types({1, 2, 3, 4, 5, 7})},
    {50, Types({1, 2, 3, 4, 5, 7})},     {49, Types({2, 3, 4, 5})},       {50, Types({2, 3, 4, 5})},
    {50, Types({2, 3, 4, 5})},           {50, Types({2, 3, 4, 5})},       {52, Types({2, 3, 4, 5})},
    {50, Types({2, 3, 4, 5})},           {51, Types({2, 3, 4, 5})},       {50, Types({1, 3, 4, 5, 7})},
    {50, Types({1, 3, 4, 5, 7})},        {50, Types({1, 3, 4, 5, 7})},    {50, Types({1, 3, 4, 5, 7})},
    {50, Types({2, 3, 4, 5})},           {50, Types({2, 3, 4, 5})},       {51, Types({2, 3, 4, 5})},
};

// Opens the archives the overlay textures may come from, and closes them again.
class OverlayArchives {
public:
  OverlayArchives() {
    const VehicleEntry *entry = vehicleDatabase.FindByFile(playerFile.vehicleFile.Get());
    if (entry && !entry->graphicsFile.IsEmpty()) {
      char path[512];
      SafeCopy(path, entry->graphicsFile.Get());
      // The cockpit archive sits beside the car's graphics file: "CAR.GEN" would lead to
      // "CAR_CPIT.ZEK".
      char *dot = strrchr(path, '.');
      if (dot) *dot = 0;
      SafeAppend(path, sizeof path, "_CPIT.ZEK");
      // An archive that does not open is left null and skipped by the destructor; textures may
      // still be found without it.
      if (Engine::OpenMasFile(&cockpit, path, false) != 0) cockpit = nullptr;
    }
    char stex[512];
    TvOverlayMan::TextureFolder(stex, sizeof stex);
    SafeAppend(stex, sizeof stex, "STEX.ZEK");
    if (Engine::OpenMasFile(&textures, stex, false) != 0) textures = nullptr;
  }
  // The object must outlive the texture loading. A local one does so even when MakeQuad is called
  // in the return statement, because locals are destroyed after the returned value has been
  // computed.
  ~OverlayArchives() {
    if (textures) Engine::CloseMasFile(textures, false);
    if (cockpit) Engine::CloseMasFile(cockpit, false);
  }

private:
  MasFile *cockpit = nullptr;
  MasFile *textures = nullptr;
};

}  // namespace

// An unknown index has priority 0, lower than any rule in the table.
int OverlayPriority(int index) { return (index >= 0 && index < OVERLAY_SLOTS) ? kSlotRules[index].priority : 0; }

bool OverlaySlotAllowed(int index, int gameType) {
  if (index < 0 || index >= OVERLAY_SLOTS || gameType < 0 || gameType > 31) return false;
  // For slot 0 the mask is 60: type 3 gives 60 >> 3 = 7, whose lowest bit is set, while type 1
  // gives 30 and is refused. The range test above also keeps the shift within the 32 bits of the
  // mask.
  return (kSlotRules[index].typeMask >> gameType) & 1u;
}

void TvOverlayMan::TextureFolder(char *out, int size) {
  // No separator is put between the parts or after them, so the settings must bring their own;
  // callers append the file name directly.
  SafeFormat(out, (size_t)size, "%s%s", config.seasonDir.Get(), config.vehiclesDir.Get());
}

TvOverlayMan::TvOverlayMan() {
  for (TvNeedle &n : needles) n.Clear();
  ClearState();
}

TvOverlayMan::~TvOverlayMan() {
  // The elements are plain objects of ours; fonts and quads belong to the engine's lists.
  DestroyOverlays();
  ClearState();
}

// Only forgets the element pointers without deleting them. Once elements exist, DestroyOverlays
// has to run first, as the destructor does, or they would leak.
void TvOverlayMan::ClearState() {
  currentOverlay = -1;
  classificationAsked = false;
  viewedLaps = -1;
  currentScreen = -1;
  startDelay = 0.5f;
  hudPanelMode = 0;
  xRatio = yRatio = 1.0f;
  for (OverlayElement *&p : panels) p = nullptr;
  for (OverlayElement *&p : slots) p = nullptr;
  for (OverlayElement *&p : screens) p = nullptr;
  pitMenu = pauseMenu = emptyElement = pitBoard = nullptr;
  pitMenuShown = pauseMenuShown = false;
  pitBoardPlace = 1;
}

// A gameType of 0 or more overrides the player's setting; a negative one means the setting
// decides.
int TvOverlayMan::GameType() const { return gameType >= 0 ? gameType : playerFile.settingsType.value; }

void TvOverlayMan::Init() {
  // Makes Init repeatable, for instance after a change of resolution or car: what an earlier call
  // created is given back first.
  Release();
  int w = 0, h = 0;
  ScreenSize(&w, &h);
  // The factors are 1/1280 and 1/1024. A screen of 1920 by 1080 gives 1.5 and about 1.055.
  // LoadFonts and MakeQuad read them, so they come first.
  xRatio = (float)w * 0.00078125f;
  yRatio = (float)h * 0.0009765625f;
  LoadFonts();
  static const int kOrder[] = {1, 2, 3, 4, 6, 5, 7, 10, 9, 11, 8, 12};
  for (int type : kOrder) CreateQuad(type);
  CreateOverlays();
  currentOverlay = -1;
  // The dial needles of the player's car.
  const VehicleEntry *entry = vehicleDatabase.FindByFile(playerFile.vehicleFile.Get());
  // An unknown car falls back to the first in the database. With an empty database the records
  // keep their own defaults.
  if (!entry) entry = vehicleDatabase.GetEntry(0);
  GaugeRecord gauges[OVERLAY_GAUGES];
  for (int g = 0; g < OVERLAY_GAUGES; ++g) {
    if (entry) {
      const GaugeSpec &spec = entry->gauges[g].hud;
      gauges[g].startValue = spec.range1;
      gauges[g].endValue = spec.range2;
      gauges[g].startAngle = spec.range3;
      gauges[g].endAngle = spec.range4;
      // The texture size is multiplied by these in SetupNeedle, so the screen ratio is folded in
      // here; the needle's position gets its ratio there.
      gauges[g].needleScaleX = spec.needle1 * xRatio;
      gauges[g].needleScaleY = spec.needle2 * yRatio;
    }
    // Kept because the draw methods hand the value range to the needle on each update, after these
    // local records are gone.
    gaugeStart[g] = gauges[g].startValue;
    gaugeEnd[g] = gauges[g].endValue;
  }
  SetupNeedle(needles[0], gauges[0], 132, 894);
  SetupNeedle(needles[1], gauges[1], 1118, 865);
  SetupNeedle(needles[6], gauges[6], 318, 966);
  SetupNeedle(needles[2], gauges[2], 80, 732);
  SetupNeedle(needles[4], gauges[4], 910, 966);
}

void TvOverlayMan::SetupNeedle(TvNeedle &needle, const GaugeRecord &gauge, int x, int y) {
  if (!renderer) return;
  OverlayArchives archives;
  char path[512];
  TextureFolder(path, sizeof path);
  SafeAppend(path, sizeof path, "HUDNEED.DDS");
  needle.LoadTexture(path);
  // A needle whose texture did not load gets a quad of zero size. With a ratio of 1.5, x = 132
  // becomes pixel 198.
  const int tw = needle.texture ? needle.texture->width : 0, th = needle.texture ? needle.texture->height : 0;
  needle.CreateQuad((int)((float)x * xRatio), (int)((float)y * yRatio), (int)((float)tw * gauge.needleScaleX),
                    (int)((float)th * gauge.needleScaleY), 1);
  needle.startAngle = gauge.startAngle;
  needle.endAngle = gauge.endAngle;
}

// Returns the elements to their start without recreating them. Clearing classificationAsked and
// viewedLaps lets the next race ask for its overlays afresh.
void TvOverlayMan::Reset() {
  classificationAsked = false;
  viewedLaps = -1;
  for (OverlayElement *e : slots)
    if (e) e->Restart();
  if (pitBoard) pitBoard->Restart();
}

void TvOverlayMan::Release() {
  ReleaseFonts();
  for (int type = 1; type < OVERLAY_QUADS; ++type) ReleaseQuad(type);
  for (TvNeedle &n : needles) {
    // Release gives back what the needle holds before Clear wipes its fields.
    n.Release();
    n.Clear();
  }
  DestroyOverlays();
}

int TvOverlayMan::CreateOverlays() {
  DestroyOverlays();
  const int type = GameType();
  // A slot the game type does not allow stays null, which is how ShowOverlay later recognises that
  // it cannot be shown.
  for (int i = 0; i < OVERLAY_SLOTS; ++i)
    if (OverlaySlotAllowed(i, type)) slots[i] = OverlayElementFactory(i);
  for (int i = 0; i < OVERLAY_SCREENS; ++i) screens[i] = OverlayScreenFactory(i);
  if (type >= 1 && type <= 8 && type != GAMETYPE_REPLAY) {
    // Index 0 stays empty, because hudPanelMode 0 stands for no panel and the mode is used
    // directly as the index.
    panels[1] = HudPanelFactory(1);
    panels[2] = HudPanelFactory(2);
  }
  pitMenu = MakePitMenuElement();
  pitBoard = MakePitBoardElement();
  pauseMenu = MakePauseMenuElement();
  emptyElement = MakeEmptyElement();
  return 0;
}

void TvOverlayMan::DestroyOverlays() {
  // Each pointer is nulled after the delete, so a second call, or one on a half-built set, does
  // nothing harmful: deleting null is allowed.
  for (OverlayElement *&p : panels) {
    delete p;
    p = nullptr;
  }
  for (OverlayElement *&p : slots) {
    delete p;
    p = nullptr;
  }
  for (OverlayElement *&p : screens) {
    delete p;
    p = nullptr;
  }
  for (OverlayElement **p : {&pitMenu, &pauseMenu, &emptyElement, &pitBoard}) {
    delete *p;
    *p = nullptr;
  }
}

int TvOverlayMan::ShowOverlay(int index, bool immediate) {
  // Every overlay the presentation asks for may show (the grid walk's title, grid and captions,
  // the cameras' driver caption, the classification): only the slot's priority against the
  // running overlay decides, and the attract mode shows none.
  const bool known = index >= 0 && index < OVERLAY_SLOTS && slots[index];
  // An overlay of equal priority does not replace another, but the running one may be asked for
  // again and then restarts. Slot 26 with 51 can displace slot 25 with 50, not the reverse.
  const bool outranks = currentOverlay < 0 || OverlayPriority(currentOverlay) < OverlayPriority(index) ||
                        index == currentOverlay;
  if (known && outranks && !autoLaunch->IsRunning()) {
    // Update counts this delay down before the first Run; zero lets the overlay run in the same
    // frame when Update itself asked for it.
    startDelay = immediate ? 0.0f : 0.5f;
    currentOverlay = index;
    slots[index]->flashClock = 0.0f;
    slots[index]->Start();
    return 0;
  }
  // Asking for -1 takes the running overlay down, yet still returns 1, since 0 is kept for an
  // overlay that was started.
  if (index == -1) currentOverlay = -1;
  return 1;
}

int TvOverlayMan::RequestScreen(int index) {
  // -1 closes the screen. An index without an element leaves the current screen alone, and the
  // index is returned in either case.
  if (index == -1 || (index >= 0 && index < OVERLAY_SCREENS && screens[index])) currentScreen = index;
  return index;
}

void TvOverlayMan::AdvanceOverlay() {
  if (currentOverlay < 0 || !slots[currentOverlay]) return;
  // An element answers 1 when it has nothing further to show, and that frees the place for
  // overlays of lower priority.
  if (slots[currentOverlay]->Advance() == 1) currentOverlay = -1;
}

int TvOverlayMan::EnableHudPanel(bool on) {
  ++hudPanelRequests;
  hudPanelWanted = on;
  if (!on) {
    hudPanelMode = 0;
    return 0;
  }
  const int hud = playerFile.hud.value;
  // With the minimal HUD enabled, hud 1 selects panel 1 and any other non-zero value panel 2.
  // Without it any non-zero value means panel 1. A mode is set only if its panel was created.
  if (playerFile.minimalHUD.value == 1) {
    if (hud == 1) {
      if (panels[1]) hudPanelMode = 1;
    } else if (hud != 0) {
      if (panels[2]) hudPanelMode = 2;
    }
  } else if (panels[1] && hud != 0) {
    hudPanelMode = 1;
  }
  return 0;
}

void TvOverlayMan::ShowPitBoard(bool show) {
  if (!show) {
    pitBoardShown = false;
    return;
  }
  HudValues hud;
  // The gaps are fixed at the moment the board is shown, as are the place and the texts the
  // getters return; they do not follow the race while it hangs out.
  hud.GapAheadText(pitBoardAhead, sizeof pitBoardAhead);
  hud.GapBehindText(pitBoardBehind, sizeof pitBoardBehind);
  // An unknown gap is left off the board.
  if (strcmp(pitBoardAhead, HUD_BLANK_SHORT) == 0) SafeCopy(pitBoardAhead, "       ");
  if (strcmp(pitBoardBehind, HUD_BLANK_SHORT) == 0) SafeCopy(pitBoardBehind, "       ");
  const Slot *viewed = CamViewedSlot();
  // With no viewed car the board shows place 1.
  pitBoardPlace = viewed ? viewed->scoring.position : 1;
  pitBoardShown = true;
}

void TvOverlayMan::GetPitBoardAhead(char *out, int size) const { SafeFormat(out, (size_t)size, "%s", pitBoardAhead); }
void TvOverlayMan::GetPitBoardBehind(char *out, int size) const { SafeFormat(out, (size_t)size, "%s", pitBoardBehind); }

int TvOverlayMan::Update() {
  // The steward only marks the moments of the start; the overlays that show them are asked for
  // here, so the race rules know nothing of the HUD.
  if (steward.countdownOverlayShown && !countdownSeen) ShowOverlay(25, true);
  if (steward.greenOverlayShown && !greenSeen) ShowOverlay(26, true);
  countdownSeen = steward.countdownOverlayShown;
  greenSeen = steward.greenOverlayShown;
  // Comes before the current overlay is run, so a request granted here is handled in this same
  // frame.
  AskRaceOverlays();
  if (currentOverlay >= 0) {
    // The delay uses game time, so it stands still whenever the game frame time is zero.
    if (startDelay > 0.0f) {
      startDelay -= (float)frameClocks.gameFrameTime;
    } else if (!slots[currentOverlay]) {
      currentOverlay = -1;
    } else if (slots[currentOverlay]->Run() == 1) {
      startDelay = 0.5f;
      currentOverlay = -1;
    }
  }
  if (currentScreen >= 0 && screens[currentScreen] && screens[currentScreen]->Run() == 1) currentScreen = -1;
  if ((hudPanelMode == 1 || hudPanelMode == 2) && panels[hudPanelMode]) panels[hudPanelMode]->Run();
  const HWKeyboard &keys = hwInput.keyboard;
  // Left Ctrl blocks both HUD toggles below.
  const bool ctrl = keys.WasKeyPressed(SCAN_LEFT_CTRL, 1);
  if (hwInput.controls[CONTROL_TOGGLE_HUD].value && !ctrl && !options.inMenus) {
    int hud = playerFile.hud.value;
    if (playerFile.minimalHUD.value == 1) {
      // With the minimal HUD the key steps 0, 1, 2 and back to 0; in the other branch it switches
      // between 0 and 1, and a stored 2 goes to 0.
      hud = (hud + 1) % 3;
      if (hud == 0) hudPanelMode = 0;
    } else {
      hud = hud ? 0 : 1;
    }
    playerFile.hud.Set(hud);
  }
  if (hwInput.controls[CONTROL_TOGGLE_MOTEC].value && !ctrl && !options.inMenus)
    playerFile.showMoTeCInCockpit.Set(playerFile.showMoTeCInCockpit.value ? 0 : 1);
  if (pitMenuShown && pitMenu) pitMenu->Run();
  if (pauseMenuShown && pauseMenu) pauseMenu->Run();
  if (pitBoardShown && pitBoard) pitBoard->Run();
  return emptyElement ? emptyElement->Run() : 0;
}

void TvOverlayMan::AskRaceOverlays() {
  if (game.sessionKind != SESSION_RACE || game.replayMode == REPLAY_VIEWING) {
    classificationAsked = false;
    viewedLaps = -1;
    return;
  }
  // The classification follows the flag: asked once the leader has finished, as soon as no
  // overlay but a driver caption is up (a running post-race message keeps its time).
  const int leaderSlot = steward.orderCount > 0 ? steward.order[0] : -1;
  const bool leaderFinished = leaderSlot >= 0 && leaderSlot < SLOT_COUNT &&
                              ::ktrn::slots[leaderSlot].scoring.finishStatus == FINISH_FINISHED;
  if (!leaderFinished) classificationAsked = false;
  // The mark is set only when ShowOverlay accepts, so a refused request is repeated in the next
  // frame. Losing the finished leader clears it again.
  if (leaderFinished && !classificationAsked && (currentOverlay < 0 || currentOverlay == 1))
    classificationAsked = ShowOverlay(OVERLAY_CLASSIFICATION, true) == 0;
  // Each lap the viewed car completes in the race shows its gap to the nearest rival (the
  // element itself ends at once when there is none worth showing).
  const Slot *viewed = CamViewedSlot();
  const int laps = viewed ? viewed->scoring.laps : -1;
  // The first frame with a viewed car only records its laps: going from -1 to 5 shows nothing, the
  // later step from 5 to 6 asks for the gap.
  if (viewed && viewedLaps >= 0 && laps > viewedLaps && !leaderFinished &&
      viewed->scoring.finishStatus == FINISH_RUNNING && laps >= 1)
    ShowOverlay(OVERLAY_RIVAL_GAP, false);
  viewedLaps = laps;
}

int TvOverlayMan::DrawQuad(int type) {
  // Type 0 means no background and counts as drawn.
  if (type == 0) return 0;
  if (type < 0 || type >= OVERLAY_QUADS) return 1;
  if (type == 8 && quads[8]) {
    // The top bar is drawn half-transparent whatever it was made with.
    const float x1 = 1280.0f * xRatio, y1 = 50.0f * yRatio;
    // The corners run top left, bottom left, bottom right, top right, the same order as in
    // MakeQuad.
    quads[8]->SetVertex(0, 0, 0, 1.0f, 0, 0, 0x80000000u);
    quads[8]->SetVertex(1, 0, y1, 1.0f, 0, 1, 0x80000000u);
    quads[8]->SetVertex(2, x1, y1, 1.0f, 1, 1, 0x80000000u);
    quads[8]->SetVertex(3, x1, 0, 1.0f, 1, 0, 0x80000000u);
  }
  // Type 11 is drawn only while a replay is viewed and type 9 only while none is. The first
  // reports 1 when left out, the second 0.
  if (type == 11 && game.replayMode != REPLAY_VIEWING) return 1;
  if (type == 9 && game.replayMode == REPLAY_VIEWING) return 0;
  if (!quads[type] || !screenSurface) return 1;
  quads[type]->Draw(screenSurface, nullptr);
  return 0;
}

// An index out of range gets the first font. The result can still be null when that font did not
// load, so callers must test it.
Font *TvOverlayMan::GetFont(int index) const { return (index >= 1 && index < OVERLAY_FONTS) ? fonts[index] : fonts[0]; }

void TvOverlayMan::DrawText(const char *text, int x, int y, uint32_t colour, int align, int fontIndex, float scaleX,
                            float scaleY) {
  Font *font = GetFont(fontIndex);
  if (!font || !text || !*text || scaleX == 0.0f || scaleY == 0.0f) return;
  // The fonts are shared by all the elements, so the scale is changed for this one text and put
  // back at the end. Returning early between the two would leave later texts in the wrong size.
  const float sx = font->scaleX, sy = font->scaleY;
  font->scaleX = sx * scaleX;
  font->scaleY = sy * scaleY;
  font->SetColour(colour | 0xFF000000u);
  // The position is divided by the extra scale to balance the scale now set on the font, so a
  // larger text stays at its place. The zero test above protects this division.
  int px = (int)((float)x / scaleX), py = (int)((float)y / scaleY);
  // x is the right edge of the text for 1 and its middle for 2; any other value makes it the left
  // edge.
  if (align == 1 || align == 2) {
    int w = 0;
    font->GetTextExtent(text, &w, nullptr, TEXT_SCALE_ADVANCE);
    px -= align == 1 ? w : w / 2;
  }
  if (screenSurface) ::DrawText(font, text, px, py, screenSurface, 0);
  font->scaleX = sx;
  font->scaleY = sy;
}

void TvOverlayMan::SetImage(const char *name, float width, float height) {
  // The countdown asks for its picture every frame: the same picture at the same size stays.
  if (quads[12] && strcmp(imageName, name ? name : "") == 0 && imageWidth == width && imageHeight == height) return;
  SafeFormat(imageName, sizeof imageName, "%s", name ? name : "");
  imageWidth = width;
  imageHeight = height;
  OverlayArchives archives;
  // MakeQuad overwrites the stored pointers without freeing them, so the old quad has to go first.
  ReleaseQuad(12);
  char path[512] = {};
  if (name && *name) {
    TextureFolder(path, sizeof path);
    SafeAppend(path, sizeof path, name);
  }
  // The start lights hang below the mirror strip when the mirror is drawn as one: over it they
  // hid what is behind just as the race starts.
  float top = 64.0f;
  if (MirrorStripShown()) {
    const MirrorStrip strip = MirrorStripPlace(playerFile.letterboxMode.value != 0);
    // A strip ending at 0.12 of the height gives 0.12 * 1024 + 8 = 130.88. One that ends near the
    // upper edge leaves the usual 64.
    top = std::max(top, (strip.y + strip.h) * 1024.0f + 8.0f);
  }
  // Centred across the grid: a width of 256 starts at 512. Without a name the quad is plain white.
  MakeQuad(12, path[0] ? path : nullptr, (1280.0f - width) / 2.0f, top, width, height, 0xFFFFFFFFu);
}

void TvOverlayMan::DrawLogo(float scale, bool first) {
  Font *font = GetFont(7);
  if (!font) return;
  // The height is divided by the scale below, and the flash starts and ends at zero.
  if (scale <= 0.0f) scale = 0.001f;
  char logo[9];
  // The logo is made of eight consecutive glyphs of font 7; the two bases select its two versions.
  const int base = first ? 0x70 : 0x8E;
  for (int i = 0; i < 8; ++i) logo[i] = (char)(base + i);
  logo[8] = 0;
  const float sy = font->scaleY;
  // Only the vertical scale changes, so the logo seems to unfold and fold at constant width.
  font->scaleY = sy * scale;
  font->SetColour(0xFFFFFFFFu);
  int w = 0;
  font->GetTextExtent(logo, &w, nullptr, TEXT_SCALE_ADVANCE);
  if (screenSurface) ::DrawText(font, logo, 640 - w / 2, (int)(206.0f / scale), screenSurface, 0);
  font->scaleY = sy;
}

void TvOverlayMan::DrawLogoFlash(OverlayElement &element) {
  element.flashClock += (float)frameClocks.gameFrameTime;
  // The sequence repeats every 60 seconds: a clock of 61 gives t = 1. ShowOverlay sets the clock
  // to zero, so a newly started overlay begins with the first logo.
  const float t = element.flashClock - 60.0f * std::floor(element.flashClock / 60.0f);
  if (t < 0.2f) return;
  const float u = t - 0.2f;
  // The first logo opens in half a second, stands for one and closes in half a second; the second
  // does the same from u = 2. At u = 0.25 the scale is 1 - 0.25 * 2 = 0.5. After u = 4 nothing is
  // drawn until the next minute.
  if (u < 0.5f)
    DrawLogo(1.0f - (0.5f - u) * 2.0f, true);
  else if (u < 1.5f)
    DrawLogo(1.0f, true);
  else if (u < 2.0f)
    DrawLogo((2.0f - u) * 2.0f, true);
  else if (u < 2.5f)
    DrawLogo(1.0f - (2.5f - u) * 2.0f, false);
  else if (u < 3.5f)
    DrawLogo(1.0f, false);
  else if (u < 4.0f)
    DrawLogo((4.0f - u) * 2.0f, false);
}

void TvOverlayMan::DrawFullHudNeedles() {
  for (int g : {0, 1, 6}) needles[g].Update(g, gaugeStart[g], gaugeEnd[g], screenSurface);
}

void TvOverlayMan::DrawMinimalHudNeedle() { needles[1].Update(1, gaugeStart[1], gaugeEnd[1], screenSurface); }

int TvOverlayMan::LoadFonts() {
  if (fonts[0]) ReleaseFonts();
  char folder[512];
  SafeCopy(folder, config.optionsDir.Get());
  const size_t n = strlen(folder);
  // One trailing separator is removed from the copy. The same string is used to remove the search
  // path at the end, so it must not change in between.
  if (n && IsPathSeparator(folder[n - 1])) folder[n - 1] = 0;
  if (folder[0]) Engine::AddSearchPath(folder, false);
  MasFile *archive = nullptr;
  if (Engine::OpenMasFile(&archive, "uiassets.zek", false) != 0) archive = nullptr;
  int result = 1;
  if (archive) {
    for (int i = 0; i < OVERLAY_FONTS; ++i) {
      Font *font = nullptr;
      result = LoadFont(kFontFiles[i], 0, 0, 0xFFFFFF, 0, FONT_LOAD_FLAGS, &font);
      if (result != 0) {
        // The sample content writes every font as TGA.
        char tga[64];
        SafeCopy(tga, kFontFiles[i]);
        char *dot = strrchr(tga, '.');
        // "FTim24hud.BMP" is tried a second time as "FTim24hud.TGA".
        if (dot) SafeCopy(dot, ".TGA", 4);
        font = nullptr;
        result = LoadFont(tga, 0, 0, 0xFFFFFF, 0, FONT_LOAD_FLAGS, &font);
      }
      if (result == 0 && font) {
        font->drawFlags = 0;
        font->stageFlags = 192;
        // The screen ratio lives in the font itself, so it is fixed at loading; a new screen size
        // needs the fonts loaded again, as Init does.
        font->scaleX = xRatio;
        font->scaleY = yRatio;
        fonts[i] = font;
      } else {
        fonts[i] = nullptr;
      }
    }
    Engine::CloseMasFile(archive, false);
  }
  if (folder[0]) Engine::RemoveSearchPath(folder, false);
  return result;
}

void TvOverlayMan::ReleaseFonts() {
  for (Font *&f : fonts) {
    if (f) ReleaseFont(f);
    f = nullptr;
  }
}

// Creates the polygon and stores it with its texture under the type. The caller must have checked
// the type and released the old quad.
int TvOverlayMan::MakeQuad(int type, const char *texture, float x, float y, float w, float h, uint32_t colour) {
  Texture *tex = nullptr;
  if (texture && CreateTexture(&tex, texture, 0, 0, 0, 1, 0, QUAD_TEXTURE_FLAGS, 0) != 0) {
    // A failed load may leave a texture behind, so it is given back before falling back to a plain
    // colour.
    if (tex) ReleaseTexture(tex);
    tex = nullptr;
  }
  if (texture && !tex) colour = QUAD_MISSING_COLOUR;
  Polygon *poly = nullptr;
  if (CreatePolygon(&poly, POLYGON_SCREEN, tex, QUAD_DRAW_FLAGS, QUAD_STAGE_FLAGS) != 0 || !poly) {
    if (tex) ReleaseTexture(tex);
    return 1;
  }
  // With a ratio of 1.5, x = 128 and w = 1024 give the pixels 192 to 1728.
  const float x0 = x * xRatio, y0 = y * yRatio, x1 = (x + w) * xRatio, y1 = (y + h) * yRatio;
  poly->SetVertex(0, x0, y0, 1.0f, 0, 0, colour);
  poly->SetVertex(1, x0, y1, 1.0f, 0, 1, colour);
  poly->SetVertex(2, x1, y1, 1.0f, 1, 1, colour);
  poly->SetVertex(3, x1, y0, 1.0f, 1, 0, colour);
  quads[type] = poly;
  // The texture is remembered beside the polygon so that ReleaseQuad can give back both.
  quadTextures[type] = tex;
  return 0;
}

int TvOverlayMan::CreateQuad(int type) {
  if (type < 1 || type >= OVERLAY_QUADS) return 1;
  OverlayArchives archives;
  ReleaseQuad(type);
  // A copy, because types 5 and 9 change their place below while the table is constant.
  QuadSpec q = kQuads[type];
  if (type == 5) {
    // The panel is 204 wide: 538 centres it on 1280 and 1076 puts it against the right edge. A
    // setting outside 0 to 2 counts as 0.
    static const float kMinimalX[3] = {0.0f, 538.0f, 1076.0f};
    const int at = playerFile.minimalHUDPosition.value;
    q.x = kMinimalX[(at >= 0 && at <= 2) ? at : 0];
  }
  if (type == 9) {
    char where[16] = {};
    // "Left" exactly: any other text (or none) keeps the board on the right.
    const bool left = trackDatabase.GetRaceValue(where, sizeof where, "Pit Board Location", nullptr) == 0 &&
                      memcmp(where, "Left", 5) == 0;
    pitBoardX = left ? 10 : 1010;
    q.x = (float)pitBoardX;
  }
  char path[512] = {};
  if (q.texture) {
    TextureFolder(path, sizeof path);
    SafeAppend(path, sizeof path, q.texture);
  }
  return MakeQuad(type, q.texture ? path : nullptr, q.x, q.y, q.w, q.h, q.colour);
}

void TvOverlayMan::ReleaseQuad(int type) {
  if (type < 1 || type >= OVERLAY_QUADS) return;
  // The polygon goes before the texture it draws with. Clearing both pointers makes a repeated
  // release harmless and lets DrawQuad see that the quad is gone.
  if (quads[type]) DestroyPolygon(quads[type]);
  if (quadTextures[type]) ReleaseTexture(quadTextures[type]);
  quads[type] = nullptr;
  quadTextures[type] = nullptr;
}

}  // namespace ktrn
