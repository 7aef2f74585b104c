// Moving the player between the menu pages and the car: the monitor pages over a loaded
// session, driving, the pages after a race and the way back to the menus.
#include <cstring>

#include "characters/animationmanager.h"
#include "characters/pitmarshal.h"
#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/setupmanager.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/gizmo.h"
#include "gui/messagelist.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "gui/tvoverlayman.h"
#include "input/hwinput.h"
#include "multiplayer/hotlap.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "presentation/camman.h"
#include "presentation/letterbox.h"
#include "presentation/localcamset.h"
#include "presentation/specialfx.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "sound/pitsounds.h"
#include "screens/appguimanager.h"
#include "sound/sound.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

enum {
  GIZMO_POST_RACE_GRID = 21,
  GIZMO_POST_ENDURANCE_GRID = 22,
  GIZMO_TIME_TRIAL_STATS = 860,
  OVERLAY_POST_RACE = 24,
  RADIO_NO_POINTS = 73,
  RADIO_WON = 74,
  RADIO_POINTS = 75,
  CAMMODE_TV = 5,
};

Gizmo *Unique(int number) { return Options::links.uniqueGizmo ? Options::links.uniqueGizmo(number) : nullptr; }

void GoToPage(const char *page) {
  if (Options::links.goToPage) Options::links.goToPage(page);
}

int CurrentGameType() { return playerFile.settingsType.value; }

// The marshal beside this car's garage, when the pits have one and it was given the car.
PitMarshal *PitMarshalOf(const Slot &car) {
  for (AnimationObject *o : animationManager.objects)
    if (PitMarshal *m = dynamic_cast<PitMarshal *>(o); m && m->playerSlot == &car) return m;
  return nullptr;
}

// The local player's car whatever drives it; null without a local player.
Slot *LocalPlayerSlot() { return dynMan.hasLocalPlayer ? dynMan.playerSlot : nullptr; }

// Music while driving follows the mode's own switch.
bool MusicOnTrack() {
  return playerFile.arcadeMode.value == 1 ? playerFile.musicOnTrackArcade.value == 1
                                          : playerFile.musicOnTrackSim.value == 1;
}

int PlayMovieFile(const char *name) {
  char path[512];
  if (!SafeFormat(path, sizeof path, "%s%s", config.movieDir.Get(), name)) return 1;
  const int r = Options::playMovie ? Options::playMovie(path) : vidMan.PlayMovie(path, true);
  return r == -1 ? 0 : r;  // ended by the player: played
}

}  // namespace

int (*Options::playMovie)(const char *file) = nullptr;

void Options::SetInMenus(bool on) {
  if (inMenus != on) menuFrameCount = 0;
  inMenus = on;
}

int Options::ShowMonitorPage() {
  const int type = CurrentGameType();
  const char *page = nullptr;
  bool menus = true, reload = true;
  switch (type) {
    case GAMETYPE_PRACTICE:
    case GAMETYPE_QUICKRACE:
    case GAMETYPE_RACEWEEKEND:
    case GAMETYPE_CHAMPIONSHIP: page = "MONITOR_SINGLE"; break;
    case GAMETYPE_MULTIPLAYER: break;
    case GAMETYPE_REPLAY: reload = false; break;
    case GAMETYPE_TIMETRIAL: page = "MONITOR_TIMETRIAL"; break;
    case GAMETYPE_DRIVINGSCHOOL: page = "MONITOR_SCHOOL"; break;
    default: menus = reload = false; break;
  }
  if (menus) SetInMenus(true);
  if (page) GoToPage(page);
  if (reload) {
    hwInput.ApplyAxisSettings();
    hwInput.LoadBindings();
    playerFile.ComputeDrivingAids();
    playerFile.ApplyDifficultyAI();
  }
  sound.SetBufferMode(1);
  // The garage pages show the car as it stands in the pits: no readouts of a previous run.
  garage.ResetReadouts();
  return 0;
}

int Options::ShowReturnPage() {
  switch (CurrentGameType()) {
    case GAMETYPE_PRACTICE:
    case GAMETYPE_QUICKRACE:
    case GAMETYPE_RACEWEEKEND:
    case GAMETYPE_CHAMPIONSHIP: GoToPage("MONITOR_SINGLE"); break;
    case GAMETYPE_MULTIPLAYER: GoToPage(sessionRole.IsHost() ? "MONITOR_MPHOST" : "MONITOR_MPCLIENT"); break;
    case GAMETYPE_TIMETRIAL: GoToPage("MONITOR_TIMETRIAL"); break;
    case GAMETYPE_DRIVINGSCHOOL: GoToPage("MONITOR_SCHOOL"); break;
    default: break;
  }
  return 0;
}

