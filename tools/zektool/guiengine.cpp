/*
 * Starts and stops a drawing engine without the game around it, and reads a menu file into a
 * manager. Start picks the device through the engine's global renderer factory, creates the
 * engine, points the shared video manager at it, makes the GUI buffers and attaches a draw log.
 * Stop takes these down with the log and buffers first, then the engine, then the window.
 * ReadToolMenu borrows the GUI's global exit handler for the length of one read.
 */
#include "tools/zektool/guiengine.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/display.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/renderer.h"
#include "gui/guirenderer.h"
#include "gui/optionsoscreader.h"
#include "shell/config.h"
#include "platform/sys_gfx.h"
#include "platform/sys_window.h"
#include "presentation/vidman.h"
#include "tools/zektool/zektool.h"

namespace {
// Kept for the whole run because SetRecordingDescription is given its address, which stays set
// until Stop passes null.
SysGfxRecordDesc guiDesc;
}

bool ParseMode(const char *text, int *width, int *height) {
  int w = 0, h = 0;
  char tail = 0;
  // The %c matches only when something follows the second number, so "800x600" converts 2 values
  // and passes, while "800x600a" converts 3 and is refused. The outputs are left alone on failure.
  if (!text || sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192) return false;
  *width = w;
  *height = h;
  return true;
}

bool GuiToolEngine::Start(int width, int height, bool openGL) { return Start(width, height, openGL, nullptr); }

bool GuiToolEngine::Start(int width, int height, bool openGL, const char *shaderArchive) {
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  if (shaderArchive) {
    settings.flags |= ENGINE_SHADER_FILES;
    settings.SetConfigDir(".\\");
    settings.SetConfigFile(shaderArchive);
  }
  if (openGL) {
    if (!Sys_VideoInit()) {
      ZekFail("no video system");
      return false;
    }
    SysWindowDesc desc = {"zektool", 0, 0, width, height, true, true};
    window = Sys_CreateWindow(&desc);
    if (!window) {
      ZekFail("no %d x %d window", width, height);
      return false;
    }
    engineDeviceRendererFactory = CreateDeviceRenderer;
  } else {
    // Cleared so that a second Start again leaves a single adapter, with the very mode
    // SelectAdapterMode asks for below.
    guiDesc.adapters.clear();
    SysGfxRecordAdapter a;
    snprintf(a.info.description, sizeof a.info.description, "zektool gui adapter");
    a.modes.push_back({width, height, SYS_GFX_X8R8G8B8, 60});
    guiDesc.adapters.push_back(a);
    SetRecordingDescription(&guiDesc);
    engineDeviceRendererFactory = CreateRecordingRendererForEngine;
  }
  CreateEngine(&engine, settings);
  // The factory is a global: left set, it would still be in force for an engine created later.
  engineDeviceRendererFactory = nullptr;
  if (!engine || !renderer || (renderer->flags & RENDERER_NO_DEVICE)) {
    ZekFail(openGL ? "no OpenGL device" : "no recording device");
    return false;
  }
  if (window) engine->SetWindow(window, window, nullptr);
  if (engine->SelectAdapterMode(0, width, height, DISPLAY_FORMAT_A8R8G8B8, DISPLAY_WINDOWED, 0, 0) != 0) {
    ZekFail("no device of %d x %d", width, height);
    return false;
  }
  ktrn::vidMan.engine = engine;
  ktrn::vidMan.windowed = true;
  ktrn::GuiRenderer::CreateBuffers();
  log = new DrawLog;
  Engine::SetDrawLog(log);
  return true;
}

void GuiToolEngine::Stop() {
  // Detached before the delete, so the engine never holds a dead log.
  Engine::SetDrawLog(nullptr);
  delete log;
  log = nullptr;
  ktrn::GuiRenderer::ReleaseBuffers();
  ktrn::vidMan.engine = nullptr;
  ktrn::vidMan.inScene = false;
  if (engine) DestroyEngine(&engine);
  engine = nullptr;
  SetRecordingDescription(nullptr);
  if (window) Sys_DestroyWindow(window);
  window = nullptr;
}

void GuiToolEngine::PrintLog() {
  if (!log) return;
  for (const std::string &l : log->lines) printf("%s\n", ZekEscaped(l.c_str()).c_str());
  log->Clear();
}

namespace {
bool menuErrorReported = false;
void NoteMenuExit(int) { menuErrorReported = true; }
}  // namespace

bool ReadToolMenu(ToolMenuManager &manager, const char *file) {
  manager.menuFile = file;
  ktrn::config.optionsDir.Set("");
  ktrn::guiIntroPending = false;
  // A reported error ends the reading; the tool then cleans up and fails instead of leaving at once.
  void (*kept)(int) = ktrn::guiExit;
  ktrn::guiExit = NoteMenuExit;
  // The flag is shared by all reads, so one failed menu would otherwise fail the next.
  menuErrorReported = false;
  const int r = manager.reader->Read(&manager, 0, 0);
  ktrn::guiExit = kept;
  if (r != 0) {
    ZekFail("cannot read the menu %s", file);
    return false;
  }
  return !menuErrorReported;
}
