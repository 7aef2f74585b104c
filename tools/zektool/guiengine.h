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
  void Stop();
  // Prints the draw list's lines and empties it.
  void PrintLog();
};

// "WxH" with both sides 16..8192.
bool ParseMode(const char *text, int *width, int *height);
