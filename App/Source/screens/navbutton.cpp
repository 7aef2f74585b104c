/*
 * Carries the player between menu pages, and between the menus and the driving. Release handlers
 * read the settings type from playerFile and either ask the manager for a page by name or leave an
 * outcome in frontEndState. Frame and page-show handlers derive visibility and the disabled state
 * from the mode, the session and the steward, so a release can rely on what the last frame
 * decided. A release that returns 0 leaves the button's own actions to follow; one that returns -1
 * has settled where to go by itself.
 */
#include "screens/navbutton.h"
#include "screens/multiplayergamelist.h"

#include <cstring>

#include "gamesetup/classfilter.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/stateman.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "gui/optionsoscreader.h"
#include "multiplayer/cinet.h"
#include "presentation/camman.h"
#include "multiplayer/netcomm.h"
#include "race/steward.h"
#include "screens/appguimanager.h"
#include "screens/onlinelobby.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "shell/gametypes.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

DynString failureMessage;

// The endurance flag counts only for a race weekend outside the in-race table: with rtNav false it
// gives "_ENDURANCE" instead of "_GRANDPRIX", with rtNav true the answer is "_SINGLE" either way.
// The host flag counts only in multiplayer, whose suffixes are the same in both tables.
const char *NavPageSuffix(int settingsType, bool enduranceEvent, bool host, bool rtNav) {
  switch (settingsType) {
    case GAMETYPE_PRACTICE:
      return rtNav ? "_SINGLE" : "_PRACTICE";
    case GAMETYPE_QUICKRACE:
      return rtNav ? "_ARCADE" : "_QUICKRACE";
    case GAMETYPE_RACEWEEKEND:
      return rtNav ? "_SINGLE" : enduranceEvent ? "_ENDURANCE" : "_GRANDPRIX";
    case GAMETYPE_CHAMPIONSHIP:
      return rtNav ? "_SINGLE" : "_CHAMP";
    case GAMETYPE_MULTIPLAYER:
      return host ? "_MPHOST" : "_MPCLIENT";
    case GAMETYPE_TIMETRIAL:
      return rtNav ? "_TIMETRIAL" : "_GHOST";
    case GAMETYPE_DRIVINGSCHOOL:
      return "_SCHOOL";
    default:
      return "";
  }
}

// The old mode's filter has to be saved before settingsType and enduranceEvent change, because
// those two tell where it belongs. Leaving an endurance event with filter 5 while nonChampIndex is
// 2 stores 5 for endurance and makes 2 the current filter. A championship's filter is not stored
// at all.
int GameModeSelectButton::OnReleased() {
  PlayerFile &p = playerFile;
  // The mode being left keeps its class filter.
  if (p.enduranceEvent.value)
    p.enduranceClassFilterIndex.Set(p.gameClassFilterIndex.value);
  else if (p.settingsType.value != GAMETYPE_CHAMPIONSHIP)
    p.nonChampIndex.Set(p.gameClassFilterIndex.value);
  p.gameClassFilterIndex.Set(p.nonChampIndex.value);
  p.settingsType.Set(gameType);
  p.enduranceEvent.Set(0);
  // A championship changes only the database here; the vehicle list and the chosen car stay as
  // they are. Driving school leaves the database alone too.
  if (gameType == GAMETYPE_CHAMPIONSHIP) {
    p.SelectGameDatabase(p.champGDB.value.Get());
  } else if (gameType != GAMETYPE_DRIVINGSCHOOL) {
    p.SelectGameDatabase(p.nonChampGDB.value.Get());
    char filter[1024];
    classFilter.BuildFilterText(filter, sizeof filter);
    gameFilterList.BuildVehicleList(filter);
    p.vehicleFile.value.Set(p.reservedVehicleFile.value.Get());
  }
  return 0;
}

int GameModeSelectButton::OnFrame() {
  // The multiplayer button tells of a host that was lost while the pages were away.
  if (gameType == GAMETYPE_MULTIPLAYER) CheckLostConnection();
  return 0;
}

// The first release action serves only as the source of the page name's stem. Returning -1 keeps
// that action from being taken as a page of its own.
int NavButton::OnReleased() {
  const GizmoAction *first = actions[ACTIONS_RELEASE];
  if (!first) return 0;
  const char *suffix = NavPageSuffix(playerFile.settingsType.value, playerFile.enduranceEvent.value != 0,
                                     sessionRole.IsHost(), rtNav);
  if (!*suffix) return -1;
  char name[64];
  // Stem and suffix share one limit, not counting the terminator. A 24-character stem in the race
  // leaves 31 - 24 = 7 characters, just enough for "_SINGLE".
  const size_t limit = rtNav ? 31 : 63;
  SafeCopy(name, first->target.c_str(), limit);
  const size_t used = strlen(name);
  SafeCopy(name + used, suffix, limit - used);
  if (manager && name[0]) manager->GoToPage(name, false);
  return -1;
}

