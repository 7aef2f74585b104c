// The clocks of the running frame: what the simulation reads of time. The video manager steps
// them once a frame (and the network session keeps the game clock in step with its host); the
// cars, the race and the physics only read them, so they need nothing of the display to know
// the time.
#pragma once

namespace ktrn {

struct GameClock {
  double frameTime;      // real duration of the last frame, seconds
  double gameFrameTime;  // simulated duration of the last frame, seconds (0 while paused)
  double gameClock;      // sum of the game frame times
  // Sum of the frame times as the game lives them at its normal pace: measured (offline, a Run
  // frame counts at most half a second, as for the cars), or under "framestep" the step each
  // frame stands for; it runs on while paused and in the menus. The input and its script are
  // timed by it, so a scripted run meets its events at the same game times with a fixed step as
  // in real time.
  double realClock;
  int frameCount;        // frames since the last Restart
  // "framestep=": the simulated length of every Run frame in seconds, instead of the measured
  // one, so a session runs as fast as the machine allows and the same way every time; 0 off.
  double frameStep;
};

// All zero before the first frame; constant-initialised, so no other global's constructor can
// see it unset.
extern GameClock frameClocks;

// How fast game time runs against real time: 1.0 at load and after every Restart.
extern double timeScale;

}  // namespace ktrn
