#include "presentation/vidman.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/display.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/stateman.h"
#include "gamesetup/trackdatabase.h"
#include "gui/messagelist.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/replay.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "presentation/specialfx.h"
#include "presentation/vehgraphics.h"
#include "presentation/weather.h"
#include "race/steward.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "sound/sound.h"
#include "sound/mixeraudiodevice.h"
#include "platform/sys_cpu.h"
#include "engine/scene/videostream.h"
#include "engine/scene/texture.h"
#include "presentation/render.h"
#include "input/hwinput.h"
#include "gui/guirenderer.h"
#include "presentation/frameratetext.h"
#include "gui/onscreen.h"
#include "gui/overlayelement.h"
#include "gui/tvoverlayman.h"
#include "vehicle/dynman.h"
#include "vehicle/scenenames.h"

namespace ktrn {

const char kHeadlessGuid[] = "5A454B48-4541-444C-4553-530000000000";
const char kConfigurationTool[] = "ZEKConfig";

namespace {

// Scan codes of the frame-rate key.
const int kScanLeftCtrl = 0x1D, kScanF = 0x21, kScanEscape = 0x01, kScanG = 0x22, kScanT = 0x14;

}  // namespace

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

// The casters' shadows show with "Shadows" 1, and in a monsoon or a hard enough rain; otherwise
// their projectors stay off. The shadow texture size and ambient scale go with the scene.
void ApplyShadowSettings(Scene *scene) {
  const int type = playerFile.settingsType.value >= 0 && playerFile.settingsType.value < GAMETYPE_COUNT
                       ? playerFile.settingsType.value
                       : 0;
  const int choice = playerFile.weather[type].value;
  const bool on = playerFile.shadows.value == 1 || choice == WEATHER_MONSOON ||
                  (choice == WEATHER_RAINING && playerFile.rainIntensity.value > 0.5f);
  scene->SetShadowsEnabled(on);
  scene->shadowMapSize = playerFile.shadowMapSize.value;
  // The cars come into the scene after it is loaded: "Shadow Map Size" sizes their shadow
  // textures (1 as their files give them, 2 twice as fine; 0 makes no casters).
  scene->shadowSizeScale = playerFile.shadowMapSize.value;
  scene->shadowAmbientScale = playerFile.shadowAmbientScale.value;
}

// "Headlight Effects" sets how many textured projectors (the cars' shadows and headlight
// beams) a view draws, the nearest first; other values keep the scene's own limit.
void ApplyProjectorLimit(Scene *scene) {
  switch (playerFile.headlightEffects.value) {
    case 0: scene->SetProjectorLimit(12); break;
    case 1: scene->SetProjectorLimit(18); break;
    case 2: scene->SetProjectorLimit(24); break;
    default: break;
  }
}

}  // namespace

VidMan::VidMan()
    : modeWidth(800),
      modeHeight(600),
      frameWatch(),
      frameWatchRunning(false),
      engine(nullptr),
      scene(nullptr),
      adapterIndex(-1),
      modeFormat(8),
      modeRefresh(0),
      modeIndex(-1),
      windowed(true),
      inScene(false),
      deviceLost(false),
      frameTextCreated(false),
      loadingImage(nullptr),
      loadingOverlay(nullptr),
      loadingBand(102),
      loadingPosition(-999),
      loadingCars(-1),
      grabFrame(0),
      endFrame(0) {}

// The configuration tool beside the program, given the program's full path, as the player
// chooses a device again; started without a shell and not waited for.
void VidMan::StartConfigurationTool() {
  char program[1024];
  if (!Sys_ProgramPath(program, sizeof program)) {
    TRACE(1, "Could not start the configuration tool: the program's path is unknown");
    return;
  }
  char tool[1024 + sizeof kConfigurationTool];
  const char *slash = strrchr(program, '/');
  const size_t folder = slash ? (size_t)(slash - program) + 1 : 0;
  snprintf(tool, sizeof tool, "%.*s%s", (int)folder, program, kConfigurationTool);
  if (!Sys_StartProgram(tool, program)) TRACE(1, "Could not start the configuration tool %s", tool);
}

