// A scripted run of the high-detail car on a ground of its own, outside a session: the ground
// (a scene and its surface table) loaded into the height tree, the built car placed on it and
// stepped with the simulated clock as the dynamics manager steps it, its control values set
// from a script of timed lines. The tool and the tests drive the car through this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/hdvehicle.h"

class Engine;
struct Scene;

namespace ktrn {

// A driver's seat that keeps frames of its own (the input manager fed from a script of input
// events): brought up to each step's start before the step asks it for anything, when it also
// says which of its controls are bound.
class HDScenarioSeat : public HDDriverSeat {
public:
  virtual void BeginStep(double clock, double stepSize, HDStepContext *context) = 0;

protected:
  ~HDScenarioSeat() = default;
};

// "TIME STEER THROTTLE BRAKE HANDBRAKE CLUTCH GEAR": the driver's inputs from TIME on; a gear of
// -2 asks for no gear, any other directly for that gear.
struct HDScriptLine {
  double time;
  double steer, throttle, brake, handbrake, clutch;
  int32_t gear;
};

// Reads a script's text; the lines in *out (new[], the caller's) and their count. Blank lines
// and lines starting with '#' are skipped. -1 with a message naming the line for anything else
// that is not seven numbers with times that do not go back, a gear from -1 to 7 and control
// values in 0..1 (steering -1..1).
int ParseHDScript(const char *text, size_t length, HDScriptLine **out, int *count, char *message,
                  size_t messageSize);

class HDScenario {
public:
  Engine *engine;
  Scene *scene;
  HDScriptLine *script;  // owned
  int32_t scriptCount, nextLine;
  HDDriverInputs inputs;  // the script's values, handed to the car's controls
  HDScenarioSeat *seat;   // not owned; gives the driver's inputs instead of the script when set
  HDStepContext context;  // what the car's steps are handed (the seat's, when one is used)
  int64_t steps;         // steps taken
  double clock;          // simulated time at the end of the last step

  HDScenario();
  ~HDScenario();
  HDScenario(const HDScenario &) = delete;
  HDScenario &operator=(const HDScenario &) = delete;

  // Loads the one ".scn" file and the "specialfx.tec" of the folder (the folder searched for
  // the scene's files) and builds the height tree from it. -1 with the reason in message.
  int LoadGround(const char *folder, char *message, size_t messageSize);
  // The script from a file; -1 with the reason in message.
  int LoadScript(const char *path, char *message, size_t messageSize);
  // The seat gives the driver's inputs from now on (null: the script again).
  void UseSeat(HDScenarioSeat *driverSeat);
  // The model drives slot 0's car as the local player's (the slot's control and the dynamics
  // manager's order and player slot).
  static void BindPlayerSlot();
  // Puts the built car at (x, z) heading yaw (degrees about the up axis) with the lowest point of
  // its tires 0.05 m above y over the ground under it, and hands it the forward speed (m/s).
  void Place(double x, double y, double z, double yawDegrees, double speed);
  // Applies the script lines due by the clock (or brings the seat up to the step's start), then
  // steps the car once.
  void Step();
  // The readout line of the car's state (no line feed).
  void Format(char *buffer, size_t size) const;
  // The ground, the script and the seat let go; the height tree and surface table emptied.
  void Clear();
};

// The names of the aids whose AIDBIT_ bits are set, comma-joined; "-" for none.
void HDAidNames(uint32_t acted, char *buffer, size_t size);

// The forward speed of the chassis (m/s, along its -z axis).
double HDForwardSpeed();

}  // namespace ktrn
