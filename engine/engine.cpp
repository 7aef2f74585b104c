/*
 * Holds the engine's process-wide state and the calls that build, use and tear it down.
 * CreateEngine resets the shared state, chooses a renderer, and then builds adapters, resource
 * lists and the screen surfaces; DestroyEngine undoes this in an order that frees users before
 * what they use. File requests go from the name as given, through the two search path lists, to
 * the two lists of open archives, and come back as an in-memory block. Failures go into one shared
 * error record that later calls overwrite or clear, so a caller reads it straight after the
 * failing call. Window handles and the progress callback are reset by Init and so must be set
 * after it.
 */
#include "engine/engine.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/scene/drawlog.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/material.h"
#include "engine/scene/scene.h"
#include "engine/scene/texture.h"
#include "engine/scene/font.h"
#include "engine/scene/polygon.h"
#include "engine/scene/videostream.h"
#include "engine/scene/surface.h"
#include "engine/masfile.h"
#include "engine/scene/renderer.h"
#include "engine/str.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "engine/sysinfo.h"
#include "engine/timer.h"
#include "engine/scene/transform.h"

// ---------------------------------------------------------------------------------------------
// Last error

static int lastErrorCode;
// One record for the whole process: each new error replaces the one before it, and no queue is
// kept.
static char lastErrorMessage[ENGINE_ERROR_SIZE];

// The text is built in a local buffer first, so an argument may point into lastErrorMessage itself
// without being overwritten while it is still being read.
void SetEngineError(int code, const char *format, ...) {
  char message[ENGINE_ERROR_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);  // cut, never overrun
  va_end(args);
  lastErrorCode = code;
  memcpy(lastErrorMessage, message, sizeof message);
}

void ClearEngineError() {
  lastErrorCode = 0;
  lastErrorMessage[0] = '\0';
}

void ReportEngineError() {}

// Either output may be null. The test for a zero size also keeps messageSize - 1 from wrapping to
// a huge count. Reading does not clear the record.
void Engine::GetLastError(int *code, char *message, size_t messageSize) {
  if (code) *code = lastErrorCode;
  if (message && messageSize) SafeCopy(message, lastErrorMessage, messageSize - 1);
}

// ---------------------------------------------------------------------------------------------
// Settings

EngineSettings::EngineSettings() : flags(0) {
  // The order is minimum width, minimum height, maximum width, maximum height, as SetDisplay takes
  // them and Init hands them to SetModeLimits.
  display[0] = 0;
  display[1] = 0;
  display[2] = 16000;
  display[3] = 12000;
  configFile[0] = '\0';
  configDir[0] = '\0';
}

void EngineSettings::SetDisplay(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  display[0] = minWidth;
  display[1] = minHeight;
  display[2] = maxWidth;
  display[3] = maxHeight;
}

// Null is stored as an empty string, which Init takes as "not given" and does not pass to the
// renderer.
void EngineSettings::SetConfigDir(const char *dir) { SafeCopy(configDir, dir ? dir : ""); }

void EngineSettings::SetConfigFile(const char *name) { SafeCopy(configFile, name ? name : ""); }

// Replaces all flags instead of adding to them, so extra flags must be set after this call. The
// base renderer flag makes Init ignore the device factory, and the sysinfo flag leaves
// engineState.systemInfo null.
void EngineSettings::SetHeadless() {
  flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES;
  SetDisplay(0, 0, 16000, 12000);
  SetConfigDir(".\\");
  SetConfigFile("gfx.zek");
}

// The buffer comes from malloc in ReadWholeFile, so it must be released with free and not delete.
FileBlock::~FileBlock() { free(data); }

// All or nothing: when fewer than count bytes remain, neither dst nor the position changes.
// Comparing with what remains, instead of adding count to the position, keeps a huge count from
// wrapping round.
bool FileBlock::Read(void *dst, uint32_t count) {
  if (count > Remaining()) return false;
  if (count) memcpy(dst, data + position, count);
  position += count;
  return true;
}

