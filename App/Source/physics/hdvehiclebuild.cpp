// The build of the high-detail model from the car's description and setup: wheel placement,
// masses, centre of gravity, static loads, suspension geometry and springs (BuildGeometry),
// then struts, tires, brakes, aids, fuel, aerodynamics, engine and driveline
// (ApplyDescription), the suspension links, the tires and the driver's head.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "physics/hdvehicle.h"
#include "physics/hdvehiclelocal.h"
#include "physics/tiremanager.h"
#include "race/steward.h"
#include "shell/random.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"
#include "vehicle/trackconditions.h"
#include "vehicle/vehicledesc.h"
#include "engine/scene/scene.h"

namespace ktrn {

namespace {

// Radius and spring rate for BuildGeometry when CompoundTire finds no usable tire. SetupTire falls
// back on a default TireModel instead.
const double kDefaultTireRadius = 0.325;
const double kDefaultTireSpring = 275000.0;
// Softens tire springs and dampers in SetupTire when the player's half-rate option is on.
const double kHalfRateTire = 0.9200000166893005;  // the float 0.92

// The bars are found by these names, index 0 for the left front wheel and 1 for the right, so a
// model file has to use them for caster and steering to work.
const char *const kForeUpper[2] = {"fl_fore_upper", "fr_fore_upper"};
const char *const kForeLower[2] = {"fl_fore_lower", "fr_fore_lower"};
const char *const kSteering[2] = {"fl_steering", "fr_steering"};

// Writes the reason to the trace and returns -1, so that a build step can leave with "return
// Refuse(...)". Text beyond 511 characters is cut off.
int Refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
int Refuse(const char *format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  TRACE(1, "%s", message);
  return -1;
}

Vector3d V(const double v[3]) { return Vector3d(v[0], v[1], v[2]); }
double General(const CarSetup &s, int setting) { return s.general[setting].Value(); }
// The value of the last step in the range: base 10, step 5 and count 4 give 25.
double Largest(const SetupRange &r) { return r.base + (double)(r.count - 1) * r.step; }
double WheelValue(const CarSetup &s, int wheel, int item) { return s.wheel[wheel][item].Value(); }
// Relies on the wheel order front left, front right, rear left, rear right, which the index
// arithmetic in BuildGeometry (left + 1, side + 2) uses too.
bool IsFront(int wheel) { return wheel < HDW_REARLEFT; }
bool IsLeft(int wheel) { return wheel == HDW_FRONTLEFT || wheel == HDW_REARLEFT; }
// True when a link connects p and q, whichever of the two is its positive end.
bool Joins(const RigidBody *a, const RigidBody *b, const RigidBody *p, const RigidBody *q) {
  return (p == a && q == b) || (p == b && q == a);
}
double HdvehiclebuildClamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Re-expresses a body's anchor so that it names the given world point.
void SetAnchorWorld(const RigidBody *body, Vector3d *localOffset, const Vector3d &world) {
  // Uses the body's present pose, so the body has to stand in its new place before its anchors are
  // set this way.
  body->orientation.InverseTransformPoint(body->position, world, localOffset);
}
Vector3d AnchorWorld(const RigidBody *body, const Vector3d &localOffset) {
  Vector3d w;
  body->orientation.TransformPoint(body->position, localOffset, &w);
  return w;
}

// The end of a bar on a body, or null when the bar does not touch it.
BarAnchor *BarEnd(const BodyBar &bar, const RigidBody *body) {
  if (bar.positiveBody == body) return bar.positiveAnchor;
  if (bar.negativeBody == body) return bar.negativeAnchor;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry and masses

int HDVehicle::BuildGeometry(CarSetup &setup, const VehicleDesc &desc) {
  // The steps depend on their order: wheel places give the centre of gravity, that gives
  // graphicsOffset, then the bodies move, and only after that can inertia, caster, steering and
  // springs be worked out from where the bodies stand.
  const char *file = descriptionFile;
  VehGraphics &graphics = owner->vehicle.graphics;
  VehicleShape &shape = owner->vehicle.shape;

  // Wheel positions in the graphics' frame.
  double x[HDW_COUNT], z[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i) {
    x[i] = graphics.wheels[i].tyre.position[0];
    z[i] = graphics.wheels[i].tyre.position[2];
  }
  if (desc.alignWheels) {
    // Both wheels of an axle get the same z and mirrored x: 0.8 and -0.7 become 0.75 and -0.75.
    // The left wheel keeps the sign it had.
    for (int left = 0; left < HDW_COUNT; left += 2) {
      const int right = left + 1;
      const double mid = 0.5 * (z[left] + z[right]);
      const double half = 0.5 * fabs(x[left] - x[right]);
      z[left] = z[right] = mid;
      x[left] = x[left] < 0.0 ? -half : half;
      x[right] = -x[left];
    }
  }
  const double tracks[2] = {desc.frontWheelTrack, desc.rearWheelTrack};
  for (int axle = 0; axle < 2; ++axle) {
    // A track of 0 keeps the measured wheels. Otherwise the pair is spread about its own midpoint,
    // the left wheel on the side of positive x.
    if (tracks[axle] == 0.0) continue;
    const int left = 2 * axle, right = left + 1;
    const double mid = 0.5 * (x[left] + x[right]);
    x[left] = mid + 0.5 * tracks[axle];
    x[right] = mid - 0.5 * tracks[axle];
  }
  const double bases[2] = {desc.leftWheelBase, desc.rightWheelBase};
  for (int side = 0; side < 2; ++side) {
    // The same for a wheelbase given per side. The front wheel gets the smaller z, because the car
    // faces negative z.
    if (bases[side] == 0.0) continue;
    const int front = side, rear = side + 2;
    const double mid = 0.5 * (z[front] + z[rear]);
    z[front] = mid - 0.5 * bases[side];
    z[rear] = mid + 0.5 * bases[side];
  }

  // Heights from the floor the ride heights are measured from.
  const double floorHeight = (double)shape.lowestPoint - desc.graphicalOffset[1];
  // Has to be set before the loop below, because CompoundTire looks in tireBrand.
  tireBrand = tireManager.FindBrand(desc.tireBrand);
  // One compound index, that of the front tires, serves all four wheels during the build.
  const int compound = setup.general[SET_FRONTTIRECOMPOUND].index;
  const TireModel *tires[HDW_COUNT];
  Vector3d position[HDW_COUNT];
  double radius[HDW_COUNT];
  for (int i = 0; i < HDW_COUNT; ++i) {
    tires[i] = CompoundTire(i, compound);
    radius[i] = tires[i] ? tires[i]->radius : kDefaultTireRadius;
    // The ground lies the ride height below the floor and the wheel centre one radius above the
    // ground: floor 0.1, ride height 0.05 and radius 0.33 give 0.38.
    position[i] = Vector3d(x[i], floorHeight - WheelValue(setup, i, WSET_RIDEHEIGHT) + radius[i], z[i]);
    const GraphicsPart &tyre = graphics.wheels[i].tyre;
    if (tyre.instance) tyre.instance->SetPosition(tyre.position[0], tyre.position[1], tyre.position[2]);
  }

  // Masses: the chassis carries what the other bodies (the driver's head aside) do not.
  fuelTank->mass = 1.0;
  // The tank counts as 1 kg throughout the build. The 1.0 that starts unsprung and the 1.0 added
  // to chassisMass in weight are this same kilogram and have to change with it.
  fuelTank->inverseMass = 1.0;
  double others = 0.0;
  for (int i = 0; i < system.bodyCount; ++i) {
    const RigidBody &b = system.bodies[i];
    if (&b != chassis && &b != headBody) others += b.mass;
  }
  // With a car of 1000 kg, 80 kg added and 220 kg in the other bodies, the chassis gets 860 kg. It
  // has to be positive, as its inverse is taken next.
  chassisMass = desc.mass + addedMass - others;
  if (!(chassisMass > 0.0))
    return Refuse("Vehicle \"%s\" leaves its chassis a mass of %g kg", file, chassisMass);
  chassis->mass = chassisMass;
  chassis->inverseMass = 1.0 / chassisMass;

  // Centre of gravity: the chassis goes where the whole car's centre lands on the target.
  double unsprung = 1.0;
  Vector3d moment;
  for (int i = 0; i < HDW_COUNT; ++i) {
    // Wheel and spindle are weighed together at the wheel's new position, although the bodies
    // themselves have not moved yet.
    double m = wheels[i].wheelBody->mass;
    if (wheels[i].spindleBody) m += wheels[i].spindleBody->mass;
    unsprung += m;
    moment += position[i] * m;
  }
  if (rearAxle) {
    // The axle's body is still at its old place too, so its new centre is predicted with the same
    // mean shift that FollowRearAxle applies later.
    const Vector3d shift = 0.5 * ((position[HDW_REARLEFT] - wheels[HDW_REARLEFT].wheelBody->position) +
                                  (position[HDW_REARRIGHT] - wheels[HDW_REARRIGHT].wheelBody->position));
    unsprung += rearAxle->mass;
    moment += (rearAxle->position + shift) * rearAxle->mass;
  }
  const double xLeft = 0.5 * (x[HDW_FRONTLEFT] + x[HDW_REARLEFT]);
  const double xRight = 0.5 * (x[HDW_FRONTRIGHT] + x[HDW_REARRIGHT]);
  const double zFront = 0.5 * (z[HDW_FRONTLEFT] + z[HDW_FRONTRIGHT]);
  const double zRear = 0.5 * (z[HDW_REARLEFT] + z[HDW_REARRIGHT]);
  const double xRearMean = 0.5 * (x[HDW_REARLEFT] + x[HDW_REARRIGHT]);
  // The fuel hangs lower by its mount's static sag.
  const double sag = HdvQuotient(kHdvGravity, desc.fuelTankMotion[0], "FuelTankMotion", file);
  const Vector3d tank(xRearMean + desc.fuelTankPos[0], floorHeight + desc.fuelTankPos[1] - sag,
                      zRear + desc.fuelTankPos[2]);
  // Added without a factor because the tank's mass is 1.
  moment += tank;
  const Vector3d unsprungCentre = moment * (1.0 / unsprung);
  // The settings are shares of the way from left to right and from front to rear: 0.55 between z =
  // -1.2 and z = 1.4 puts the centre at 0.23.
  const Vector3d target(xLeft + General(setup, SET_CGRIGHT) * (xRight - xLeft), floorHeight + desc.cgHeight,
                        zFront + General(setup, SET_CGREAR) * (zRear - zFront));
  // Solves the balance of moments for the chassis: if the other bodies weigh 200 kg against its
  // 800 kg and sit 0.4 m below the target, the chassis goes 0.1 m above it.
  const Vector3d centre = target - (unsprung / chassisMass) * (unsprungCentre - target);
  centreOfMassOffset = target - centre;
  // Takes graphics coordinates to the model's frame, whose origin is at the chassis centre in x
  // and z but at the whole car's centre in height. The vertical graphical offset is absent here
  // because floorHeight already contains it.
  graphicsOffset = Vector3d(-centre.x + desc.graphicalOffset[0], -target.y, -centre.z + desc.graphicalOffset[2]);
  shape.bodyOffset[0] = (float)graphicsOffset.x;
  shape.bodyOffset[1] = (float)graphicsOffset.y;
  shape.bodyOffset[2] = (float)graphicsOffset.z;
  for (Vector3d &p : position) p += graphicsOffset;
  // The chassis's mass sits at the centre just found. A physical model file may draw its bodies
  // anywhere (one made in the car's own frame has the chassis at its height over the floor):
  // the whole file moves rigidly so that the chassis lands there in the model's frame. Every
  // link keeps its shape, and the wheel moves below are measured from where the file has gone.
  system.Translate(chassis, centre + graphicsOffset - chassis->position, false);

  // Static wheel loads.
  if (zFront == zRear) return Refuse("Vehicle \"%s\" has no wheelbase", file);
  if (xLeft == xRight) return Refuse("Vehicle \"%s\" has no track", file);
  const double weight = (chassisMass + 1.0) * kHdvGravity;
  // The rear share is how far back the sprung centre lies between the axles: a centre at 0.23
  // between -1.2 and 1.4 gives -1.43 / -2.6 = 0.55. The right share works the same way across the
  // car.
  const double rearShare = (zFront - (tank.z * kHdvGravity / weight - graphicsOffset.z)) / (zFront - zRear);
  const double rightShare = (xLeft - (tank.x * kHdvGravity / weight - graphicsOffset.x)) / (xLeft - xRight);
  // The four products add up to weight. With a rear share of 0.55, a right share of 0.5 and a
  // weight of 10000, a front wheel carries 2250 and a rear wheel 2750.
  wheels[HDW_FRONTLEFT].staticLoad = (1.0 - rearShare) * (1.0 - rightShare) * weight;
  wheels[HDW_FRONTRIGHT].staticLoad = (1.0 - rearShare) * rightShare * weight;
  wheels[HDW_REARLEFT].staticLoad = rearShare * (1.0 - rightShare) * weight;
  wheels[HDW_REARRIGHT].staticLoad = rearShare * rightShare * weight;

  // Tire compression, toe and camber.
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    const double pressure = WheelValue(setup, i, WSET_PRESSURE);
    const double tireSpring = tires[i] ? tires[i]->SpringRateAtPressure(pressure) : kDefaultTireSpring;
    double unsprungWeight;
    if (w.spindleBody) {
      unsprungWeight = (w.wheelBody->mass + w.spindleBody->mass) * kHdvGravity;
    } else {
      // A wheel without a spindle belongs to the solid rear axle and bears half the axle's weight,
      // so such a model needs rearAxle.
      unsprungWeight = (w.wheelBody->mass + 0.5 * rearAxle->mass) * kHdvGravity;
      w.onSolidAxle = 1;
    }
    // The tire carries the sprung load and the wheel's own weight: 2750 on a rate of 275000
    // flattens it by 0.01 m.
    const double squash = HdvQuotient(unsprungWeight + w.staticLoad, tireSpring, "Tire spring rate", file);
    // Replaces the earlier height, now from the centre of gravity and with the flattened tire:
    // radius 0.33, ride height 0.05, CGHeight 0.3 and squash 0.01 give -0.03.
    position[i].y = radius[i] - WheelValue(setup, i, WSET_RIDEHEIGHT) - desc.cgHeight - squash;
    // The setting is the toe of the whole axle, so a wheel gets half, with opposite signs left and
    // right. Camber is given per wheel and is mirrored on the left.
    const double toeIn = General(setup, IsFront(i) ? SET_FRONTTOEIN : SET_REARTOEIN) * 0.5;
    w.toe = IsLeft(i) ? toeIn : -toeIn;
    const double camber = WheelValue(setup, i, WSET_CAMBER);
    w.camber = IsLeft(i) ? -camber : camber;
  }

  // Must come before PlaceWheelBodies: it measures the shift from the wheel bodies' old places,
  // and the wheels on the axle then take the axle's new orientation.
  if (rearAxle) FollowRearAxle(setup, position);

  PlaceWheelBodies(desc, position);

  // Spin inertia of the wheels.
  for (int i = 0; i < HDW_COUNT; ++i) {
    RigidBody *wheel = wheels[i].wheelBody;
    const double spin = desc.wheels[i].spinInertia;
    if (!(spin > 0.0)) return Refuse("Wheel %s of \"%s\" has no positive SpinInertia", HdvWheelName(i), file);
    // Axis x is the wheel's spin axis. SetupStrutsAndBrakes sets this value again once the brake
    // disc's share is known.
    wheel->SetInertia(Vector3d(spin, wheel->inertia.y, wheel->inertia.z));
  }

  // The chassis's inertia is what the whole car's leaves after the other bodies.
  givenInertia = V(desc.inertia);
  Vector3d inertia = givenInertia;
  for (int i = 0; i < system.bodyCount; ++i) {
    const RigidBody &b = system.bodies[i];
    if (&b == chassis || &b == fuelTank || &b == headBody) continue;
    const Vector3d &p = b.position;
    inertia.x -= b.inertia.x + b.mass * sqrt(p.y * p.y + p.z * p.z);
    inertia.y -= b.inertia.y + b.mass * sqrt(p.x * p.x + p.z * p.z);
    inertia.z -= b.inertia.z + b.mass * sqrt(p.x * p.x + p.y * p.y);
  }
  // Written as a negation so that a value that is not a number is refused as well.
  if (!(inertia.x > 0.0 && inertia.y > 0.0 && inertia.z > 0.0))
    return Refuse("Vehicle has zero or negative inertia in at least one direction");
  chassis->SetInertia(inertia);

  // Caster goes first because it moves the end points of the front bars, from which SetupSteering
  // then reads the steering axis.
  SetCaster(setup, desc);
  SetupSteering(setup, desc);

  // Runs after the last anchor has been moved, so that the links are measured in the finished
  // suspension. SetTrackBar repeats this for its single bar.
  for (int i = 0; i < system.barCount; ++i) system.bars[i].ResetLength();
  for (int i = 0; i < system.jointCount; ++i) system.joints[i].UpdateGeometry();
  for (int i = 0; i < system.hingeCount; ++i) system.hinges[i].UpdateGeometry();
  for (int i = 0; i < system.barCount; ++i) system.bars[i].UpdateGeometry();

  const bool halfRate = playerFile.halfRate.value != 0;
  // Both scales go into the strut and third-spring records. rateScale also lowers the rate in
  // SetupSprings and, when below 1, gives the extra axle loads there.
  rateScale = halfRate ? 0.605 : 1.0;
  damperScale = halfRate ? 0.73 : 1.0;

  return SetupSprings(setup, desc);
}

// A solid rear axle follows its wheels: moved by their mean displacement and turned so that its
// axis runs through them, with the joints and bars to the chassis carried along.
void HDVehicle::FollowRearAxle(const CarSetup &setup, const Vector3d position[HDW_COUNT]) {
  const Vector3d shift = 0.5 * ((position[HDW_REARLEFT] - wheels[HDW_REARLEFT].wheelBody->position) +
                                (position[HDW_REARRIGHT] - wheels[HDW_REARRIGHT].wheelBody->position));
  // The old pose is kept because the anchors are stored in the axle's own coordinates, and their
  // old world points are needed after the axle has moved.
  const Vector3d oldPosition = rearAxle->position;
  const Matrix3d oldOrientation = rearAxle->orientation;
  rearAxle->position += shift;
  const Vector3d oldAxis(oldOrientation.m[0][0], oldOrientation.m[1][0], oldOrientation.m[2][0]);
  // Runs from the right wheel to the left one, the direction of the body's positive x axis, with
  // which it is compared.
  const Vector3d newAxis = Normalise(position[HDW_REARLEFT] - position[HDW_REARRIGHT]);
  Vector3d turn;
  RotationBetween(Normalise(oldAxis), newAxis, &turn);
  Matrix3d turned = oldOrientation;
  turned.RotateWorld(turn);
  rearAxle->SetOrientation(turned.ToEuler());
  // The anchor's old world point moved by the shift but not by the turn. SetAnchorWorld then
  // expresses it in the turned axle, so the links keep their directions.
  auto movedAxlePoint = [&](const Vector3d &local) {
    Vector3d old;
    oldOrientation.TransformPoint(oldPosition, local, &old);
    return old + shift;
  };
  // A joint between chassis and axle moves whole: moving only its axle end would pull the
  // joint apart by the displacement.
  for (int i = 0; i < system.jointCount; ++i) {
    BodyJoint &j = system.joints[i];
    if (!Joins(chassis, rearAxle, j.positiveBody, j.negativeBody)) continue;
    const bool axlePositive = j.positiveBody == rearAxle;
    JointAnchor *axleEnd = axlePositive ? j.positiveAnchor : j.negativeAnchor;
    JointAnchor *bodyEnd = axlePositive ? j.negativeAnchor : j.positiveAnchor;
    SetAnchorWorld(rearAxle, &axleEnd->localOffset, movedAxlePoint(axleEnd->localOffset));
    SetAnchorWorld(chassis, &bodyEnd->localOffset, AnchorWorld(chassis, bodyEnd->localOffset) + shift);
  }
  const Vector3d &left = position[HDW_REARLEFT], &right = position[HDW_REARRIGHT];
  // Height of the line through the rear wheel centres at a given x: 0.3 at x = 0.8 and 0.34 at x =
  // -0.8 give 0.32 in the middle. The two wheels need different x.
  auto axleLineHeight = [&](double px) { return left.y + (px - left.x) * (right.y - left.y) / (right.x - left.x); };
  for (int i = 0; i < system.barCount; ++i) {
    BodyBar &bar = system.bars[i];
    if (!Joins(chassis, rearAxle, bar.positiveBody, bar.negativeBody)) continue;
    BarAnchor *bodyEnd = BarEnd(bar, chassis);
    BarAnchor *axleEnd = BarEnd(bar, rearAxle);
    Vector3d bodyPoint = AnchorWorld(chassis, bodyEnd->localOffset) + shift;
    Vector3d axlePoint = movedAxlePoint(axleEnd->localOffset);
    const bool trackBar = bar.name && CompareNoCase(bar.name, "track_bar") == 0;
    if (trackBar) {
      // The track bar's heights are measured from that line: the right-hand setting places the
      // chassis end and the left-hand one the axle end.
      bodyPoint.y = axleLineHeight(bodyPoint.x) + General(setup, SET_RIGHTTRACKBAR);
      axlePoint.y = axleLineHeight(axlePoint.x) + General(setup, SET_LEFTTRACKBAR);
    }
    SetAnchorWorld(chassis, &bodyEnd->localOffset, bodyPoint);
    SetAnchorWorld(rearAxle, &axleEnd->localOffset, axlePoint);
    // What remains of the anchor's height without the setting, for SetTrackBar: height -0.1 at
    // setting 0.02 stores -0.12, and a later value of 0.05 gives -0.07.
    if (trackBar) trackBarHeightOffset = bodyEnd->localOffset.y - General(setup, SET_RIGHTTRACKBAR);
  }
}

// Each wheel to its new position with its rest orientation; a spindle keeps its place on the
// wheel and its links' chassis ends move with it; a wheel on the axle has its axle-side anchors
// made to meet it.
void HDVehicle::PlaceWheelBodies(const VehicleDesc &desc, const Vector3d position[HDW_COUNT]) {
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    RigidBody *wheel = w.wheelBody;
    Matrix3d rest;
    // A wheel on the axle starts from the axle's orientation, which FollowRearAxle has already
    // turned; toe and camber are added to it.
    if (!w.spindleBody && rearAxle) rest = rearAxle->orientation;
    const Vector3d angles(0.0, w.toe, w.camber);
    rest.RotateLocal(angles);
    Vector3d move = position[i] - wheel->position;
    // -1 means not given, and when both heights are given the second wins. They change how far the
    // links' chassis ends move, while the wheel itself goes to position[i] regardless.
    if (desc.fixInnerSuspHeight != -1.0) move.y = desc.fixInnerSuspHeight;
    if (desc.correctedInnerSuspHeight != -1.0) move.y = desc.correctedInnerSuspHeight - desc.cgHeight;
    // Stored in chassis coordinates, so the chassis has to be in its final place by now.
    chassis->orientation.InverseTransformPoint(chassis->position, position[i], &w.restPosition);
    w.restRotation = angles;
    const Vector3d oldPosition = wheel->position;
    const Matrix3d oldOrientation = wheel->orientation;
    wheel->position = position[i];
    wheel->SetOrientation(rest.ToEuler());
    if (w.spindleBody) {
      RigidBody *spindle = w.spindleBody;
      // The spindle's place in the wheel's old frame, re-applied below in the new one, so that the
      // two bodies keep their relation while the wheel moves and turns.
      const Vector3d offset = oldOrientation.ApplyTransposed(spindle->position - oldPosition);
      spindle->position = position[i] + wheel->orientation.Apply(offset);
      spindle->SetOrientation(rest.ToEuler());
      for (int b = 0; b < system.barCount; ++b) {
        BodyBar &bar = system.bars[b];
        if (!Joins(chassis, spindle, bar.positiveBody, bar.negativeBody)) continue;
        // The spindle's end travels with its body, so the chassis end is what needs moving. The
        // move is a world vector and is turned into chassis coordinates first.
        BarAnchor *end = BarEnd(bar, chassis);
        end->localOffset += chassis->orientation.ApplyTransposed(move);
      }
      w.toe = w.camber = 0.0;  // they live in the spindle's orientation now
    } else {
      for (int j = 0; j < system.jointCount; ++j) {
        BodyJoint &joint = system.joints[j];
        if (!Joins(wheel, rearAxle, joint.positiveBody, joint.negativeBody)) continue;
        const bool wheelPositive = joint.positiveBody == wheel;
        JointAnchor *wheelEnd = wheelPositive ? joint.positiveAnchor : joint.negativeAnchor;
        JointAnchor *axleEnd = wheelPositive ? joint.negativeAnchor : joint.positiveAnchor;
        // The wheel's end is the master: the axle's anchor is put on the same world point, which
        // closes the joint again after both bodies have moved.
        SetAnchorWorld(rearAxle, &axleEnd->localOffset, AnchorWorld(wheel, wheelEnd->localOffset));
      }
      for (int h = 0; h < system.hingeCount; ++h) {
        BodyHinge &hinge = system.hinges[h];
        if (!Joins(wheel, rearAxle, hinge.positiveBody, hinge.negativeBody)) continue;
        const bool wheelPositive = hinge.positiveBody == wheel;
        HingeAnchor *wheelEnd = wheelPositive ? hinge.positiveAnchor : hinge.negativeAnchor;
        HingeAnchor *axleEnd = wheelPositive ? hinge.negativeAnchor : hinge.positiveAnchor;
        const Matrix3d &rw = wheel->orientation, &ra = rearAxle->orientation;
        // A hinge also has directions to match, so the wheel's axis and its two perpendiculars
        // pass through world coordinates into the axle's frame.
        axleEnd->localAxis = ra.ApplyTransposed(rw.Apply(wheelEnd->localAxis));
        axleEnd->localPerp1 = ra.ApplyTransposed(rw.Apply(wheelEnd->localPerp1));
        axleEnd->localPerp2 = ra.ApplyTransposed(rw.Apply(wheelEnd->localPerp2));
      }
    }
  }

}

// Pushrods and springs, the wedge, the half-rate axle loads and the exhaust.
int HDVehicle::SetupSprings(const CarSetup &setup, const VehicleDesc &desc) {
  const char *file = descriptionFile;
  // Pushrods and springs.
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    const WheelDesc &wd = desc.wheels[i];
    const RigidBody *carrier = Carrier(i);
    // Both pushrod ends are given from the wheel centre along world axes. The lower is then stored
    // on the wheel's carrier and the upper on the chassis, so they follow their bodies.
    const Vector3d p = w.wheelBody->position + V(wd.pushrodSpindle);
    const Vector3d q = w.wheelBody->position + V(wd.pushrodBody);
    carrier->orientation.InverseTransformPoint(carrier->position, p, &w.strutCarrierPoint);
    chassis->orientation.InverseTransformPoint(chassis->position, q, &w.strutChassisPoint);
    const Vector3d rod = q - p;
    // A level rod would give a motion ratio of 0, by which the rates and lengths are divided below
    // and in ApplyDescription.
    if (!(rod.y != 0.0)) return Refuse("Wheel %s of \"%s\" has a pushrod without height", HdvWheelName(i), file);
    const double length = rod.Length();
    // The cosine of the rod's angle to the vertical: a rod 0.3 across and 0.4 up has length 0.5, a
    // ratio of 0.8 and a square of 0.64.
    const double u = rod.y / length;
    w.motionRatioSquared = u * u;
    const double third = General(setup, IsFront(i) ? SET_FRONT3RDSPRING : SET_REAR3RDSPRING);
    // Half of the axle's third spring counts towards each of its two wheels.
    double rate = (WheelValue(setup, i, WSET_SPRING) * wd.springMult + 0.5 * third) * rateScale;
    if (rate == 0.0) return Refuse("Wheel %s of \"%s\" has a spring rate of 0", HdvWheelName(i), file);
    // Taken before the rate is adjusted, so it is the compression at the wheel. The third springs
    // use the mean of two of these as their offset.
    w.staticSpringCompression = w.staticLoad / rate;
    // Makes a leaning spring stiffer so that the wheel still feels the rate in the setup: 100000
    // with a squared ratio of 0.64 becomes 156250.
    if (desc.adjustSuspRates) rate /= w.motionRatioSquared;
    // Adds the compression along the rod, so that the strut carries the static load at its built
    // length: a load of 3200, ratio 0.8 and rate 156250 add 0.0256 m.
    w.freeLength = w.staticLoad / (fabs(u) * rate) + length;
    w.restLength = w.freeLength;
  }