int Options::EnterRace() {
  hwInput.HideCursor();
  int result = 0;
  if (CurrentGameType() == GAMETYPE_CHAMPIONSHIP && game.sessionKind == SESSION_RACE && playerFile.playMovies.value == 1)
    result = PlayMovieFile("PreRace.bik");
  if (sessionRole.IsMultiplayer() && !sessionRole.IsHost()) netComm.EnterRace();
  SetInMenus(false);
  game.SetPaused(false);
  vidMan.SetTimeScalePreset(0);
  hwInput.RebuildKeyUsage();
  // The cameras follow the player's car from its start view.
  camMan.autoSwitch = false;
  camMan.RestorePreviousMode();
  if (dynMan.playerSlot) {
    dynMan.viewSlot = dynMan.playerSlot;
    dynMan.viewPosition = dynMan.playerPosition;
  }
  camMan.SelectStartView();
  camMan.ResetCurrentCamera();
  if (playerFile.letterboxMode.value == 1)
    letterbox.Show(1.0f);
  else
    letterbox.Hide(0.0f);
  messageList.Clear();
  Slot *player = LocalPlayerSlot();
  if (player && player->GetControl() != CONTROL_NONE && CurrentGameType() != GAMETYPE_REPLAY) {
    player->vehicle.SetControl(CONTROL_PLAYER, true);
    // What the garage pages changed goes to the setup file before the car takes it on, and the
    // car is reset to the garage's setup (its own default when the garage holds another car).
    setupManager.SaveCurrent();
    const VehicleEntry *entry = vehicleDatabase.GetEntry(player->vehicleIndex);
    setupManager.WriteSetupForCar(entry ? entry->physicsFile.Get() : "", player->setupFile, sizeof player->setupFile);
    player->ResetVehicle(false);
    if (PitMarshal *marshal = PitMarshalOf(*player)) {
      // Back in a car that stands in its pit: the marshal takes up its stop's end at once
      // rather than from the next frame, then stands beside the garage.
      if (player->vehicle.pitAction.onPitLane) marshal->CheckShow();
      marshal->Place();
    }
    // The AI's speeds along the path follow the car as it now stands (it drives it on after
    // the finish and with "aiplayer").
    player->vehicle.BuildWaypointSpeeds();
  }
  if (CurrentGameType() == GAMETYPE_TIMETRIAL) hotLap.EnterRace();
  if (MusicOnTrack()) {
    sound.EnableMusic();
    sound.FadeMusicIn(2.0f);
    sound.UpdateMusic(-1.0f);
  }
  sound.StopPitSounds();
  animationManager.Restart();
  return result;
}

int Options::LeaveRace() {
  TRACE(2, "Options: leaving the car at %.1f s", steward.GetSessionTime());
  hwInput.ShowCursor();
  netComm.EndChatInput();
  game.SetPaused(false);
  Slot *player = LocalPlayerSlot();
  if (game.sessionKind == SESSION_RACE && CurrentGameType() != GAMETYPE_REPLAY) {
    const bool multiplayer = CurrentGameType() == GAMETYPE_MULTIPLAYER;
    if (steward.IsSessionUnderway()) {
      const int control = player ? player->GetControl() : CONTROL_NONE;
      if (control == CONTROL_PLAYER || control == CONTROL_AI) player->scoring.SendRetireEvent(true);
      const bool endurance = playerFile.enduranceEvent.value != 0;
      if (!multiplayer) {
        if (Gizmo *grid = Unique(endurance ? GIZMO_POST_ENDURANCE_GRID : GIZMO_POST_RACE_GRID)) grid->Refresh();
        if (player) player->vehicle.StopEngine();
      }
      GoToPage(endurance ? "ENDURANCE POST RACE MONITOR" : "POST RACE MONITOR");
    } else if (!multiplayer && playerFile.reconnaissance[GAMETYPE_CURRENT].value == 0) {
      // Nothing has been raced yet: the session starts again and waits behind the pages.
      restartPending = true;
      game.SetPaused(true);
      sound.PauseAll();
    }
  }
  SetInMenus(true);
  if (player) {
    player->vehicle.StopEngine();
    player->ResetVehicle(false);
    player->scoring.lapState = 0;
  }
  sound.StopPitSounds();
  pitSounds.StopAll();
  sound.ClearEffect();
  // Every car sounds from outside now; skins held back while racing are put on now that the
  // race is covered.
  bool skinned = false;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    if (slots[i].GetControl() == CONTROL_NONE) continue;
    if (slots[i].vehicle.sound.insideView) slots[i].vehicle.sound.SetInsideView(false);
    VehGraphics &g = slots[i].vehicle.graphics;
    if (!g.root.instance || g.skinApplied) continue;
    g.ApplySkin();
    skinned = true;
  }
  if (skinned) surfaceTable.BindSurfacesToMaterials();
  camMan.RestorePreviousMode();
  camMan.EndForcedCockpitView();
  if (player) camMan.SetFocusVehicle(player->slotIndex);
  // The mirror drawn over the race view has no place over the pages.
  if ((playerFile.arcadeMode.value || playerFile.virtualMirrors.value) && camMan.carSet)
    camMan.carSet->EnableMirror(false);
  letterbox.Hide(0.0f);
  camMan.SetFreeLook(false);
  tvOverlayMan.ShowOverlay(-1, true);
  onScreen.SetMode(0);
  if (MusicOnTrack()) {
    sound.StopMusic();
    sound.UpdateMusic(-1.0f);
  }
  animationManager.Restart();
  return 0;
}

