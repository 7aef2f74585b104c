/*
 * Carries a loose part from its mesh to its final removal. BuildCollisionPoints turns the
 * instance's geometry into test segments whose length depends on mass and stiffness, so SetMass
 * and SetCollParams must come first. Update then advances the body through Step, which poses the
 * instance, gathers contacts at those segments and turns them into forces, until the part rests,
 * is held and is finished. The points array and the instance's collision points share one
 * numbering, with index 0 kept for the path of the centre. ApplyHit and Move feed outside
 * collisions into the same body, and ShowAt draws it between updates.
 */
#include "physics/loosepart.h"

#include <cmath>
#include <cstring>

#include "engine/scene/collision.h"
#include "engine/scene/instancegeometry.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "shell/trace.h"
#include "vehicle/htree.h"
#include "vehicle/searchgrid.h"

namespace ktrn {

namespace {

const float kFar = 1e9f;

Vector3d FromFloats(const float p[3]) { return Vector3d(p[0], p[1], p[2]); }

void ToFloats(const Vector3d &v, float out[3]) {
  out[0] = (float)v.x;
  out[1] = (float)v.y;
  out[2] = (float)v.z;
}

double Sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

void SetPoint(Instance *instance, int index, const Vector3d &from, const Vector3d &to) {
  CollisionPointDef d;
  ToFloats(from, d.start);
  ToFloats(to, d.end);
  instance->SetCollisionPoint(d, index);
}

}  // namespace

LoosePart::LoosePart() { ResetDefaults(); }

// With both times at FLT_MAX the part stays live until it settles or a time is set. The body is
// not touched here.
void LoosePart::ResetDefaults() {
  memset(startPosition, 0, sizeof startPosition);
  memset(startAngles, 0, sizeof startAngles);
  expiryTime = restTime = FLT_MAX;
  updateTime = 0.0f;
  stiffness = 256.0;
  damping = 64.0;
  friction = 0.5;
  linearDrag = 0.001;
  angularDrag = 0.0005;
  pointCount = 0;
  memset(points, 0, sizeof points);
  memset(previousPosition, 0, sizeof previousPosition);
  radius = 0.0f;
  instance = nullptr;
}

bool LoosePart::SetCollParams(double k, double c, double mu) {
  // Written as !(x > 0) so that a NaN is refused as well; infinity passes that comparison and
  // needs isfinite.
  if (!(k > 0.0) || !(c > 0.0) || !(mu > 0.0) || !std::isfinite(k) || !std::isfinite(c) || !std::isfinite(mu)) {
    TRACE(1, "Loose part contact parameters %g %g %g refused", k, c, mu);
    return false;
  }
  stiffness = k;
  damping = c;
  friction = mu;
  return true;
}

bool LoosePart::SetMass(double mass, const Vector3d &inertia) {
  const bool ok = mass > 0.0 && inertia.x > 0.0 && inertia.y > 0.0 && inertia.z > 0.0 && std::isfinite(mass) &&
                  std::isfinite(inertia.x) && std::isfinite(inertia.y) && std::isfinite(inertia.z);
  if (!ok) {
    TRACE(1, "Loose part mass %g and inertia %g %g %g refused", mass, inertia.x, inertia.y, inertia.z);
    return false;
  }
  body.mass = mass;
  body.inverseMass = 1.0 / mass;
  body.SetInertia(inertia);
  return true;
}

// Works on the mesh with the most vertices. The first pick is the vertex farthest from the origin;
// each further pick is the vertex whose nearest chosen point is farthest away, which spreads up to
// eight points over the shape.
void LoosePart::SampleMeshPoints() {
  pointCount = 0;
  radius = 0.0f;
  Mesh *mesh = nullptr;
  int most = 0;
  for (PtrListNode *n = instance ? instance->meshes.head : nullptr; n; n = n->next) {
    Mesh *m = static_cast<Mesh *>(n->item);
    if (m->GetVertexCount() > most) {
      most = m->GetVertexCount();
      mesh = m;
    }
  }
  float chosen[8][3];
  int n = 0;
  if (mesh) {
    const int target = most < 8 ? most : 8;
    while (n < target) {
      int best = -1;
      float bestScore = -1.0f;
      for (int v = 0; v < most; v++) {
        float p[3];
        if (!mesh->GetVertexPosition(v, &p[0], &p[1], &p[2])) continue;
        float score;
        if (n == 0) {
          score = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        } else {
          score = FLT_MAX;
          for (int c = 0; c < n; c++) {
            const float dx = p[0] - chosen[c][0], dy = p[1] - chosen[c][1], dz = p[2] - chosen[c][2];
            score = fminf(score, dx * dx + dy * dy + dz * dz);
          }
        }
        // The score starts at -1, so a vertex coinciding with a chosen one (score 0) can still be
        // taken: a mesh with few distinct positions yields repeated points.
        if (score > bestScore) {
          bestScore = score;
          best = v;
        }
      }
      // No vertex gave a usable position; without this exit n would never reach the target.
      if (best < 0) break;
      mesh->GetVertexPosition(best, &chosen[n][0], &chosen[n][1], &chosen[n][2]);
      n++;
    }
  }
  // Points are pushed outward along their ray from the origin, farther for a heavy part or a soft
  // contact. Mass 10 and stiffness 256 give 0.055 + 0.015 = 0.070, so a point at 0.5 moves to
  // 0.57. A point at the origin has no ray and stays.
  const double margin = sqrt(2.0) * body.mass / stiffness + 0.015;
  for (int c = 0; c < n; c++) {
    const double length = sqrt((double)chosen[c][0] * chosen[c][0] + (double)chosen[c][1] * chosen[c][1] +
                               (double)chosen[c][2] * chosen[c][2]);
    if (length > 0.0) {
      const double scale = (length + margin) / length;
      for (float &a : chosen[c]) a = (float)(a * scale);
      radius = fmaxf(radius, (float)(length + margin));
    }
  }
  if (n == 0) return;
  // The first chosen point moves to the end: point 0 is the centre.
  for (int c = 1; c < n; c++) memcpy(points[c], chosen[c], sizeof points[c]);
  // With eight chosen, chosen[1] to chosen[7] keep their index and chosen[0] fills points[8], the
  // last of the nine slots.
  memcpy(points[n], chosen[0], sizeof points[n]);
  memset(points[0], 0, sizeof points[0]);
  pointCount = n + 1;
}

void LoosePart::BuildCollisionPoints() {
  SampleMeshPoints();
  if (!instance) return;
  CollisionPointDef defs[LOOSE_PART_POINTS];
  for (int p = 0; p < pointCount; p++) {
    memset(defs[p].start, 0, sizeof defs[p].start);
    memcpy(defs[p].end, points[p], sizeof defs[p].end);
  }
  instance->SetCollisionPoints(defs, pointCount);
}

// Takes the wheel's axle along x and sizes it from the instance's bounds. The segments are
// registered with zero length here; PlaceContactPoints gives them their ends in every pass of
// Step.
void LooseWheel::BuildCollisionPoints() {
  float lo[3], hi[3];
  pointCount = 0;
  if (!instance) return;
  ComputeInstanceBounds(instance, lo, hi);
  // Inverted bounds mean there was nothing to measure; the part is left with no points.
  if (lo[0] > hi[0]) return;
  const double margin = body.mass / stiffness;
  halfWidth = (hi[0] - lo[0]) / 2.0 + margin;
  wheelRadius = fmax(hi[1] - lo[1], hi[2] - lo[2]) / 2.0 + margin;
  // Distance from the centre to the edge of the rim, the farthest contact point: half width 0.3
  // and wheel radius 0.4 give 0.5.
  radius = (float)sqrt(wheelRadius * wheelRadius + halfWidth * halfWidth);
  pointCount = LOOSE_PART_POINTS;
  memset(points, 0, sizeof points);
  CollisionPointDef defs[LOOSE_PART_POINTS];
  memset(defs, 0, sizeof defs);
  instance->SetCollisionPoints(defs, pointCount);
}

// The negated second row of the orientation serves as the downward direction in wheel axes. Its y
// and z part, stretched to the wheel radius, is the lowest rim point. For an unrotated wheel a =
// -1 and b = 0, so l = -wheelRadius and m = 0.
void LooseWheel::PlaceContactPoints() {
  if (!instance) return;
  const Matrix3d &R = body.orientation;
  const double a = -R.m[1][1], b = -R.m[1][2];
  const double s = sqrt(a * a + b * b);
  // A wheel lying flat has no lowest rim point (s = 0), so a fixed direction avoids the division
  // by zero.
  const double l = s > 0.0 ? wheelRadius * a / s : wheelRadius, m = s > 0.0 ? wheelRadius * b / s : 0.0;
  const double e = -R.m[1][0] >= 0.0 ? halfWidth : -halfWidth;
  // The side facing down gets four rim points a quarter turn apart and its centre; the other side
  // gets three, without the one pointing up.
  const Vector3d rim[8] = {{e, l, m},  {e, m, -l},  {e, -l, -m},  {e, -m, l},
                           {e, 0, 0},  {-e, l, m},  {-e, m, -l},  {-e, -m, l}};
  for (int p = 0; p < 8; p++) {
    ToFloats(rim[p], points[p + 1]);
    SetPoint(instance, p + 1, Vector3d(), rim[p]);
  }
}

// Measures how far the part lies sideways beyond the waypoint's width on its side. With off = -7,
// width[0] = 5 and radius 0.5 the excess is 2, not below 1.5, so the part is left lying there.
// Without a waypoint it may go.
bool LoosePart::IsRemovable() {
  const Vector3 at = {(float)body.position.x, (float)body.position.y, (float)body.position.z};
  Waypoint *w = aiDatabase.FindWaypoint(at, nullptr);
  if (!w) return true;
  const double off = (body.position.x - w->pos.x) * w->perp.x + (body.position.y - w->pos.y) * w->perp.y +
                     (body.position.z - w->pos.z) * w->perp.z;
  const double a = off < 0.0 ? -off - w->width[0] : off - w->width[1];
  return a < radius + 1.0;
}

Vector3d LoosePart::Drag(const Vector3d &v, double coefficient) {
  Vector3d q(v.x * v.x, v.y * v.y, v.z * v.z);
  const double q2 = q.LengthSquared();
  // q2 is a squared length, so it is compared with 16384 squared. A speed of 200 along one axis
  // gives 40000, cut to 16384.
  if (q2 > 268435456.0) q = q * (16384.0 / sqrt(q2));
  return Vector3d(-Sign(v.x) * coefficient * q.x, -Sign(v.y) * coefficient * q.y, -Sign(v.z) * coefficient * q.z);
}

// A negative normal speed means approach, so damping then adds to the push. With k = 256, c = 64
// and depth 0.1, approaching at 1 gives 25.6 + 64 = 89.6; leaving at 1 gives -38.4, halved to
// -19.2.
double LoosePart::NormalForce(double k, double c, double depth, double normalSpeed) {
  if (depth < 0.0) return 0.0;
  double f = k * depth - c * normalSpeed;
  if (f < 0.0) f *= 0.5;
  if (f < -65536.0) f = -65536.0;
  if (f > 65536.0) f = 65536.0;
  return f;
}

// Keeps the magnitudes' total at the largest single one, so touching at many points does not push
// harder than touching at one: 30 and 10 become 22.5 and 7.5.
void LoosePart::ShareContacts(double *magnitudes, int count) {
  if (count < 2) return;
  double largest = 0.0, sum = 0.0;
  for (int i = 0; i < count; i++) {
    largest = fmax(largest, magnitudes[i]);
    sum += magnitudes[i];
  }
  const double scale = sum > 0.0 ? largest / sum : 0.0;
  for (int i = 0; i < count; i++) magnitudes[i] *= scale;
}

// Forces are worked out twice: those of the first pass drive HalfStep, and those of the second,
// recomputed from the state it left, drive FullStep.
void LoosePart::Step(double h, bool simple) {
  for (int pass = 0; pass < 2; pass++) {
    body.force = Vector3d(0.0, -9.81 * body.mass, 0.0);
    body.torque = Vector3d();
    body.force += Drag(body.velocity, linearDrag);
    body.torque += Drag(body.angularVelocity, angularDrag);

    double search = radius;
    if (instance) {
      if (pass == 1) {
        // In the second pass, point 0 spans the way from the previous position to the present
        // centre, in body axes, so a surface crossed between steps is still hit. This must be
        // computed before previousPosition is overwritten, and the search radius grows to cover
        // it.
        const Vector3d d = body.orientation.ApplyTransposed(FromFloats(previousPosition) - body.position);
        ToFloats(body.position, previousPosition);
        SetPoint(instance, 0, d, Vector3d());
        search = fmax(radius, d.Length());
      } else {
        SetPoint(instance, 0, Vector3d(), Vector3d());
      }
    }
    // Must come before the query, because a wheel's points depend on its present orientation.
    PlaceContactPoints();
    if (instance) {
      const Vector3d angles = body.orientation.ToEuler();
      instance->SetPositionOrientation((float)body.position.x, (float)body.position.y, (float)body.position.z,
                                       (float)angles.x, (float)angles.y, (float)angles.z);
      if (!simple) {
        float c[3];
        ToFloats(body.position, c);
        searchGrid.QueryStatic(instance, c, (float)search);
      }
    }

    Vector3d arms[LOOSE_PART_POINTS], directions[LOOSE_PART_POINTS];
    double magnitudes[LOOSE_PART_POINTS];
    int found = 0;
    // Point 0 is left out: it gives no force and is dealt with after both passes.
    for (int i = 1; instance && i < pointCount; i++) {
      CollisionContact contact;
      if (instance->GetCollisionPointContact(i, &contact) != 1) continue;
      const Vector3d c = FromFloats(contact.position), n = FromFloats(contact.normal);
      const Vector3d w = body.orientation.Apply(FromFloats(points[i])) + body.position;
      // The force acts midway between the segment's end and the contact. An end at height -0.02
      // with a contact at 0.03 and an upward normal gives depth 0.05, acting at 0.005.
      const Vector3d r = (w + c) * 0.5 - body.position;
      const double depth = Dot(c - w, n);
      const Vector3d u = body.velocity + Cross(body.angularVelocity, r);
      const double un = Dot(u, n);
      const double f = NormalForce(stiffness, damping, depth, un);
      Vector3d t = u - n * un;
      // Friction grows with slip up to a speed of 1 and is constant above. With f = 100 and
      // friction 0.5, slip 0.2 gives 10 and slip 3 gives 50.
      if (t.LengthSquared() > 1.0) t = t * (1.0 / t.Length());
      const Vector3d F = n * f - t * (friction * f);
      const double size = F.Length();
      arms[found] = r;
      magnitudes[found] = size;
      directions[found] = size > 0.0 ? F * (1.0 / size) : Vector3d();
      found++;
      instance->ClearCollisionContact(i);
    }
    // The forces wait until all contacts are known, since the scaling needs every magnitude.
    ShareContacts(magnitudes, found);
    for (int i = 0; i < found; i++) body.AddForceAtArm(arms[i], directions[i] * magnitudes[i]);
    if (pass == 0) body.HalfStep(h / 2.0);
    else body.FullStep(h);
  }

  if (simple) {
    // The search starts 2 above the centre, and the one leaf found there serves all points; its
    // six coefficients give the ground height as a quadratic in x and z.
    HTreeQuery q = {body.position.x, body.position.y + 2.0, body.position.z, 0.0, 1e37, 0.0, nullptr};
    if (hTree.FindSurface(q) && q.leaf) {
      const double *k = q.leaf->c;
      for (int i = 1; i < pointCount; i++) {
        const Vector3d w = body.orientation.Apply(FromFloats(points[i])) + body.position;
        const double ground = k[0] * w.x * w.x + k[1] * w.z * w.z + k[2] * w.x * w.z + k[3] * w.x + k[4] * w.z + k[5];
        if (w.y < ground) {
          // Later points see the raised position, so the total lift is that of the deepest: 0.1
          // and then 0.3 below lift by 0.1 and 0.2. The horizontal slowing, however, applies once
          // for each point that lifts.
          body.position.y += ground - w.y;
          body.velocity.y = 0.0;
          body.velocity.x *= 0.949999988079071;
          body.velocity.z *= 0.949999988079071;
          body.force = body.torque = body.angularVelocity = body.angularMomentum = Vector3d();
        }
      }
    }
  }
  CollisionContact contact;
  if (instance && pointCount > 0 && instance->GetCollisionPointContact(0, &contact) == 1) {
    const Vector3d c = FromFloats(contact.position), n = FromFloats(contact.normal);
    const Vector3d w0 = body.orientation.Apply(FromFloats(points[0])) + body.position;
    // The centre itself went through a surface: it is set back to 0.01 in front of it and loses
    // its velocity along the normal. Move also resets previousPosition, so the next sweep starts
    // from the corrected place.
    LooseContact push = {0.0, Vector3d(), Vector3d(), Dot(c - w0, n) + 0.009999999776482582, n};
    float out[3];
    Move(push, out);
    body.velocity -= n * Dot(body.velocity, n);
    instance->ClearCollisionContact(0);
  }
}

bool LoosePart::Update(float t, float outPosition[3], bool simple) {
  updateTime = t;
  if (t <= fminf(restTime, expiryTime)) {
    if (!instance) return false;
    // Two steps of 0.0125 s make up one 40 Hz update.
    Step(0.0125, simple);
    Step(0.0125, simple);
    ToFloats(body.position, outPosition);
    const Vector3d angles = body.orientation.ToEuler();
    instance->SetPositionOrientation((float)body.position.x, (float)body.position.y, (float)body.position.z,
                                     (float)angles.x, (float)angles.y, (float)angles.z);
    Vector3d spin;
    body.ApplyWorldInverseInertia(body.torque, &spin);
    // A part falling this fast is stopped where it is and counts as resting.
    if (body.velocity.y < -100.0) {
      body.velocity = Vector3d();
      body.SetAngularVelocity(Vector3d());
      // Low speed alone is not enough: at the top of a toss a part is nearly still but gravity
      // remains unbalanced, so the remaining force and torque must be small too.
      restTime = t;
    } else if (body.velocity.LengthSquared() < 0.04 && body.angularVelocity.LengthSquared() < 0.0004 &&
               body.force.LengthSquared() * body.inverseMass < 0.04 && spin.LengthSquared() < 0.0004) {
      body.velocity = Vector3d();
      body.SetAngularVelocity(Vector3d());
      restTime = t;
    }
    return true;
  }
  // With restTime 50 and a removal delay of 10 the part is held until 60, or until expiryTime if
  // that is earlier.
  if (t <= fminf(restTime + playerFile.debrisRemoval.value, expiryTime)) {
    body.velocity = Vector3d();
    body.SetAngularVelocity(Vector3d());
    ToFloats(body.position, outPosition);
    return true;
  }
  // A finished part that is not removable keeps its place and stays visible; the result is false
  // either way.
  if (IsRemovable()) {
    if (instance) {
      instance->SetPosition(kFar, kFar, kFar);
      instance->SetVisibility(0, 0, 0);
    }
    body.velocity = Vector3d();
    body.SetAngularVelocity(Vector3d());
    body.position = Vector3d(kFar, kFar, kFar);
    ToFloats(body.position, previousPosition);
  }
  ToFloats(body.position, outPosition);
  return false;
}

void LoosePart::ApplyHit(const LooseContact &contact, float t) {
  updateTime = t;
  // Pushing restTime ahead wakes a resting part and lets it settle again. expiryTime is not
  // extended, so an expired part stays finished.
  restTime = t + 100.0f;
  body.ApplyImpulse(contact.direction * contact.impulse, body.position - contact.point);
}

void LoosePart::Move(const LooseContact &contact, float outPosition[3]) {
  body.position += contact.separationDirection * contact.separation;
  ToFloats(body.position, outPosition);
  // Without this the next step would sweep across the displacement as if the part had travelled
  // it.
  ToFloats(body.position, previousPosition);
  if (instance) instance->SetPosition(outPosition[0], outPosition[1], outPosition[2]);
}

// Extrapolates from the last update with constant velocities and poses only the instance; the body
// keeps its state. At speed 5, 0.01 s after the update, the part is drawn 0.05 further on.
void LoosePart::ShowAt(float t) {
  if (!instance) return;
  const double dt = t - updateTime;
  Matrix3d r = body.orientation;
  r.RotateWorld(body.angularVelocity * dt);
  const Vector3d p = body.position + body.velocity * dt, angles = r.ToEuler();
  instance->SetPositionOrientation((float)p.x, (float)p.y, (float)p.z, (float)angles.x, (float)angles.y,
                                   (float)angles.z);
}

// Restores pose and motion only: restTime, expiryTime and updateTime keep their values. Old
// contacts are cleared and previousPosition follows, so nothing from the former place acts on the
// next step.
void LoosePart::ResetToStart(float outPosition[3]) {
  if (instance) {
    instance->SetPositionOrientation(startPosition[0], startPosition[1], startPosition[2], startAngles[0],
                                     startAngles[1], startAngles[2]);
    instance->ClearCollisionContact(COLLISION_ALL_POINTS);
  }
  body.position = FromFloats(startPosition);
  body.SetOrientation(FromFloats(startAngles));
  body.velocity = Vector3d();
  body.SetAngularVelocity(Vector3d());
  memcpy(previousPosition, startPosition, sizeof previousPosition);
  memcpy(outPosition, startPosition, sizeof startPosition);
}

}  // namespace ktrn
