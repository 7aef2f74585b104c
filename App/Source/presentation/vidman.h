// The video manager: display device, the session's track scene and the frame's timing.
#pragma once
#include "engine/perftimer.h"
#include "shell/gametypes.h"

namespace ktrn {

class VidMan {
public:
  double frameTime;      // real duration of the last frame, seconds
  double gameFrameTime;  // simulated duration of the last frame, seconds (0 while paused)
  double gameClock;      // sum of the game frame times
  double realClock;      // sum of the real frame times
  int modeWidth;         // the current video mode (800 x 600 until a display is chosen)
  int modeHeight;
  PerfTimer frameWatch;  // measures frames outside the Run frame's own clock step
  bool frameWatchRunning;

  VidMan();

  GRes Enter();                  // engine and display device; nonzero ends the program
  void SelectAdapter(int index); // the display adapter of the configuration's VIDEODRIVER
  GRes Setup();
  GRes Init();                   // loads the track scene; nonzero fails the session
  GRes Restart();
  GRes Post();                   // destroys the session's scene
  GRes Exit();
  void BeginScene();             // begins the frame's scene once
  void EndScene();               // ends it if begun
  void Update();                 // frame timing, pause key, present
  void DrawLoadingScreen(bool newImage, float progress);
  // A frame's time from the monotonic clock into both frame times and both clocks.
  void UpdateFrameTime();
  // 0: real time (1.0), 1: time lapse (30.0), 2: slow motion (0.12); other values change nothing.
  void SetTimeScalePreset(int preset);
};

extern VidMan vidMan;  // defined in globals.cpp (build order of the globals)
// How fast game time runs against real time: 1.0 at load and after every Restart.
extern double timeScale;

}  // namespace ktrn