  // Wedge, the half-rate axle loads and the exhaust.
  wedgeGain = -sqrt(wheels[HDW_REARLEFT].motionRatioSquared) * desc.wedgePushrod;
  wedge = General(setup, SET_WEDGE);
  wheels[HDW_REARLEFT].restLength = wheels[HDW_REARLEFT].freeLength + wedge * wedgeGain;
  // A sum of lifts, negative when the car is pressed down, which is why it is negated below.
  const double downforce = EstimateDownforce(setup, desc);
  const double cgRear = General(setup, SET_CGREAR);
  // The root of the mean inverse squared ratio, bringing a wheel load to the rod's direction: 0.64
  // on both sides gives 1.25.
  auto axleFactor = [&](int left, int right) {
    return sqrt(0.5 / wheels[left].motionRatioSquared + 0.5 / wheels[right].motionRatioSquared);
  };
  // Zero at full rate, since rateScale is 1 there. At 0.605 an estimate of -10000 gives 0.395 *
  // 10000 * 0.88 * 0.5 = 1738, which is shared out by the centre of gravity.
  const double halfRateShare = (1.0 - rateScale) * -downforce * 0.88 * 0.5;
  frontAxleLoad = axleFactor(HDW_FRONTLEFT, HDW_FRONTRIGHT) * (1.0 - cgRear) * halfRateShare;
  rearAxleLoad = axleFactor(HDW_REARLEFT, HDW_REARRIGHT) * cgRear * halfRateShare;
  if (frontAxleLoad == 0.0) frontAxleLoad = 0.0;  // never a negative zero
  if (rearAxleLoad == 0.0) rearAxleLoad = 0.0;
  const Vector3d rearMean =
      0.5 * (wheels[HDW_REARLEFT].wheelBody->position + wheels[HDW_REARRIGHT].wheelBody->position);
  chassis->orientation.InverseTransformPoint(chassis->position, rearMean, &exhaustPoint);
  exhaustPoint += V(desc.engineEmission);
  // The height is replaced rather than added to: it counts from the floor, CGHeight below the
  // centre, while x and z stay relative to the rear wheels.
  exhaustPoint.y = -desc.cgHeight + desc.engineEmission[1];
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The rest of the description

int HDVehicle::ApplyDescription(CarSetup &setup, const VehicleDesc &desc) {
  // Runs first because later steps use its results: SetupTire reads coldPressure and may replace
  // the brake temperature, and SetupEngine rescales the brake wear.
  if (SetupStrutsAndBrakes(setup, desc) != 0) return -1;

  // Tires: both axles start on the front compound.
  tireBrand = tireManager.FindBrand(desc.tireBrand);
  if (!tireBrand) HDV_NOTE("*.hdc file references unknown tire compound \"%s\"", desc.tireBrand);
  // SetupTire reads these two members, so they are assigned ahead of the loop.
  frontCompound = rearCompound = setup.general[SET_FRONTTIRECOMPOUND].index;
  for (int i = 0; i < HDW_COUNT; ++i) SetupTire(i);

  // Anti-sway bars and third springs.
  const double m[HDW_COUNT] = {1.0 / wheels[0].motionRatioSquared, 1.0 / wheels[1].motionRatioSquared,
                               1.0 / wheels[2].motionRatioSquared, 1.0 / wheels[3].motionRatioSquared};
  // The mean inverse squared ratio of the axle, so that bar rates are raised for leaning rods in
  // the same way as the springs in SetupSprings.
  const double frontBar = desc.adjustSuspRates ? 0.5 * m[0] + 0.5 * m[1] : 1.0;
  const double rearBar = desc.adjustSuspRates ? 0.5 * m[2] + 0.5 * m[3] : 1.0;
  frontAntiSway = desc.GetFrontAntiSwayRate(General(setup, SET_FRONTANTISWAY)) * frontBar * 0.5;
  rearAntiSway = desc.GetRearAntiSwayRate(General(setup, SET_REARANTISWAY)) * rearBar * 0.5;
  const struct {
    StrutRecord *record;
    int left, right;
    const SpringTravelDesc *travel;
    int first;  // packer, spring, slow bump, fast bump, slow rebound, fast rebound in setting order
  } thirds[2] = {{&frontThird, HDW_FRONTLEFT, HDW_FRONTRIGHT, &desc.front3rd, SET_FRONT3RDPACKER},
                 {&rearThird, HDW_REARLEFT, HDW_REARRIGHT, &desc.rear3rd, SET_REAR3RDPACKER}};
  // Ends as 1 if the setup of at least one of the two records reports something other than 0.
  thirdSprings = 0;
  for (const auto &t : thirds) {
    const double a = desc.adjustSuspRates ? 0.5 * (m[t.left] + m[t.right]) : 1.0;
    const double ride =
        0.5 * (WheelValue(setup, t.left, WSET_RIDEHEIGHT) + WheelValue(setup, t.right, WSET_RIDEHEIGHT));
    const double offset = 0.5 * (wheels[t.left].staticSpringCompression + wheels[t.right].staticSpringCompression);
    // The settings are reached by their distance from the packer, so the six enum values per axle
    // have to stay in a row. Fast damping is passed before slow, the reverse of the setting order.
    if (t.record->Setup(a, a * rateScale, a * damperScale, *t.travel, General(setup, t.first + 1),
                        General(setup, t.first), General(setup, t.first + 3), General(setup, t.first + 2),
                        General(setup, t.first + 5), General(setup, t.first + 4), ride, offset))
      thirdSprings = 1;
  }

  // Brakes and steering feel.
  handbrakePressure = General(setup, SET_HANDBRAKEPRESS);
  brakePressure = General(setup, SET_BRAKEPRESSURE);
  const SetupRange &bias = setup.general[SET_REARBRAKE];
  // The whole range is copied, not just the value, so the car holds the base, step, count and
  // index of the bias itself.
  rearBrakeRange = {bias.base, bias.step, bias.count, bias.index};
  rearBrakeBias = bias.Value();
  onboardBrakeBias = desc.onboardBrakeBias ? 1 : 0;
  brakeHold = 1;
  steeringFFBMult = desc.steeringFFBMult;
  steeringFFBValue = 0.0;

  SetupUnderbody(setup, desc);

  // Driving-aid parameters.
  autoUpshiftGripThresh = desc.autoUpshiftGripThresh;
  autoDownshiftGripThresh = desc.autoDownshiftGripThresh;
  for (int k = 0; k < 2; ++k) {
    tractionControlGrip[k] = desc.tractionControlGrip[k];
    // Levels in 0..1 keep the blend (g - 1) * level + 1 within 0..1 as long as g is, so traction
    // control cannot turn a positive throttle negative. The grip lines need no limit here because
    // TractionControl clamps their result.
    tractionControlLevel[k] = HdvehiclebuildClamp(desc.tractionControlLevel[k], 0.0, 1.0);
    absGrip[k] = desc.absGrip[k];
    absLevel[k] = HdvehiclebuildClamp(desc.absLevel[k], 0.0, 1.0);
  }
  abs4Wheel = desc.abs4Wheel ? 1 : 0;

  // Fuel.
  fuel = General(setup, SET_FUEL);
  // The tank's size is not given separately: the largest fuel setting stands for a full tank.
  fuelCapacity = Largest(setup.general[SET_FUEL]);
  fuelConsumption = desc.fuelConsumption;
  // The product of the multipliers with the step length, worked out once here instead of in the
  // steps.
  fuelPerStep = (double)surfaceTable.PlayerFuelMult *
                (double)playerFile.fuelConsumptionMultiplier[GAMETYPE_CURRENT].value * stepSize;
  const Vector3d rearMid = 0.5 * (wheels[HDW_REARLEFT].wheelBody->position + wheels[HDW_REARRIGHT].wheelBody->position);
  const Vector3d tank = rearMid + V(desc.fuelTankPos);
  chassis->orientation.InverseTransformPoint(chassis->position, tank, &fuelTankPoint);
  // The tank's body starts at rest exactly at its mount.
  fuelTank->position = tank;
  fuelTank->velocity = Vector3d();
  fuelTankMotion[0] = desc.fuelTankMotion[0];
  fuelTankMotion[1] = desc.fuelTankMotion[1];

  // Aerodynamics; the element points are given from the graphics origin.
  SetupAero(setup, desc);
  // The centre goes from graphics coordinates through graphicsOffset into the chassis frame, so
  // this needs the offset found by BuildGeometry.
  auto aeroPoint = [&](const double centre[3]) {
    Vector3d local;
    chassis->orientation.InverseTransformPoint(chassis->position, V(centre) + graphicsOffset, &local);
    return local;
  };
  frontWingPoint = aeroPoint(desc.frontWing.center);
  rearWingPoint = aeroPoint(desc.rearWing.center);
  bodyPoint = aeroPoint(desc.body.center);
  diffuserPoint = aeroPoint(desc.diffuser.center);
  leftFender.point = aeroPoint(desc.leftFender.center);
  rightFender.point = aeroPoint(desc.rightFender.center);

  // The engine comes before the driveline, whose downshift speeds are derived from upshiftSpeed.
  SetupEngine(setup, desc);
  SetupDriveline(setup, desc);

  // The running state starts afresh.
  gearInMesh = targetGear = shiftDirection = 0;
  reverseTimer = 0.0;
  lastGearSelection = -2;
  shiftCode = SHIFT_BUILT;
  shiftTime = 0.0;
  externalForce = externalTorque = Vector3d();
  externalSteps = 0;
  // Cleared because the spin recovery writes these two when it acts.
  extraForce = extraTorque = Vector3d();
  extraLoadState = 0;
  for (double &v : extraLoadValues) v = 0.0;
  buildScratch = 0;
  for (double &v : buildScratchValues) v = 0.0;
  driverInputEnabled = 1;  // the owner turns it off while the menus cover the race
  return 0;
}

// Per wheel: the spin state, the strut record, the brake and the wheel's spin inertia.
int HDVehicle::SetupStrutsAndBrakes(const CarSetup &setup, const VehicleDesc &desc) {
  const char *file = descriptionFile;
  const double ambient = (double)trackConditions.conditions.ambientTemperature + kHdvCelsius;
  for (int i = 0; i < HDW_COUNT; ++i) {
    HDWheel &w = wheels[i];
    const WheelDesc &wd = desc.wheels[i];
    w.spinAngle = w.savedSpinAngle = w.spinRate = w.savedSpinRate = 0.0;
    w.gripUsage = w.heatingInput = 1.0;
    w.anchorTime = w.savedAnchorTime = kHdvNoAnchor;
    w.spinInertia = wd.spinInertia;
    w.detached = w.spindleFreed = 0;
    // The same correction for a leaning rod as in SetupSprings; the record also gets versions with
    // the half-rate scales.
    const double m = desc.adjustSuspRates ? 1.0 / w.motionRatioSquared : 1.0;
    w.strut.Setup(m, m * rateScale, m * damperScale, wd.travel, WheelValue(setup, i, WSET_SPRING) * wd.springMult,
                  WheelValue(setup, i, WSET_PACKER), WheelValue(setup, i, WSET_FASTBUMP) * wd.damperMult,
                  WheelValue(setup, i, WSET_SLOWBUMP) * wd.damperMult,
                  WheelValue(setup, i, WSET_FASTREBOUND) * wd.damperMult,
                  WheelValue(setup, i, WSET_SLOWREBOUND) * wd.damperMult, WheelValue(setup, i, WSET_RIDEHEIGHT),
                  w.staticSpringCompression);

    // Heating and cooling are scaled by the thickest disc the setup offers, not by the one fitted,
    // so the choice of disc leaves these rates unchanged.
    const double thickest = Largest(setup.wheel[i][WSET_BRAKEDISC]);
    w.frictionTorque = wd.frictionTorque;
    w.brakeTorque = w.brakeTorqueCapacity = w.initialBrakeTorque = wd.brakeTorque;
    w.fadeRange = wd.brakeFadeRange;
    w.fadeFrequency = HdvQuotient(kHdvPi, wd.brakeFadeRange, "BrakeFadeRange", file);
    w.brakeTemperature = ambient;
    w.brakeOptimumTemp = wd.brakeOptimumTemp;
    w.brakeHeating = thickest * wd.brakeHeating;
    w.brakeCooling = thickest * wd.brakeCooling[0];
    w.brakeDuctCooling = (General(setup, SET_BRAKEDUCT) * wd.brakeDuctCooling + wd.brakeCooling[1]) * thickest;
    w.discThickness = w.initialThickness = WheelValue(setup, i, WSET_BRAKEDISC);
    const double t = wd.brakeOptimumTemp;
    // Divided by the cube of the optimum temperature, so that this factor times that cube gives
    // BrakeWearRate again.
    w.brakeWearFactor = HdvQuotient(wd.brakeWearRate, t * t * t, "BrakeOptimumTemp", file);
    // A random thickness about the given mean. The limits of 1% and 99% of the fitted disc keep a
    // new brake above its failure point at the start.
    const double failure = (double)randomSource.Normal() * wd.brakeFailure[1] + wd.brakeFailure[0];
    w.failureThickness = HdvehiclebuildClamp(failure, 0.01 * w.discThickness, 0.99 * w.discThickness);
    w.discInertia = wd.brakeDiscInertia;

    // The disc's share grows with its thickness: 1.0 for the wheel plus 20 * 0.03 for the disc is
    // 1.6. This replaces the spin inertia set in BuildGeometry.
    const double spin = wd.spinInertia + wd.brakeDiscInertia * w.discThickness;
    if (!(spin > 0.0)) return Refuse("Wheel %s of \"%s\" has no positive spin inertia", HdvWheelName(i), file);
    w.wheelBody->SetInertia(Vector3d(spin, w.wheelBody->inertia.y, w.wheelBody->inertia.z));
    w.inverseSpinInertia = 1.0 / spin;
    w.tireState = 0;
    w.wearState = 1.0;
    w.brakeTorqueInUse = 0.0;
    // SetupTire takes its spring rate and its cold start pressure from here.
    w.coldPressure = WheelValue(setup, i, WSET_PRESSURE);
  }
  return 0;
}

// Twelve underbody points from the description, placed from the wheel axles, each starting at
// the ride height of its corner (or of the corner nearest to it).
void HDVehicle::SetupUnderbody(const CarSetup &setup, const VehicleDesc &desc) {
  const Vector3d frontMid =
      0.5 * (wheels[HDW_FRONTLEFT].wheelBody->position + wheels[HDW_FRONTRIGHT].wheelBody->position);
  const Vector3d rearMid = 0.5 * (wheels[HDW_REARLEFT].wheelBody->position + wheels[HDW_REARRIGHT].wheelBody->position);
  const Vector3d mid = 0.5 * (frontMid + rearMid);
  Vector3d points[HDV_UNDERTRAY_POINTS];
  for (int k = 0; k < HDV_UNDERTRAY_POINTS; ++k) {
    // Points are placed from the middle of the four wheels. With undertrayCornersOnly the first
    // two are placed from the front axle and the next two from the rear one.
    Vector3d reference = mid;
    if (desc.undertrayCornersOnly && k < 2) reference = frontMid;
    else if (desc.undertrayCornersOnly && k < 4) reference = rearMid;
    points[k] = V(desc.undertray[k]) + reference;
    chassis->orientation.InverseTransformPoint(chassis->position, points[k], &undertray[k]);
    undertrayHeight[k] = undertray[k].y;
    // Each point starts at the ride height of its own corner, or of the corner nearest to it.
    int corner = k;
    // The first four points are the corners and share the wheels' numbers. For the others the
    // nearest wheel is sought in plan, without regard to height.
    if (k >= 4) {
      double best = DBL_MAX;
      for (int c = 0; c < HDW_COUNT; ++c) {
        const Vector3d &wp = wheels[c].wheelBody->position;
        const double dx = points[k].x - wp.x, dz = points[k].z - wp.z;
        const double d2 = dx * dx + dz * dz;
        if (d2 < best) {
          best = d2;
          corner = c;
        }
      }
    }
    undertrayClearance[k] = undertrayClearanceSaved[k] = WheelValue(setup, corner, WSET_RIDEHEIGHT);
  }
  // Stored as negative numbers whatever sign the description uses, so their products with a depth
  // or speed oppose it.
  undertraySpring = -fabs(desc.undertrayParams[0]);
  undertrayDamper = -fabs(desc.undertrayParams[1]);
  // Limited before the conversion because a number outside 0..255 has no defined result in a byte.
  // The fraction is dropped.
  undertrayFriction = (uint8_t)HdvehiclebuildClamp(desc.undertrayParams[2], 0.0, 255.0);
  undertrayReferenceHeight = fabs(mid.y);
  undertrayHeightDifference = undertray[0].y - undertray[3].y;
  undertrayTouched = 0;
  undertrayLargestForce = 0.0;

  // The roof's corners: the description's top feelers, which it gives in the graphics' frame;
  // a description without them has a roof over its wheels as high above the centre of gravity
  // as its floor (CGHeight) is below it.
  const Vector3d centre = chassis->position + chassis->orientation.Apply(centreOfMassOffset);
  for (int k = 0; k < HDV_ROOF_POINTS; ++k) {
    const float *top = desc.feelers[8 + k];
    Vector3d p;
    // Three zeros count as not given. The fallback stands above wheel k, so roof points and wheels
    // share their order.
    if (top[0] != 0.0f || top[1] != 0.0f || top[2] != 0.0f) {
      p = Vector3d(top[0], top[1], top[2]) + graphicsOffset;
    } else {
      p = wheels[k].wheelBody->position;
      p.y = centre.y + desc.cgHeight;
    }
    chassis->orientation.InverseTransformPoint(chassis->position, p, &roof[k]);
  }
}

void HDVehicle::SetupEngine(const CarSetup &setup, const VehicleDesc &desc) {
  const char *file = descriptionFile;
  engineBrakingMap = General(setup, SET_ENGINEBRAKINGMAP) * 0.09549296585513721;
  speedLimiter = desc.speedLimiter ? 1 : 0;
  limiterEngaged = ignition = 0;
  engineSpeed = savedEngineSpeed = 0.0;
  engineInertia = desc.engineInertia;
  inverseEngineInertia = HdvQuotient(1.0, desc.engineInertia, "EngineInertia", file);
  idleThrottle = desc.idleThrottle;
  idleRPMLogic[0] = desc.idleRPMLogic[0];
  idleRPMLogic[1] = desc.idleRPMLogic[1];
  revLimit = General(setup, SET_REVLIMIT);
  // A band centred on the limit: a limit of 900 with a width of 40 gives 880 and 920.
  lowerRevLimit = revLimit - 0.5 * desc.revLimitLogic;
  upperRevLimit = revLimit + 0.5 * desc.revLimitLogic;
  // A positive second value is the shift speed at the lowest rev limit and rises with the setting:
  // base 800, limit 850 and value 780 give 830. Otherwise the first value is a fraction of the
  // limit.
  upshiftSpeed = desc.upshiftAlgorithm[1] > 0.0 ? revLimit - setup.general[SET_REVLIMIT].base + desc.upshiftAlgorithm[1]
                                                : desc.upshiftAlgorithm[0] * revLimit;
  // The table reaches twice the speed of the last torque point in steps of 32. A last point at 800
  // gives 50 + 2 = 52 entries, up to 1632, so a speed of 1600 still has an entry above it.
  const double top = desc.torquePointCount > 0 ? 2.0 * desc.torquePoints[desc.torquePointCount - 1].speed : 0.0;
  double entries = 2.0 + trunc(top / 32.0);
  // A curve beyond any engine's reach is cut where a float table of sane size ends.
  if (!(entries <= 65536.0)) entries = 65536.0;
  torqueCount = (int32_t)entries;
  torqueTable = new float[2 * (size_t)torqueCount];
  for (int k = 0; k < torqueCount; ++k) {
    double off, full;
    desc.GetEngineTorque(32.0 * k, &off, &full);
    // The second number of a pair is what full throttle adds, so torque is the first plus throttle
    // times the second: -40 and 360 are stored as -40 and 400, and half throttle gives 160.
    torqueTable[2 * k] = (float)off;
    torqueTable[2 * k + 1] = (float)(full - off);
  }
  optimumOilTemp = desc.optimumOilTemp;
  combustionHeat = desc.combustionHeat;
  engineSpeedHeat = desc.engineSpeedHeat;
  oilMinimumCooling = desc.oilMinimumCooling;
  oilWaterHeatTransfer[0] = desc.oilWaterHeatTransfer[0];
  oilWaterHeatTransfer[1] = desc.oilWaterHeatTransfer[1];
  waterMinimumCooling = desc.waterMinimumCooling;
  const float ambientKelvin = trackConditions.conditions.ambientTemperature + 273.16f;
  // Oil starts halfway between the air and its optimum, which has to be in kelvin like the other
  // term: 293.16 and 373.16 give 333.16. Water starts at air temperature.
  oilTemperature = (double)((ambientKelvin + (float)desc.optimumOilTemp) / 2.0f);
  waterTemperature = (double)ambientKelvin;
  oilPressure = secondGauge = 0.0;
  engineLife = (double)randomSource.Normal() * desc.lifetimeVar + desc.lifetimeAvg;
  // A draw of zero or less falls back to the average, so the engine does not start worn out.
  if (engineLife <= 0.0) engineLife = desc.lifetimeAvg;
  const int failures = playerFile.mechanicalFailures[GAMETYPE_CURRENT].value;  // "Mechanical Failures"
  // With failures off the engine's life is practically endless and the brakes do not wear. The
  // brake factors come from SetupStrutsAndBrakes, so this has to follow it.
  if (failures == 0) {
    engineLife = DBL_MAX;
    for (HDWheel &w : wheels) w.brakeWearFactor = 0.0;
  } else if (failures == 2) {
    const float scale = steward.raceScale;
    // A scale of 4 turns a life of 40000 into 10000, in a race alone; brake wear is scaled in
    // other sessions too. Settings other than 0 and 2 leave both as described.
    if (game.sessionKind == SESSION_RACE && scale > 0.0f) engineLife /= (double)scale;
    for (HDWheel &w : wheels) w.brakeWearFactor = (double)((float)w.brakeWearFactor * scale);
  }
  lifetimeEngineRPM = desc.lifetimeEngineRPM[0];
  inverseLifetimeRPMScale = HdvQuotient(1.0, desc.lifetimeEngineRPM[1], "LifetimeEngineRPM", file);
  lifetimeOilTemp = desc.lifetimeOilTemp[0];
  inverseLifetimeOilScale = HdvQuotient(1.0, desc.lifetimeOilTemp[1], "LifetimeOilTemp", file);
  // Three scale widths above the base: 390 with a scale of 8 gives 414. Without a usable scale the
  // limit is out of reach of any temperature.
  overheatTemperature = inverseLifetimeOilScale != 0.0 ? lifetimeOilTemp + 3.0 / inverseLifetimeOilScale : DBL_MAX;
  extraWearRate = 0.0;
  for (double &d : engineDamage) d = 0.0;
  onboardStarter = desc.onboardStarter ? 1 : 0;
  for (int k = 0; k < 3; ++k) starterTiming[k] = desc.starterTiming[k];
  starterTimeLeft = 0.0;
  launchEfficiency = desc.launchEfficiency;
  launchRPMLogic[0] = desc.launchRPMLogic[0];
  launchRPMLogic[1] = desc.launchRPMLogic[1];
}

void HDVehicle::SetupDriveline(const CarSetup &setup, const VehicleDesc &desc) {
  const char *file = descriptionFile;
  wheelDrive = desc.wheelDrive;
  diffPump = General(setup, SET_DIFFPUMP) * desc.diffPumpTorque;
  diffPower = General(setup, SET_DIFFPOWER);
  diffCoast = General(setup, SET_DIFFCOAST);
  diffPreload = General(setup, SET_DIFFPRELOAD);
  clutchSpeed = savedClutchSpeed = 0.0;
  clutchInertia = desc.clutchInertia;
  inverseClutchInertia = HdvQuotient(1.0, desc.clutchInertia, "ClutchInertia", file);
  clutchTorque = desc.clutchTorque;
  clutchWear = desc.clutchWear;
  clutchFriction = desc.clutchFriction;
  clutchEngageStep = desc.clutchEngageRate * stepSize;
  baulkTorque = desc.baulkTorque;
  manualOverrideAllowed = desc.allowManualOverride ? 1 : 0;
  semiAutomatic = desc.semiAutomatic ? 1 : 0;
  upshiftDelay = desc.upshiftDelay;
  // Clutch times are kept with their sign reversed here and for the downshift, unlike the delays
  // beside them.
  upshiftClutchTime = -desc.upshiftClutchTime;
  upshiftLiftThrottle = HdvehiclebuildClamp(desc.upshiftLiftThrottle, 0.0, 1.0);
  downshiftDelay = desc.downshiftDelay;
  downshiftClutchTime = -desc.downshiftClutchTime;
  downshiftBlipThrottle = HdvehiclebuildClamp(desc.downshiftBlipThrottle, 0.0, 1.0);
  int n = desc.forwardGears;
  // Entry 0 of the ratio table is reverse, so the highest forward gear is one less than the
  // table's size.
  if (n > HDV_GEAR_TABLE - 1) n = HDV_GEAR_TABLE - 1;
  if (n < 0) n = 0;
  forwardGears = n;
  // Reverse and the forward gears have to follow each other in the setting order, because k is
  // added to SET_REVERSE.
  for (int k = 0; k <= n; ++k) gearRatio[k] = setup.GetSettingValue(SET_REVERSE + k);
  finalDrive = setup.GetFinalDriveRatio();
  inverseFinalDrive = finalDrive != 0.0 ? 1.0 / finalDrive : 0.0;
  // Entries 0 and 1 have no lower forward gear to drop to and take the idle value, which is also
  // the floor for the others.
  downshiftSpeed[0] = downshiftSpeed[1] = desc.idleRPMLogic[1];
  for (int g = 2; g <= n; ++g) {
    const double span = gearRatio[n - 1] - gearRatio[1];
    // Where the next lower gear stands between first (0) and the last but one (1). With two gears
    // the span is 0 and t is 1, which avoids the division.
    const double t = span != 0.0 ? (gearRatio[g - 1] - gearRatio[1]) / span : 1.0;
    const double step = gearRatio[g - 1] != 0.0 ? gearRatio[g] / gearRatio[g - 1] : 0.0;
    const double blend = (desc.downshiftAlgorithm[0] - desc.downshiftAlgorithm[1]) * t + desc.downshiftAlgorithm[1];
    // The engine speed after an upshift into gear g, times a factor that blends the two algorithm
    // values: ratios 2.0 and 1.5, a factor of 0.8 and an upshift at 800 give 0.8 * 0.75 * 800 =
    // 480.
    double speed = blend * step * upshiftSpeed;
    if (speed < desc.idleRPMLogic[1]) speed = desc.idleRPMLogic[1];
    downshiftSpeed[g] = speed;
  }
}

// ---------------------------------------------------------------------------------------------
// Suspension links

void HDVehicle::FindBarPoint(const char *barName, const RigidBody *body, Vector3d *out) const {
  *out = Vector3d();
  // A missing bar, or one that does not touch the body, leaves the result at the origin, and the
  // caller carries on with that.
  const BodyBar *bar = system.FindBar(barName);
  if (!bar) {
    HDV_NOTE("Could not find suspension bar %s", barName);
    return;
  }
  const BarAnchor *end = BarEnd(*bar, body);
  if (end) *out = AnchorWorld(body, end->localOffset);
}

void HDVehicle::SetCaster(const CarSetup &setup, const VehicleDesc &) {
  struct EndPoint {
    BarAnchor *anchor;
    RigidBody *body;
    Vector3d world;
  };
  // Tilts the steering axis of a front wheel by moving its two ball joints fore and aft, half of
  // the correction at each.
  for (int side = 0; side < 2; ++side) {
    RigidBody *spindle = wheels[side].spindleBody;
    const double caster = General(setup, side == 0 ? SET_LEFTCASTER : SET_RIGHTCASTER);
    EndPoint points[2 * kMaxConstraints];
    int n = 0;
    for (int i = 0; i < system.barCount && n + 2 <= 2 * kMaxConstraints; ++i) {
      BodyBar &bar = system.bars[i];
      if (!Joins(spindle, chassis, bar.positiveBody, bar.negativeBody)) continue;
      // The steering bar is left out, because its end is not one of the ball joints.
      if (bar.name && CompareNoCase(bar.name, kSteering[side]) == 0) continue;
      points[n++] = {bar.positiveAnchor, bar.positiveBody,
                     AnchorWorld(bar.positiveBody, bar.positiveAnchor->localOffset)};
      points[n++] = {bar.negativeAnchor, bar.negativeBody,
                     AnchorWorld(bar.negativeBody, bar.negativeAnchor->localOffset)};
    }
    // Four bars with two ends each make the expected 8. Other layouts get the note but are still
    // handled as long as there are two pairs.
    if (system.barCount == 0 || n != 8) HDV_NOTE("Sorry, only support independent 5-link front suspensions right now");
    if (n < 4) continue;  // no two pairs: the side stays as built

    // The two closest pairs of end points are the two ball joints.
    int group[2][2];
    Vector3d middle[2];
    bool used[2 * kMaxConstraints] = {};
    // In the first round the closest pair is taken, in the second the closest among the points
    // left over. The earlier check for four points makes sure that both rounds find one.
    for (int round = 0; round < 2; ++round) {
      double best = DBL_MAX;
      int a = -1, b = -1;
      for (int i = 0; i < n; ++i) {
        if (used[i]) continue;
        for (int j = i + 1; j < n; ++j) {
          if (used[j]) continue;
          const double d = (points[i].world - points[j].world).LengthSquared();
          // The test of a accepts the first free pair whatever its distance, so a and b are valid
          // indices afterwards.
          if (a < 0 || d < best) {
            best = d;
            a = i;
            b = j;
          }
        }
      }
      used[a] = used[b] = true;
      group[round][0] = a;
      group[round][1] = b;
      middle[round] = 0.5 * (points[a].world + points[b].world);
    }
    const int upper = middle[1].y > middle[0].y ? 1 : 0, lower = 1 - upper;
    // The offset the caster needs less the one already there, halved: tangent 0.1 over a height of
    // 0.3 needs 0.03, and with 0.01 present the upper pair moves 0.01 back and the lower 0.01
    // forward.
    const double o = (tan(caster) * (middle[upper].y - middle[lower].y) - (middle[upper].z - middle[lower].z)) * 0.5;
    for (int k = 0; k < 2; ++k) {
      points[group[upper][k]].world.z += o;
      points[group[lower][k]].world.z -= o;
    }
    for (int round = 0; round < 2; ++round) {
      for (int k = 0; k < 2; ++k) {
        EndPoint &p = points[group[round][k]];
        // Writes the moved points back into their bodies' own frames. The turned copy in worldArm
        // has to be renewed with them.
        SetAnchorWorld(p.body, &p.anchor->localOffset, p.world);
        p.anchor->worldArm = p.body->orientation.Apply(p.anchor->localOffset);
      }
    }
  }
}

void HDVehicle::SetupSteering(const CarSetup &setup, const VehicleDesc &) {
  Vector3d steer[2];
  for (int side = 0; side < 2; ++side) {
    Vector3d world;
    FindBarPoint(kSteering[side], wheels[side].spindleBody, &world);
    chassis->orientation.InverseTransformPoint(chassis->position, world, &steer[side]);
    // The rack's rest position is the sideways place of the steering anchor as built, or 0 without
    // an anchor.
    steeringRackRest[side] = steeringAnchors[side] ? steeringAnchors[side]->localOffset.x : 0.0;
  }
  largestSteerLock = Largest(setup.general[SET_STEERLOCK]);
  inverseSteerLock = largestSteerLock > 0.0 ? 1.0 / largestSteerLock : 0.0;
  playerSteerLock = (double)playerFile.steeringLock.value * (kHdvPi / 180.0);
  // The player's lock in degrees as a share of the largest the setup allows, which is in radians:
  // 12 degrees against 24 give 0.5.
  steeringScale = playerSteerLock * inverseSteerLock;
  // StabilityControl multiplies this by the steering to get the slip angle it expects.
  halfLockNegated = -0.5 * largestSteerLock;
  speedSensitiveSteering = 0.0;
  for (int side = 0; side < 2; ++side) {
    // Both ends in the chassis frame, so the arm does not depend on where the file put the car.
    Vector3d upper, lower;
    FindBarPoint(kForeUpper[side], wheels[side].spindleBody, &upper);
    FindBarPoint(kForeLower[side], wheels[side].spindleBody, &lower);
    chassis->orientation.InverseTransformPoint(chassis->position, upper, &upper);
    chassis->orientation.InverseTransformPoint(chassis->position, lower, &lower);
    // The steering axis as a unit vector from the lower to the upper fore bar, using the points
    // SetCaster has moved.
    const Vector3d k = Normalise(upper - lower);
    const Vector3d arm = steer[side] - upper;
    // The sideways part of the cross product of axis and arm is the lever, and times the sine of
    // the lock it gives the travel: 0.12 m at 0.4 rad is about 0.047 m.
    steeringArmLength[side] = fabs(sin(largestSteerLock)) * (k.y * arm.z - k.z * arm.y);
  }
}

void HDVehicle::SetTrackBar(double value) {
  // Does nothing on a car that is not built or has no solid rear axle.
  if (!IsBuilt() || !rearAxle) return;
  for (int i = 0; i < system.barCount; ++i) {
    BodyBar &bar = system.bars[i];
    if (!bar.name || CompareNoCase(bar.name, "track_bar") != 0) continue;
    if (!Joins(chassis, rearAxle, bar.positiveBody, bar.negativeBody)) continue;
    BarAnchor *end = BarEnd(bar, chassis);
    // The reverse of the sum in FollowRearAxle. The arm and the bar's length are renewed at once,
    // so the bar fits its new place.
    end->localOffset.y = value + trackBarHeightOffset;
    end->worldArm = chassis->orientation.Apply(end->localOffset);
    bar.ResetLength();
    bar.UpdateGeometry();
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Tires

const TireModel *HDVehicle::CompoundTire(int wheel, int compound) const {
  // Null means no brand, no such compound or no positive radius; BuildGeometry then uses its
  // default values. The tire stays the property of the brand.
  if (!tireBrand) return nullptr;
  const TireCompound *c = tireBrand->GetCompound(compound);
  if (!c) return nullptr;
  const TireModel *t = &c->tires[wheel];
  // The tire's radius divides its spin; a compound without one cannot roll.
  if (!(t->radius > 0.0)) return nullptr;
  return t;
}

void HDVehicle::SetTireCompound(int wheel, int compound) {
  if (!IsBuilt() || wheel < 0 || wheel >= HDW_COUNT) return;
  // The compound is kept per axle while just the given wheel is set up again, so changing a whole
  // axle takes one call per wheel.
  if (IsFront(wheel)) frontCompound = compound;
  else rearCompound = compound;
  SetupTire(wheel);
}

void HDVehicle::SetupTire(int i) {
  if (i < 0 || i >= HDW_COUNT) return;
  HDWheel &w = wheels[i];
  const int compound = IsFront(i) ? frontCompound : rearCompound;
  const TireModel defaults;
  const TireCompound *c = tireBrand ? tireBrand->GetCompound(compound) : nullptr;
  const TireModel *t = c ? &c->tires[i] : nullptr;
  if (t && !(t->radius > 0.0)) {
    HDV_NOTE("Tire compound %d of brand \"%s\" has no positive Radius; wheel %s takes the default tire", compound,
             tireBrand->name.Get(), HdvWheelName(i));
    t = nullptr;
  }
  const bool fromBrand = t != nullptr;
  if (!t) t = &defaults;

  w.radius = t->radius;
  w.radiusGrowth = t->radiusGrowth;
  w.halfWidth = t->width * 0.45;
  w.sideWidth = t->width * 0.15;
  w.springRate = t->SpringRateAtPressure(w.coldPressure);
  w.damper = t->damper;
  w.speedEffects[0] = t->speedEffects[0];
  w.speedEffects[1] = t->speedEffects[1];
  TireModel::FitLoadSensitivity(t->loadSensitivity[0], t->loadSensitivity[1], t->loadSensitivity[2], w.loadFit);
  w.dryLatGrip = t->dryLateralGrip;
  // Wet grip is kept as a loss from the dry value: 1.8 dry and 1.3 wet store 0.5, which can be
  // scaled by the wetness.
  w.latWetLoss = t->dryLateralGrip - t->wetLateralGrip;
  w.dryLongGrip = t->dryLongitudinalGrip;
  w.longWetLoss = t->dryLongitudinalGrip - t->wetLongitudinalGrip;
  TireModel::SetPeak(t->lateralPeak[0], t->lateralPeak[1], t->lateralPeak[2], w.latPeak);
  TireModel::SetPeak(t->longitudinalPeak[0], t->longitudinalPeak[1], t->longitudinalPeak[2], w.longPeak);

  // The default tire leaves all three curves null.
  w.latCurve = w.brakingCurve = w.tractiveCurve = nullptr;
  if (fromBrand) {
    w.latCurve = tireBrand->FindCurve(t->latCurve);
    w.brakingCurve = tireBrand->FindCurve(t->brakingCurve);
    w.tractiveCurve = tireBrand->FindCurve(t->tractiveCurve);
    if (!w.latCurve || !w.brakingCurve || !w.tractiveCurve)
      HDV_NOTE("Could not find one of tire slip curves %s/%s/%s", t->latCurve, t->brakingCurve, t->tractiveCurve);
  }
  // Reads the lateral curve's initial slope from its value at a slip of 0.0001: a value of 0.0005
  // gives 1 / 5 = 0.2. Slip heating and wear are scaled by it; without a curve or a positive value
  // it is 1.
  const double small = w.latCurve ? w.latCurve->Evaluate(1.0, 0.0001) : 0.0;
  w.slipNormaliser = small > 0.0 ? 1.0 / (10000.0 * small) : 1.0;

  w.heatPeakProduct = t->heatPeak[0] * t->heatPeak[1];
  w.heatPeakComplement = 1.0 - t->heatPeak[0];
  const double halfPi = 0.5 * kHdvPi;
  w.camberThrust = t->camber[1];
  w.optimumCamber = t->camber[0];
  w.camberLongLoss = t->camber[2] * 0.6366197723675814;
  // Maps the optimum camber to a quarter turn: 0.05 rad gives about 31.4, and 0.05 * 31.4 is pi /
  // 2. No positive optimum gives 0.
  w.camberScale = w.optimumCamber > 0.0 ? halfPi / w.optimumCamber : 0.0;
  if (w.optimumCamber >= halfPi) HDV_NOTE("Tire optimum camber angle should be less than 90 degrees");
  const char *tireFile = tireBrand ? tireBrand->path.Get() : "";
  w.camberFalloff = HdvQuotient(kHdvPi, halfPi - w.optimumCamber, "CamberLatLong", tireFile);
  w.rollingResistance = t->rollingResistance;

  // Start temperature and pressure: hot in the modes that start on the move, and on the
  // easiest difficulty.
  const int gameType = playerFile.settingsType.value;
  bool hot;
  if (gameType == GAMETYPE_TIMETRIAL) hot = playerFile.timeTrialRollingStart.value != 0;
  else if (gameType == GAMETYPE_DRIVINGSCHOOL) hot = true;
  else hot = playerFile.difficultyType.value == 0;
  double startCelsius, startPressure;
  if (hot) {
    startCelsius = t->optimumTemp;
    startPressure = 200.0;
    // Replaces the air temperature that SetupStrutsAndBrakes gave the brakes; with a cold start
    // that value stays.
    w.brakeTemperature = (IsFront(i) ? 200.0 : 150.0) + kHdvCelsius;
  } else {
    startCelsius = t->coldTemp;
    startPressure = w.coldPressure;
  }
  const double start = startCelsius + kHdvCelsius;
  w.startTemperature = start;
  w.bulkTemperature = start;
  w.treadTemperature[0] = w.treadTemperature[1] = w.treadTemperature[2] = start;
  w.innerTemperature = start;
  // Pressure is proportional to the absolute temperature of the inner air: 200 at 360 K becomes
  // 210 at 378 K.
  w.pressurePerKelvin = HdvQuotient(startPressure, start, "Temperatures", tireFile);

  const bool halfRate = playerFile.halfRate.value != 0;
  w.springBase = t->springBase;
  w.springPerPressure = t->springPerPressure;
  w.lowSpeedLimit = 14.0;
  // The base and the pressure part of the spring rate are scaled alike, so the total computed
  // further down is scaled by the same factor.
  if (halfRate) {
    w.springBase *= kHalfRateTire;
    w.springPerPressure *= kHalfRateTire;
    w.damper *= kHalfRateTire;
    w.lowSpeedLimit = 17.5;
  }
  w.inverseLowSpeedLimit = 1.0 / w.lowSpeedLimit;

  // The race may make tires heat faster.
  double heat = 1.0;
  char text[32];
  const char *axleKey = IsFront(i) ? "FrontTireHeatMult" : "RearTireHeatMult";
  // The axle's own key comes first, and the common one is tried when that is missing, as 0 means
  // found. Without either the multiplier stays 1.
  if (trackDatabase.GetRaceValue(text, sizeof text, axleKey, nullptr) == 0 ||
      trackDatabase.GetRaceValue(text, sizeof text, "TireHeatMult", nullptr) == 0)
    heat = strtod(text, nullptr);

  w.optimumTemperature = t->optimumTemp + kHdvCelsius;
  // An optimum of 0 degrees Celsius or less switches off both temperature losses that are derived
  // from this.
  w.inverseOptimumTemperature = t->optimumTemp > 0.0 ? 1.0 / w.optimumTemperature : 0.0;
  // The cold factor carries a minus sign, so with positive grip factors the distance from the
  // optimum times its factor is a positive loss on both sides.
  w.coldGripLoss = -(w.inverseOptimumTemperature * t->gripFactors[0]);
  w.hotGripLoss = w.inverseOptimumTemperature * t->gripFactors[1];
  w.failureTemperature = t->failureTemp + kHdvCelsius;
  w.optimumPressure[0] = t->optimumPressureBase;
  w.optimumPressure[1] = t->optimumPressureMult;
  w.pressureGripLoss = t->gripFactors[2];
  w.failed = 0;
  w.heating[0] = t->heating[0] * heat;
  w.heating[1] = t->heating[1] * heat * w.slipNormaliser;
  for (int k = 0; k < 3; ++k) w.transfer[k] = t->transfer[k];
  // Stored inverted so that later use can multiply; 0 stands for a value that was not positive.
  w.heatDistribution[0] = t->heatDistribution[0] > 0.0 ? 1.0 / t->heatDistribution[0] : 0.0;
  w.heatDistribution[1] = t->heatDistribution[1] > 0.0 ? 1.0 / t->heatDistribution[1] : 0.0;
  w.airTreadRate = t->airTreadRate;
  w.wear = (double)playerFile.tireWearMultiplier[GAMETYPE_CURRENT].value * t->wearRate *
           (double)surfaceTable.PlayerTireWear * w.slipNormaliser;  // "TWMNA": the tire-wear option
  w.wearGripFactor = 1.0;
  // The values as fitted are kept beside the ones in use.
  w.keptDryLatGrip = w.dryLatGrip;
  w.keptDryLongGrip = w.dryLongGrip;
  w.keptRollingResistance = w.rollingResistance;

  // Gives the start pressure back, because the inner air is at the start temperature. The spring
  // rate set from the cold pressure near the top is replaced here by one for this pressure.
  w.pressure = w.pressurePerKelvin * w.innerTemperature;
  w.springRate = w.springBase + w.springPerPressure * w.pressure;

  // How much grip the wettest surface of the track takes from this tire.
  double loss = 0.0;
  for (int s = 0; s < surfaceTable.surfaceCount && surfaceTable.surfaces; ++s) {
    const double d = (double)surfaceTable.surfaces[s].dryGrip - (double)surfaceTable.surfaces[s].wetGrip;
    // The first surface sets the start value, so the result is right even if each surface has more
    // grip when wet.
    if (s == 0 || d > loss) loss = d;
  }
  const double dry = t->dryLateralGrip + t->dryLongitudinalGrip;
  // Surface loss over the tire's dry grip, times its wet grip: 0.4 / 3.6 * 2.7 = 0.3. It is one
  // value for the whole car, so the wheel set up last decides it; BrakeHelp reads it.
  wetGripReference = dry != 0.0 ? loss / dry * (t->wetLateralGrip + t->wetLongitudinalGrip) : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Head

void HDVehicle::BuildHead(const char *fileName, const float eye[3]) {
  if (!IsBuilt()) return;
  // The eye point is given in graphics coordinates, so it needs the graphicsOffset of a finished
  // build.
  const Vector3d rest = graphicsOffset + Vector3d(eye[0], eye[1], eye[2]);
  if (headBody) {
    // The head's body starts at the eye point, turned like the chassis and at rest, before its
    // springs are loaded and settled.
    chassis->orientation.TransformPoint(chassis->position, rest, &headBody->position);
    headBody->velocity = Vector3d();
    headBody->SetPose(chassis->orientation, Vector3d());
  }
  head.Load(headBody, fileName, rest, Vector3d());
  head.Settle(chassis);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  if (owner) owner->vehicle.graphics.ApplyHeadOffset(zero);
}

// ---------------------------------------------------------------------------------------------
// Downforce estimate

double HDVehicle::EstimateDownforce(const CarSetup &setup, const VehicleDesc &desc) const {
  // Adds up the lift of fenders, wings, body and diffuser at the setup's settings. SetupSprings
  // uses it for the half-rate axle loads; the drag and vector results are not used.
  double rideHeights = 0.0;
  for (int i = 0; i < HDW_COUNT; ++i) rideHeights += WheelValue(setup, i, WSET_RIDEHEIGHT);
  // A tenth of the sum of four heights is 0.4 of their mean: 0.05 m at all wheels gives 0.02.
  const float h = (float)(0.1 * rideHeights);
  double sum = 0.0;
  float drag, lift, vector[3];
  desc.leftFender.GetFlareAero((float)General(setup, SET_LEFTFENDERFLARE), &drag, &lift);
  sum += lift;
  desc.rightFender.GetFlareAero((float)General(setup, SET_RIGHTFENDERFLARE), &drag, &lift);
  sum += lift;
  desc.GetFrontWingAero((float)General(setup, SET_FW), h, &lift, vector);
  sum += lift;
  desc.GetRearWingAero((float)General(setup, SET_RW), &lift, vector);
  sum += lift;
  desc.GetBodyAero((float)General(setup, SET_BRAKEDUCT), (float)General(setup, SET_RADIATOR), h, &lift, vector);
  sum += lift;
  sum += desc.GetDiffuserAero(h);
  return sum;
}

}  // namespace ktrn