GRes VidMan::Enter() {
  TRACE(2, "Entered VidMan::Enter()");
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  // The configured device: the headless identifier asks for the base renderer, anything else
  // for the device the program's factory makes (the base renderer where it can make none).
  const char *configured = config.videoGuid.Get();
  const bool headless = strcmp(configured, kHeadlessGuid) == 0;
  EngineSettings settings;
  settings.flags = ENGINE_SHADER_FILES | (headless ? (uint32_t)ENGINE_BASE_RENDERER : 0u);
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
  // The dedicated server shows nothing: no adapter check, window, device or GUI surfaces.
  if (netComm.InServerRole()) return 0;
  // The device found must be the one configured (an empty identifier takes what is there).
  char found[64] = "No Device";
  const RendererAdapter *record = renderer ? renderer->GetAdapter(config.videoDriver) : nullptr;
  if (record) renderer->FormatGuid(record->guid, found, sizeof found);
  if (configured[0] && strcmp(configured, found) != 0) {
    TRACE(1, "Graphics device changed: configured %s, found %s", configured, found);
    config.Write();
    StartConfigurationTool();
    return 1;
  }
  SelectAdapter(config.videoDriver);
  if (adapterIndex < 0) {
    TRACE(1, "VOSK error : %s", "no display adapter can be selected");
    return 1;
  }
  DisplayAdapter *adapter = engine->adapters.At(adapterIndex);
  if (config.windowedMode && !(renderer->flags & RENDERER_NO_DEVICE)) AddWindowSizes(adapter);
  const DisplayMode *mode = adapter ? adapter->Mode(config.videoMode) : nullptr;
  if (mode) {
    modeWidth = mode->width;
    modeHeight = mode->height;
    modeFormat = mode->format;
    modeRefresh = mode->refresh;
    modeIndex = config.videoMode;
  }
  windowed = config.windowedMode != 0;
  if (renderer->flags & RENDERER_NO_DEVICE) {
    // Nothing is drawn: no window, no display mode. The GUI's buffers exist all the same, so
    // the same drawing runs (and shows in the draw list) without a device.
    GuiRenderer::CreateBuffers();
    return 0;
  }
  if (windowed) {
    int desktopFormat = 0;
    renderer->GetDesktopMode(nullptr, nullptr, &desktopFormat);
    if (desktopFormat != PIXEL_FORMAT_UNKNOWN && mode && desktopFormat != mode->format) {
      config.windowedMode = 0;
      windowed = false;
    }
  }
  if (osMan.CreateMainWindow(modeWidth, modeHeight, windowed ? 1 : 0) != 0 || !osMan.renderWindow) return 1;
  engine->SetWindow(osMan.renderWindow, osMan.renderWindow, nullptr);
  if (config.shaderLevel > 0) renderer->SetShaderLevelFlags(config.shaderLevel == 1 ? 4u : config.shaderLevel == 2 ? 8u : config.shaderLevel == 3 ? 16u : 0u);
  // The configured mode may have moved to another adapter since it was chosen; when it is
  // nowhere, the stored mode is tried on the last adapter looked at.
  SetDisplayMode(modeWidth, modeHeight, modeFormat, modeRefresh);
  if (ApplyDisplayMode(modeIndex) != 0) return 1;
  // Two black frames before anything else is shown.
  const bool was = BeginScene();
  if (!was) {
    if (Surface *screen = screenSurface) renderer->FillSurfaceRect(screen, 0, 0, modeWidth, modeHeight, 0);
    engine->Present();
    EndScene();
  }
  if (playerFile.weather[playerFile.settingsType.value >= 0 && playerFile.settingsType.value < GAMETYPE_COUNT
                             ? playerFile.settingsType.value
                             : 0]
          .value == 0)
    renderer->bucketFog[1] = 0;
  GuiRenderer::CreateBuffers();
  return 0;
}

void VidMan::SelectAdapter(int index) {
  if (!engine || index < 0 || index >= engine->adapters.Count()) return;
  adapterIndex = index;
}

namespace {

// The first mode of the adapter with exactly those four values; -1 when none.
int ExactModeOf(DisplayAdapter *adapter, int width, int height, int format, int refresh) {
  const int count = adapter ? adapter->ModeCount(0) : 0;
  for (int i = 0; i < count; i++) {
    const DisplayMode *m = adapter->Mode(i);
    if (m && m->width == width && m->height == height && m->format == format && m->refresh == refresh) return i;
  }
  return -1;
}

// The mode of that size and format whose refresh rate lies nearest (the first of equals); -1
// when the adapter has none of that size and format.
int NearestRefreshOf(DisplayAdapter *adapter, int width, int height, int format, int refresh) {
  const int count = adapter ? adapter->ModeCount(0) : 0;
  int best = -1, bestGap = 0;
  for (int i = 0; i < count; i++) {
    const DisplayMode *m = adapter->Mode(i);
    if (!m || m->width != width || m->height != height || m->format != format) continue;
    const int gap = m->refresh > refresh ? m->refresh - refresh : refresh - m->refresh;
    if (best < 0 || gap < bestGap) {
      best = i;
      bestGap = gap;
    }
  }
  return best;
}

}  // namespace

