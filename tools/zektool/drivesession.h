// A headless test-day session of computer-driven cars on a data folder's track: the track's
// scene, surfaces and height tree, its AI file, the first racing cars of the vehicle table on
// the grid, released and run by the dynamics manager in frames of 0.05 s. zektool's drive verb
// and the end-to-end tests of the AI driving use it.
#pragma once
#include <cstdint>

struct Scene;
class Engine;

namespace ktrn {
class Slot;
}

// What one car did, counted once a frame.
struct DriveCarStats {
  int laps;              // increments of the driver's lap counter
  float best;            // the best time between two increments; -1 without a whole lap
  double lastIncrement;  // session time of the last increment; -1 before the first
  int lastCounter;
  int offTicks;          // the present run of 40 Hz ticks off the track
  int offLongest;        // the longest such run
  int lostControl;       // entries into LostControl
  int contacts;          // car-to-car contact records of its steps
  int contactBase;       // the vehicle's count when the session was loaded
};

class DriveSession {
public:
  enum { MAX_CARS = 16 };
  int cars = 0;
  double clock = 0.0;
  float lapEstimate = -1.0f;  // the AI database's estimated lap time
  DriveCarStats stats[MAX_CARS] = {};
  // Set before Load to load the track on an engine with a display device (kept by the caller).
  Engine *displayEngine = nullptr;

  DriveSession() = default;
  DriveSession(const DriveSession &) = delete;
  DriveSession &operator=(const DriveSession &) = delete;
  ~DriveSession();

  // Enters the folder and loads the layout (null: the first in season order) and cars 1..count
  // of the racing cars by car number, each on its grid spot. 0, or 1 with the reason printed.
  int Load(const char *folder, const char *layout, int count, uint32_t seed);
  // Releases every car to drive.
  void Release();
  // One frame of 0.05 s: the dynamics manager's update and the counts.
  void Frame();
  void Run(double seconds);

  ktrn::Slot &Car(int i);
  // Puts a car at a point of the main track: lateral metres across it and yawed by turn
  // radians from the track's direction there, at rest. lapDistance is measured along the path.
  void PlaceOnTrack(int i, float lapDistance, float lateral, float turn, float forwardSpeed);
  int TotalContacts() const;
  // The track's scene (null before Load).
  Scene *TrackSceneOf() const;

private:
  struct Track;
  Track *track = nullptr;
  bool registryBuilt = false;
};
