// The high-detail side of a car's control changes, loading and stepping: what the vehicle hands
// to the one high-detail model when the local player takes the car, what it takes back when the
// player leaves it, and the mirror of the model's state that the rest of the program reads from
// the vehicle while the model drives.
#include "vehicle/vehicle.h"

#include <algorithm>
#include <cmath>

#include "gui/options.h"
#include "physics/hdvehicle.h"
#include "shell/sessionrole.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// The high-detail model when it is built for this car, else null: a model built for another
// slot, or none at all (a remote player's car, a refused build), is never touched.
HDVehicle *ModelOf(const Vehicle &v) {
  if (!v.owner || hdVehicle.owner != v.owner || !hdVehicle.IsBuilt()) return nullptr;
  return &hdVehicle;
}

Vector3d ToDouble(const Vector3 &v) { return Vector3d(v.x, v.y, v.z); }
Vector3 ToFloat(const Vector3d &v) { return Vector3{float(v.x), float(v.y), float(v.z)}; }

Matrix3 ToFloat(const Matrix3d &m) {
  Matrix3 out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r][c] = float(m.m[r][c]);
  return out;
}

// The position of the whole car's centre of gravity: the model places its chassis so that this
// point lands where it is told (HDVehicle::PlaceAt), so the mirror reads it back the same way.
Vector3d CentreOfGravity(const HDVehicle &hd) {
  return hd.chassis->position + hd.chassis->orientation.Apply(hd.centreOfMassOffset);
}

}  // namespace

// ---- Hand-over ----

void Vehicle::HandToHighDetail(bool limiter) {
  HDVehicle *hd = ModelOf(*this);
  if (!hd) return;
  // The model's bodies take the car's motion; the angular velocity goes in world axes.
  Vector3 spinWorld;
  orientation.TransformPoint(Vector3{0, 0, 0}, angularVelocity, spinWorld);
  hd->TakeOver(ToDouble(velocity), ToDouble(spinWorld));
  hd->fuel = double(fuel);
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    HDWheel &w = hd->wheels[i];
    w.wearState = double(wheels[i].treadGrip);
    if (wheels[i].punctured) w.Deflate();  // once: a tyre already deflated keeps its values
  }
  // Silently: the limiter was already on (or off) before the player took over.
  hd->limiterEngaged = limiter ? 1 : 0;
}

void Vehicle::TakeFromHighDetail() {
  const HDVehicle *hd = ModelOf(*this);
  if (!hd) return;
  startTimer = float(hd->starterTimeLeft);
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const HDWheel &w = hd->wheels[i];
    wheels[i].treadGrip = float(w.wearState);
    if (w.failed) wheels[i].ApplyPuncture();
  }
}

void Vehicle::LoadHighDetail() {
  // A car built while the menus cover the race takes no input until the driver is back.
  if (owner && hdVehicle.Load(*owner) == 0 && options.inMenus) hdVehicle.driverInputEnabled = 0;
}

// The local player's car moves by the high-detail model, to the dynamics manager's clock. The
// model keeps no acceleration of its own: the chassis's change of velocity over the model's
// elapsed time gives it.
void Vehicle::StepHighDetail(double t) {
  HDVehicle *hd = ModelOf(*this);
  if (!hd) return;
  const Vector3d before = hd->chassis->velocity;
  const double start = hd->time;
  const int32_t faults = hd->nonFiniteEvents;
  hd->Step(float(t));
  if (hd->nonFiniteEvents != faults) {
    // The model stopped its car at the last place where its state was finite: nothing of the
    // broken step goes on, and the car goes back on the track there as the reset key puts it.
    acceleration = Vector3{0.0f, 0.0f, 0.0f};
    SyncFromHighDetail();
    PlaceBesideTrack();
    return;
  }
  const double elapsed = hd->time - start;
  if (elapsed > 0.0) acceleration = ToFloat((hd->chassis->velocity - before) * (1.0 / elapsed));
}

