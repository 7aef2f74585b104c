// The 40 Hz contact step of a car: which of its hull points touch another car, the scene or a
// trackside object, the impulses that stop the bodies running into each other, and the
// displacement that separates them. A car meets another car as it meets a wall: the segments
// of its scene instance are tested against the other car's scene instance, found near it by the
// search grid. One contact list serves every car, since the cars step one after the other.
#include "vehicle/vehicle.h"

#include <cmath>
#include <cstring>

#include "engine/scene/collision.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "physics/hdvehicle.h"
#include "physics/loosepart.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "records/wallskid.h"
#include "shell/gameclock.h"
#include "shell/random.h"
#include "shell/sessionrole.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/simevents.h"
#include "vehicle/dynman.h"
#include "vehicle/piecelaunchqueue.h"
#include "vehicle/searchgrid.h"
#include "vehicle/slot.h"
#include "vehicle/surfaces.h"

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
Vector3 VehiclecontactsCross(const Vector3 &a, const Vector3 &b) {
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

bool Movable(const Vehicle &v);

// The car whose scene instance this is, other than the one asking; null for any other instance.
Vehicle *CarOf(const Instance *instance, const Vehicle &asking) {
  if (!instance) return nullptr;
  for (int k = 0; k < SLOT_COUNT; ++k) {
    Vehicle &v = slots[k].vehicle;
    if (&v != &asking && v.graphics.root.instance == instance) return &v;
  }
  return nullptr;
}

// A car's instance takes the car's pose before anything is tested against it. The drawing
// poses it once a frame, and a frame that holds several steps (a fixed long step, or a slow
// frame in real time: a software-drawn window under load runs at a few frames a second) would
// test the car where it stood steps ago, so that it passed through a wall between two frames.
void PoseInstanceForStep(Vehicle &v) {
  v.UpdateGraphicsTransform();
  v.graphics.ApplyRootPose();
}

// Switches the object's instance into collision mode around a test of the car's instance
// against it; a trigger mesh only calls its responses and leaves no contact behind.
void TestInstance(Vehicle &car, Instance *target, const Vector3 *velocity, bool trigger) {
  Instance *root = car.graphics.root.instance;
  if (!root || !target || target == root) return;
  car.UpdateSceneCollisionPoints(velocity);
  const int was = target->GetMeshFlag(0);
  target->SetMeshFlag(true, 0);
  root->CheckCollision(target, COLLISION_TEST_SEGMENTS);
  target->SetMeshFlag(was != 0, 0);
  if (!trigger || !root->collision) return;
  for (int p = 0; p < root->collision->pointCount; ++p) {
    CollisionContact c;
    if (root->GetCollisionPointContact(p, &c) == 1 && c.other == target) root->ClearCollisionContact(p);
  }
}

// What the grid found near the stepping car: loose objects are tested against the car's box;
// other cars, signs and trigger meshes against its instance.
void ContactWith(CollisionObject *object, void *context) {
  Vehicle &car = *static_cast<Vehicle *>(context);
  switch (object->type) {
    case COLLOBJ_VEHICLE: {
      Vehicle *other = static_cast<Vehicle *>(object->object);
      if (!other || other == &car || !other->owner || !(other->owner->flags & SLOT_ACTIVE)) return;
      // Two computer cars are only tested every so many steps: they rarely touch.
      if (car.control == CONTROL_AI && other->control == CONTROL_AI &&
          dynMan.stepInSecond % collisionRegistry.aiContactInterval != 0)
        return;
      Instance *body = other->graphics.root.instance;
      if (!body) return;  // a car without graphics has nothing to be touched by
      PoseInstanceForStep(*other);
      TestInstance(car, body, &other->velocity, false);
      return;
    }
    case COLLOBJ_SIGN: {
      const LoosePart *part = PartOf(*object);
      if (!part) return;
      const Vector3 v{float(part->body.velocity.x), float(part->body.velocity.y), float(part->body.velocity.z)};
      TestInstance(car, object->instance, &v, false);
      return;
    }
    case COLLOBJ_MESH:
      // The steward's timing lines are tested against every car each step by the steward.
      if (object->instance && !IsStewardLine(object->instance->name))
        TestInstance(car, object->instance, nullptr, true);
      return;
    case COLLOBJ_STATIC: return;  // the scene walk tests those
    default: break;
  }
  if (object->type < 0 || object->type >= LOOSE_TYPES) return;
  if (object->type == COLLOBJ_POST)
    if (LoosePart *part = PartOf(*object))
      part->expiryTime = float(frameClocks.gameClock + playerFile.postsDuration.value);
  car.CollideWithPart(*object);
}

bool Movable(const Vehicle &v) { return v.control == CONTROL_PLAYER || v.control == CONTROL_AI; }

// The loose object a scene contact touched, when the touched instance is one.
CollisionObject *LooseObjectOf(Instance *touched) {
  if (!touched || !(touched->flags & INSTANCE_MOVABLE)) return nullptr;
  return collisionRegistry.FindLoose(touched);
}

// Response quantities of a contact with a loose object's body at the contact point: the
// body's normal speed and inverse effective mass are part of the pair's.
void BodyResponse(const CollisionObject *object, const Vector3 &point, const Vector3 &normal, float *speed,
                  float *invMass, Vector3 *tangential) {
  *speed = 0.0f;
  *invMass = 0.0f;
  *tangential = Vector3{0, 0, 0};
  const LoosePart *part = object ? PartOf(*object) : nullptr;
  if (!part) return;
  double vo, mo;
  Vector3d to;
  part->body.PointResponse(Vector3d(point.x, point.y, point.z), Vector3d(normal.x, normal.y, normal.z), &vo, &mo, &to);
  *speed = float(vo);
  *invMass = float(mo);
  *tangential = Vector3{float(to.x), float(to.y), float(to.z)};
}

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
    v = Add(v, VehiclecontactsCross(Vector3{wheels[w].spin, 0.0f, 0.0f}, offset));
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
    const Vector3 offset{shape.bodyOffset[0], shape.bodyOffset[1], shape.bodyOffset[2]};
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
  } else if (c.type == CONTACT_OBJECT) {
    BodyResponse(static_cast<const CollisionObject *>(c.object), c.contactPoint, c.normal, &vo, &wo, &to);
    w += wo;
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
  const SurfaceEffect *surface = c.type == CONTACT_SCENE ? static_cast<const SurfaceEffect *>(c.object) : nullptr;
  if (other || (surface && surface->sparks)) {
    const float k = std::fmin(slip * 0.0078125f + j * 0.00048828125f - 0.1f, 1.0f);
    if (k > 0.0f && k > shakeLevel) {
      shakeLevel = k;
      shakeRate = slip * 0.00390625f + 0.875f;
      orientation.InverseTransformPoint(position, c.contactPoint, shakePoint);
      // The same scrape is heard: the sound update plays it at this point until the next step.
      sound.scrapeVolume = shakeLevel;
      sound.scrapePitch = shakeRate;
      sound.scrapePoint = shakePoint;
    }
  }
  const Vector3 impulse = Sub(Mul(c.normal, j), Mul(t, j * friction));
  c.magnitude = impulse.Length();
  c.direction = c.magnitude > 0.0f ? Mul(impulse, 1.0f / c.magnitude) : Vector3{0, 0, 0};
  c.reversed = 0.0f;
}