void VidMan::AddWindowSizes(DisplayAdapter *adapter) {
  int desktopW = 0, desktopH = 0, desktopFormat = PIXEL_FORMAT_UNKNOWN;
  if (!adapter || !renderer || renderer->GetDesktopMode(&desktopW, &desktopH, &desktopFormat) != 0) return;
  int added = 0;
  static const int kSizes[][2] = {{640, 480},  {800, 600},  {1024, 768}, {1280, 720},
                                  {1280, 960}, {1600, 900}, {1920, 1080}};
  for (const auto &size : kSizes) {
    if (size[0] > desktopW || size[1] > desktopH) continue;
    bool listed = false;
    for (int i = 0; i < adapter->ModeCount(0) && !listed; i++) {
      const DisplayMode *m = adapter->Mode(i);
      listed = m && m->width == size[0] && m->height == size[1] && m->format == desktopFormat;
    }
    if (!listed && adapter->AddMode(size[0], size[1], desktopFormat, 0) == 0) added++;
  }
  TRACE(2, "Window sizes up to the desktop's %d x %d (format %d): %d added", desktopW, desktopH, desktopFormat, added);
}

int VidMan::FindDisplayMode(int width, int height, int format, int refresh) {
  const int count = engine ? engine->adapters.Count() : 0;
  const int original = adapterIndex;
  // The selected adapter first, then the others in order, adapter 0 taking the selected one's
  // place. A display's refresh rate as the system reports it may differ by a hertz from run to
  // run, so when no adapter has the exact mode the same order is searched again for the size
  // and format at the nearest refresh rate.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < count; i++) {
      const int a = i == 0 ? (original >= 0 ? original : 0) : (i == original ? 0 : i);
      SelectAdapter(a);
      DisplayAdapter *adapter = engine->adapters.At(a);
      const int found = pass == 0 ? ExactModeOf(adapter, width, height, format, refresh)
                                  : NearestRefreshOf(adapter, width, height, format, refresh);
      if (found >= 0) return found;
    }
  }
  return -1;
}

int VidMan::SetDisplayMode(int width, int height, int format, int refresh) {
  const int found = FindDisplayMode(width, height, format, refresh);
  if (found < 0) return 1;
  const DisplayMode *m = engine->adapters.At(adapterIndex)->Mode(found);
  modeWidth = m->width;
  modeHeight = m->height;
  modeFormat = m->format;
  modeRefresh = m->refresh;
  modeIndex = found;
  return 0;
}

uint32_t VidMan::MultisampleForFsaa(int fsaa) {
  switch (fsaa) {
    case 2: return 0x1;
    case 3: return 0x4;
    case 4: return 0x2;
    case 5: return 0x8;
    case 6: return 0x10;
    case 16: return 0x4000;
    default: break;
  }
  // 32 to 39: the quality levels 0 to 7 of the device's own kind of multisampling.
  if (fsaa >= 32 && fsaa <= 39) return 0x10000u << (fsaa - 32);
  return 0;
}

int VidMan::ApplyDisplayMode(int index) {
  DisplayAdapter *adapter = engine && adapterIndex >= 0 ? engine->adapters.At(adapterIndex) : nullptr;
  if (!adapter) return 1;
  // The mode of that place on the selected adapter, or the stored one when it has none there.
  if (const DisplayMode *m = index >= 0 ? adapter->Mode(index) : nullptr) {
    modeWidth = m->width;
    modeHeight = m->height;
    modeFormat = m->format;
    modeRefresh = m->refresh;
    modeIndex = index;
  }
  windowed = config.windowedMode != 0;
  const int kind = (windowed ? DISPLAY_WINDOWED : DISPLAY_FULLSCREEN) | (config.vsync ? DISPLAY_VSYNC : 0);
  TRACE(2, "Display mode %d (%d x %d, format %d, %d Hz) on adapter %d, %s, FSAA %d", modeIndex, modeWidth, modeHeight,
        modeFormat, modeRefresh, adapterIndex, windowed ? "windowed" : "full screen", config.fsaa);
  // The pointer moves within the screen of the mode.
  hwInput.mouse.SetBounds(0, 0, modeWidth - 1, modeHeight - 1);
  if (engine->SelectAdapterMode(adapterIndex, modeWidth, modeHeight, modeFormat, kind,
                                (int)MultisampleForFsaa(config.fsaa), modeRefresh) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    TRACE(1, "VOSK error : %s", message);
  }
  return 0;
}

int VidMan::ChangeDisplayMode(int videoMode, int fsaa) {
  DisplayAdapter *adapter = engine && adapterIndex >= 0 ? engine->adapters.At(adapterIndex) : nullptr;
  const DisplayMode *m = adapter ? adapter->Mode(videoMode) : nullptr;
  if (!m) return 1;
  config.videoMode = videoMode;
  config.fsaa = fsaa;
  // Drawing is not in the middle of a frame while the device changes.
  const bool was = inScene;
  EndScene();
  ApplyDisplayMode(videoMode);
  if (was) BeginScene();
  return 0;
}