// ---- Mirror ----

void Vehicle::SyncFromHighDetail() {
  HDVehicle *hd = ModelOf(*this);
  if (!hd) return;
  const RigidBody &body = *hd->chassis;

  // 1. Pose.
  position = ToFloat(CentreOfGravity(*hd));
  orientation = ToFloat(body.orientation);
  OrientationAngles(orientation, angles);

  // 2. Motion.
  velocity = ToFloat(body.velocity);
  orientation.InverseTransformPoint(Vector3{0, 0, 0}, velocity, localVelocity);
  orientation.InverseTransformPoint(Vector3{0, 0, 0}, ToFloat(body.angularVelocity), angularVelocity);

  // 3. Wheels.
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const HDWheel &m = hd->wheels[i];
    VehicleWheel &w = wheels[i];
    w.spin = float(m.spinRate);
    w.leaf = m.surfaceLeaf;
    w.sliding = float(m.slidingSpeed);
    w.gripCapacity = float(m.frictionLimit);
    w.usage = float(m.gripUsage);
    w.brakeTemperature = float(m.brakeTemperature);
  }

  // 4. Driveline and inputs. The vehicle keeps its steering as the driver's -1..1 input (its
  // lock is a value of its own), as every other car has it.
  drivenSpeed = float(hd->DrivenWheelSpeed());
  gear = hd->gearInMesh;
  double speed = hd->engineSpeed;
  if (!(speed > 0.0)) speed = 0.0;
  if (hd->revLimit > 0.0 && speed > hd->revLimit) speed = hd->revLimit;
  engineSpeed = float(speed);
  throttle = float(hd->throttle);
  steering = float(std::clamp(hd->steering, -1.0, 1.0));
  brake = float(hd->brake);

  // 5. A failed engine of the model fails the car's engine and shows the model's effects.
  if (hd->engineLife <= 0.0) {
    if (!(lifetimes[0] < 0.0f)) lifetimes[0] = -1.0f;
    for (int k = 0; k < VEHICLE_EXHAUSTS && k < HDV_ENGINE_DAMAGE; ++k) engineFailure[k] = float(hd->engineDamage[k]);
  }

  // 6. Fuel, mass and the acceleration in car axes.
  fuel = float(hd->fuel);
  UpdateMass();
  orientation.InverseTransformPoint(Vector3{0, 0, 0}, acceleration, localAcceleration);

  // What the frame update shows of the model.
  hdFrame.steering = float(hd->steering);
  hdFrame.cockpitA = float(hd->throttle);
  hdFrame.cockpitB = float(hd->brake);
  hdFrame.gear = hd->gearInMesh;
  hdFrame.drivenWheelSpeed = drivenSpeed;
  hdFrame.drivetrainLoad = float(hd->lastGearTorque);
  hdFrame.tractionControl = float(hd->throttleCut);
  // The hardest scrape of the underbody since the frame update last looked.
  hdFrame.peak = std::max(hdFrame.peak, float(hd->undertrayLargestForce));
  Vector3d head, turn;
  hd->GetHeadOffset(&head, &turn);
  hdFrame.headOffset = ToFloat(head);
  hdFrame.headRotation = ToFloat(turn);
  const Vector3d centre = CentreOfGravity(*hd);
  const Matrix3d toCar = body.orientation.Transposed();
  for (int i = 0; i < VEHICLE_WHEELS; ++i) {
    const HDWheel &m = hd->wheels[i];
    if (!m.wheelBody) continue;
    hdFrame.wheelPosition[i] = ToFloat(toCar.Apply(m.wheelBody->position - centre));
    Matrix3d relative;
    Matrix3d::Multiply(toCar, m.wheelBody->orientation, &relative);
    hdFrame.tyreMatrix[i] = ToFloat(relative);
    const RigidBody *carrier = m.spindleBody ? m.spindleBody : hd->rearAxle;
    if (carrier) {
      Matrix3d::Multiply(toCar, carrier->orientation, &relative);
      hdFrame.spindleMatrix[i] = ToFloat(relative);
    }
  }
}

