#include "shell/game.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "presentation/lensflare.h"
#include "multiplayer/replay.h"
#include "gamesetup/stateman.h"
#include "race/aidatabase.h"
#include "characters/animationmanager.h"
#include "shell/autolaunch.h"
#include "presentation/camman.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/dictionary.h"
#include "gui/messagelist.h"
#include "race/safetycar.h"
#include "shell/sessionrole.h"
#include "vehicle/slot.h"
#include "shell/config.h"
#include "presentation/cornersigns.h"
#include "vehicle/dynman.h"
#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "engine/str.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "gui/tvoverlayman.h"
#include "shell/osman.h"
#include "race/pitlanetraffic.h"
#include "gamesetup/plrfile.h"
#include "shell/random.h"
#include "records/records.h"
#include "presentation/render.h"
#include "vehicle/searchgrid.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/sharedtelemetry.h"
#include "sound/ambientsounds.h"
#include "sound/sound.h"
#include "presentation/specialfx.h"
#include "race/steward.h"
#include "presentation/preracepresentation.h"
#include "platform/sys_public.h"
#include "physics/tiremanager.h"
#include "shell/trace.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "presentation/letterbox.h"
#include "multiplayer/hotlap.h"
#include "gamesetup/trackdatabase.h"
#include "race/tracksectors.h"
#include "presentation/pitexitsigns.h"

