#include "screens/appguimanager.h"

#include <cstring>
#include <mutex>

#include "shell/trace.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/guitextlog.h"
#include "gui/options.h"
#include "gui/optionsoscreader.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

int frontEndState = 0;
AppGuiManager *appGui = nullptr;

void DeleteAppGui() {
  std::lock_guard<std::mutex> hold(netComm.callbackMutex);
  delete appGui;
  appGui = nullptr;
}
FrontEndHooks frontEndHooks;

void AppGuiManager::SetName(const char *text) { SafeCopy(messageText, text ? text : ""); }

const char *AppGuiManager::BuildPath(DynString &path, const char *file) {
  path.Set(config.optionsDir.Get());
  path.Append(file);
  return path.Get();
}

const char *AppGuiManager::GetMenuFile() { return BuildPath(menuFilePath, "zek.mnu"); }
const char *AppGuiManager::GetDictionaryFile() { return BuildPath(dictionaryFilePath, "options.dic"); }
const char *AppGuiManager::GetAssetArchive() { return BuildPath(assetArchivePath, "uiassets.zek"); }

Gizmo *AppGuiManager::CreateGizmo(const char *typeName) {
  const int index = FindGizmoType(typeName);
  if (index < 0) return nullptr;
  switch (gizmoTypeTable[index].kind) {
    case GIZMO_TYPE_NEW:
      return ConstructGizmoType(index);
    case GIZMO_TYPE_UNIQUE:
      return CreateUniqueGizmo(index) ? GetUniqueGizmo(index) : nullptr;
    default:
      return nullptr;
  }
}

Gizmo *AppGuiManager::GetUniqueGizmo(int index) {
  return index >= 1 && index <= GIZMO_TYPE_LAST ? uniqueGizmos[index - 1] : nullptr;
}

Gizmo *AppGuiManager::CreateUniqueGizmo(int index) {
  if (index < 1 || index > GIZMO_TYPE_LAST || uniqueGizmos[index - 1]) return nullptr;
  if (gizmoTypeTable[index].kind != GIZMO_TYPE_UNIQUE) return nullptr;
  uniqueGizmos[index - 1] = ConstructGizmoType(index);
  return uniqueGizmos[index - 1];
}

bool AppGuiManager::RestfulType(const char *typeName) {
  // The main menu's kinds and the plain navigation ones: their look follows the pointer and
  // the pages, nothing else. Every other kind may follow the network, a device, a clock or a
  // session, and keeps its page drawn.
  static const char *const kRestful[] = {
      "APP_Button_GameModeSelect_QuickRace",    "APP_Button_GameModeSelect_Practice",
      "APP_Button_GameModeSelect_GrandPrix",    "APP_Button_GameModeSelect_Championship",
      "APP_Button_GameModeSelect_TimeTrial",    "APP_Button_GameModeSelect_DrivingSchool",
      "APP_Button_GameModeSelect_Multiplayer",  "APP_Button_ExitGame",
      "App_Online_Button_MP",                   "App_Button_PageFade",
      "APP_Button_MainPageNav",                 "App_JustRace_Button",
      "App_Selbox_Help",                        "App_ToolTip",
  };
  for (const char *t : kRestful)
    if (typeName && CompareNoCase(t, typeName) == 0) return true;
  return GuiManager::RestfulType(typeName);
}

void MenuKeyRepeat(int rate, float *delay, float *interval) {
  float d = 0.4f, i = 0.07f;
  if (rate == 1) d = 0.3f, i = 0.04f;
  if (rate == 2) d = 0.2f, i = 0.02f;
  if (rate == 3) d = 0.1f, i = 0.0f;
  *delay = d;
  *interval = i;
}

void AppGuiManager::ApplyControlPreset(int) {
  float delay, interval;
  MenuKeyRepeat(playerFile.keyRepeatRate.value, &delay, &interval);
  HWKeyboard &k = hwInput.keyboard;
  k.SetRepeat(delay, interval);
  k.SetAllKeys(1);
  // Modifiers report every frame while held; Escape and Return once per press.
  static const uint8_t kHeld[] = {0x1D, 0x2A, 0x36, 0x38, 0xB8};
  for (uint8_t code : kHeld) k.usage[code] = 2;
  k.usage[0x01] = 0;
  k.usage[0x1C] = 0;
}

int ReadFrontEndMenu(AppGuiManager *manager) {
  if (frontEndHooks.readMenu) return frontEndHooks.readMenu(manager);
  return manager->reader ? manager->reader->Read(manager, 0, 0) : -1;
}

void ValidateSlotVehicles() {
  if (vehicleDatabase.count <= 0) return;
  for (int i = 0; i < dynMan.usedCount && i < SLOT_COUNT; i++) {
    Slot *slot = dynMan.order[i];
    if (!slot) continue;
    bool known = false;
    for (int v = 0; v < vehicleDatabase.count && !known; v++)
      known = CompareNoCase(slot->vehicleFile, vehicleDatabase.entries[v].path.Get()) == 0;
    // A car that is no longer installed would load nothing: the first one drives instead.
    if (!known) slot->SetVehicle(0);
  }
}

void ValidateProfileTrack() {
  const char *track = playerFile.trackFile.Get();
  for (int t = 0; t < trackDatabase.count; t++) {
    const TrackEntry *e = trackDatabase.GetEntry(t);
    if (e && e->path[0] && CompareNoCaseN(track, e->path, strlen(e->path)) == 0) return;
  }
  trackDatabase.ApplyToPlayerFile(&playerFile);
}

