/*
 * Holds the driver's head to the chassis with springs read from a text file. Load fills the link
 * array and the rest pose, Settle lets the head sink under gravity and shifts the chassis ends of
 * the springs to make up for it, Apply adds the spring forces at each force evaluation, and
 * GetOffset reports how far the head has moved from rest. The head body is borrowed, while the
 * link array is owned and freed here.
 */
#include "physics/headlinks.h"

#include <cmath>
#include <cstring>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

const double kDegreesToRadians = 0.017453292519943295;
const int kLinkGrowth = 3;

// Writes the vector only on success, so a key that is absent leaves the earlier value or default
// standing.
bool ReadVector(KeyReader &kr, const char *key, Vector3d *v) {
  double x, y, z;
  if (kr.GetDoubles(key, &x, &y, &z) != 1) return false;
  *v = Vector3d(x, y, z);
  return true;
}

// The type named by a Spring value (quotes allowed); -1 for any other word.
int LinkType(const char *word) {
  char name[32];
  SafeCopy(name, word);
  size_t n = strlen(name);
  // A lone quote must not count as both ends, as n - 2 would wrap around.
  if (n >= 2 && name[0] == '"' && name[n - 1] == '"') {
    memmove(name, name + 1, n - 2);
    name[n - 2] = 0;
  }
  if (CompareNoCase(name, "SLIDING") == 0) return HEADLINK_SLIDING;
  if (CompareNoCase(name, "NORMAL") == 0) return HEADLINK_NORMAL;
  if (CompareNoCase(name, "FREEDAMPING") == 0) return HEADLINK_FREEDAMPING;
  return -1;
}

double HeadlinksClamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// These defaults stand for whatever keys a spring omits; with zero stiffness and damping it makes
// no force.
void HeadLink::Init() {
  type = -1;
  direction = Vector3d(0.0, 1.0, 0.0);
  headPoint = Vector3d();
  chassisPoint = Vector3d();
  collapsedLength = 0.0;
  params[0] = params[1] = 0.0;
}

HeadLinks::HeadLinks() : head(nullptr), capacity(0), count(0), links(nullptr) {}

HeadLinks::~HeadLinks() { Clear(); }

void HeadLinks::Clear() {
  head = nullptr;
  restPosition = minPosition = maxPosition = Vector3d();
  restOrientation = minRotation = maxRotation = Vector3d();
  delete[] links;
  links = nullptr;
  capacity = count = 0;
}

// Growing moves the array, so a pointer returned earlier does not survive a later Append.
HeadLink *HeadLinks::Append(int type) {
  if (count == capacity) {
    HeadLink *grown = new HeadLink[capacity + kLinkGrowth];
    for (int i = 0; i < capacity + kLinkGrowth; ++i) grown[i].Init();
    for (int i = 0; i < count; ++i) grown[i] = links[i];
    delete[] links;
    links = grown;
    capacity += kLinkGrowth;
  }
  HeadLink *link = &links[count++];
  link->Init();
  link->type = type;
  return link;
}

