// The simulated car inside every slot. What is declared here is what the slot, the dynamics
// manager's step loop and the vehicle-state records use; the models that move the car (the
// simplified model, the hand-over to the high-detail model, contacts, wear) come with the
// vehicle issue and fill in the operations below in place.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"
#include "presentation/vehgraphics.h"
#include "race/pitaction.h"
#include "vehicle/vehicledesc.h"
#include "vehicle/vehiclesound.h"

namespace ktrn {

class Slot;
struct Waypoint;

// Who moves a car.
enum VehicleControl {
  CONTROL_NONE = -1,   // the slot is not in use
  CONTROL_PLAYER = 0,  // the local player, through the high-detail model
  CONTROL_AI = 1,      // the simplified model, driven by the AI
  CONTROL_REMOTE = 2,  // another node's car, following its records
  CONTROL_REPLAY = 3,  // a replayed car
  CONTROL_GHOST = 4    // a replayed ghost car
};

struct VehicleWheel {
  float spin;          // rad/s
  float centreHeight;  // the wheel centre's height as the records carry it
};

class Vehicle {
public:
  // Owner.
  Slot *owner;
  int slotIndex;
  // Sound.
  VehicleSound sound;
  // Remote-state block: what records put in for cars that are not simulated here.
  Vector3 remotePosition;
  Matrix3 remoteOrientation;
  Vector3 remoteVelocity;
  float remoteEngineSpeed;
  float remoteThrottle;
  // Graphics.
  VehGraphics graphics;
  // Ghost flag and control type.
  uint8_t ghost;
  int control;  // VehicleControl
  // Pit-stop model.
  PitAction pitAction;
  // Vehicle time: where the car's motion has been advanced to (session seconds).
  float time;
  // Body.
  Matrix3 orientation;  // columns are the car's axes in world coordinates
  Vector3 position;
  Vector3 angles;
  Vector3 velocity;         // world
  Vector3 angularVelocity;  // car coordinates
  // Mass group: the world acceleration of the last step.
  Vector3 acceleration;
  float addedMass;  // kg of ballast or weight penalty
  // Driver inputs.
  float throttle;  // 0..1
  float steering;  // -1..1
  float brake;     // 0..1
  // Wheels: 0 front left, 1 front right, 2 rear left, 3 rear right.
  VehicleWheel wheels[VEHICLE_WHEELS];
  // Engine.
  float engineSpeed;  // rad/s
  // Gearbox.
  int gear;         // -1 reverse, 0 neutral, 1.. forward
  int forwardGears; // forward gears of the car's gearbox
  // Drafting: the velocity of the air that the cars around set in motion (world, m/s).
  Vector3 drafting;
  // Track position.
  const Waypoint *nearestWaypoint;
  // Horn and traction-control sound, carried by the vehicle-state records.
  uint8_t horn;
  float tcSoundLevel;  // 0..1

  Vehicle();

  // Control type; the hand-over to and from the high-detail model comes with the vehicle issue.
  int SetControl(int type, bool live);

  // The step loop.
  void StepDynamics(double time);
  void Step();
  void PostStep();
  void UpdateConsumables(float dt);
  void UpdateSlow(float dt);
  void UpdateBrakeTemperatures(float dt);
  float GetLapDistance() const;
  float GetRaceDistance() const;
  // The nearest waypoint (none until the waypoint database exists).
  const Waypoint *GetNearestWaypoint();

  // Session life.
  void LoadPhysics();
  void ClearState();
  void SetWeightPenalty(float kg);
  void StopMotion();
  void PlaceOnGround();
  void UpdateGraphicsTransform();
  void UpdateGraphicsAt(float t);  // the graphics show the car extrapolated to a time
  void SetPitLimiter(bool on);
  void StartEngine(int mode);
  bool SetPose(const Vector3 &pos, const Matrix3 &orient);
  void BuildWaypointSpeeds();

  // Received states.
  void ApplyState(const Vector3 &pos, const Vector3 &eulerAngles, const Matrix3 &orient, const Vector3 &vel,
                  const Vector3 &angVel, const Vector3 &accel, int newGear);
  void ApplyEngineState(float speed, float fuelFraction, float throttleIn);
  void ApplyEngineSpeed(float speed, float throttleIn);
  void ApplyOrientation(const Matrix3 &orient, const Vector3 &accel);
};

}  // namespace ktrn