// Returns 0, or -1 with the position unchanged. The end itself is a valid position: with size 100
// and position 40, an offset of 60 from the current position gives 100, while 61 and -41 are
// refused. The limits are worked out from base, which fits in 32 bits, so even an extreme 64-bit
// offset causes no overflow.
int FileBlock::Seek(int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case FILEBLOCK_SEEK_SET: base = 0; break;
    case FILEBLOCK_SEEK_CURRENT: base = position; break;
    case FILEBLOCK_SEEK_END: base = size; break;
    default: return -1;
  }
  // Offsets from files can be anything; the sum is checked before it becomes a position.
  if (offset < -base || offset > (int64_t)size - base) return -1;
  position = (uint32_t)(base + offset);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Process-wide state

EngineState engineState;
// Index 0 is the list that searchFirstList can switch off; index 1 is searched in either case. The
// methods' "second" argument picks index 1.
PtrList searchPaths[2] = {PtrList(PtrDelete<SearchPathEntry>), PtrList(PtrDelete<SearchPathEntry>)};
PtrList masFiles[2] = {PtrList(PtrDelete<MasFile>), PtrList(PtrDelete<MasFile>)};
// While this is null, or when it returns null, Init falls back to the plain Renderer without a
// device.
Renderer *(*engineDeviceRendererFactory)() = nullptr;

// Null means an empty path, one that cannot be resolved, or a failed open. A mode such as "rb"
// takes the regular-file route, while "wb" and "r+b" go to fopen.
FILE *OpenProgramFile(const char *path, const char *mode) {
  if (!path || !path[0]) return nullptr;
  char real[PATH_MAX];
  if (!Sys_ResolvePath(path, real, sizeof real)) return nullptr;
  // Only a regular file is read: a folder would open and yield no bytes, and a FIFO or a
  // device in a content file's place would stop the program on the open or the first read.
  // Whatever else holds the name, the search goes on past it.
  if (mode && mode[0] == 'r' && !strchr(mode, '+')) return Sys_OpenRegularStream(real, nullptr);
  return fopen(real, mode);
}

// The cast matters: toupper is undefined for a negative char, which accented bytes can be.
static void UpperCase(char *s) {
  for (; *s; s++) *s = (char)toupper((unsigned char)*s);
}

// ---------------------------------------------------------------------------------------------
// Creation and teardown

int CreateEngine(Engine **holder, const EngineSettings &settings) {
  ClearEngineError();
  Engine *engine = new Engine;
  // The holder is filled before Init runs, so after a failure the caller still has an engine to
  // pass to DestroyEngine.
  if (holder) *holder = engine;
  if (engine->Init(settings) != 0) return ENGINE_FAILURE;
  return ENGINE_OK;
}

// An empty holder counts as success, and the pointer is nulled after deletion, so a second call
// with the same holder does nothing.
int DestroyEngine(Engine **holder) {
  if (!holder || !*holder) return ENGINE_OK;
  if ((*holder)->Shutdown() != 0) return ENGINE_FAILURE;
  delete *holder;
  *holder = nullptr;
  return ENGINE_OK;
}