namespace ktrn {

namespace {

int AskFrontEnd() { return options.PollState(); }

}  // namespace

bool GameProgramBeside(char *path, size_t size) {
  const size_t n = strlen(path);
  if (n >= 13 && !CompareNoCase(path + n - 13, "Dedicated.exe")) {
    path[n - 13] = 0;
    return SafeAppend(path, size, ".exe");
  }
  if (n >= 9 && !strcmp(path + n - 9, "Dedicated")) {
    path[n - 9] = 0;
    return true;
  }
  return false;
}

Game::Game()
    : phase(PHASE_ENTER),
      authority(3),
      sessionKind(SESSION_PRACTICE1),
      sessionChangeFlags{},
      sessionPhase(SPHASE_WAITING),
      startMode(START_FORMATION_ROLLING),
      replayMode(REPLAY_OFF),
      paused(false),
      saveStateVersion(0.0f),
      exeChecksum(0xFFFFFFFFu),
      startFailure(nullptr),
      runFailure{},
      pollFrontEnd(AskFrontEnd) {}

int Game::FailStart(const char *why) {
  if (!startFailure) startFailure = why;
  TRACE(1, "No session can start: %s", why);
  return 1;
}

void Game::FailRun(const char *format, ...) {
  char why[sizeof runFailure];
  va_list args;
  va_start(args, format);
  vsnprintf(why, sizeof why, format, args);
  va_end(args);
  TRACE(1, "%s", why);
  if (!runFailure[0]) SafeCopy(runFailure, why);
}

namespace {

// The window manager's links: the renderer hears whether the window is in front, and a replay
// being viewed keeps its own pause state when the focus goes.
void GameTellRendererActive(bool active) {
  if (renderer) renderer->windowActive = active ? 1 : 0;
}
bool GameViewingReplay() { return game.replayMode == REPLAY_VIEWING; }

// The sound manager's links: the monitor pages over a running session, a replay playing
// forward, the listener's spot in the monitor and the scene's group of sound sources.
bool GameMonitorShown() { return options.inMenus && game.phase == PHASE_RUN; }
bool GameReplayPlaying() { return game.replayMode == REPLAY_VIEWING && replay.tape.transportMode != TRANSPORT_PAUSED; }
bool GameListenerGarageSpot(float position[3], float orientation[3]) {
  Vector3 p, o;
  bool found = false;
  if (dynMan.hasLocalPlayer && dynMan.playerSlot) found = steward.GetGarageSpot(*dynMan.playerSlot, p, o);
  else found = aiDatabase.GetGarageSpot(0, 0, p, o);
  if (!found) return false;
  position[0] = p.x, position[1] = p.y, position[2] = p.z;
  orientation[0] = o.x, orientation[1] = o.y, orientation[2] = o.z;
  return true;
}
void GameShowSoundGroup() { SetVisibleGroups(0x20, true); }

// The ambient sources' links: the instances of the session's track scene with their kinds
// ("SPECIAL2"), where their meshes are, whether the active camera sees them, the pit-exit light
// the pit horn sits on, and what the crowd's level follows.
int GameAmbientInstanceCount() { return vidMan.scene ? vidMan.scene->GetInstanceCount() : 0; }
void *GameAmbientInstanceAt(int index) { return vidMan.scene ? vidMan.scene->GetInstance(index) : nullptr; }
int GameAmbientKind(void *instance) {
  int tag = 0;
  return instance && static_cast<Instance *>(instance)->GetUserTag(&tag, INSTANCE_TAG2) ? tag : 0;
}
void GameAmbientSetKind(void *instance, int kind) {
  if (instance) static_cast<Instance *>(instance)->SetUserTag(kind, INSTANCE_TAG2);
}
bool GameAmbientMeshCentre(void *instance, float centre[3]) {
  Instance *i = static_cast<Instance *>(instance);
  if (!i || i->meshes.Count() == 0) return false;
  i->GetMeshCenter(&centre[0], &centre[1], &centre[2], 0);
  return true;
}
bool GameAmbientVisible(void *instance) {
  View *view = camMan.GetActiveView();
  return instance && view && static_cast<Instance *>(instance)->IsVisibleIn(view);
}
void *GameAmbientPitExitLight() { return vidMan.scene ? vidMan.scene->FindInstance("PTLIT02", nullptr) : nullptr; }
bool GameAmbientCrowdInputs(CrowdInputs *out) {
  out->clock = frameClocks.gameClock;
  out->sessionStart = steward.phaseStart;
  out->sessionEnd = steward.phaseEnd;
  out->countdownBase = steward.countdownBase;
  const int leader = steward.GetSlotAtPosition(0);
  out->leaderLaps = leader >= 0 && leader < FIELD_SLOT_COUNT ? slots[leader].scoring.laps : 0;
  out->raceLaps = steward.GetRaceLaps();
  return true;
}

}  // namespace

void Game::LinkManagers() {
  osMan.links.rendererActive = GameTellRendererActive;
  osMan.links.viewingReplay = GameViewingReplay;
  Sound::links.monitorShown = GameMonitorShown;
  Sound::links.viewingReplay = GameReplayPlaying;
  Sound::links.garageSpot = GameListenerGarageSpot;
  Sound::links.showSoundGroup = GameShowSoundGroup;
  AmbientSounds::links = AmbientLinks{GameAmbientInstanceCount, GameAmbientInstanceAt, GameAmbientKind,
                                      GameAmbientSetKind,       GameAmbientMeshCentre, GameAmbientVisible,
                                      GameAmbientPitExitLight,  GameAmbientCrowdInputs};
  LinkPreRacePresentation();
}

int Game::Enter() {
  phase = PHASE_ENTER;
  TRACE(2, "Entered Game::Enter()");
  LinkManagers();
  if (osMan.Enter()) return 1;  // another copy runs: this one ends quietly
  if (ScanDataFiles()) return FailStart("the game data could not be read");
  if (vidMan.Enter()) return FailStart("the display could not be prepared");
  specialFX.Enter();
  dynMan.Enter();
  playerFile.Enter();
  if (playerFile.highProcessPriority.value) Sys_RaisePriority();
  LoadGameDatabase();
  if (sound.Enter()) return FailStart("the sound could not be prepared");
  if (hwInput.Enter()) return FailStart("the input devices could not be prepared");
  onScreen.Enter();
  netComm.Enter();
  sharedTelemetry.Open();
  return 0;
}

// The game database: the profile's GDB file from the season folder, else the official one,
// else the first one there; then every driver and pit file of the season folder's tree. A
// missing database is not an error here: the front end offers what there is.
void Game::LoadGameDatabase() {
  const char *season = config.seasonDir.Get();
  char name[1024];
  const bool loaded =
      SafeFormat(name, sizeof name, "%s%s", season, playerFile.gdb.Get()) && gameDatabase.Load(name, nullptr);
  if (!loaded) {
    playerFile.gdb.Set("SIM_OFFICIAL.gdb");
    if (!SafeFormat(name, sizeof name, "%sSIM_OFFICIAL.gdb", season) || !gameDatabase.Load(name, nullptr)) {
      FileList found;
      found.Scan("*.gdb", false, *season ? season : nullptr, true);
      const char *first = found.First() ? found.CurrentPath() : nullptr;
      if (first) {
        playerFile.gdb.Set(first);
        if (SafeFormat(name, sizeof name, "%s%s", season, first)) gameDatabase.Load(name, nullptr);
      }
    }
  }
  for (const char *pattern : {"*.rcd", "*.pit"}) {
    FileList files;
    files.Scan(pattern, true, *season ? season : nullptr, false);
    for (bool more = files.First(); more; more = files.Next())
      if (const char *path = files.CurrentPath()) gameDatabase.Load(path, nullptr);
  }
  playerFile.GameDatabaseLoaded(&gameDatabase);
}

int Game::ScanDataFiles() {
  char path[256];
  if (Sys_ProgramPath(path, sizeof path)) {
    // The server sends the checksum of the game program beside it, so both programs match.
    if (sessionRole.IsServerProgram()) GameProgramBeside(path, sizeof path);
    uint32_t sum;
    if (FileChecksum(path, EXE_CHECKSUM_MODULUS_SEED, EXE_CHECKSUM_WEIGHT_SEED, &sum)) exeChecksum = sum;
  }
  randomSource.Init();
  tireManager.LoadBrands();
  if (!vehicleDatabase.VerifyDataFiles()) return 1;
  if (trackDatabase.LoadAll() <= 0) {
    TRACE(1, "No scene files found");
    return 1;
  }
  if (vehicleDatabase.LoadAll() <= 0) {
    TRACE(1, "No vehicle files found");
    return 1;
  }
  careerProgress.ScanChampionships();
  careerProgress.CountDrivingSchoolLessons();
  return 0;
}

int Game::Setup() {
  phase = PHASE_SETUP;
  TRACE(2, "Entered Game::Setup()");
  vidMan.SelectAdapter(config.videoDriver);
  if (!sessionRole.IsServerProgram() || !sessionRole.IsDedicatedServer()) hwInput.Setup();
  replay.Setup();
  if (stateMan.Setup()) return FailStart(stateMan.resumeFailure);
  if (options.Setup()) return 1;
  specialFX.Setup();
  steward.Setup();
  dynMan.Setup();
  sound.Setup();
  onScreen.Setup();
  osMan.PumpMessages();
  vidMan.Setup();
  if (playerFile.Setup()) return FailStart("the profile could not be saved and read back");
  netComm.Setup();
  return 0;
}

GRes Game::Init() {
  phase = PHASE_INIT;
  TRACE(2, "Entered Game::Init()");
  playerFile.shadowsInTVCockpit.Set(0);
  replay.Init();
  hotLap.Init();
  authority = sessionRole.IsMultiplayer() && !sessionRole.IsHost() ? 2 : 3;
  // Every game mode that runs a session on a track; 0 only names "the current mode".
  const int gameType = playerFile.settingsType.value;
  if (gameType < GAMETYPE_PRACTICE || gameType > GAMETYPE_DRIVINGSCHOOL) {
    TRACE(1, "Game type %d cannot start a session", gameType);
    return FailStart("the game type cannot start a session");
  }
  if (vidMan.Init()) return FailStart("the track could not be loaded");
  const bool presentation = !sessionRole.IsServerProgram() || !sessionRole.IsDedicatedServer();
  searchGrid.Init();
  weather.Init();
  aiDatabase.Init();
  steward.Init();
  hwInput.Init();
  specialFX.Init();
  dynMan.Init();
  lensFlare.Init();
  if (presentation) camMan.Init();
  sound.Init();
  render.Init();
  pitLaneTraffic.Init();
  if (presentation) onScreen.Init();
  osMan.PumpMessages();
  netComm.Init();
  if (presentation) {
    if (playerFile.cornerMarkers.value) cornerSigns.Init();
    if (playerFile.showPitExitSigns.value) pitExitSigns.Init();
    sound.FadeMusicOut(2.0f);
  }
  animationManager.Init();
  return 0;
}

int Game::Restart(int mode, bool keepWeather) {
  phase = PHASE_RESTART;
  TRACE(2, "Entered Game::Restart()");
  netComm.SynchronizeWithServer();
  sound.Restart();
  pitLaneTraffic.Reset();
  options.Restart();
  steward.Restart();
  preRacePresentation.Restart();
  weather.Restart(keepWeather);
  aiDatabase.Restart();
  specialFX.Restart();
  hwInput.Restart();
  dynMan.Restart(mode);
  // The caution queue of a race starts as the grid's two columns, once every car has its place.
  if (sessionKind == SESSION_RACE) steward.cautionQueue.InitFromGrid();
  camMan.Restart();
  render.Restart();
  onScreen.Restart();
  replay.Restart();
  vidMan.Restart();
  hotLap.Restart(false);
  // Without menu pages the session is entered as it restarts.
  if (!options.inMenus) hotLap.EnterRace();
  osMan.PumpMessages();
  playerFile.Restart();
  sharedTelemetry.Reset();
  if (playerFile.cornerMarkers.value) cornerSigns.Restart();
  if (playerFile.showPitExitSigns.value) pitExitSigns.Restart();
  trackSectors.Compute();
  if (playerFile.letterboxMode.value) letterbox.Show(1.0f);
  animationManager.Restart();
  // What a session without anyone watching is judged by, for whoever reads its log afterwards.
  TRACE(2, "Session %s: %d cars, %d laps, lap length %.4f m, estimated lap time %.3f s",
        SessionKindName(sessionKind, false, true), dynMan.usedCount, steward.GetRaceLaps(),
        double(aiDatabase.lapLength), double(aiDatabase.estimatedLapTime));
  return 0;
}

int Game::Run() {
  phase = PHASE_RUN;
  for (;;) {
    if (!sessionRole.IsServerProgram()) vidMan.BeginScene();
    // A dedicated server draws nothing and never asks the front end; a stop request (SIGINT,
    // SIGTERM) still ends its session.
    bool menuShown = true;
    if (sessionRole.IsDedicatedServer() && Sys_StopRequested()) return 1;
    if (!sessionRole.IsDedicatedServer()) {
      options.UpdateAIPlayer();  // "aiplayer": before anything reads the car's control
      const int state = pollFrontEnd();
      if (state == FRONTEND_RESTART) return 0;
      if (state == FRONTEND_END) return 1;
      if (state != FRONTEND_CONTINUE) {
        TRACE(1, "Next state %d was not expected", state);
        return 1;
      }
      menuShown = options.inMenus;
    }
    replay.UpdatePlayback();
    hotLap.UpdatePlayback();
    netComm.Receive();
    replay.RecordIncoming();
    incomingRecords.DispatchAll();
    aiDatabase.Update();
    preRacePresentation.Update();
    steward.Update();
    stateMan.FastForwardAtGreen();
    hwInput.Update();
    dynMan.Update(frameClocks.gameClock);
    outgoingRecords.CollectVehicleStates();
    netComm.Update();
    netComm.Send();
    replay.RecordFrame();
    hotLap.RecordFrame();
    outgoingRecords.DispatchAll();
    stateMan.Update();
    animationManager.Update(frameClocks.gameFrameTime);
    if (!menuShown) {
      camMan.Update();
      specialFX.Update();
      render.Update();
      onScreen.Update();
    } else {
      // The server program never runs the cameras in the server role.
      if (!sessionRole.IsDedicatedServer() || (!sessionRole.IsServerProgram() && sessionRole.HostIsDedicated()))
        camMan.Update();
    }
    if (sessionRole.IsServerProgram()) vidMan.EndScene();
    sound.Update();
    vidMan.Update();
    if (playerFile.writeSharedMemory.value) sharedTelemetry.Update();
    weather.Update();
    osMan.PumpMessages();
    if (sessionRole.IsDedicatedServer()) return 0;
  }
}

void Game::Post() {
  phase = PHASE_POST;
  TRACE(2, "Entered Game::Post()");
  hotLap.Post();
  replay.Post();
  searchGrid.Clear();
  sound.Post();
  weather.Post();
  specialFX.Post();
  lensFlare.Post();
  aiDatabase.Post();
  options.Post();
  preRacePresentation.Post();
  steward.Post();
  hwInput.Post();
  dynMan.Post();
  animationManager.Post();
  camMan.Post();
  render.Post();
  onScreen.Post();
  vidMan.Post();
  osMan.PumpMessages();
  playerFile.Post();
  netComm.Post();
  sharedTelemetry.Reset();
  if (playerFile.cornerMarkers.value) cornerSigns.Post();
  if (playerFile.showPitExitSigns.value) pitExitSigns.Post();
  authority = 3;
}

void Game::Exit() {
  phase = PHASE_EXIT;
  TRACE(2, "Entered Game::Exit()");
  sound.Exit();
  specialFX.Exit();
  hwInput.Exit();
  dynMan.Exit();
  replay.Exit();
  onScreen.Exit();
  vidMan.Exit();
  netComm.Exit();
  sharedTelemetry.Close();
  tireManager.Free();
  autoLaunch->GiveConfiguration(config);
  config.Write();
  osMan.Exit();
}

void Game::SetPaused(bool on) {
  specialFX.Pause(on);
  paused = on;
}

void Game::SetAllSessionChangeFlags() { memset(sessionChangeFlags, 1, sizeof sessionChangeFlags); }

// ---- Session kind and phase ----

const char *SessionKindName(int kind, bool display, bool untranslated) {
  static const char *const keys[] = {"TestDay", "Practice1", "Practice2", "Qualify1", "Qualify2", "Warmup", "Race"};
  static const char *const shown[] = {"Open Practice", "Practice 1", "Practice 2", "Qualify 1",
                                      "Qualify 2",     "Warmup",     "Race"};
  const char *text;
  if (kind == SESSION_LOADING)
    text = "Loading";
  else if (kind >= SESSION_TESTDAY && kind <= SESSION_RACE)
    text = display ? shown[kind] : keys[kind];
  else
    return "Unknown";
  return untranslated ? text : dictionary.Translate(text);
}

namespace {

bool IsQualifying(int kind) { return kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2; }
bool IsPractice(int kind) { return kind == SESSION_PRACTICE1 || kind == SESSION_PRACTICE2; }

// Each of these runs once for every car of the session, in list order.
void ResetBestTimes() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) dynMan.order[i]->scoring.ResetBestTimes();
}
void SaveGrid() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) dynMan.order[i]->scoring.SaveGridPosition();
}
void RestoreGrid() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) dynMan.order[i]->scoring.RestoreGridPosition();
}
void SaveGridThenReset() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    dynMan.order[i]->scoring.SaveGridPosition();
    dynMan.order[i]->scoring.ResetBestTimes();
  }
}
void ResetThenRestoreGrid() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    dynMan.order[i]->scoring.ResetBestTimes();
    dynMan.order[i]->scoring.RestoreGridPosition();
  }
}
void RestoreGridThenReset() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) {
    dynMan.order[i]->scoring.RestoreGridPosition();
    dynMan.order[i]->scoring.ResetBestTimes();
  }
}
void MoveAllToStart() {
  for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) dynMan.order[i]->MoveToStart(false, true);
}

}  // namespace