// Returns the number of springs, 0 also when there is no head or the file does not open. The head
// and rest pose are set before those exits, so GetOffset still works without springs.
int HeadLinks::Load(RigidBody *headBody, const char *fileName, const Vector3d &restPos, const Vector3d &restAngles) {
  delete[] links;
  links = nullptr;
  capacity = count = 0;
  head = headBody;
  restPosition = restPos;
  restOrientation = restAngles;
  if (!head || !fileName || !fileName[0]) return 0;
  DataFile file;
  if (!file.OpenRead(fileName, 1)) return 0;
  Matrix3d restRotation;
  restRotation.SetFromEuler(restOrientation);
  const bool quiet = game.phase == PHASE_RUN;
  KeyReader kr;
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0 || kr.ParseLine() != KEYLINE_DATA) continue;
    double mass;
    if (kr.GetDoubles("HeadMass", &mass) == 1) {
      // The head would leave the simulation with a mass it cannot have.
      if (mass > 0.0 && std::isfinite(mass)) {
        head->mass = mass;
        head->inverseMass = 1.0 / mass;
      } else if (!quiet) {
        TRACE(1, "HeadMass %g in \"%s\" is not positive; the head keeps its mass", mass, fileName);
      }
    }
    Vector3d v;
    if (ReadVector(kr, "HeadInertia", &v)) {
      if (v.x > 0.0 && v.y > 0.0 && v.z > 0.0 && std::isfinite(v.LengthSquared())) head->SetInertia(v);
      else if (!quiet) TRACE(1, "HeadInertia in \"%s\" is not positive; the head keeps its inertia", fileName);
    }
    ReadVector(kr, "MinPos", &minPosition);
    ReadVector(kr, "MaxPos", &maxPosition);
    if (ReadVector(kr, "MinOri", &v)) minRotation = v * kDegreesToRadians;
    if (ReadVector(kr, "MaxOri", &v)) maxRotation = v * kDegreesToRadians;
    if (kr.FindKey("Spring")) {
      const int type = LinkType(kr.token);
      if (type >= 0) Append(type);
    }
    if (count == 0) continue;  // spring keys before the first spring are ignored
    // Looked up afresh on each line, so spring keys go to the newest link until another Spring
    // appears.
    HeadLink &link = links[count - 1];
    ReadVector(kr, "SpringDir", &link.direction);
    ReadVector(kr, "SpringHead", &link.headPoint);
    // The file gives this point in the head's rest frame; it is stored in chassis coordinates
    // because Apply turns it by the chassis orientation alone.
    if (ReadVector(kr, "SpringBody", &v)) link.chassisPoint = restPosition + restRotation.Apply(v);
    kr.GetDoubles("SpringCollLen", &link.collapsedLength);
    kr.GetDoubles("SpringParams", &link.params[0], &link.params[1]);
  }
  file.Close();
  return count;
}

void HeadLinks::GetOffset(const RigidBody *chassis, Vector3d *displacement, Vector3d *rotation, bool clamp) const {
  *displacement = Vector3d();
  *rotation = Vector3d();
  if (!head || !chassis) return;
  const double physics = playerFile.headPhysics.value;
  const double turn = playerFile.headRotation.value;
  Vector3d local;
  chassis->orientation.InverseTransformPoint(chassis->position, head->position, &local);
  Vector3d d = (local - restPosition) * physics;
  Matrix3d relative;
  Matrix3d::Multiply(chassis->orientation.Transposed(), head->orientation, &relative);
  // Rotation takes both factors: settings of 0.5 for physics and 0.4 for rotation leave a fifth of
  // the angle but half of the displacement. The limits act after this scaling.
  Vector3d r = relative.ToEuler() * (turn * physics);
  if (clamp) {
    d = Vector3d(HeadlinksClamp(d.x, minPosition.x, maxPosition.x), HeadlinksClamp(d.y, minPosition.y, maxPosition.y),
                 HeadlinksClamp(d.z, minPosition.z, maxPosition.z));
    r = Vector3d(HeadlinksClamp(r.x, minRotation.x, maxRotation.x), HeadlinksClamp(r.y, minRotation.y, maxRotation.y),
                 HeadlinksClamp(r.z, minRotation.z, maxRotation.z));
  }
  *displacement = d;
  *rotation = r;
}

