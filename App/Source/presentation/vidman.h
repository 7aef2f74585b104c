// The video manager: display device, the session's track scene and the frame's timing.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class VidMan {
public:
  double frameTime;      // real duration of the last frame, seconds
  double gameFrameTime;  // simulated duration of the last frame, seconds (0 while paused)
  double gameClock;      // sum of the game frame times
  double realClock;      // sum of the real frame times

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
};

extern VidMan vidMan;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