int MainPageNavButton::OnReleased() {
  const char *page = nullptr;
  switch (playerFile.settingsType.value) {
    case GAMETYPE_PRACTICE:
    case GAMETYPE_QUICKRACE:
    case GAMETYPE_RACEWEEKEND:
      page = "SELECTCIRCUITPAGE";
      break;
    case GAMETYPE_CHAMPIONSHIP:
      page = "CHAMPIONSHIP MAIN";
      break;
    case GAMETYPE_MULTIPLAYER:
      page = "MPLOBBY";
      break;
    default:
      break;
  }
  if (page && manager) manager->GoToPage(page, false);
  return 0;
}

int ExitGameButton::OnReleased() {
  if (typeIndex == TYPE_APP_BUTTON_EXITGAME) {
    // An update still coming in would be left half written.
    CINet &lobby = FrontEndLobby();
    if (lobby.DownloadInProgress()) lobby.CancelDownload();
    frontEndState = FRONTEND_OUTCOME_QUIT;
    return 0;
  }
  // Back to the menus: a running session is left, and the pages go to the game type's own
  // (the main menu, a championship's, the replay list) by themselves.
  options.ExitToMenu();
  return -1;
}

// Whatever disables this button holds only until its next frame, so the way out stays usable.
int ExitGameButton::OnFrame() {
  if (disabled) SetDisabled(false);
  return 0;
}

// The comparison depends on the numeric order of the game types: a new type numbered at or below
// GAMETYPE_CHAMPIONSHIP would show the button as well.
void SaveGameButton::OnPageShow() { SetVisible(playerFile.settingsType.value <= GAMETYPE_CHAMPIONSHIP); }

int ToRealtimeButton::OnReleased() {
  frontEndState = FRONTEND_OUTCOME_DRIVE;
  if (manager) manager->StopSounds();
  return -1;
}

// Works on the facts alone and touches no globals; ToRealtimeButton::OnFrame gathers them. The
// rules are tried in order and the first that holds disables the button.
bool RealtimeBlocked(const RealtimeFacts &f) {
  // Everyone is home: a watcher or a driver has nothing left to drive into.
  if (!f.keepDriving && f.allFinished && (!f.localPlayer || f.nodeKind == NETPLAYER_DRIVER)) return true;
  // In multiplayer a disqualification blocks even with keepDriving. Offline keepDriving lifts this
  // rule, yet in a race the next block still stops a car under the player's control.
  if (f.hasCar && (f.multiplayer || !f.keepDriving) && f.finishStatus == FINISH_DISQUALIFIED) return true;
  // For qualifying, a limit of 3 laps blocks from the second completed lap on, as 2 >= 3 - 1.
  // Without a limit the value is INT_MAX, which no real lap count reaches.
  if (f.hasCar && f.control == CONTROL_PLAYER) {
    // The player's own race is over once his car has a result.
    if (f.sessionKind == SESSION_RACE && f.finishStatus != FINISH_RUNNING) return true;
    // A qualifying car on its last lap may not be taken out and back in for another.
    if ((f.sessionKind == SESSION_QUALIFY1 || f.sessionKind == SESSION_QUALIFY2) && !f.keepDriving &&
        (long long)f.laps >= (long long)f.lapsLimit - 1)
      return true;
  }
  if (f.multiplayer && (!f.localPlayer || f.nodeKind == NETPLAYER_PASSENGER)) return true;
  // The comparison is strict: at exactly sessionEnd the way back is still open. Other phases do
  // not look at the clock.
  return (f.sessionPhase == SPHASE_GREEN || f.sessionPhase == SPHASE_OVER) && f.sessionTime > f.sessionEnd;
}