// A renderer whose CreateAPI fails does not stop the set-up: the lists and the ghost material are
// still built, and the failure is returned at the end.
int Engine::Init(const EngineSettings &settings) {
  const uint32_t f = settings.flags;
  EngineState &s = engineState;

  // engineState outlives any one engine, so every switch is put back to its default here;
  // otherwise values left by an earlier engine would carry over.
  s.searchFirstList = 1;
  s.mipMapping = 1;
  s.textureAutoMode = 0;
  s.textureReduction = 0;
  s.defaultMipLevels = 0;
  s.textureSwitch = 1;
  s.videoTextures = 1;
  s.loadGroups[0] = s.loadGroups[1] = 0xFFFFFFFFu;
  s.visibleGroups = 0xFFFFFFFFu;
  s.window = s.renderWindow = s.instance = nullptr;
  s.progressCount = s.progressSteps = 0;
  s.progressFinal = 0.0f;
  s.progressCallback = nullptr;
  s.progressRate = 0.0f;
  // The progress timer is made only when there is none; Shutdown destroys it and nulls the
  // pointer, so the next Init makes a new one.
  if (!s.progressTimer) s.progressTimer = CreateTimer(TIMER_SOURCE_COUNTER);

  s.math = new MathLib;
  s.timers = nullptr;
  if (!(f & ENGINE_NO_TIMERS)) {
    s.timers = new EngineTimerSet;
    s.timers->Create();
  }
  s.systemInfo = nullptr;
  if (!(f & ENGINE_NO_SYSINFO)) {
    s.systemInfo = new SystemInfo;
    s.systemInfo->Detect(&adapters);
  }

  // The factory is asked only without the base renderer flag. RENDERER_NO_DEVICE is then set or
  // cleared explicitly, whatever the constructor left in the flags.
  Renderer *r = nullptr;
  if (!(f & ENGINE_BASE_RENDERER) && engineDeviceRendererFactory) r = engineDeviceRendererFactory();
  if (r) {
    r->flags &= ~RENDERER_NO_DEVICE;
  } else {
    r = new Renderer;
    r->flags |= RENDERER_NO_DEVICE;
  }
  // The global must be set before EnumerateAdapters below, which reads it and returns 0 while it
  // is null.
  renderer = r;

  // The screen and its depth record, which a device fills with its back buffer and depth.
  delete screenSurface;
  delete screenDepth;
  screenSurface = new Surface;
  screenDepth = new Surface;

  r->skipShaderFiles = (f & ENGINE_SHADER_FILES) ? 0 : 1;
  // An empty directory or archive name leaves the renderer's own setting untouched.
  if (settings.configDir[0]) r->SetShaderDirectory(settings.configDir);
  if (settings.configFile[0]) r->SetCoreShaderArchive(settings.configFile);

  // Must follow the defaults above, which turn the switch on.
  if (f & ENGINE_NO_TEXTURES) s.textureSwitch = 0;

  // Half wins when both preset flags are set. With either preset the limits in settings.display
  // are ignored.
  if (f & ENGINE_DISPLAY_HALF) {
    r->displayPreset = 2;
    r->presetFactor[0] = r->presetFactor[1] = 0.5f;
    r->SetModeLimits(-1, -1, 16000, 12000);
  } else if (f & ENGINE_DISPLAY_THIRD) {
    r->displayPreset = 3;
    r->presetFactor[0] = r->presetFactor[1] = 0.3334f;
    r->SetModeLimits(-1, -1, 16000, 12000);
  } else {
    r->SetModeLimits(settings.display[0], settings.display[1], settings.display[2], settings.display[3]);
  }

  int result = ENGINE_OK;
  int failCode = 0;
  char failText[ENGINE_ERROR_SIZE] = "";
  // The reason is copied out at once, because EnumerateAdapters clears the shared error record for
  // each adapter it visits.
  if (r->CreateAPI() != 0) {
    result = ENGINE_FAILURE;
    GetLastError(&failCode, failText, sizeof failText);  // the renderer recorded why
  }
  EnumerateAdapters(f);

  InstallSceneList();
  InstallTextureLists();
  InstallPolygonList();
  InstallFontList();
  InstallVideoList();
  // The fade material of the ghost car, outside every library.
  delete ghostMaterial;
  ghostMaterial = nullptr;
  CreateNamedMaterial("GHOSTHOOK", &ghostMaterial);
  // This pair weights the material by its alpha and what is already drawn by one minus that alpha,
  // giving a see-through result.
  ghostMaterial->SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  ghostMaterial->SetAlpha(COLOUR_DIFFUSE, 63);
  ghostMaterial->SetRenderFlags(0x800, 1);
  // The objects made since clear the last error as they are built: the renderer's reason is
  // what the caller must read.
  if (result != ENGINE_OK)
    SetEngineError(failCode ? failCode : ENGINE_FAILURE, "%s", failText[0] ? failText : "the renderer could not be made");
  return result;
}

// The order matters: resources go before the materials they use, and shaders and the API are
// released while the renderer still exists. Pointers are nulled once deleted, so later calls that
// test them see that there is no engine.
int Engine::Shutdown() {
  ReleaseResourceLists(true);
  // The scenes are gone, so no section holds a material any more.
  materials.RemoveAll(true);
  searchPaths[0].Clear();
  searchPaths[1].Clear();
  ClearAdapters();
  if (renderer) {
    renderer->ReleaseShaders();
    renderer->ReleaseAPI();
  }
  delete screenSurface;
  delete screenDepth;
  screenSurface = screenDepth = nullptr;
  delete renderer;
  renderer = nullptr;
  EngineState &s = engineState;
  delete s.systemInfo;
  s.systemInfo = nullptr;
  delete s.math;
  s.math = nullptr;
  if (s.timers) {
    s.timers->Destroy();
    delete s.timers;
    s.timers = nullptr;
  }
  DestroyTimer(s.progressTimer);
  s.progressTimer = nullptr;
  s.progressCallback = nullptr;
  delete ghostMaterial;
  ghostMaterial = nullptr;
  return ENGINE_OK;
}

