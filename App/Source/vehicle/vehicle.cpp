#include "vehicle/vehicle.h"

#include "physics/hdvehicle.h"

namespace ktrn {

Vehicle::Vehicle()
    : owner(nullptr),
      slotIndex(-1),
      remotePosition{0, 0, 0},
      remoteOrientation{},
      remoteVelocity{0, 0, 0},
      remoteEngineSpeed(0.0f),
      remoteThrottle(0.0f),
      ghost(0),
      control(CONTROL_NONE),
      time(0.0f),
      orientation{},
      position{0, 0, 0},
      angles{0, 0, 0},
      velocity{0, 0, 0},
      angularVelocity{0, 0, 0},
      acceleration{0, 0, 0},
      addedMass(0.0f),
      throttle(0.0f),
      steering(0.0f),
      brake(0.0f),
      wheels{},
      engineSpeed(0.0f),
      gear(0),
      forwardGears(0),
      drafting{0, 0, 0},
      nearestWaypoint(nullptr),
      horn(0),
      tcSoundLevel(0.0f) {
  remoteOrientation.SetIdentity();
  orientation.SetIdentity();
}

int Vehicle::SetControl(int type, bool) {
  control = type;
  return 0;
}

// The local player's car moves by the high-detail model at every step. The rest of what
// follows moves, loads and places the cars; it comes with the vehicle issue. Until then a car
// keeps the state that records and the slot give it.
void Vehicle::StepDynamics(double t) {
  if (control == CONTROL_PLAYER) hdVehicle.Step(float(t));
}
const Waypoint *Vehicle::GetNearestWaypoint() { return nearestWaypoint; }
void Vehicle::Step() {}
void Vehicle::PostStep() {}
void Vehicle::UpdateConsumables(float) {}
void Vehicle::UpdateSlow(float) {}
void Vehicle::UpdateBrakeTemperatures(float) {}
float Vehicle::GetLapDistance() const { return 0.0f; }
float Vehicle::GetRaceDistance() const { return 0.0f; }
void Vehicle::LoadPhysics() {}
void Vehicle::ClearState() {}
void Vehicle::SetWeightPenalty(float) {}
void Vehicle::StopMotion() {}
void Vehicle::PlaceOnGround() {}
void Vehicle::UpdateGraphicsTransform() {}
void Vehicle::UpdateGraphicsAt(float) {}
void Vehicle::SetPitLimiter(bool) {}
void Vehicle::StartEngine(int) {}
bool Vehicle::SetPose(const Vector3 &, const Matrix3 &) { return false; }
void Vehicle::BuildWaypointSpeeds() {}
void Vehicle::ApplyState(const Vector3 &, const Vector3 &, const Matrix3 &, const Vector3 &, const Vector3 &,
                         const Vector3 &, int) {}
void Vehicle::ApplyEngineState(float, float, float) {}
void Vehicle::ApplyEngineSpeed(float, float) {}
void Vehicle::ApplyOrientation(const Matrix3 &, const Vector3 &) {}

}  // namespace ktrn