// Facts that are not filled in keep their defaults, which describe an offline driver without a
// known car.
int ToRealtimeButton::OnFrame() {
  if (playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL) {
    if (visible) SetVisible(false);
    return 0;
  }
  RealtimeFacts f;
  f.keepDriving = playerFile.keepDrivingAfterFinish.value != 0;
  // Outside PHASE_RUN the steward is not asked and the cars count as not all finished.
  f.allFinished = game.phase == PHASE_RUN && steward.AllVehiclesFinished();
  f.multiplayer = sessionRole.IsMultiplayer();
  if (f.multiplayer) {
    NetPlayer me{};
    f.localPlayer = netComm.GetLocalPlayer(me);
    f.nodeKind = f.localPlayer ? me.kind : -1;
  }
  if (const Slot *car = dynMan.playerSlot) {
    f.hasCar = true;
    f.finishStatus = car->scoring.finishStatus;
    f.control = car->GetControl();
    f.laps = car->scoring.laps;
  }
  f.sessionKind = game.sessionKind;
  f.sessionPhase = game.sessionPhase;
  f.lapsLimit = steward.lapsLimit;
  f.sessionTime = steward.GetSessionTime();
  f.sessionEnd = steward.phaseEnd;
  const bool off = RealtimeBlocked(f);
  if (off != disabled) SetDisabled(off);
  const char *caption = game.sessionKind == SESSION_RACE ? "RACE" : "DRIVE";
  if (captions[0] != caption) SetCaption(caption);
  return 0;
}

int SchoolAttemptButton::OnReleased() {
  frontEndState = FRONTEND_OUTCOME_DRIVE;
  if (manager) manager->StopSounds();
  return -1;
}

// The counterpart of ToRealtimeButton, which hides itself in a driving-school session.
int SchoolAttemptButton::OnFrame() {
  const bool school = playerFile.settingsType.value == GAMETYPE_DRIVINGSCHOOL;
  if (visible != school) SetVisible(school);
  return 0;
}

void LoadGameButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  SetVisible(playerFile.settingsType.value != GAMETYPE_TIMETRIAL);
  SetDisabled(!StateMan::FileExists());
}

// ReadState gives 0 for success and 1 for a state of another version; other results are reported
// as no saved game. Both button types read the state, but only the load button then starts the
// game, while the read button returns 0 and stays in the menus.
int LoadGameButton::OnReleased() {
  const int result = stateMan.ReadState(typeIndex == TYPE_APP_BUTTON_LOADGAME);
  if (result != 0) {
    failureMessage.Set(result == 1 ? "Incompatible game versions." : "No Games Available");
    if (manager) manager->GoToPage("JOIN FAILURE PAGE", false);
    return -1;
  }
  if (typeIndex == TYPE_APP_BUTTON_READSTATE) return 0;
  frontEndState = FRONTEND_OUTCOME_START;
  return -1;
}

int PostRaceNavigationButton::OnReleased() {
  switch (playerFile.settingsType.value) {
    case GAMETYPE_CHAMPIONSHIP:
      break;  // the championship's own pages follow through the actions
    case GAMETYPE_MULTIPLAYER:
      if (manager) manager->GoToPage(sessionRole.IsHost() ? "MONITOR_MPHOST" : "MONITOR_MPCLIENT", false);
      break;
    default:
      if (manager) manager->GoToPage("MAIN MENU", false);
      frontEndState = FRONTEND_OUTCOME_LEAVE;
      break;
  }
  return 0;
}

// A multiplayer session leads only to the monitor page, so there the button does not wait for the
// other cars.
int PostRaceNavigationButton::OnFrame() {
  const bool off = playerFile.settingsType.value != GAMETYPE_MULTIPLAYER && !steward.AllVehiclesFinished();
  if (off != disabled) SetDisabled(off);
  return 0;
}

// Works one way only: it hides and disables but never restores. It runs after each Refresh and in
// each frame, so a button shown by something else is hidden again. A missing translation counts as
// another locale.
void AmericanOnlyButton::Check() {
  const char *locale = dictionary.Translate("__OSC_LOCALE_STRING");
  if (locale && CompareNoCase(locale, "American") == 0) return;
  if (!disabled) SetDisabled(true);
  if (visible) SetVisible(false);
}

int AmericanOnlyButton::Refresh() {
  ButtonGizmo::Refresh();
  Check();
  return 0;
}

int AmericanOnlyButton::OnFrame() {
  Check();
  return 0;
}

// The caption is joined directly to the folder, so movieDir has to bring its own trailing
// separator. A path that does not fit plays nothing.
int FullScreenBinkButton::OnPressed() {
  char path[1024];
  if (SafeFormat(path, sizeof path, "%s%s", config.movieDir.Get(), GetCaption(1)))
    guiPlayMovie(path, true);
  else
    TRACE(1, "Movie name too long: %s", GetCaption(1));
  return 0;
}

int SnapToPlayerButton::OnReleased() {
  camMan.FocusPlayerVehicle();
  camMan.SelectCameraByName("COCKPIT", true);
  return 0;
}

}  // namespace ktrn