int VidMan::GetColourDepth() const {
  if (!engine || adapterIndex < 0) return 16;
  const int format = modeFormat;
  return format == 6 || format == 5 || format == 3 ? 16 : 32;
}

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
  frameTextCreated = false;
  // The menus' textures leave video memory for the track's; each comes back from its system
  // copy when it is next drawn.
  if (renderer) renderer->EvictTextureCache(1);
  Engine::SetDefaultMipLevels(0);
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
  const char *logDir = sessionRole.IsServerProgram() ? config.GetLogDir(false) : config.logDir.Get();
  if (!SafeFormat(copy, sizeof copy, "%stmp.TRK", logDir)) {
    copy[0] = 0;
    TRACE(1, "VOSK error loading TRK file %s: %s", trackFile, "the log folder's path is too long");
    result = 1;
  } else if (CopyTextFile(trackFile, copy) != 0) {
    // Never an older copy in its place.
    TRACE(1, "VOSK error loading TRK file %s: %s", trackFile, "the track file could not be copied");
    result = 1;
  } else if (netComm.InServerRole()) {
    // The dedicated server holds no track scene: the copy is made and removed as the game's.
    copied = true;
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
    } else {
      ApplyShadowSettings(scene);
      ApplyProjectorLimit(scene);
    }
  }
  Engine::SetProgressCallback(nullptr, 0.0f);
  // The cars of the session go into the track's scene.
  SetCarScene(scene);
  steward.FindPitLaneObjects(scene);
  if (scene) DrawLoadingScreen(false, 1.01f);
  if (lowTextures) Engine::CloseMasFile(lowTextures, false);
  lowTextures = nullptr;
  if (copied) Sys_RemoveFile(copy);
  return result;
}

uint32_t VidMan::SessionVisibleGroups(int sessionKind) {
  switch (sessionKind) {
    case SESSION_TESTDAY:
    case SESSION_PRACTICE1:
    case SESSION_PRACTICE2: return 0x80 | 0x100;
    case SESSION_QUALIFY1:
    case SESSION_QUALIFY2: return 0x40 | 0x100;
    case SESSION_WARMUP:
    case SESSION_RACE: return 0x40 | 0x80;
    default: return 0;  // loading: none of the three
  }
}

void VidMan::SetSessionVisibility() {
  // What the scene shows depends on the kind of session.
  SetVisibleGroups(0x40 | 0x80 | 0x100, false);
  SetVisibleGroups(SessionVisibleGroups(game.sessionKind), true);
}

