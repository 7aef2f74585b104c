// The engine the GUI verbs draw with: a recording device (pictures and fonts hold pixels, nothing
// reaches a display) or, for a shot, the OpenGL device in a window; the GUI's buffers made and
// the draw list attached.
#pragma once

class Engine;
class DrawLog;
struct SysWindow;

struct GuiToolEngine {
  Engine *engine = nullptr;
  SysWindow *window = nullptr;
  DrawLog *log = nullptr;

  // False with a message printed.
  bool Start(int width, int height, bool openGL);
  // The same with the shaders of a shader archive in the working folder ("gfx.zek"), as the
  // program's own engine has them, so that scenes can be drawn.
  bool Start(int width, int height, bool openGL, const char *shaderArchive);
  void Stop();
  // Prints the draw list's lines and empties it.
  void PrintLog();
};

// "WxH" with both sides 16..8192.
bool ParseMode(const char *text, int *width, int *height);

#include <cstdint>

#include "gui/guimanager.h"

// The plain manager of the tools: the menu file it was given, no application gizmos (the
// generic types only) and no key handling of its own.
class ToolMenuManager : public ktrn::GuiManager {
public:
  const char *menuFile = "";
  void SetName(const char *) override {}
  const char *GetName() override { return "zektool"; }
  const char *GetMenuFile() override { return menuFile; }
  const char *GetDictionaryFile() override { return "options.dic"; }
  const char *GetAssetArchive() override { return "uiassets.zek"; }
  ktrn::Gizmo *CreateGizmo(const char *) override { return nullptr; }
  ktrn::Gizmo *GetUniqueGizmo(int) override { return nullptr; }
  void OnKeys(int, const uint16_t *, uint8_t) override {}
  void ApplyControlPreset(int) override {}
};

// Reads the menu into the manager as the front end does (no intro; pictures and text files
// named in it are looked for from the working folder). False when the file cannot be opened
// or a reported error ended the reading (the message is on standard error).
bool ReadToolMenu(ToolMenuManager &manager, const char *file);
