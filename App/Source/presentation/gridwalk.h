// The walk along the starting grid before a race: a tracking camera travels on a path through
// the middles of the grid spots, stopping row by row, while the TV overlays show the track
// title and the starting-grid pairs.
#pragma once
#include "engine/vecmath.h"

namespace ktrn {

class TrackingCam;

enum { GRIDWALK_POINTS = 21, GRIDWALK_MAX_ROWS = 16 };

class GridWalk {
public:
  bool started = false;
  bool firstFrame = true;
  bool finished = false;
  int state = 0;  // 0 title, 1 title shown, 2 grid overlay, 4 rows, 5 hold
  TrackingCam *camera = nullptr;
  float targetFov = 90.0f;
  int row = -1;
  int targetSlot = 0;  // index into the dynamics manager's slot order
  float timer = 2.0f;
  int pathIndex = 0;
  float maxRate = 3.25f;
  float rowTimer = 0.0f;
  int overlayAdvances = 0;  // starting-grid pairs asked for since Reset
  bool musicFadedOut = false;  // Finish faded the music out

  GridWalk() = default;
  ~GridWalk();
  GridWalk(const GridWalk &) = delete;
  GridWalk &operator=(const GridWalk &) = delete;

  void Reset();
  int Start();   // 0, or 1 when the camera cannot be made
  int Update();  // 1 when the walk is over or could not start
  void Finish();

  // The walk's cars: the session's, at most 16.
  static int Cars();
  // The path through the grid (scene positions); the number of points the camera uses,
  // min(cars + 5, 21). 0 without grid spots.
  static int BuildPath(Vector3 points[GRIDWALK_POINTS], int cars);
  int CreateCamera();  // 0, or 1
  void MoveCamera(bool moving);
  // The rate the camera wants on its way to the path point of the path index.
  float DesiredRate() const;

private:
  void CameraPart(bool moving);
};

}  // namespace ktrn