namespace {

const char *PageOf(GuiManager *m) {
  const char *name = m ? m->GetCurrentPageName() : nullptr;
  return name ? name : "";
}

// The page last traced, so that a change of page is traced once.
char tracedPage[64];

// Trace level 4 lists the texts each page drew once they stand still: what a player reads,
// where, and in which gizmo's box ("zektool gui texts" checks such a listing).
GuiTextLog frameTexts;
GuiTextWatch frameTextWatch;
int frameTextFrames = 0;

void TraceFrameTexts(const char *page) {
  frameTextFrames++;
  const std::string lines = frameTexts.Lines();
  if (!frameTextWatch.Settled(lines)) return;
  TRACE(4, "guitexts\t%d\t%s\t%d", frameTextFrames, *page ? page : "-", (int)frameTexts.entries.size());
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    TRACE(4, "%.*s", (int)(end - at), lines.c_str() + at);
    at = end + 1;
  }
}

}  // namespace

int RunFrontEndFrame(int frameCounter, bool quitRequest) {
  frontEndState = FRONTEND_OUTCOME_BUSY;
  // A menu spell begins: over a running race, or the front end proper.
  if (frameCounter == 0) {
    if (game.phase == PHASE_RUN)
      options.EnterRaceMenu();
    else
      options.EnterFrontEnd();
  }
  if (!appGui) {
    appGui = new AppGuiManager();
    tracedPage[0] = 0;
    // Without its menu the front end could show nothing and wait for ever: the program ends.
    if (ReadFrontEndMenu(appGui) != 0) {
      TRACE(1, "Cannot read the menu description \"%s\"; the program ends", appGui->GetMenuFile());
      delete appGui;
      appGui = nullptr;
      return frontEndState = FRONTEND_OUTCOME_QUIT;
    }
    appGui->MarkLoaded();
    playerFile.OpenStartProfile();
    appGui->RefreshAll();
    sound.EnableMusic();
    hwInput.ShowCursor();
    // A command-line join runs nested frames; one of them may have quit and destroyed the
    // manager, which the host step must then not touch.
    if (netComm.IsAutoJoin()) netComm.AutoJoin();
    if (frontEndState == FRONTEND_OUTCOME_QUIT || !appGui) return frontEndState = FRONTEND_OUTCOME_QUIT;
    if (netComm.IsAutoHost()) netComm.AutoHost();
    if (frontEndState == FRONTEND_OUTCOME_QUIT || !appGui) return frontEndState = FRONTEND_OUTCOME_QUIT;
    frontEndState = FRONTEND_OUTCOME_BUSY;
  } else if (frameCounter == 0) {
    hwInput.ShowCursor();
  }
  if (frameCounter == 0) {
    appGui->ApplyControlPreset(0);
    appGui->SetStateFlag(1);
    // A click made in the car or while the session loaded presses nothing on the pages that
    // come up over it; one made as the menus come back after a session is the player's.
    if (game.phase == PHASE_RUN) hwInput.mouse.ClearClicks();
  }
  if (playerFile.forcedAddProfile) {
    playerFile.forcedAddProfile = 0;
    appGui->GoToPage("POPUP_ADDPROFILE_FORCED", false);
    appGui->SimulateClick("ADD PROFILE FORCED");
  }
  appGui->frontEndState = FRONTEND_OUTCOME_BUSY;
  appGui->Update();
  // The toolkit's EXIT_GAME action leaves its word in the manager.
  if (appGui->frontEndState == FRONTEND_OUTCOME_QUIT) frontEndState = FRONTEND_OUTCOME_QUIT;
  // A page that stands still is not drawn again: the window shows it already (the menus' own
  // loop rests, in a window only; the picture lost from the window is drawn again).
  static int seenPictureLosses = 0;
  if (osMan.pictureLosses != seenPictureLosses) {
    seenPictureLosses = osMan.pictureLosses;
    appGui->Redraw();
  }
  const bool rest = frontEndState == FRONTEND_OUTCOME_BUSY && options.menusMayRest && !sound.MusicFading() &&
                    appGui->PictureCurrent();
  appGui->rested = rest;
  if (rest) frontEndState = FRONTEND_OUTCOME_NONE;
  if (frontEndState == FRONTEND_OUTCOME_BUSY) {
    const bool listTexts = trace.level >= 4;
    if (listTexts) {
      frameTexts.Clear();
      guiTextLog = &frameTexts;
    }
    appGui->Draw(true);
    if (listTexts) {
      guiTextLog = nullptr;
      TraceFrameTexts(PageOf(appGui));
    }
    if (frontEndState == FRONTEND_OUTCOME_BUSY) frontEndState = FRONTEND_OUTCOME_NONE;
  }
  sound.UpdateMusic(-1.0f);
  if (quitRequest) frontEndState = FRONTEND_OUTCOME_QUIT;

  const char *page = PageOf(appGui);
  if (strcmp(page, tracedPage) != 0) {
    SafeCopy(tracedPage, page);
    TRACE(2, "Front end page \"%s\"", page);
  }
  if (frontEndState != FRONTEND_OUTCOME_NONE) TRACE(2, "Front end outcome %d", frontEndState);

  switch (frontEndState) {
    case FRONTEND_OUTCOME_QUIT:
      // A frame runs under the lobby's callback lock: no callback can reach the pages here.
      delete appGui;
      appGui = nullptr;
      playerFile.Save(0);
      break;
    case FRONTEND_OUTCOME_START:
      appGui->ReleaseScenes();
      hwInput.HideCursor();
      ValidateSlotVehicles();
      ValidateProfileTrack();
      break;
    default:
      break;
  }
  return frontEndState;
}

}  // namespace ktrn
