/*
 * Opens a window, puts the engine on an OpenGL device in it and takes both down again. The calls
 * build on each other: StartEngine hands over the window from OpenWindow, SelectMode needs the
 * engine from StartEngine, and Close handles whatever part of that was reached.
 */
#include "tools/zektool/tooldevice.h"

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/renderer.h"
#include "platform/sys_window.h"
#include "tools/zektool/zektool.h"

bool ToolDevice::OpenWindow(const char *title, long width, long height) {
  // ZekFail gives a non-zero exit code, so comparing it with 0 makes the result false.
  if (!Sys_VideoInit()) return ZekFail("no video system") == 0;
  SysWindowDesc desc = {title, 0, 0, (int)width, (int)height, true, true};
  window = Sys_CreateWindow(&desc);
  if (!window) return ZekFail("no %ld x %ld window", width, height) == 0;
  return true;
}

bool ToolDevice::StartEngine(const char *folder) {
  engineDeviceRendererFactory = CreateDeviceRenderer;
  EngineSettings settings;
  settings.flags = ENGINE_SHADER_FILES | ENGINE_NO_SYSINFO;
  settings.SetDisplay(0, 0, 16000, 12000);
  settings.SetConfigDir(folder);
  settings.SetConfigFile("gfx.zek");
  const int created = CreateEngine(&engine, settings);
  // Null for another kind of renderer or for none, so that counts as failure even when
  // CreateEngine succeeded.
  device = dynamic_cast<DeviceRenderer *>(renderer);
  if (created != 0 || !device) return ZekFail("no OpenGL device") == 0;
  engine->SetWindow(window, window, nullptr);
  return true;
}

bool ToolDevice::SelectMode(long width, long height) {
  return engine->SelectAdapterMode(0, (int)width, (int)height, 8, 1, 0, 0) == 0;
}

void ToolDevice::Close() {
  if (engine) DestroyEngine(&engine);
  engineDeviceRendererFactory = nullptr;
  if (window) Sys_DestroyWindow(window);
  window = nullptr;
  device = nullptr;
}