// Drops resources and materials as Shutdown does, but keeps the renderer object, the search paths
// and engineState, so the engine can go on loading afterwards.
int Engine::PurgeResources() {
  ReleaseResourceLists(false);
  materials.RemoveAll(true);
  if (renderer) renderer->ReleaseDevice(0);
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// Search paths

// The directory as the lists keep it: upper-cased, one trailing separator dropped.
static bool NormaliseSearchPath(const char *dir, char out[256]) {
  // A directory too long for the buffer is refused, not cut, since a shortened path could name
  // another folder. For example "Data\Cars\" becomes "DATA\CARS".
  if (!CopyIfFits(out, 256, dir)) return false;
  UpperCase(out);
  const size_t n = strlen(out);
  // The test of n keeps an empty string from reading the byte before the buffer.
  if (n && IsPathSeparator(out[n - 1])) out[n - 1] = '\0';
  return true;
}

// A plain strcmp is enough only because stored entries and dir have both been through
// NormaliseSearchPath.
static SearchPathEntry *FindSearchPath(PtrList &list, const char *dir) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    SearchPathEntry *e = static_cast<SearchPathEntry *>(n->item);
    if (strcmp(e->dir, dir) == 0) return e;
  }
  return nullptr;
}

// Checks run from syntax to existence to duplicates, and the list changes only when all pass. A
// duplicate gives ENGINE_EXISTS, so callers can tell it from a real failure. Duplicates are looked
// for in the chosen list only, so one directory may stand in both.
int Engine::AddSearchPath(const char *dir, bool second) {
  char path[256];
  if (!dir || !dir[0] || !NormaliseSearchPath(dir, path)) {
    SetEngineError(ENGINE_FAILURE, "Invalid search path %s specified", dir ? dir : "(null)");
    return ENGINE_FAILURE;
  }
  if (!Sys_FolderExists(path)) {
    if (Sys_FileExists(path)) {
      SetEngineError(ENGINE_FAILURE, "Search path %s is not a directory", dir);
    } else {
      SetEngineError(ENGINE_FAILURE, "Search path %s does not exist", dir);
    }
    return ENGINE_FAILURE;
  }
  PtrList &list = searchPaths[second ? 1 : 0];
  if (FindSearchPath(list, path)) {
    SetEngineError(ENGINE_EXISTS, "Search path %s already exists", dir);
    return ENGINE_EXISTS;
  }
  SearchPathEntry *e = new SearchPathEntry;
  e->flags = second ? SEARCH_PATH_SECOND : 0;
  memcpy(e->dir, path, sizeof e->dir);
  list.Append(e, true);
  return ENGINE_OK;
}

// The directory is normalised as on adding, so case and one trailing separator make no difference.
// The disk is not consulted, so a path whose folder has since vanished can still be removed.
int Engine::RemoveSearchPath(const char *dir, bool second) {
  char path[256];
  if (!dir || !dir[0] || !NormaliseSearchPath(dir, path)) {
    SetEngineError(ENGINE_FAILURE, "Invalid search path %s specified", dir ? dir : "(null)");
    return ENGINE_FAILURE;
  }
  PtrList &list = searchPaths[second ? 1 : 0];
  SearchPathEntry *e = FindSearchPath(list, path);
  if (!e) {
    SetEngineError(ENGINE_FAILURE, "Search path %s not found", dir);
    return ENGINE_FAILURE;
  }
  list.Remove(e, true);
  return ENGINE_OK;
}

// Governs both the first directory list and the first archive list, since LoadFile reads the same
// switch.
void Engine::SetSearchFirstList(bool on) { engineState.searchFirstList = on ? 1 : 0; }