void Game::SetSessionKind(int kind) {
  const int old = sessionKind;
  const int gameType = playerFile.settingsType.value;
  if (!sessionRole.IsMultiplayer()) {
    if (old == SESSION_QUALIFY1 && kind == SESSION_QUALIFY2) {
      // The first qualifying does not count unless the weekend runs as an endurance event.
      const bool skipInChampionship = gameDatabase.Find("SkipQualifying1") && gameType == GAMETYPE_CHAMPIONSHIP;
      const bool skipWithoutQualify = !playerFile.runQualify.value && gameType != GAMETYPE_CHAMPIONSHIP;
      if (!playerFile.enduranceEvent.value && (skipInChampionship || skipWithoutQualify)) ResetBestTimes();
      SaveGrid();
    } else if (IsPractice(kind)) {
      ResetBestTimes();
    } else if (IsPractice(old) && IsQualifying(kind)) {
      ResetThenRestoreGrid();
    } else if (IsQualifying(old) && kind == SESSION_WARMUP) {
      SaveGridThenReset();
      // A championship's season takes its grid places from the qualifying.
      if (gameType == GAMETYPE_CHAMPIONSHIP) playerFile.career.AwardRacePoints();
    } else if (old == SESSION_WARMUP && kind == SESSION_RACE) {
      RestoreGridThenReset();
    } else if (IsQualifying(old) && kind == SESSION_RACE) {
      // A weekend without warm-up takes its grid from whichever qualifying came last.
      SaveGridThenReset();
    }
  } else {
    if (sessionRole.IsHost() && IsQualifying(old)) SaveGrid();
    if (kind == SESSION_RACE) {
      if (phase != PHASE_RUN) TRACE(2, "Multiplayer mode: setting vehicle places for RACE");
      if (sessionRole.IsHost())
        netComm.BuildGridOrder();
      else
        netComm.ApplyGridOrder();
      RestoreGrid();
      ResetBestTimes();
      for (int i = 0; i < dynMan.usedCount && i < FIELD_SLOT_COUNT; ++i) dynMan.order[i]->AssignPit();
    } else if (!(old == SESSION_QUALIFY1 && kind == SESSION_QUALIFY2)) {
      ResetBestTimes();
    }
  }
  sessionKind = kind;
  playerFile.raceSession.Set(kind);
}