// ---- Small operations on the player's car ----

bool Vehicle::HighDetailLimiterOn() const {
  const HDVehicle *hd = ModelOf(*this);
  return hd && hd->speedLimiter && hd->limiterEngaged;
}

// Only a car that has a limiter can have it switched, and only the player's model has one to
// switch: the others follow their pit-stop state.
void Vehicle::SetPitLimiter(bool on) {
  if (control != CONTROL_PLAYER || !IsLocalPlayerCar()) return;
  HDVehicle *hd = ModelOf(*this);
  if (!hd || !hd->speedLimiter) return;
  hd->limiterEngaged = on ? 1 : 0;
}

// Starting, stopping and the held state belong to the model's controls, which are not built
// yet: the player's car keeps its engine state until they are.
// The player's engine starts through the model's own starter run, as the Ignition control would.
void Vehicle::StartHighDetailEngine() {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->Crank(false);
}

void Vehicle::StopHighDetailEngine() {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->StopEngine();
}

// The model's engine ends its life now; the next mirror fails the car's engine from it.
void Vehicle::FailHighDetailEngine() {
  HDVehicle *hd = ModelOf(*this);
  if (hd && hd->engineLife > 0.0) hd->engineLife = 0.0;
}

int Vehicle::PlaceHighDetail() {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->PlaceAt(ToDouble(position), ToDouble(angles));
  return control;
}

void Vehicle::SetHighDetailVelocity() {
  HDVehicle *hd = ModelOf(*this);
  if (!hd) return;
  Vector3 spinWorld;
  orientation.TransformPoint(Vector3{0, 0, 0}, angularVelocity, spinWorld);
  hd->TakeOver(ToDouble(velocity), ToDouble(spinWorld));
}

void Vehicle::StopHighDetailMotion() {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->StopMotion();
}

void Vehicle::SetHighDetailCompound(int wheel, int index) {
  HDVehicle *hd = ModelOf(*this);
  if (hd && wheel >= 0 && wheel < HDW_COUNT) hd->SetTireCompound(wheel, index);
}

// The graphics origin seen from the whole car's centre of gravity, as the model built it: along
// and across the car from the chassis's centre less the centre of gravity's offset from it; its
// height is already measured from the centre of gravity's height.
void Vehicle::HighDetailCentreOffset(Vector3 &offset) const {
  const HDVehicle *hd = ModelOf(*this);
  if (!hd) return;
  offset = Vector3{float(hd->graphicsOffset.x - hd->centreOfMassOffset.x), float(hd->graphicsOffset.y),
                   float(hd->graphicsOffset.z - hd->centreOfMassOffset.z)};
}

void Vehicle::SetHighDetailFuel(float litres) {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->fuel = double(litres);
}

// A held car stands on full brake with the clutch down; releasing the hold gives the driver
// the pedals back.
void Vehicle::HoldHighDetail(bool on) {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->brakeHold = on ? 2 : 0;
}

void Vehicle::JackHighDetail(const float *heights) {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->SetJacks(heights[0], heights[1], heights[2], heights[3]);
}

float Vehicle::HighDetailAeroValue() const {
  const HDVehicle *hd = ModelOf(*this);
  return hd ? float(hd->BodyAeroDamage()) : 0.0f;
}

void Vehicle::OnRepairEventHighDetail() {
  HDVehicle *hd = ModelOf(*this);
  if (hd) hd->RepairAll();
}

// The service task renews the brakes: discs, torque and temperature as built.
void Vehicle::OnServiceEventHighDetail() {
  HDVehicle *hd = ModelOf(*this);
  if (hd && !sessionRole.IsDedicatedServer()) hd->RepairBrakes();
}

}  // namespace ktrn
