#include "presentation/vidman.h"

#include <cstdio>
#include <cstring>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/scenenames.h"

namespace ktrn {

double timeScale = 1.0;

namespace {

// The folder part of a path (up to its last backslash or slash, without it); "" without one.
void FolderOf(const char *path, char *out, size_t size) {
  SafeCopy(out, path, size);
  char *cut = strrchr(out, '\\');
  char *slash = strrchr(out, '/');
  if (!cut || (slash && slash > cut)) cut = slash;
  if (cut)
    *cut = 0;
  else
    out[0] = 0;
}

// The track's folder added for the session and removed by Post.
char trackFolder[512];
// The low-detail texture archive opened for the session, if any.
MasFile *lowTextures = nullptr;

void LoadProgress(int, float fraction) { vidMan.DrawLoadingScreen(false, fraction); }

// What "Track Detail" loads: the scene's INSTANCE blocks of switched-off groups stay out.
void ApplyLoadGroups(int detail) {
  uint32_t on;
  switch (detail) {
    case 1: on = 4 | 8; break;
    case 2: on = 2 | 4 | 8; break;
    case 3: on = 1 | 2 | 4 | 8; break;
    default: on = 16; break;
  }
  SetLoadGroups(1 | 2 | 4 | 8 | 16, false);
  SetLoadGroups(on, true);
}

int ShadowLoadFlags(int shadows) {
  switch (shadows) {
    case 1:
    case 2: return 0x20000;
    case 3: return 0x30000;
    case 4: return 0xF0000;
    default: return 0;
  }
}

}  // namespace

VidMan::VidMan()
    : frameTime(0.0),
      gameFrameTime(0.0),
      gameClock(0.0),
      realClock(0.0),
      frameCount(0),
      modeWidth(800),
      modeHeight(600),
      frameWatch(),
      frameWatchRunning(false),
      frameStep(0.0),
      engine(nullptr),
      scene(nullptr) {}

GRes VidMan::Enter() {
  TRACE(2, "Entered VidMan::Enter()");
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  // The engine reads scenes, meshes and archives for every session; there is no display device
  // to check against a configured one, so the base renderer serves.
  EngineSettings settings;
  settings.flags = ENGINE_SHADER_FILES;
  settings.SetDisplay(0, 0, 16000, 12000);
  settings.SetConfigDir(".\\");
  settings.SetConfigFile("gfx.zek");
  if (CreateEngine(&engine, settings) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    TRACE(1, "VOSK error : %s", message);
    DestroyEngine(&engine);
    engine = nullptr;
    return 1;
  }
  return 0;
}

void VidMan::SelectAdapter(int) {}

GRes VidMan::Setup() {
  TRACE(2, "Entered VidMan::Setup()");
  return 0;
}

int CopyTextFile(const char *source, const char *destination) {
  DataFile in;
  if (!source || !in.OpenRead(source, 1)) {
    TRACE(1, "Could not open %s", source ? source : "(null)");
    return -1;
  }
  char why[160] = "";
  FILE *out = destination ? Sys_CreateFileNoFollow(destination, why, sizeof why) : nullptr;
  if (!out) {
    if (game.phase != PHASE_RUN) TRACE(1, "Could not write %s: %s", destination ? destination : "(null)", why);
    return -1;
  }
  char line[1025];
  bool ok = true;
  while (in.ReadLine(line, sizeof line)) {
    // A line longer than the buffer comes in pieces; only its real end gets the line feed, so
    // a long line is copied whole instead of being broken in two.
    const bool cut = in.lineCut != 0;
    line[strcspn(line, "\r\n")] = 0;
    ok = fputs(line, out) >= 0 && ok;
    if (!cut) ok = fputc('\n', out) != EOF && ok;
  }
  ok = fputc('\n', out) != EOF && ok;
  ok = fclose(out) == 0 && ok;
  if (!ok) TRACE(1, "Could not write %s", destination);
  return ok ? 0 : -1;
}

GRes VidMan::Init() {
  TRACE(2, "Entered VidMan::Init()");
  if (engine) {
    engine->SetMipMapping(playerFile.mipMapping.value != 0);
    engine->SetTextureAutoMode(playerFile.compressedTextures.value != 0);
  }
  engineState.videoTextures = playerFile.playMovies.value != 0;
  ApplyLoadGroups(playerFile.trackDetail.value);

  // The track's own folder is searched for what its scene names.
  trackDatabase.SelectByName(playerFile.trackDescription.Get());
  trackFolder[0] = 0;
  if (TrackEntry *entry = trackDatabase.GetCurrent()) {
    FolderOf(entry->path, trackFolder, sizeof trackFolder);
    if (trackFolder[0]) Engine::AddSearchPath(trackFolder, false);
  }
  const char *trackFile = playerFile.trackFile.Get();
  lowTextures = nullptr;
  if (playerFile.reducedTrackTextures.value) {
    char archive[512];
    SafeCopy(archive, trackFile, sizeof archive);
    if (char *dot = strrchr(archive, '.')) *dot = 0;
    if (SafeAppend(archive, sizeof archive, "_LowTex.ZEK") && Engine::OpenMasFile(&lowTextures, archive, false) != 0)
      lowTextures = nullptr;
  }
  char cars[512];
  if (SafeFormat(cars, sizeof cars, "%s%s", config.seasonDir.Get(), config.vehiclesDir.Get())) {
    const size_t n = strlen(cars);
    if (n && (cars[n - 1] == '\\' || cars[n - 1] == '/')) cars[n - 1] = 0;
    if (cars[0]) Engine::AddSearchPath(cars, false);
  }

  Engine::SetProgressCallback(LoadProgress, 8.0f);
  Engine::BeginLoadProgress(Scene::CountInstanceBlocks(trackFile), 1.0f);

  // The scene is read from a plain copy in the log folder, so a track that lies in an archive
  // or has odd line ends loads the same way.
  char copy[512];
  bool copied = false;
  int result = 0;
  if (!SafeFormat(copy, sizeof copy, "%stmp.TRK", config.logDir.Get())) {
    copy[0] = 0;
    TRACE(1, "VOSK error loading TRK file %s: %s", trackFile, "the log folder's path is too long");
    result = 1;
  } else if (CopyTextFile(trackFile, copy) != 0) {
    // Never an older copy in its place.
    TRACE(1, "VOSK error loading TRK file %s: %s", trackFile, "the track file could not be copied");
    result = 1;
  } else {
    copied = true;
    // The track's instances name the session's actor and responses; a scene naming an
    // unregistered one refuses to load.
    RegisterSessionSceneNames();
    const int flags = 0x200200 | ShadowLoadFlags(playerFile.shadows.value);
    if (Scene::Create(&scene, copy, flags) != 0) {
      char message[ENGINE_ERROR_SIZE];
      Engine::GetLastError(nullptr, message, sizeof message);
      TRACE(1, "VOSK error loading TRK file %s: %s", trackFile, message);
      if (scene) Scene::Destroy(scene);
      scene = nullptr;
      result = 1;
    }
  }
  Engine::SetProgressCallback(nullptr, 0.0f);
  // The cars of the session go into the track's scene.
  SetCarScene(scene);
  if (scene) DrawLoadingScreen(false, 1.01f);
  if (lowTextures) Engine::CloseMasFile(lowTextures, false);
  lowTextures = nullptr;
  if (copied) Sys_RemoveFile(copy);
  return result;
}

GRes VidMan::Restart() {
  TRACE(2, "Entered VidMan::Restart()");
  game.SetPaused(false);
  // What the scene shows depends on the kind of session.
  uint32_t visible = 0;
  switch (game.sessionKind) {
    case SESSION_TESTDAY:
    case SESSION_PRACTICE1:
    case SESSION_PRACTICE2: visible = 0x80 | 0x100; break;
    case SESSION_QUALIFY1:
    case SESSION_QUALIFY2: visible = 0x40 | 0x100; break;
    case SESSION_WARMUP:
    case SESSION_RACE: visible = 0x40 | 0x80; break;
    default: break;
  }
  SetVisibleGroups(0x40 | 0x80 | 0x100, false);
  SetVisibleGroups(visible, true);
  // A race entered from the menus waits for the player to drive.
  if (game.sessionKind == SESSION_RACE && replay.mode != REPLAY_VIEWING && !autoLaunch->IsRunning() &&
      options.inMenus && !netComm.IsMultiplayer())
    game.SetPaused(true);
  // A network client takes the game clock from the server.
  if (game.authority & 1) {
    gameClock = 0.0;
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  realClock = 0.0;
  frameCount = 0;
  timeScale = 1.0;
  return 0;
}

void VidMan::SetTimeScalePreset(int preset) {
  switch (preset) {
    case 0: timeScale = 1.0; break;
    case 1: timeScale = 30.0; break;
    case 2: timeScale = 0.12; break;
    default: break;
  }
}

GRes VidMan::Post() {
  TRACE(2, "Entered VidMan::Post()");
  SetCarScene(nullptr);
  if (scene) Scene::Destroy(scene);
  scene = nullptr;
  if (trackFolder[0]) Engine::RemoveSearchPath(trackFolder, false);
  trackFolder[0] = 0;
  return 0;
}

GRes VidMan::Exit() {
  TRACE(2, "Entered VidMan::Exit()");
  // A session whose Init failed half-way has no Post.
  SetCarScene(nullptr);
  if (scene) Scene::Destroy(scene);
  scene = nullptr;
  if (engine) {
    engine->PurgeResources();
    DestroyEngine(&engine);
  }
  engine = nullptr;
  return 0;
}

void VidMan::BeginScene() {}

void VidMan::EndScene() {}

bool VidMan::FixedStepApplies() const {
  return frameStep > 0.0 && !netComm.IsMultiplayer() && replay.mode != REPLAY_VIEWING;
}

void VidMan::Update() {
  // Network sessions and replays run at real time.
  if (netComm.IsMultiplayer() || replay.mode == REPLAY_VIEWING) timeScale = 1.0;
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  StepClocks(frameWatch.Lap());
}

void VidMan::StepClocks(double measured) {
  ++frameCount;
  frameTime = measured;
  realClock += measured;
  if (game.paused) {
    gameFrameTime = 0.0;
  } else if (FixedStepApplies()) {
    gameFrameTime = frameStep;
    gameClock += frameStep;
  } else if (timeScale == 1.0) {
    // The clock keeps the whole frame; the simulation is told of at most half a second. A
    // network client's clock runs up to 1 % fast or slow until it meets the host's.
    const double step = netComm.IsMultiplayer() ? netComm.SlewFrameTime(measured) : measured;
    gameFrameTime = step;
    gameClock += step;
    if (gameFrameTime > 0.5) gameFrameTime = 0.5;
  } else {
    gameFrameTime = timeScale * measured;
    if (gameFrameTime > 0.5) gameFrameTime = 0.5;
    gameClock += gameFrameTime;
  }
}

void VidMan::UpdateFrameTime() {
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  const double lap = frameWatch.Lap();
  frameTime = lap;
  gameFrameTime = lap;
  realClock += lap;
  gameClock += lap;
}

// There is no display to draw the loading screen on yet.
void VidMan::DrawLoadingScreen(bool, float) {}

}  // namespace ktrn
