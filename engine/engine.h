// The root of the 3D engine: creation and teardown of the one Engine with its companions (math
// object, timers, system information, renderer), the engine's last error, the search-path and
// archive lists through which files are found, the engine switches and the loading progress.
// Engine calls report failures by a negative code and the last error; nothing here traces,
// throws or shows a message. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/scene/display.h"
#include "engine/list.h"

class MathLib;
class DrawLog;
class MasFile;
class Renderer;
class SystemInfo;
class EngineTimer;
struct EngineTimerSet;

// Results of engine operations.
enum EngineError {
  ENGINE_OK = 0,
  ENGINE_FAILURE = -1,
  ENGINE_NOT_FOUND = -2,
  ENGINE_EXISTS = -3,
};

enum { ENGINE_ERROR_SIZE = 1024 };

// Records the code and the formatted message (cut at 1023 characters) as the last error.
void SetEngineError(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
void ClearEngineError();  // code 0, empty message
// The engine installs no error callback: failures are read back with Engine::GetLastError.
void ReportEngineError();

// EngineSettings::flags
enum : uint32_t {
  ENGINE_BASE_RENDERER = 0x1,   // the base renderer: no device, nothing drawn
  ENGINE_NO_TEXTURES = 0x2,     // turns the texture switch off (textures get flag 0x8000)
  ENGINE_NO_TIMERS = 0x4,
  ENGINE_NO_SYSINFO = 0x8,
  ENGINE_SHADER_FILES = 0x10,   // clears the renderer's skipShaderFiles
  ENGINE_DISPLAY_HALF = 0x20,   // display preset 2 (factors 0.5)
  ENGINE_DISPLAY_THIRD = 0x40,  // display preset 3 (factors 0.3334)
};

struct EngineSettings {
  uint32_t flags;
  int32_t display[4];  // smallest width, smallest height, largest width and height, fourth limit
  char configFile[256];
  char configDir[256];

  EngineSettings();  // flags 0, display 0, 0, 16000, 12000, empty texts
  void SetDisplay(int minWidth, int minHeight, int maxWidth, int maxHeight);
  void SetConfigDir(const char *dir);    // at most 255 characters
  void SetConfigFile(const char *name);  // at most 255 characters
  // The engine of a program that draws nothing (tools, tests, headless scenarios): the base
  // renderer, no system survey, the shader files read, every display size, and the graphics
  // configuration "gfx.zek" of the working folder.
  void SetHeadless();
};

// One directory of a search-path list.
enum { SEARCH_PATH_SECOND = 0x4000 };
struct SearchPathEntry {
  uint32_t flags;  // SEARCH_PATH_SECOND for entries of the second list
  char dir[256];   // upper-cased, without a trailing backslash
};

// A whole file in memory with a read position. Deleting the block frees its data.
enum { FILEBLOCK_SEEK_SET = 0, FILEBLOCK_SEEK_CURRENT = 1, FILEBLOCK_SEEK_END = 2 };
struct FileBlock {
  uint8_t *data;  // size bytes and a terminating zero
  void *extra;    // second buffer (unused: null)
  uint32_t size;
  uint32_t position;  // next byte Read hands out

  FileBlock() : data(nullptr), extra(nullptr), size(0), position(0) {}
  ~FileBlock();
  FileBlock(const FileBlock &) = delete;
  FileBlock &operator=(const FileBlock &) = delete;

  // Copies count bytes from the position and moves past them. Readers take counts from the
  // data itself, so a read that would pass the end copies nothing, keeps the position and
  // gives false.
  bool Read(void *dst, uint32_t count);
  // Moves the position from the start, the current position or the end (FILEBLOCK_SEEK_*);
  // -1 and no move when the result would lie outside 0..size.
  int Seek(int64_t offset, int origin);
  uint32_t Tell() const { return position; }
  uint32_t Remaining() const { return position < size ? size - position : 0; }
};

// Called with the force flag and the fraction loaded so far.
typedef void (*LoadProgressCallback)(int force, float fraction);

// Engine-wide state, reset by Engine::Init.
struct EngineState {
  uint8_t searchFirstList;  // consult the first search-path and archive lists (default on)
  uint8_t mipMapping;       // on
  uint8_t textureAutoMode;  // off
  int textureReduction;     // halvings of every texture, 0
  int defaultMipLevels;     // levels of a texture loaded with the default count; 0: its file's own
  uint8_t textureSwitch;    // off: textures are created with flag 0x8000
  uint8_t videoTextures;    // on
  uint32_t loadGroups[2];   // all bits
  uint32_t visibleGroups;   // all bits
  void *window;
  void *renderWindow;
  void *instance;
  // Loading progress.
  int progressCount;
  int progressSteps;
  float progressFinal;
  LoadProgressCallback progressCallback;
  float progressRate;       // most calls per second
  EngineTimer *progressTimer;
  // Companions made by Engine::Init.
  MathLib *math;
  SystemInfo *systemInfo;
  EngineTimerSet *timers;
};
extern EngineState engineState;

// The search-path lists (SearchPathEntry, owned) and the archive lists (MasFile, owned), first
// and second. Archives outlive Engine::Shutdown and are freed at program exit.
extern PtrList searchPaths[2];
extern PtrList masFiles[2];

// A renderer with a device, when the program has one; null makes every engine use the base
// renderer (as settings flag 1 does).
extern Renderer *(*engineDeviceRendererFactory)();

// Opens a file named in program form (either separator, any case) for reading or writing
// through the platform's path resolution; null when it cannot be opened. A file opened only
// for reading must be a regular file (a folder, FIFO or device gives null without waiting).
FILE *OpenProgramFile(const char *path, const char *mode);

// The engine's operations on search paths, archives, files and the loading progress act on
// the process-wide state above only, so they are static: scene and mesh loaders call them
// without an engine object in hand.
class Engine {
public:
  DisplayAdapterList adapters;

  int Init(const EngineSettings &settings);
  int Shutdown();
  // Frees every loaded resource and the renderer's device; the engine stays.
  int PurgeResources();

  // Copies the last error: the code and the message cut to messageSize (both may be null).
  static void GetLastError(int *code, char *message, size_t messageSize);

  // Adds an upper-cased directory to the first list or (second true) the second one.
  static int AddSearchPath(const char *dir, bool second);
  static int RemoveSearchPath(const char *dir, bool second);
  static void SetSearchFirstList(bool on);
  // Opens a file by its name, else along the search paths ("dir\name"); null when none opens.
  // When found is given (foundSize bytes) it receives the name that opened.
  static FILE *OpenAlongSearchPaths(const char *name, char *found, size_t foundSize);
  // The whole file: from disk (name, then search paths), else from the open archives.
  // An empty name gives null without an error; a name longer than 767 characters is never
  // found. Otherwise null with -2 "Could not locate file %s".
  static FileBlock *LoadFile(const char *name);

  // Opens an archive and registers it in the first or second archive list.
  static int OpenMasFile(MasFile **out, const char *path, bool second);
  static int CloseMasFile(MasFile *archive, bool second);

  void SetMipMapping(bool on);
  void SetTextureAutoMode(bool on);
  // The mip-level count of textures loaded later that ask for the default (a count of 0);
  // 0 lets such a texture keep its file's count. A negative count is taken as 0.
  static void SetDefaultMipLevels(int levels);
  void SetTextureReduction(int halvings);
  void SetMipLodBias(float bias);
  void SetWindow(void *window, void *renderWindow, void *instance);

  // The engine's timers (0 when i is outside 0..2 or the engine made no timers).
  double UserTimerLap(int i);
  double UserTimerSinceStart(int i);
  double SystemTimerLap(int i);
  void RestartUserTimer(int i);

  // The loading screen's callback and the most calls per second it takes from unforced steps
  // (0: forced steps only); a null callback turns the progress off.
  static void SetProgressCallback(LoadProgressCallback callback, float rate);
  static void BeginLoadProgress(int expectedSteps, float finalFraction);
  static void StepLoadProgress(int force);

  // Display adapters: the renderer's adapters with their modes.
  int EnumerateAdapters(uint32_t settingsFlags);
  void ClearAdapters();
  int SelectAdapterMode(int index, int width, int height, int format, int flags, int antialiasFlags,
                        int refresh);
  // Shows the frame; the kind (2 windowed, 1 full screen, plus 4 over the menus) goes to the
  // draw list only: the device presents the same way.
  int Present(int kind = 0);
  // Attaches the draw list that the 2D operations append to (null detaches it).
  static void SetDrawLog(DrawLog *log);
  void FadeGamma(const uint16_t *fromRamp, const uint16_t *toRamp, float seconds, int wait);
};

// Builds the engine, stores it in *holder (even when Init fails) and initialises it.
int CreateEngine(Engine **holder, const EngineSettings &settings);
// Shuts the engine down and deletes it; on a failed shutdown it is kept.
int DestroyEngine(Engine **holder);
