// The pre-race presentation: the track script's "PreRacePresentation" sequence (the walk along
// the grid and its camera work) and the people standing on the grid. It reads the session each
// frame and plays while the steward holds the race in its gridding phase; the steward only
// waits for the phase's time and asks for the presentation to stop when the start comes.
#pragma once
#include "presentation/cinematicdirector.h"

struct Scene;
struct Instance;

namespace ktrn {

// The people and objects standing on the grid before the race: each swings on its spot with its
// own period while a camera is near, and the grid is cleared of them when the pits close.
struct GridAnimation {
  Instance *instance = nullptr;
  float period = 1.0f;  // seconds; above 0
  float phase = 0.0f;   // seconds into the period
  float x = 0, y = 0, z = 0, pitch = 0, yaw = 0, roll = 0;  // where the track put it
};
struct GridAnimations {
  enum { ROOM = 32 };
  int count = 0;
  GridAnimation entries[ROOM];
  // Moves on the entries whose instance lies within 32 m of the eye (world point) by dt and
  // poses them: a sway about the upright of 0.25 rad at its widest.
  void Update(float dt, const float eye[3]);
};

class PreRacePresentation {
public:
  CinematicDirector director;  // plays the track's script
  GridAnimations *gridAnimations = nullptr;

  PreRacePresentation() = default;
  PreRacePresentation(const PreRacePresentation &) = delete;
  PreRacePresentation &operator=(const PreRacePresentation &) = delete;

  // After the steward's restart: a race loads the track's script and selects its pre-race
  // sequence, ready for the gridding phase; every session places the grid's people.
  void Restart();
  // Every frame before the steward's: the grid's people sway near the camera; the pits about to
  // close clear the grid of them; in the gridding phase the script starts and runs, and the
  // steward is told whether it still plays. Nothing of it while a replay is viewed.
  void Update();
  // Stops the script when one is loaded or playing (the camera goes back).
  void Stop();
  // Stops the script and forgets it with the grid's people, as the session ends.
  void Post();

  // The grid animations the track's pre-race script lists ("GridAnimations", each
  // "GridAnimation" with "Instance" and "Period"), made anew from the scene.
  void BuildGridAnimations(Scene *scene);
  // Frees them; their people leave the grid (hidden).
  void DestroyGridAnimations();
};

extern PreRacePresentation preRacePresentation;  // defined in globals.cpp (build order of the globals)

// Lets the steward stop the presentation at the moment it ends the gridding phase or a skip
// ends it early (as the game links its managers).
void LinkPreRacePresentation();

}  // namespace ktrn