// Adds to the head's force and torque without clearing them, which is the caller's job. The
// chassis receives no reaction.
void HeadLinks::Apply(const RigidBody *chassis) {
  if (!head || !chassis) return;
  for (int i = 0; i < count; ++i) {
    const HeadLink &link = links[i];
    const Vector3d headArm = head->orientation.Apply(link.headPoint);
    const Vector3d chassisArm = chassis->orientation.Apply(link.chassisPoint);
    const Vector3d h = head->position + headArm;
    const Vector3d b = chassis->position + chassisArm;
    Vector3d hv, bv;
    head->PointVelocity(headArm, &hv);
    chassis->PointVelocity(chassisArm, &bv);
    const Vector3d delta = b - h;
    const Vector3d deltaV = bv - hv;
    // A sliding link measures along an axis fixed in the chassis, so its stretch can be negative;
    // the others follow the line between the two points.
    const Vector3d n = link.type == HEADLINK_SLIDING ? chassis->orientation.Apply(link.direction) : Normalise(delta);
    const double e = Dot(n, delta);
    const double slack = link.collapsedLength;
    // Inside the collapsed length the link is idle: with 0.02, a stretch of 0.015 makes no force.
    if (slack > 0.0 && (e < 0.0 ? -e : e) < slack) continue;
    const double stiffness = link.params[0], damping = link.params[1];
    Vector3d force;
    if (link.type == HEADLINK_FREEDAMPING) {
      // Damps the whole relative velocity, sideways motion included, where the other types damp
      // only the part along n.
      force = n * (stiffness * e) + deltaV * damping;
    } else {
      // Positive f pulls the head towards the chassis point. A stretch of 0.03 at stiffness 1000
      // gives 30, and closing at 0.5 with damping 100 takes off 50; the resulting -20 would push,
      // so a link with slack drops it.
      const double f = Dot(n, deltaV) * damping + e * stiffness;
      // A slack link only pulls the two together.
      if (slack > 0.0 && ((e > 0.0 && f < 0.0) || (e < 0.0 && f > 0.0))) continue;
      force = n * f;
    }
    head->AddForceAtArm(headArm, force);
  }
}

// Returns the step at which the head came to rest, or 0 if it never did. The chassis stays fixed
// throughout.
int HeadLinks::Settle(const RigidBody *chassis, int maxSteps) {
  if (!head || !chassis) return 0;
  const double m = head->mass;
  const Vector3d gravity(0.0, -9.81 * m, 0.0);
  // Squared, since it is compared with squared lengths; scaling by mass makes the limit an
  // acceleration.
  const double linear = (m * 0.00001) * (m * 0.00001);
  double smallest = head->inertia.x;
  if (head->inertia.y < smallest) smallest = head->inertia.y;
  if (head->inertia.z < smallest) smallest = head->inertia.z;
  const double angular = (0.00001 * smallest) * (0.00001 * smallest);
  const double still = 1.0000000000000002e-10;

  auto forces = [&]() {
    // Set rather than added, because Apply only accumulates and the last evaluation would
    // otherwise remain.
    head->force = gravity;
    head->torque = Vector3d();
    Apply(chassis);
  };
  int settledAfter = 0;
  for (int i = 1; i <= maxSteps && !settledAfter; ++i) {
    forces();
    head->HalfStep(0.00125);
    forces();
    const double e = head->FullStep(0.0025);
    // The step was too long for the change in forces, so it is redone shorter from the restored
    // start: 0.5 gives a full step of 0.00125. Forces must be recomputed after Restore, as they
    // still belong to the midpoint.
    if (e < 1.0) {
      head->Restore();
      forces();
      head->HalfStep(0.00125 * e);
      forces();
      head->FullStep(0.0025 * e);
    }
    if (head->velocity.LengthSquared() < still && head->angularVelocity.LengthSquared() < still &&
        head->force.LengthSquared() < linear && head->torque.LengthSquared() < angular)
      settledAfter = i;
  }
  if (settledAfter) {
    // Re-base the springs so that the resting pose is the rest pose.
    Vector3d d, r;
    // Unclamped, so that the travel limits do not cut the sag short.
    GetOffset(chassis, &d, &r, false);
    Matrix3d turn;
    turn.SetFromEuler(r);
    for (int i = 0; i < count; ++i) {
      HeadLink &link = links[i];
      // Turns the anchor about the rest position and moves it against the sag: a d.y of -0.01
      // raises it by 0.01.
      link.chassisPoint = turn.Apply(link.chassisPoint - restPosition) + restPosition - d;
    }
  }
  // Back to the rest pose either way: a head that never came to rest may have wandered off.
  chassis->orientation.TransformPoint(chassis->position, restPosition, &head->position);
  Matrix3d rest;
  rest.SetFromEuler(restOrientation);
  Matrix3d pose;
  Matrix3d::Multiply(chassis->orientation, rest, &pose);
  head->velocity = Vector3d();
  head->SetPose(pose, Vector3d());
  return settledAfter;
}

}  // namespace ktrn