void Vehicle::FindContacts() {
  Instance *root = graphics.root.instance;
  if (!root) return;
  for (int i = 0; i < VEHICLE_HULL_POINTS; ++i) {
    // The point's segment crossed another car's body, a wall, a static object or a sign.
    CollisionContact touch;
    if (!HullPointInUse(i)) {
      root->ClearCollisionContact(i);
      continue;
    }
    // A point without a contact has none to clear. Most points touch nothing: their flag is
    // read here, and only a flagged point (or a missing record, which the query reports) asks.
    const InstanceCollision *record = root->collision;
    if (record && i < record->pointCount && !(record->points[i].flags & COLLISION_POINT_CONTACT)) continue;
    if (!root->GetCollisionPointContact(i, &touch)) continue;
    Vector3 world;
    orientation.TransformPoint(position, feelers[i], world);
    VehicleContact &c = contactList.Take();
    c.point = i;
    c.polygon = touch.triangle;
    c.position = Vector3{touch.position[0], touch.position[1], touch.position[2]};
    Vector3 normal{touch.normal[0], touch.normal[1], touch.normal[2]};
    c.penetration = Vector3::Dot(Sub(c.position, world), normal);
    c.contactPoint = Mul(Add(world, c.position), 0.5f);
    float friction = 0.25f;
    Vehicle *other = CarOf(touch.other, *this);
    if (other) {
      c.type = CONTACT_CAR;
      c.object = other;
      if (i < VEHICLE_WHEELS) {
        // Wheel against wheel: they rub at the middle of the two hubs.
        for (int w = 0; w < VEHICLE_WHEELS; ++w) {
          const Vector3 &a = wheels[i].worldPosition, &b = other->wheels[w].worldPosition;
          if (Sub(a, b).Length() < wheels[i].radius + other->wheels[w].radius) {
            friction = 0.35f;
            c.contactPoint = Mul(Add(a, b), 0.5f);
          }
        }
      }
      // The cars are pushed apart along the line between them more than along the face hit.
      const Vector3 apart = Sub(position, other->position);
      const float distance = apart.Length();
      if (distance > 0.0f) {
        normal = Add(normal, Mul(apart, 6.0f / distance));
        normal.NormalizeSafe();
      }
    } else if (CollisionObject *sign = LooseObjectOf(touch.other)) {
      c.type = CONTACT_OBJECT;
      c.object = sign;
    } else {
      c.type = CONTACT_SCENE;
      c.object = touch.material ? reinterpret_cast<SurfaceEffect *>(touch.material->GetStageSurface(0)) : nullptr;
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
  const Vector3 turn = VehiclecontactsCross(r, impulse);
  angularVelocity = Add(angularVelocity,
                        Vector3{turn.x * inverseInertia.x, turn.y * inverseInertia.y, turn.z * inverseInertia.z});
  if (control == CONTROL_PLAYER && owner && hdVehicle.owner == owner && hdVehicle.IsBuilt()) {
    // The impulse reaches the high-detail model as a force spread over one 40 Hz step.
    const Vector3 f = Mul(contact.direction, 40.0f * contact.magnitude);
    hdVehicle.AddExternalForce(Vector3d(contact.contactPoint.x, contact.contactPoint.y, contact.contactPoint.z),
                               Vector3d(f.x, f.y, f.z), 1.0 / 40.0);
  }
  if (damage && (control == CONTROL_PLAYER || control == CONTROL_AI)) ApplyImpactDamage(r, impulse, contact);
  if (control == CONTROL_REMOTE) {
    // The received state the car is drawn from reacts too, until the next record comes.
    remoteVelocity = Add(remoteVelocity, Mul(contact.direction, contact.magnitude * inverseMass));
  }
}

void Vehicle::ApplyImpactDamage(const Vector3 &point, const Vector3 &impulse, const VehicleContact &contact) {
  ApplyImpactDamage(point, impulse, ToLocal(orientation, contact.normal), contact.type);
}

void Vehicle::Displace(float factor, const Vector3 &direction) {
  const Vector3 move = Mul(direction, factor);
  position = Add(position, move);
  UpdateGraphicsTransform();
  if (control == CONTROL_PLAYER && owner && hdVehicle.owner == owner && hdVehicle.IsBuilt() &&
      !sessionRole.IsDedicatedServer())
    hdVehicle.Translate(Vector3d(move.x, move.y, move.z));
  // A remote car is drawn towards its received position: that moves out of the contact too.
  if (control == CONTROL_REMOTE) remotePosition = Add(remotePosition, move);
}

bool Vehicle::HullPointInUse(int point) const {
  if (point != 10 && point != 11) return true;
  return wingFeeler == 0 || IsPieceAttached(5);
}

void Vehicle::ContactBox(Vector3 &lo, Vector3 &hi) const {
  const float *b = shape.rootBounds;
  if (b[0] < b[3] && b[1] < b[4] && b[2] < b[5]) {
    lo = Vector3{b[0] + shape.bodyOffset[0], b[1] + shape.bodyOffset[1], b[2] + shape.bodyOffset[2]};
    hi = Vector3{b[3] + shape.bodyOffset[0], b[4] + shape.bodyOffset[1], b[5] + shape.bodyOffset[2]};
    return;
  }
  lo = hi = feelers[0];
  for (int k = 1; k < VEHICLE_HULL_POINTS; ++k) {
    const Vector3 &p = feelers[k];
    lo.x = std::fmin(lo.x, p.x), lo.y = std::fmin(lo.y, p.y), lo.z = std::fmin(lo.z, p.z);
    hi.x = std::fmax(hi.x, p.x), hi.y = std::fmax(hi.y, p.y), hi.z = std::fmax(hi.z, p.z);
  }
}

bool Vehicle::CollideWithPart(CollisionObject &object) {
  const LoosePart *part = PartOf(object);
  if (!part || !part->instance || !part->instance->meshes.head) return false;
  Vector3 lo, hi;
  ContactBox(lo, hi);
  Vector3 centre;
  orientation.InverseTransformPoint(position, Vector3{object.centre[0], object.centre[1], object.centre[2]}, centre);
  const float r = object.radius;
  if (centre.x < lo.x - r || centre.x > hi.x + r || centre.y < lo.y - r || centre.y > hi.y + r ||
      centre.z < lo.z - r || centre.z > hi.z + r)
    return false;

  // Of the object's vertices strictly inside the box, the one nearest the car's origin.
  Mesh *mesh = static_cast<Mesh *>(part->instance->meshes.head->item);
  const RigidBody &body = part->body;
  const int count = mesh->GetVertexCount();
  bool found = false;
  Vector3 p{0, 0, 0};
  float best = 0.0f;
  for (int v = 0; v < count; ++v) {
    float q[3];
    if (!mesh->GetVertexPosition(v, &q[0], &q[1], &q[2])) continue;
    const Vector3d w = body.orientation.Apply(Vector3d(q[0], q[1], q[2])) + body.position;
    Vector3 local;
    orientation.InverseTransformPoint(position, Vector3{float(w.x), float(w.y), float(w.z)}, local);
    if (!(local.x > lo.x && local.x < hi.x && local.y > lo.y && local.y < hi.y && local.z > lo.z && local.z < hi.z))
      continue;
    const float d2 = local.LengthSquared();
    if (!found || d2 < best) {
      found = true;
      best = d2;
      p = local;
    }
  }
  if (!found) return false;

  VehicleContact &c = contactList.Take();
  c.point = -1;
  c.type = object.type;
  c.object = &object;
  c.polygon = -1;
  const float d = p.Length();
  const Vector3 v = d > 0.0f ? Mul(p, -std::fmax(boundingRadius - d, 0.0f) / d) : Mul(p, -1.0f);
  // The push points inwards from the nearer side face.
  const float dx = p.x >= 0.0f ? hi.x - p.x : p.x - lo.x;
  const float dz = p.z >= 0.0f ? hi.z - p.z : p.z - lo.z;
  float ex = 0.0f, ez = 0.0f;
  if (dz <= dx) ez = p.z >= 0.0f ? -dz : dz;
  else ex = p.x >= 0.0f ? -dx : dx;
  const Vector3 sep{0.1f * (v.x + ex), 0.1f * v.y, 0.1f * (v.z + ez)};
  c.penetration = sep.Length();
  c.normal = c.penetration > 0.0f ? Mul(ToWorld(orientation, sep), 1.0f / c.penetration) : Vector3{0, 1, 0};
  orientation.TransformPoint(position, Sub(p, sep), c.position);
  c.contactPoint = c.position;

  float vc, mc, vo, mo;
  Vector3 tc, to;
  GetContactResponse(c.contactPoint, c.normal, &vc, &mc, &tc);
  BodyResponse(&object, c.contactPoint, c.normal, &vo, &mo, &to);
  Vector3 t = Sub(tc, to);
  if (t.LengthSquared() > 1.0f) t = Mul(t, 1.0f / t.Length());
  const float w = mc + mo;
  const float j = w > 0.0f ? -std::fmin(vc - vo, 0.0f) / w : 0.0f;
  const Vector3 impulse = Sub(Mul(c.normal, j), Mul(t, 0.2f * j));
  c.magnitude = impulse.Length();
  c.direction = c.magnitude > 0.0f ? Mul(impulse, 1.0f / c.magnitude) : Vector3{0, 0, 0};
  c.reversed = 0.0f;
  return true;
}

void Vehicle::ContactEffects(const VehicleContact &c, float severity) {
  int sample = -1;
  float level = 0.0f;
  bool sparks = false;
  const auto raised = [&](int base) {
    const long step = std::lround(3.0f * level);
    return base + int(step < 0 ? 0 : step > 3 ? 3 : step) + (randomSource.Signed() > 0.0f ? 1 : 0);
  };
  if (c.type >= COLLOBJ_CONE && c.type <= COLLOBJ_PART) {
    sample = 51;
    level = severity;
  } else if (c.type == CONTACT_CAR) {
    level = (severity - 1000.0f) * 0.00025f;
    sample = raised(46);
    sparks = playerFile.vehicleSparks.value != 0;
  } else if (c.type == CONTACT_SCENE) {
    const SurfaceEffect *surface = static_cast<const SurfaceEffect *>(c.object);
    level = (severity - 1000.0f) * 0.00025f;
    sample = surface ? surface->sounds[0] : 41;
    if (sample != -1) sample = raised(sample);
    sparks = surface && surface->sparks;
  }
  if (sparks && c.point >= 0 && c.point < VEHICLE_IMPACTS) {
    Vector3 r;
    orientation.InverseTransformPoint(position, c.contactPoint, r);
    const Vector3 v = GetPointVelocity(r);
    if (v.LengthSquared() > 49.0f) RecordBodyImpact(c.point, 8, 8, r);
  }
  if (sample == -1 || !(level > 0.01f)) return;
  if (level > 1.0f) level = 1.0f;
  // A harder knock of this frame still sounds: a softer one does not cut it short.
  if (sound.GetRequestedVolume(sample) > level * sound.volumeRatio) return;
  // Heard where the knock is, not at the car's centre.
  sound.TriggerAt(sample, 2, level, 1.0f, c.contactPoint);
  PackedRecord *record = outgoingRecords.Alloc();
  record->SetHeader(RECORD_SOUND, 0, 3, slotIndex, float(frameClocks.gameClock), DELIVERY_LOCAL);
  PackedSound::Pack(record->payload, 1.0f, level, 2, sample);
}

bool RecordWallSkid(const Vehicle &car, const VehicleContact &c, float severity) {
  if (c.type != CONTACT_SCENE || c.point < 0 || c.point > 3) return false;
  const SurfaceEffect *surface = static_cast<const SurfaceEffect *>(c.object);
  if (!surface || !surface->wallSkids) return false;
  const float threshold = car.damage.wallSkidThresh;
  if (!(severity > threshold)) return false;
  if (!simEvents || !simEvents->WallSkidsShown()) return false;
  // Twice the threshold (or any hit, without one) leaves the darkest mark.
  float intensity = threshold > 0.0f ? severity / (2.0f * threshold) : 1.0f;
  if (!(intensity < 1.0f)) intensity = 1.0f;
  PackedRecord *r = outgoingRecords.Alloc();
  r->SetHeader(RECORD_EFFECT, WALLSKID_RECORD_TYPE, WALLSKID_RECORD_BYTES, car.slotIndex, float(frameClocks.gameClock),
               DELIVERY_NORMAL);
  memset(r->payload, 0, WALLSKID_RECORD_BYTES);
  // The mark lies where the wheel met the wall's face.
  PackedPosition at;
  at.Pack(c.position.x, c.position.y, c.position.z);
  at.Write(r->payload + WALLSKID_POSITION);
  int8_t normal[3];
  PackNormal(c.normal, normal);
  memcpy(r->payload + WALLSKID_NORMAL, normal, sizeof normal);
  r->payload[WALLSKID_INTENSITY] = uint8_t(std::lrint(intensity * 255.0f));
  return true;
}

void Vehicle::Step() {
  shakeLevel = 0.0f;
  shakeRate = 1.0f;
  shakePoint = Vector3{0, 0, 0};
  sound.scrapeVolume = 0.0f;
  sound.scrapePitch = 1.0f;
  if (!Movable(*this)) return;

  // The last step's impacts were handed to the graphics in its PostStep.

  PoseInstanceForStep(*this);

  contactList.count = 0;
  // Contacts left from the last step would push the car again: every point starts clear.
  Instance *root = graphics.root.instance;
  if (root) root->ClearCollisionContact(COLLISION_ALL_POINTS);
  const float ahead = pointAhead.Length() + 3.2f;
  const float radius = ahead > boundingRadius ? ahead : boundingRadius;
  if (owner && (owner->flags & SLOT_ACTIVE)) {
    const float centre[3] = {position.x, position.y, position.z};
    searchGrid.QueryObjects(this, centre, radius, ContactWith, this);
  }
  orientation.TransformPoint(position, pointAhead, pointAheadWorld);
  if (root && NeedsSceneCollision()) {
    const float reach = UpdateSceneCollisionPoints(nullptr);
    const float centre[3] = {position.x, position.y, position.z};
    searchGrid.QueryStatic(root, centre, reach);
  }
  // The loose objects' contacts are in the list already; the hull points' follow.
  FindContacts();
  const int n = contactList.count;
  if (n == 0) {
    if (pieceLaunches.count) collisionRegistry.TakePieceLaunches();
    return;
  }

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
    const float severity = std::fabs(c.magnitude);
    c.reversed = -c.magnitude;
    if (c.type == CONTACT_CAR) {
      Vehicle *other = static_cast<Vehicle *>(c.object);
      if (!other->IsImmovable()) {
        VehicleContact back = c;
        back.magnitude = c.reversed;
        other->ApplyContact(back, true);
      }
    } else if (c.type >= COLLOBJ_CONE && c.type <= COLLOBJ_PART && c.object) {
      // Shards take their share of the separation below but no hit.
      collisionRegistry.Hit(*static_cast<CollisionObject *>(c.object), c, time);
    }
    ContactEffects(c, severity);
    RecordWallSkid(*this, c, severity);
  }

  for (int i = 0; i < n; ++i) {
    const VehicleContact &c = contactList.records[i];
    if (c.type == CONTACT_SCENE) {
      Displace(c.penetration, c.normal);  // the scene does not give way
      continue;
    }
    if (c.type >= COLLOBJ_CONE && c.type <= COLLOBJ_SHARD) {
      CollisionObject *object = static_cast<CollisionObject *>(c.object);
      const LoosePart *part = object ? PartOf(*object) : nullptr;
      const float other = part ? float(part->body.mass) : 0.0f;
      const float both = totalMass + other;
      const float mine = both > 0.0f ? c.penetration * other / both : 0.0f;
      if (mine != 0.0f) Displace(mine, c.normal);
      if (object && c.penetration - mine != 0.0f) collisionRegistry.ApplyHit(*object, c, c.penetration - mine);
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
  // Pieces the contacts broke off fly from here.
  if (pieceLaunches.count) collisionRegistry.TakePieceLaunches();
}

}  // namespace ktrn