// Names come from scene, mesh and archive files: what they lead to must lie inside the game's
// folders, or a name climbing out ("..\\..\\etc\\passwd") or a link would read any file.
static FILE *OpenContentFile(const char *path) {
  // The error is recorded only when something exists at the refused path; an ordinary miss during
  // a search leaves the record alone.
  if (!Sys_IsInsideContentRoots(path)) {
    if (Sys_PathExists(path)) SetEngineError(ENGINE_FAILURE, "%s lies outside the game's folders", path);
    return nullptr;  // not even opened
  }
  return OpenProgramFile(path, "rb");
}

// Directories are tried in the order they were added, and the first that yields an open file wins.
// The path reported in found is the joined one, before OpenProgramFile resolves it.
static FILE *OpenInList(PtrList &list, const char *name, char *found, size_t foundSize) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    const SearchPathEntry *e = static_cast<const SearchPathEntry *>(n->item);
    char joined[PATH_MAX];
    if (!SafeFormat(joined, sizeof joined, "%s\\%s", e->dir, name)) continue;  // cannot exist
    if (FILE *fp = OpenContentFile(joined)) {
      if (found && foundSize) SafeCopy(found, joined, foundSize - 1);
      return fp;
    }
  }
  return nullptr;
}

// Tries the name as given, then the first list if switched on, then the second. On a miss found is
// not written, so callers must test the returned stream first.
FILE *Engine::OpenAlongSearchPaths(const char *name, char *found, size_t foundSize) {
  if (!name || !name[0]) return nullptr;
  // Names are matched without regard to case on disk; opening the name as spelt lets a file of
  // exactly that spelling win over a sibling that differs only in case.
  if (FILE *fp = OpenContentFile(name)) {
    if (found && foundSize) SafeCopy(found, name, foundSize - 1);
    return fp;
  }
  FILE *fp = nullptr;
  if (engineState.searchFirstList) fp = OpenInList(searchPaths[0], name, found, foundSize);
  if (!fp) fp = OpenInList(searchPaths[1], name, found, foundSize);
  return fp;
}

// Reads the rest of an open file into a new block; null when it is too big or a read fails.
static FileBlock *ReadWholeFile(FILE *fp) {
  // The stream stays the caller's to close, on success and on failure alike.
  if (fseek(fp, 0, SEEK_END) != 0) return nullptr;
  const long end = ftell(fp);
  if (end < 0 || (unsigned long)end >= 0xFFFFFFFFul || fseek(fp, 0, SEEK_SET) != 0) return nullptr;
  // The extra byte holds a terminating zero, so text can be parsed in place, and gives an empty
  // file a real allocation. The block's size leaves it out.
  uint8_t *data = static_cast<uint8_t *>(malloc((size_t)end + 1));
  if (!data) return nullptr;
  if (fread(data, 1, (size_t)end, fp) != (size_t)end) {
    free(data);
    return nullptr;
  }
  data[end] = 0;
  FileBlock *block = new FileBlock;
  block->data = data;
  block->size = (uint32_t)end;
  return block;
}

// Names from scene and mesh files longer than this are not looked up at all.
static const size_t LOAD_FILE_NAME_MAX = 767;

