// The window and the OpenGL device that the shot-taking verbs draw on: the engine reads the
// program's shader archive "gfx.zek", so that scenes draw as they do in the game.
#pragma once

class DeviceRenderer;
class Engine;
struct SysWindow;

struct ToolDevice {
  SysWindow *window = nullptr;
  Engine *engine = nullptr;
  DeviceRenderer *device = nullptr;

  ToolDevice() = default;
  ToolDevice(const ToolDevice &) = delete;
  ToolDevice &operator=(const ToolDevice &) = delete;
  ~ToolDevice() { Close(); }

  // The video system and a width x height window titled `title`; false with a message printed.
  bool OpenWindow(const char *title, long width, long height);
  // The engine on the OpenGL device in the window, the shader archive read from `folder`;
  // false with a message printed (what was made is left for Close).
  bool StartEngine(const char *folder);
  // The device's mode of that size; false when it has none (the caller says so in its words).
  bool SelectMode(long width, long height);
  // The engine, then the window; nothing when nothing is open.
  void Close();
};