void Game::SetSessionPhase(int newPhase) {
  if (newPhase == sessionPhase) return;
  sessionPhase = newPhase;
  if (newPhase != SPHASE_WAITING && newPhase != SPHASE_PITCOUNTDOWN && newPhase != SPHASE_GRIDDING)
    preRacePresentation.DestroyGridAnimations();
  // Changes made while a session loads or is restored have no further effects.
  if (phase != PHASE_RUN) return;

  const int used = dynMan.usedCount < FIELD_SLOT_COUNT ? dynMan.usedCount : FIELD_SLOT_COUNT;
  switch (newPhase) {
    case SPHASE_WAITING:
    case SPHASE_GRIDDING:
    case SPHASE_LIGHTS:
      MoveAllToStart();
      break;
    case SPHASE_FORMATION: {
      if (playerFile.reconTimer.value) {
        const bool prepare =
            sessionRole.IsServerProgram() || (sessionRole.IsMultiplayer() && playerFile.skipFormationLap.value);
        messageList.Add(dictionary.Translate(prepare ? "Prepare for Race Start..." : "Begin Formation Lap"), 3,
                        MESSAGE_DEFAULT_COLOUR, 5.0f);
      }
      for (int i = 0; i < used; ++i) dynMan.order[i]->ResetPath();
      if (playerFile.displayPitBoard.value == 1) tvOverlayMan.ShowPitBoard(true);
      if (IsRollingStart()) {
        Slot &safety = slots[SAFETY_CAR_SLOT];
        if (authority & 1) {
          safetyCar.Deploy(false);
          safety.ResetPath();
        }
        // The safety car sets off from its garage spot: with pole further along the lap than
        // that spot, the cars' first crossing of the line behind it does not count as a lap.
        const PathSpot *pole = aiDatabase.GetGridSpot(0);
        Vector3 position, angles;
        if (pole && steward.GetGarageSpot(safety, position, angles) &&
            aiDatabase.GetLapDistance(pole->position) > aiDatabase.GetLapDistance(position))
          for (int i = 0; i < used; ++i) dynMan.order[i]->scoring.raceDistanceLaps = -1;
      }
      MoveAllToStart();
      break;
    }
    case SPHASE_GREEN:
      if (dynMan.playerSlot && dynMan.playerSlot->IsPlayer() && IsRollingStart())
        dynMan.playerSlot->scoring.CheckCautionRules(0, 1);
      safetyCar.Park(true);
      // Every green of a race, the start's and each restart after a caution, puts the drivers
      // into their start discipline: they hold their lines until the road first bends. Where a
      // car stands in the start procedure and the queue is its scoring's own to say.
      if (sessionKind == SESSION_RACE)
        for (int i = 0; i < used; ++i) dynMan.order[i]->bendState = 2;
      break;
    default:
      break;
  }
}

}  // namespace ktrn