// Loose files take precedence over archives. One that opens but cannot be read ends the search
// with an error; the archives are not tried as a substitute.
FileBlock *Engine::LoadFile(const char *name) {
  if (!name || !name[0]) return nullptr;
  // A name of 767 characters is still looked up; one of 768 is reported as not found.
  if (strlen(name) > LOAD_FILE_NAME_MAX) {
    SetEngineError(ENGINE_NOT_FOUND, "Could not locate file %s", name);
    return nullptr;
  }
  if (FILE *fp = OpenAlongSearchPaths(name, nullptr, 0)) {
    FileBlock *block = ReadWholeFile(fp);
    fclose(fp);
    if (block) return block;
    SetEngineError(ENGINE_FAILURE, "Error reading file %s", name);
    return nullptr;
  }
  // Archives are searched by the file name part alone, so folders in the requested name play no
  // role here.
  const char *base = GetFileNamePart(name);
  // Starting at 1 skips the first archive list when it is switched off.
  for (int l = engineState.searchFirstList ? 0 : 1; l < 2; l++) {
    for (PtrListNode *n = masFiles[l].head; n; n = n->next) {
      MasFile *archive = static_cast<MasFile *>(n->item);
      // The first archive holding the name decides the result: if its read fails, later archives
      // are not asked.
      if (archive->Find(base) < 0) continue;
      return archive->ReadFile(base);  // records its own error when reading fails
    }
  }
  SetEngineError(ENGINE_NOT_FOUND, "Could not locate file %s", name);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Archives

int Engine::OpenMasFile(MasFile **out, const char *path, bool second) {
  // With a null path the archive is neither opened nor put in a list; the caller gets it through
  // out and must hand it to CloseMasFile. When opening fails, out is not written.
  MasFile *archive = new MasFile;
  if (path) {
    if (archive->Open(path) != 0) {
      delete archive;
      SetEngineError(ENGINE_FAILURE, "Error opening MAS file %s", path);
      return ENGINE_FAILURE;
    }
    masFiles[second ? 1 : 0].Append(archive, true);
  }
  if (second) archive->flags += 8;
  if (out) *out = archive;
  return ENGINE_OK;
}

// The "second" argument only says which list to try first. An archive in neither list, such as one
// made with a null path, is deleted directly.
int Engine::CloseMasFile(MasFile *archive, bool second) {
  if (!archive) {
    SetEngineError(ENGINE_FAILURE, "Invalid MAS file return pointer");
    return ENGINE_FAILURE;
  }
  archive->Close();
  // An archive registered in the other list is taken out of that one, so no list keeps a
  // pointer to a deleted archive.
  PtrList &chosen = masFiles[second ? 1 : 0];
  PtrList &other = masFiles[second ? 0 : 1];
  if (chosen.Contains(archive))
    chosen.Remove(archive, true);
  else if (other.Contains(archive))
    other.Remove(archive, true);
  else
    delete archive;
  return ENGINE_OK;
}

// ---------------------------------------------------------------------------------------------
// Switches

void Engine::SetMipMapping(bool on) { engineState.mipMapping = on ? 1 : 0; }
void Engine::SetTextureAutoMode(bool on) { engineState.textureAutoMode = on ? 1 : 0; }
// Negative counts are stored as 0, the value Init starts with.
void Engine::SetDefaultMipLevels(int levels) { engineState.defaultMipLevels = levels > 0 ? levels : 0; }
void Engine::SetTextureReduction(int halvings) { engineState.textureReduction = halvings; }

// Without a renderer the bias is dropped, not remembered, so this has an effect only after Init.
void Engine::SetMipLodBias(float bias) {
  if (renderer) renderer->SetMipLodBias(bias);
}

// Call this after CreateEngine, since Init nulls all three, and before SelectAdapterMode, whose
// device request reads engineState.window.
void Engine::SetWindow(void *window, void *renderWindow, void *instance) {
  engineState.window = window;
  engineState.renderWindow = renderWindow;
  engineState.instance = instance;
}

// ---------------------------------------------------------------------------------------------
// Timers

double Engine::UserTimerLap(int i) { return engineState.timers ? engineState.timers->UserTimerLap(i) : 0.0; }

// 0.0 also stands for "no timer set", as when ENGINE_NO_TIMERS was given, so it does not prove
// that no time has passed.
double Engine::UserTimerSinceStart(int i) {
  return engineState.timers ? engineState.timers->UserTimerSinceStart(i) : 0.0;
}

double Engine::SystemTimerLap(int i) { return engineState.timers ? engineState.timers->SystemTimerLap(i) : 0.0; }

void Engine::RestartUserTimer(int i) {
  if (engineState.timers) engineState.timers->RestartUserTimer(i);
}

// ---------------------------------------------------------------------------------------------
// Loading progress

void Engine::BeginLoadProgress(int expectedSteps, float finalFraction) {
  // finalFraction is what the last expected step reports. With expectedSteps of 0 or less, each
  // reported step gives that value directly.
  engineState.progressSteps = expectedSteps;
  engineState.progressFinal = finalFraction;
  engineState.progressCount = 0;
}

// The rate is in calls per second, so 4 allows an unforced call only after more than 0.25 seconds.
// A null callback turns reporting off.
void Engine::SetProgressCallback(LoadProgressCallback callback, float rate) {
  engineState.progressCallback = callback;
  engineState.progressRate = rate;
}

// Steps are counted even when the callback is held back, so the next fraction reported is up to
// date. Without a callback or timer nothing is counted.
void Engine::StepLoadProgress(int force) {
  EngineState &s = engineState;
  if (!s.progressCallback || !s.progressTimer) return;
  if (force) s.progressTimer->Init(TIMER_SOURCE_COUNTER);
  s.progressCount++;
  // Too many steps record an error, but progress is still reported.
  if (s.progressCount > s.progressSteps)
    SetEngineError(ENGINE_NOT_FOUND, "Total scene callback ins count is incorrect");
  float fraction = s.progressFinal;
  if (s.progressSteps > 0) {
    // With 40 steps and a final fraction of 0.8, step 10 gives 0.8 * 10 / 40 = 0.2. Step 41 would
    // give 0.82 and is held at 0.8.
    fraction = s.progressFinal * (float)s.progressCount / (float)s.progressSteps;
    if (fraction > s.progressFinal) fraction = s.progressFinal;
  }
  // An unforced step reaches the callback only once 1 / rate seconds have passed since the last
  // call: with a rate of 0 (or less) never.
  if (!force && (!(s.progressRate > 0.0f) || !(s.progressTimer->Elapsed() > 1.0 / s.progressRate))) return;
  // Restarted only when the callback is really called, so the time of held-back steps adds up
  // until the interval has passed.
  s.progressTimer->Restart(1);
  s.progressCallback(force, fraction);
}

// ---------------------------------------------------------------------------------------------
// Display adapters

static int CreateDeviceForRequest(void *context, const DisplayModeRequest *request) {
  // The context is the engine that SelectAdapterMode put in the DisplayDevice; the cast is valid
  // only for that pairing.
  Engine *engine = static_cast<Engine *>(context);
  if (!renderer) return ENGINE_FAILURE;
  DisplayAdapter *adapter = engine->adapters.At(request->adapterIndex);
  return renderer->CreateDevice(adapter, engineState.window, request->width, request->height, request->format,
                                request->flags, request->antialiasFlags, request->refresh);
}

// The message is passed as an argument and not as the format, so percent signs in it are kept as
// text.
static void RecordDisplayError(void *, int code, const char *message) { SetEngineError(code, "%s", message); }

int Engine::EnumerateAdapters(uint32_t settingsFlags) {
  if (!renderer) return 0;
  renderer->EnumerateAdapters((int)settingsFlags);
  const int count = renderer->GetAdapterCount();
  for (int i = 0; i < count; i++) {
    // Cleared for each adapter, so the record never carries an error from before the loop or from
    // an earlier adapter's query.
    ClearEngineError();
    const RendererAdapter *record = renderer->GetAdapter(i);
    // An adapter without a record is still added, with an empty description, instead of being
    // skipped.
    DisplayAdapter *adapter = adapters.Append(record ? record->description : "");
    adapter->adapterIndex = i;
    renderer->QueryAdapterCaps(adapter, 0);
  }
  return adapters.Count();
}

void Engine::ClearAdapters() { adapters.Clear(); }

int Engine::SelectAdapterMode(int index, int width, int height, int format, int flags, int antialiasFlags,
                              int refresh) {
  // Links mode selection to the renderer through two callbacks, so the adapter list needs no
  // knowledge of either. The structure lives on the stack and is valid only during this call.
  DisplayDevice device;
  device.createDevice = CreateDeviceForRequest;
  device.setError = RecordDisplayError;
  device.context = this;
  return adapters.SelectAdapterMode(index, width, height, format, flags, antialiasFlags, refresh, &device);
}

// The log entry is written before the frame is presented, and also when there is no renderer, in
// which case the result is 0.
int Engine::Present(int kind) {
  if (drawLog) DrawLogPresent(kind);
  return renderer ? renderer->PresentFrame() : 0;
}

// Only the pointer is stored, so the log must stay alive until another one, or null to stop
// logging, is set.
void Engine::SetDrawLog(DrawLog *log) { drawLog = log; }

// Logging and the fade are independent: the request is logged even when there is no renderer to
// carry it out.
void Engine::FadeGamma(const uint16_t *fromRamp, const uint16_t *toRamp, float seconds, int wait) {
  if (drawLog) DrawLogGamma(fromRamp, toRamp, seconds, wait);
  if (renderer) renderer->FadeGammaRamp(fromRamp, toRamp, seconds, wait);
}
