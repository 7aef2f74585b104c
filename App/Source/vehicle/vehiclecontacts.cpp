// The 40 Hz contact step of a car: which of its hull points touch another car, the impulses
// that stop the two bodies running into each other, and the displacement that separates them.
// One contact list serves every car, since the cars step one after the other.
#include "vehicle/vehicle.h"

#include <cmath>

#include "engine/scene/collision.h"
#include "engine/scene/scene.h"
#include "physics/hdvehicle.h"
#include "presentation/vidman.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"

namespace ktrn {

ContactList contactList;

VehicleContact &ContactList::Take() {
  if (count < CONTACT_LIST_SIZE) return records[count++];
  return records[CONTACT_LIST_SIZE - 1];
}

namespace {

Vector3 Add(const Vector3 &a, const Vector3 &b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3 &a, const Vector3 &b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Mul(const Vector3 &a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
Vector3 Cross(const Vector3 &a, const Vector3 &b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 ToLocal(const Matrix3 &m, const Vector3 &v) {
  Matrix3 t;
  m.Transpose(t);
  Vector3 out;
  t.Transform(v, out);
  return out;
}
Vector3 ToWorld(const Matrix3 &m, const Vector3 &v) {
  Vector3 out;
  m.Transform(v, out);
  return out;
}

// The cars near the stepping car, as its grid query found them.
Vehicle *nearbyCars[REGISTRY_VEHICLES];
int nearbyCount = 0;

void CollectNearby(CollisionObject *object, void *) {
  if (object->type != COLLOBJ_VEHICLE || !object->object) return;
  if (nearbyCount < REGISTRY_VEHICLES) nearbyCars[nearbyCount++] = static_cast<Vehicle *>(object->object);
}

// The car's body box in car coordinates: the extent of its side and top hull points.
void BodyBox(const Vehicle &v, Vector3 &lo, Vector3 &hi) {
  lo = hi = v.feelers[0];
  for (int k = 1; k < VEHICLE_HULL_POINTS - 1; ++k) {
    const Vector3 &p = v.feelers[k];
    lo.x = std::fmin(lo.x, p.x), lo.y = std::fmin(lo.y, p.y), lo.z = std::fmin(lo.z, p.z);
    hi.x = std::fmax(hi.x, p.x), hi.y = std::fmax(hi.y, p.y), hi.z = std::fmax(hi.z, p.z);
  }
}

bool Movable(const Vehicle &v) { return v.control == CONTROL_PLAYER || v.control == CONTROL_AI; }

}  // namespace

bool Vehicle::IsImmovable() const {
  const int index = owner ? owner->slotIndex : slotIndex;
  return index == SAFETY_CAR_SLOT || pitAction.state == PIT_IN_BOX;
}

void Vehicle::GetContactResponse(const Vector3 &point, const Vector3 &normal, float *normalSpeed, float *invMass,
                                 Vector3 *tangential) const {
  Vector3 r;
  orientation.InverseTransformPoint(position, point, r);
  const Vector3 n = ToLocal(orientation, normal);
  Vector3 v = GetPointVelocity(r);
  // A point on the rim of an attached wheel moves with the wheel's spin as well.
  for (int w = 0; w < VEHICLE_WHEELS; ++w) {
    if (!graphics.wheels[w].tyre.attached) continue;
    const Vector3 centre{wheels[w].mountX, wheels[w].shownHeight, wheels[w].mountZ};
    const Vector3 offset = Sub(r, centre);
    if (offset.Length() > wheels[w].radius) continue;
    v = Add(v, Cross(Vector3{wheels[w].spin, 0.0f, 0.0f}, offset));
    break;
  }
  const float vn = Vector3::Dot(v, n);
  if (normalSpeed) *normalSpeed = vn;
  if (invMass) *invMass = GetEffectiveInverseMass(r, n);
  if (tangential) *tangential = ToWorld(orientation, Sub(v, Mul(n, vn)));
}

float Vehicle::UpdateSceneCollisionPoints(const Vector3 *relativeVelocity) {
  Vector3 q = pointAheadWorld;
  if (relativeVelocity) q = Add(q, Mul(*relativeVelocity, 0.025f));
  Vector3 local;
  orientation.InverseTransformPoint(position, q, local);
  const float reach = local.Length();
  Instance *root = graphics.root.instance;
  if (root) {
    // The root instance stands at the graphics origin, offset from the centre of gravity.
    const Vector3 offset{graphics.bodyOffset[0], graphics.bodyOffset[1], graphics.bodyOffset[2]};
    const Vector3 start = Sub(local, offset);
    CollisionPointDef defs[VEHICLE_HULL_POINTS];
    for (int k = 0; k < VEHICLE_HULL_POINTS; ++k) {
      const Vector3 end = Sub(feelers[k], offset);
      defs[k] = CollisionPointDef{{start.x, start.y, start.z}, {end.x, end.y, end.z}};
    }
    // Made once; later steps only move the segments, so the step allocates nothing.
    if (!root->collision || root->collision->pointCount != VEHICLE_HULL_POINTS)
      root->SetCollisionPoints(defs, VEHICLE_HULL_POINTS);
    else
      for (int k = 0; k < VEHICLE_HULL_POINTS; ++k) root->SetCollisionPoint(defs[k], k);
  }
  return reach > boundingRadius ? reach : boundingRadius;
}

void Vehicle::ResolveContact(VehicleContact &c, Vehicle *other, float friction) {
  float vn, w, vo = 0.0f, wo = 0.0f;
  Vector3 t, to{0, 0, 0};
  GetContactResponse(c.contactPoint, c.normal, &vn, &w, &t);
  if (other) {
    other->GetContactResponse(c.contactPoint, c.normal, &vo, &wo, &to);
    // An immovable party gives way to nothing: its own inverse mass does not count.
    w = (IsImmovable() ? 0.0f : w) + (other->IsImmovable() ? 0.0f : wo);
  }
  vn -= vo;
  t = Sub(t, to);
  const float j = vn < 0.0f && w > 0.0f ? -vn / w : 0.0f;
  float slip = t.Length();
  const float limit = vn < 0.0f ? std::fmin(1.0f, std::fmin(slip, 8.0f) / -vn) : 0.0f;
  if (slip > limit) {
    t = slip > 0.0f ? Mul(t, limit / slip) : t;
    slip = limit;
  }
  if (other) {
    const float k = std::fmin(slip * 0.0078125f + j * 0.00048828125f - 0.1f, 1.0f);
    if (k > 0.0f && k > shakeLevel) {
      shakeLevel = k;
      shakeRate = slip * 0.00390625f + 0.875f;
      orientation.InverseTransformPoint(position, c.contactPoint, shakePoint);
    }
  }
  const Vector3 impulse = Sub(Mul(c.normal, j), Mul(t, j * friction));
  c.magnitude = impulse.Length();
  c.direction = c.magnitude > 0.0f ? Mul(impulse, 1.0f / c.magnitude) : Vector3{0, 0, 0};
  c.reversed = 0.0f;
}

void Vehicle::FindContacts() {
  Instance *root = graphics.root.instance;
  if (nearbyCount == 0 && !root) return;
  for (int i = 0; i < VEHICLE_HULL_POINTS; ++i) {
    Vector3 world;
    orientation.TransformPoint(position, feelers[i], world);

    // The scene first: the point's segment crossed a wall or another static object.
    CollisionContact touch;
    if (root && root->GetCollisionPointContact(i, &touch)) {
      VehicleContact &c = contactList.Take();
      c.point = i;
      c.type = CONTACT_SCENE;
      c.object = touch.other;
      c.polygon = touch.triangle;
      c.position = Vector3{touch.position[0], touch.position[1], touch.position[2]};
      c.normal = Vector3{touch.normal[0], touch.normal[1], touch.normal[2]};
      c.penetration = Vector3::Dot(Sub(c.position, world), c.normal);
      c.contactPoint = Mul(Add(world, c.position), 0.5f);
      ResolveContact(c, nullptr, 0.25f);
      continue;
    }
    if (root) root->ClearCollisionContact(i);

    // The nearest side face of the first car whose body holds the point: contacts push the
    // cars apart horizontally, as side-by-side cars share their floor and roof heights.
    Vehicle *other = nullptr;
    Vector3 normal{0, 1, 0};
    float depth = 0.0f;
    for (int c = 0; c < nearbyCount && !other; ++c) {
      Vehicle &o = *nearbyCars[c];
      Vector3 lo, hi, p;
      BodyBox(o, lo, hi);
      o.orientation.InverseTransformPoint(o.position, world, p);
      if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y || p.z < lo.z || p.z > hi.z) continue;
      const float faces[4] = {hi.x - p.x, p.x - lo.x, hi.z - p.z, p.z - lo.z};
      const Vector3 outward[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
      int best = 0;
      for (int f = 1; f < 4; ++f)
        if (faces[f] < faces[best]) best = f;
      other = &o;
      depth = faces[best];
      normal = ToWorld(o.orientation, outward[best]);
    }
    if (!other) continue;

    VehicleContact &c = contactList.Take();
    c.point = i;
    c.type = CONTACT_CAR;
    c.object = other;
    c.polygon = -1;
    c.position = Add(world, Mul(normal, depth));
    c.penetration = Vector3::Dot(Sub(c.position, world), normal);
    c.contactPoint = Mul(Add(world, c.position), 0.5f);
    float friction = 0.25f;
    if (i < VEHICLE_WHEELS) {
      for (int w = 0; w < VEHICLE_WHEELS; ++w) {
        const Vector3 &a = wheels[i].worldPosition, &b = other->wheels[w].worldPosition;
        if (Sub(a, b).Length() < wheels[i].radius + other->wheels[w].radius) {
          friction = 0.35f;
          c.contactPoint = Mul(Add(a, b), 0.5f);
        }
      }
    }
    const Vector3 apart = Sub(position, other->position);
    const float distance = apart.Length();
    if (distance > 0.0f) {
      normal = Add(normal, Mul(apart, 6.0f / distance));
      normal.NormalizeSafe();
    }
    c.normal = normal;
    ResolveContact(c, other, friction);
  }
}

void Vehicle::ApplyContact(const VehicleContact &contact, bool damage) {
  Vector3 r;
  orientation.InverseTransformPoint(position, contact.contactPoint, r);
  const Vector3 impulse = ToLocal(orientation, Mul(contact.direction, contact.magnitude));
  localVelocity = Add(localVelocity, Mul(impulse, inverseMass));
  velocity = ToWorld(orientation, localVelocity);
  const Vector3 turn = Cross(r, impulse);
  angularVelocity = Add(angularVelocity,
                        Vector3{turn.x * inverseInertia.x, turn.y * inverseInertia.y, turn.z * inverseInertia.z});
  if (control == CONTROL_PLAYER && owner && hdVehicle.owner == owner && hdVehicle.IsBuilt()) {
    // One 40 Hz step's worth of force carries the impulse into the high-detail model.
    const Vector3 f = Mul(contact.direction, 40.0f * contact.magnitude);
    hdVehicle.AddExternalForce(Vector3d(contact.contactPoint.x, contact.contactPoint.y, contact.contactPoint.z),
                               Vector3d(f.x, f.y, f.z));
  }
  if (damage && (control == CONTROL_PLAYER || control == CONTROL_AI)) ApplyImpactDamage(r, impulse, contact);
}

void Vehicle::ApplyImpactDamage(const Vector3 &, const Vector3 &, const VehicleContact &) {}

void Vehicle::Displace(float factor, const Vector3 &direction) {
  const Vector3 move = Mul(direction, factor);
  position = Add(position, move);
  UpdateGraphicsTransform();
  if (control == CONTROL_PLAYER && owner && hdVehicle.owner == owner && hdVehicle.IsBuilt())
    hdVehicle.Translate(Vector3d(move.x, move.y, move.z));
}

void Vehicle::Step() {
  shakeLevel = 0.0f;
  shakeRate = 1.0f;
  shakePoint = Vector3{0, 0, 0};
  if (!Movable(*this)) return;

  // With a fixed long frame the root instance would lag many steps behind the car; it takes
  // the car's pose before anything is tested against it.
  if (vidMan.frameStep > 0.0 && vidMan.FixedStepApplies()) {
    UpdateGraphicsTransform();
    graphics.ApplyRootPose();
  }

  contactList.count = 0;
  nearbyCount = 0;
  const float ahead = pointAhead.Length() + 3.2f;
  const float radius = ahead > boundingRadius ? ahead : boundingRadius;
  if (owner && (owner->flags & SLOT_ACTIVE)) {
    const float centre[3] = {position.x, position.y, position.z};
    searchGrid.QueryObjects(this, centre, radius, CollectNearby, nullptr);
  }
  orientation.TransformPoint(position, pointAhead, pointAheadWorld);
  // Contacts left from the last step would push the car again: every point starts clear.
  Instance *root = graphics.root.instance;
  if (root) root->ClearCollisionContact(COLLISION_ALL_POINTS);
  if (root && NeedsSceneCollision()) {
    const float reach = UpdateSceneCollisionPoints(nullptr);
    const float centre[3] = {position.x, position.y, position.z};
    searchGrid.QueryStatic(root, centre, reach);
  }
  FindContacts();
  const int n = contactList.count;
  if (n == 0) return;

  // Simultaneous contacts together act like the strongest one.
  if (n > 1) {
    float largest = 0.0f, sum = 0.0f, deepest = 0.0f, depths = 0.0f;
    for (int i = 0; i < n; ++i) {
      const VehicleContact &c = contactList.records[i];
      largest = std::fmax(largest, c.magnitude);
      sum += c.magnitude;
      deepest = std::fmax(deepest, c.penetration);
      depths += c.penetration;
    }
    const float fi = sum > 0.0f ? largest / sum : 1.0f, fp = depths > 0.0f ? deepest / depths : 1.0f;
    for (int i = 0; i < n; ++i) {
      contactList.records[i].magnitude *= fi;
      contactList.records[i].penetration *= fp;
    }
  }

  const bool selfFixed = IsImmovable();
  for (int i = 0; i < n; ++i) {
    VehicleContact &c = contactList.records[i];
    if (c.type == CONTACT_CAR) ++carContactRecords;
    if (!(c.type == CONTACT_CAR && selfFixed)) ApplyContact(c, true);
    c.reversed = -c.magnitude;
    if (c.type == CONTACT_CAR) {
      Vehicle *other = static_cast<Vehicle *>(c.object);
      if (!other->IsImmovable()) {
        VehicleContact back = c;
        back.magnitude = c.reversed;
        other->ApplyContact(back, true);
      }
    }
  }

  for (int i = 0; i < n; ++i) {
    const VehicleContact &c = contactList.records[i];
    if (c.type == CONTACT_SCENE) {
      Displace(c.penetration, c.normal);  // the scene does not give way
      continue;
    }
    if (c.type != CONTACT_CAR) continue;
    Vehicle *other = static_cast<Vehicle *>(c.object);
    const bool otherFixed = other->IsImmovable();
    if (selfFixed && otherFixed) continue;
    // Split by mass; a party that cannot move leaves the whole separation to the other.
    const float both = totalMass + other->totalMass;
    float mine = both > 0.0f ? c.penetration * other->totalMass / both : 0.5f * c.penetration;
    if (otherFixed) mine = c.penetration;
    if (selfFixed) mine = 0.0f;
    if (mine != 0.0f) Displace(mine, c.normal);
    const float rest = c.penetration - mine;
    if (rest != 0.0f && !otherFixed) other->Displace(rest, Mul(c.normal, -1.0f));
  }
}

}  // namespace ktrn