GRes VidMan::Restart() {
  TRACE(2, "Entered VidMan::Restart()");
  game.SetPaused(false);
  SetSessionVisibility();
  // A race entered from the menus waits for the player to drive.
  if (game.sessionKind == SESSION_RACE && game.replayMode != REPLAY_VIEWING && !autoLaunch->IsRunning() &&
      options.inMenus && !sessionRole.IsMultiplayer())
    game.SetPaused(true);
  // A network client takes the game clock from the server.
  if (game.authority & 1) {
    frameClocks.gameClock = 0.0;
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  frameClocks.realClock = 0.0;
  frameClocks.frameCount = 0;
  if (frameRateText.state != 0) frameRateText.Restart();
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
  frameRateText.Release();
  SetCarScene(nullptr);
  if (scene) Scene::Destroy(scene);
  scene = nullptr;
  Engine::SetDefaultMipLevels(0);
  if (trackFolder[0]) Engine::RemoveSearchPath(trackFolder, false);
  trackFolder[0] = 0;
  return 0;
}

GRes VidMan::Exit() {
  TRACE(2, "Entered VidMan::Exit()");
  GuiRenderer::ReleaseBuffers();
  ReleaseLoadingImages();
  // A session whose Init failed half-way has no Post.
  SetCarScene(nullptr);
  if (scene) Scene::Destroy(scene);
  scene = nullptr;
  if (engine) {
    engine->PurgeResources();
    DestroyEngine(&engine);
  }
  engine = nullptr;
  // The device went with the engine; its window goes after it.
  if (osMan.mainWindow) {
    osMan.PumpMessages();
    osMan.DestroyWindows();
    osMan.PumpMessages();
  }
  adapterIndex = -1;
  return 0;
}

bool VidMan::BeginScene() {
  const bool was = inScene;
  if (!inScene && renderer) {
    renderer->BeginScene(0);
    inScene = true;
  }
  return was;
}

void VidMan::EndScene() {
  if (!inScene) return;
  if (renderer) renderer->EndScene(0);
  inScene = false;
}

bool VidMan::SaveGrab() {
  if (!renderer || !screenSurface) return false;
  char name[512];
  for (int n = 0; n < 1000; n++) {
    if (!SafeFormat(name, sizeof name, "%sGRAB_%.3d.PNG", config.logDir.Get(), n)) return false;
    if (FILE *f = OpenProgramFile(name, "rb")) {
      fclose(f);
      continue;
    }
    if (renderer->SaveSurface(screenSurface, 0, 0, 0, 0, name) != 0) {
      TRACE(1, "Could not save the screen as %s", name);
      return false;
    }
    TRACE(2, "Screen saved as %s", name);
    return true;
  }
  TRACE(1, "Could not save the screen: the log folder holds a thousand grabs");
  return false;
}

bool VidMan::FixedStepApplies() const {
  return frameClocks.frameStep > 0.0 && !sessionRole.IsMultiplayer() && game.replayMode != REPLAY_VIEWING;
}

double VidMan::GameClockNow() const {
  if (!frameWatchRunning || game.paused || FixedStepApplies() || timeScale != 1.0) return frameClocks.gameClock;
  // A copy laps, so that the frame's own measure goes on from where it was.
  PerfTimer watch = frameWatch;
  return frameClocks.gameClock + watch.Lap();
}

void VidMan::Update() {
  // Left Ctrl + F: the frame-rate text shown or only counting.
  const HWKeyboard &keys = hwInput.keyboard;
  if (keys.foundMarker == KEYBOARD_FOUND && frameRateText.state != 0 && (keys.state[kScanLeftCtrl] & KEY_DOWN) &&
      (keys.state[kScanF] & KEY_EVENT))
    frameRateText.Toggle();
  frameRateText.Update();
  HandlePauseKeys();
  UpdateTimeScaleKeys();
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  if (!frameTextCreated) {
    frameTextCreated = true;
    // Nothing is shown on the dedicated server: no frame-rate overlay.
    if (!netComm.InServerRole()) {
      frameRateText.Create();
      frameRateText.kind = FRAMERATE_COUNT;
    }
  }
  // A viewed replay under a fixed frame step moves by that step, as its session was driven.
  const double lap = frameWatch.Lap();
  StepClocks(frameClocks.frameStep > 0.0 && game.replayMode == REPLAY_VIEWING ? frameClocks.frameStep : lap);
  // The frame is shown (the GUI shows it while the menus are up).
  const bool grabbed = grabFrame > 0 && frameClocks.frameCount == grabFrame && DrawWordsApply();
  if (engine && !options.inMenus) {
    EndScene();
    // Only a frame that is saved needs its picture kept once shown: a device drawing straight
    // into the window shows the others without a copy.
    if (renderer) renderer->KeepPictures(grabbed || screenshotsPending > 0 ? 1 : 0);
    if (engine->Present(windowed ? 2 : 1) == -2) deviceLost = true;
    if (renderer) renderer->KeepPictures(1);
  }
  if (grabbed) SaveGrab();
  for (; screenshotsPending > 0; --screenshotsPending)
    if (SaveGrab()) {
      char text[MESSAGE_LINE_CHARS + 1];
      SafeCopy(text, dictionary.Translate("Screen Saved"));
      messageList.Add(text, 3, 0x01020304u, 5.0f);
    }
  if (deviceLost) {
    // The device's particle buffers went with it: the effects start again empty.
    specialFX.ClearParticles();
    deviceLost = false;
  }
}

void VidMan::UpdateTimeScaleKeys() {
  // Network sessions and replays run at real time.
  if (sessionRole.IsMultiplayer() || game.replayMode == REPLAY_VIEWING) {
    timeScale = 1.0;
    return;
  }
  const HWKeyboard &keys = hwInput.keyboard;
  const bool keyboard = keys.foundMarker == KEYBOARD_FOUND;
  const bool ctrl = keyboard && (keys.state[kScanLeftCtrl] & KEY_DOWN);
  // Slow motion first: pressed together with time lapse in one frame, the lapse sees its scale.
  if (ctrl && (keys.state[kScanG] & KEY_EVENT)) timeScale = timeScale != 1.0 ? 1.0 : 0.12;
  if ((ctrl && (keys.state[kScanT] & KEY_EVENT)) || hwInput.controls[CONTROL_TIME_ACCELERATION].value)
    timeScale = timeScale == 1.0 ? 30.0 : 1.0;
}

void VidMan::HandlePauseKeys() {
  const HWKeyboard &keys = hwInput.keyboard;
  if (keys.WasKeyPressed(kScanEscape, 1) && !options.inMenus && playerFile.settingsType.value != GAMETYPE_MULTIPLAYER &&
      game.replayMode != REPLAY_VIEWING) {
    if (onScreen.mode == HUD_MENU && tvOverlayMan.pauseMenuShown) {
      onScreen.SetMode(HUD_NONE);
      if (game.paused) TogglePause();
    } else if (onScreen.mode == HUD_MENU) {
      tvOverlayMan.pauseMenuShown = true;
      if (!game.paused) TogglePause();
    } else {
      onScreen.OpenMenu();
      if (!game.paused) TogglePause();
    }
  }
  if (hwInput.controls[CONTROL_PAUSE].value && !tvOverlayMan.pauseMenuShown && !options.inMenus) TogglePause();
}

void VidMan::TogglePause() {
  if (sessionRole.IsMultiplayer() || game.replayMode == REPLAY_VIEWING) return;
  if (game.sessionKind == SESSION_RACE && options.inMenus) return;
  game.SetPaused(!game.paused);
  if (game.paused)
    sound.PauseAll();
  else
    sound.ResumeAll();
}

bool VidMan::DrawWordsApply() const { return !sessionRole.IsMultiplayer() && game.replayMode != REPLAY_VIEWING; }

void ParseDrawWords(const char *commandLine, int *grab, int *frames) {
  static const char *const words[2] = {"grab=", "frames="};
  int *const out[2] = {grab, frames};
  for (int i = 0; i < 2; i++) {
    const char *at = commandLine ? strstr(commandLine, words[i]) : nullptr;
    // Only a whole word counts.
    while (at && at != commandLine && at[-1] != ' ' && at[-1] != '\t') at = strstr(at + 1, words[i]);
    if (!at) continue;
    const char *digits = at + strlen(words[i]);
    char *end = nullptr;
    const long value = *digits >= '0' && *digits <= '9' ? strtol(digits, &end, 10) : 0;
    if (end && end != digits && (*end == 0 || *end == ' ' || *end == '\t') && value >= 1 && value <= 100000000) {
      *out[i] = (int)value;
    } else {
      TRACE(1, "%s refused: the frame must be a whole number from 1", words[i]);
    }
  }
}

void VidMan::StepClocks(double measured) {
  ++frameClocks.frameCount;
  frameClocks.frameTime = measured;
  // The input's clock moves by what the frame is to the game at its normal pace, paused or not:
  // a fixed step where one applies, offline at most the half second the cars are stepped
  // through, in a network session the whole frame. A script's times are then the game's times,
  // whatever the machine's speed, and a script that pauses still goes on to resume.
  const bool offline = !sessionRole.IsMultiplayer();
  frameClocks.realClock += FixedStepApplies() ? frameClocks.frameStep : offline && measured > 0.5 ? 0.5 : measured;
  if (game.paused) {
    frameClocks.gameFrameTime = 0.0;
  } else if (FixedStepApplies()) {
    frameClocks.gameFrameTime = frameClocks.frameStep;
    frameClocks.gameClock += frameClocks.frameStep;
  } else if (timeScale == 1.0) {
    // The simulation is told of at most half a second. In a network session the clock keeps
    // the whole frame all the same, to stay with the others' (a client's runs up to 1 % fast or
    // slow until it meets the host's). Offline it keeps only what the cars were stepped
    // through: a frame too long for that would otherwise pass race time in which no car moved,
    // and a machine too slow for two frames a second would see every race last longer.
    const bool network = sessionRole.IsMultiplayer();
    const double step = network ? netComm.SlewFrameTime(measured) : measured;
    frameClocks.gameFrameTime = step > 0.5 ? 0.5 : step;
    frameClocks.gameClock += network ? step : frameClocks.gameFrameTime;
  } else {
    frameClocks.gameFrameTime = timeScale * measured;
    if (frameClocks.gameFrameTime > 0.5) frameClocks.gameFrameTime = 0.5;
    frameClocks.gameClock += frameClocks.gameFrameTime;
  }
}

void VidMan::SkipElapsed() {
  if (frameWatchRunning) frameWatch.Lap();
}

void VidMan::UpdateFrameTime() {
  if (!frameWatchRunning) {
    frameWatch.Init(1);
    frameWatchRunning = true;
  }
  const double lap = frameWatch.Lap();
  frameClocks.frameTime = lap;
  frameClocks.gameFrameTime = lap;
  frameClocks.realClock += lap;
  frameClocks.gameClock += lap;
}

int VidMan::Present(bool overlay) {
  if (!engine) return 0;
  const int kind = (windowed ? 2 : 1) | (overlay || options.inMenus ? 4 : 0);
  const int result = engine->Present(kind);
  if (result == -2) deviceLost = true;
  return result;
}

namespace {

// A skippable movie or picture ends at a key or mouse press: -1 for Escape (consumed for a
// quarter second), 0 for any other, 1 when nothing was pressed.
int PollSkip() {
  hwInput.PollDevices(0.05f);
  HWKeyboard &keys = hwInput.keyboard;
  if (keys.foundMarker == KEYBOARD_FOUND && (keys.state[1] & KEY_EVENT)) {
    keys.ConsumeKey(1, 0.25f);
    return -1;
  }
  if (keys.foundMarker == KEYBOARD_FOUND && keys.eventCount > 0) {
    hwInput.PollDevices(0.05f);
    return 0;
  }
  HWMouse &mouse = hwInput.mouse;
  if (mouse.leftButton || mouse.rightButton || mouse.middleButton) {
    mouse.leftButton = mouse.rightButton = mouse.middleButton = 0;
    return 0;
  }
  return 1;
}

}  // namespace

int VidMan::PlayMovie(const char *file, bool skippable) {
  if (!file || !*file) return 1;
  void *soundSink = nullptr;
  if (MixerAudioDevice *mixer = dynamic_cast<MixerAudioDevice *>(sound.device))
    soundSink = static_cast<VideoSoundSink *>(mixer);
  VideoStream *video = nullptr;
  if (OpenVideo(&video, file, soundSink ? VIDEO_SOUND_PRIMARY : 0u, soundSink) != 0 || !video) {
    char path[512];
    SafeCopy(path, file);
    video = nullptr;
    if (!config.PrefixInstallPath(path) ||
        OpenVideo(&video, path, soundSink ? VIDEO_SOUND_PRIMARY : 0u, soundSink) != 0 || !video)
      return 1;
  }
  hwInput.HideCursor();
  const bool musicWasPlaying = sound.IsMusicPlaying();
  if (musicWasPlaying) sound.PauseMusic();
  Texture *frame = GuiRenderer::PrepareVideoQuad(video->GetWidth(), video->GetHeight());
  if (frame) frame->FillPixels(0, 0, frame->width, frame->height, 0);
  GuiRenderer::PresentVideoQuad();
  if (frame) frame->FillPixels(0, 0, frame->width, frame->height, 0);
  float volume = playerFile.soundFXVolume.value;
  if (!(volume >= 0.0f)) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  video->SetVolume(volume);
  // The movie plays until it shows its first frame again; a stream that never wraps, or one
  // that fails, cannot hold the program longer than its length and two seconds.
  const double rate = video->GetRate();
  const double length = rate > 0.0 ? (double)video->GetFrameCount() / rate : 0.0;
  const double started = videoClock();
  bool left = false;
  int result = 0;
  for (;;) {
    const int decoded = frame ? video->DecodeToSurface(frame, 0, 0, VIDEO_COPY_IF_DUE | VIDEO_COPY_WHOLE) : -1;
    if (decoded < 0) break;
    if (decoded == 0) left = true;
    if (decoded == 1 && left) break;
    if (videoClock() - started > length + 2.0) break;
    GuiRenderer::PresentVideoQuad();
    if (skippable) {
      const int skip = PollSkip();
      if (skip != 1) {
        result = skip;
        break;
      }
    } else {
      hwInput.PollDevices(0.05f);
    }
    if (osMan.mainWindow) osMan.PumpMessages();
  }
  Render::FadeGamma(2, 0, 0.25f, true);
  if (frame) frame->FillPixels(0, 0, frame->width, frame->height, 0);
  GuiRenderer::PresentVideoQuad();
  GuiRenderer::PresentVideoQuad();
  Render::FadeGamma(0, 2, 0.25f, true);
  CloseVideo(video);
  GuiRenderer::RestoreQuad();
  if (musicWasPlaying) sound.ResumeMusic();
  hwInput.ShowCursor();
  return result;
}

bool VidMan::ShowImage(const char *file, float seconds, bool skippable) {
  if (!file || !*file) return false;
  Surface *image = nullptr;
  if (GuiRenderer::LoadImageSurface(&image, file, 0, SURFACE_SYSTEM) != 0 || !image) {
    char path[512];
    image = nullptr;
    if (!SafeFormat(path, sizeof path, "%s%s", config.optionsDir.Get(), file) ||
        GuiRenderer::LoadImageSurface(&image, path, 0, SURFACE_SYSTEM) != 0 || !image)
      return false;
  }
  hwInput.HideCursor();
  int w = 0, h = 0;
  GuiRenderer::GetScreenSize(&w, &h);
  for (int i = 0; i < 2; i++) {
    BeginScene();
    GuiRenderer::DrawImage(image, 0, 0, image->width, image->height, GuiRenderer::GetScreen(), 0.0f, 0.0f, (float)w,
                           (float)h, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    EndScene();
    Present(false);
  }
  PerfTimer wait;
  wait.Init(1);
  while (wait.Elapsed() < (double)seconds) {
    if (skippable) {
      if (PollSkip() != 1) break;
    } else {
      Sys_SleepMs(10);
    }
  }
  GuiRenderer::ReleaseImageSurface(image);
  hwInput.ShowCursor();
  return true;
}

int VidMan::LoadingTotal(int cars) { return (int)floor(1.5 * (double)cars + 113.0); }

void VidMan::ReleaseLoadingImages() {
  if (loadingImage) GuiRenderer::ReleaseImageSurface(loadingImage);
  if (loadingOverlay) GuiRenderer::ReleaseImageSurface(loadingOverlay);
  loadingImage = loadingOverlay = nullptr;
}

namespace {

// The first of the names that loads as a picture; null when none does.
Surface *LoadFirstImage(const char *const *names, int count) {
  for (int i = 0; i < count; i++) {
    if (!names[i] || !names[i][0]) continue;
    Surface *s = nullptr;
    if (GuiRenderer::LoadImageSurface(&s, names[i], 0, SURFACE_SYSTEM) == 0 && s) return s;
  }
  return nullptr;
}

}  // namespace

void VidMan::ChooseLoadingImages() {
  ReleaseLoadingImages();
  loadingPosition = -999;
  loadingBand = 102;
  // The track file without its extension, its file name cut to 4 characters (3 for the
  // overlay's second try); the folder stays.
  char base[512], base3[512];
  SafeCopy(base, playerFile.trackFile.Get());
  StripExtension(base);
  char *title = GetFileNamePart(base);
  SafeCopy(base3, base);
  char *title3 = GetFileNamePart(base3);
  if (strlen(title) > 4) title[4] = 0;
  if (strlen(title3) > 3) title3[3] = 0;
  char first[512] = "", second[512] = "";
  // The session's time of day picks a picture of its own first ("<base><scene>_LOD.jpg").
  const float start = stateMan.pendingRestore ? stateMan.GetSavedTimeOfDay() : steward.ReadSessionStartTime(true);
  if (start >= 0.0f && !sessionRole.IsMultiplayer()) {
    char sceneName[33] = "";
    trackDatabase.GetTimeOfDayScene(start, sceneName, int(sizeof sceneName));
    if (sceneName[0]) SafeFormat(first, sizeof first, "%s%s_LOD.jpg", base, sceneName);
  }
  SafeFormat(second, sizeof second, "%s_LOD.jpg", base);
  const char *mains[3] = {first, second, "df_LOD.bmp"};
  loadingImage = LoadFirstImage(mains, 3);
  char overlay1[512] = "", overlay2[512] = "";
  SafeFormat(overlay1, sizeof overlay1, "%s_LOD_2.jpg", base);
  SafeFormat(overlay2, sizeof overlay2, "%s_LOD_2.jpg", base3);
  const char *overlays[3] = {overlay1, overlay2, "df_LOD2.bmp"};
  loadingOverlay = LoadFirstImage(overlays, 3);
  int w = 0;
  GuiRenderer::GetScreenSize(&w, nullptr);
  if (loadingOverlay && loadingOverlay->width > 0)
    loadingBand = (int)lround((double)loadingOverlay->height * (double)w / (double)loadingOverlay->width);
}

void VidMan::DrawLoadingScreen(bool newImage, float progress) {
  if (sessionRole.IsDedicatedServer()) return;
  if (newImage) ChooseLoadingImages();
  int w = 0, h = 0;
  GuiRenderer::GetScreenSize(&w, &h);
  Surface *screen = GuiRenderer::GetScreen();
  const int cars = loadingCars >= 0 ? loadingCars : dynMan.usedCount;
  const int total = LoadingTotal(cars);
  if (progress >= (float)total * 0.01f) {
    if (loadingOverlay)
      GuiRenderer::DrawImage(loadingOverlay, 0, 0, loadingOverlay->width, loadingOverlay->height, screen, 0.0f,
                             (float)(h - loadingBand + 1), (float)w, (float)(loadingBand - 1), 0xFFFFFFFF, 0xFFFFFFFF,
                             0xFFFFFFFF, 0xFFFFFFFF);
    GuiRenderer::Present(false);
    ReleaseLoadingImages();
    sound.SetBufferMode(0);
    return;
  }
  const int start = w / 10;
  const int p = (int)lround((double)progress * 100.0 * (double)(w - start) / (double)total);
  if (p < loadingPosition + 3) return;
  loadingPosition = p;
  if (loadingImage)
    GuiRenderer::DrawImage(loadingImage, 0, 0, loadingImage->width, loadingImage->height, screen, 0.0f, 0.0f, (float)w,
                           (float)h, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  if (osMan.mainWindow) osMan.PumpMessages();
  GuiRenderer::FillRect(screen, start + p, h - loadingBand, w - p, loadingBand, 0);
  Present(false);
}

}  // namespace ktrn