int Options::EnterFrontEnd() {
  hwInput.ShowCursor();
  SetInMenus(false);
  RefreshCareerStats();
  sound.EnableMusic();
  return 0;
}

int Options::EnterRaceMenu() {
  if (guiManager) guiManager->SetStateFlag(1);
  sound.SetBufferMode(0);
  return 0;
}

void Options::ReturnToMonitor() {
  if (!inMenus) LeaveRace();
}

int Options::ExitToMenu() {
  if (game.phase == PHASE_RUN) {
    frontEndState = 3;
    game.SetPaused(false);
  }
  const int type = CurrentGameType();
  switch (type) {
    case GAMETYPE_CHAMPIONSHIP: {
      playerFile.Save(0);
      // The player's own car comes back after the championship's.
      const char *own = playerFile.profileVehicleFile.Get();
      const VehicleEntry *entry = *own ? vehicleDatabase.FindByFile(own) : nullptr;
      if (entry) {
        playerFile.vehicleFile.Set(entry->path.Get());
        playerFile.driverName.Set(entry->driver);
      }
      break;
    }
    case GAMETYPE_MULTIPLAYER:
      // The host of a race under way stays in the network session: the "leave" set above reaches
      // the session's state, which has race control end the race on every node first; the
      // network session goes with the game session's end. Leaving now would only drop the
      // clients, who would hear of it as a lost connection.
      if (!HostsNetworkRaceUnderWay()) netComm.LeaveSession();
      break;
    case GAMETYPE_REPLAY:
      playerFile.settingsType.Set(GAMETYPE_PRACTICE);
      GoToPage("REPLAY_STUDIO_SIMMAIN");
      return 0;
    case GAMETYPE_TIMETRIAL:
      if (Gizmo *stats = Unique(GIZMO_TIME_TRIAL_STATS)) stats->valueTexts.clear();
      break;
    default: break;
  }
  if (type == GAMETYPE_CHAMPIONSHIP)
    GoToPage(strstr(playerFile.champGDB.Get(), "Custom") ? "CUSTOM_CHAMP" : "RESUMEORNEW_CHAMP");
  else if (type == GAMETYPE_DRIVINGSCHOOL)
    GoToPage("DRIVERSTANDING_SCHOOL");
  else
    GoToPage("MAIN MENU");
  return 0;
}

void Options::OnCarFinished(const Slot &slot) {
  Slot *player = LocalPlayerSlot();
  if (!player || &slot != player) return;
  TRACE(2, "Options: the player finished at %.1f s", steward.GetSessionTime());
  if (playerFile.keepDrivingAfterFinish.value != 0) {
    char text[MESSAGE_LINE_CHARS + 1];
    SafeCopy(text, dictionary.Translate("Race Finished, return to pits or press Escape"));
    messageList.Add(text, 3, 0x01020304u, 5.0f);
    // The pit radio: a win, a result that scores, or none that does.
    const int position = player->scoring.position;
    if (position == 1)
      PitSounds::Play(RADIO_WON);
    else
      PitSounds::Play(int(GetSeasonPoints(position, 4)) != 0 ? RADIO_POINTS : RADIO_NO_POINTS);
    return;
  }
  // The AI drives the car in while the TV cameras show the end of the race.
  camMan.SetCameraMode(CAMMODE_TV, true);
  player->vehicle.SetControl(CONTROL_AI, true);
  sound.EnableMusic();
  tvOverlayMan.EnableHudPanel(false);
  tvOverlayMan.ShowOverlay(OVERLAY_POST_RACE, false);
  if (!returnTimerRunning) {
    returnTimerRunning = true;
    returnTimer = 10.0f;
  }
  // Behind a leader who finished over a minute ahead there is nothing more to watch (the
  // attract mode's race ends here).
  const Slot *leader = nullptr;
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i)
    if (dynMan.order[i] && dynMan.order[i]->scoring.position == 1) leader = dynMan.order[i];
  if (player->scoring.position != 1 && leader && leader != player && leader->scoring.finishStatus == FINISH_FINISHED &&
      double(steward.phaseStart) + leader->scoring.finishTime > frameClocks.gameClock + 60.0)
    ScheduleReturn();
}

}  // namespace ktrn
