// A car-like multibody for the rigid-body tests: a chassis and four corners, each a wheel on a
// spindle (joint and hinge) held to the chassis by five bars, 40 constraint rows in all.
#pragma once
#include <cstdio>

#include "physics/rbsystem.h"

namespace testcar {

using ktrn::RigidBody;
using ktrn::RigidBodySystem;
using ktrn::Vector3d;

inline bool BuildCar(RigidBodySystem *s, bool joints = true) {
  char msg[256] = "";
  s->Reserve(9, 4, 4, 20);
  s->AddBody("body", 600.0, Vector3d(800.0, 900.0, 250.0), Vector3d(0, 0.35, 0), Vector3d(), Vector3d(), Vector3d(),
             msg, sizeof msg);
  const char *corner[4] = {"fl", "fr", "rl", "rr"};
  for (int c = 0; c < 4; c++) {
    double side = c % 2 == 0 ? 1.0 : -1.0;  // +x is left
    double z = c < 2 ? -1.3 : 1.4;          // -z is forward
    char name[32];
    snprintf(name, sizeof name, "%s_spindle", corner[c]);
    RigidBody *spindle = s->AddBody(name, 8.0, Vector3d(0.05, 0.05, 0.05), Vector3d(side * 0.68, 0.3, z), Vector3d(),
                                    Vector3d(), Vector3d(), msg, sizeof msg);
    snprintf(name, sizeof name, "%s_wheel", corner[c]);
    RigidBody *wheel = s->AddBody(name, 12.0, Vector3d(0.9, 0.6, 0.6), Vector3d(side * 0.75, 0.3, z), Vector3d(),
                                  Vector3d(), Vector3d(), msg, sizeof msg);
    if (!spindle || !wheel) return false;
    if (joints) {
      if (!s->AddJoint(nullptr, wheel, spindle, wheel->position, msg, sizeof msg)) return false;
      if (!s->AddHinge(nullptr, wheel, spindle, Vector3d(1, 0, 0), msg, sizeof msg)) return false;
    }
    RigidBody *body = &s->bodies[0];
    const Vector3d outer[5] = {{side * 0.66, 0.45, z - 0.02}, {side * 0.66, 0.45, z + 0.02},
                               {side * 0.70, 0.15, z - 0.02}, {side * 0.70, 0.15, z + 0.02},
                               {side * 0.68, 0.30, z + 0.12}};
    const Vector3d inner[5] = {{side * 0.35, 0.47, z - 0.2}, {side * 0.35, 0.47, z + 0.2},
                               {side * 0.30, 0.12, z - 0.25}, {side * 0.30, 0.12, z + 0.25},
                               {side * 0.30, 0.31, z + 0.12}};
    for (int b = 0; b < 5; b++) {
      snprintf(name, sizeof name, "%s_link%d", corner[c], b);
      if (b == 4 && c < 2) snprintf(name, sizeof name, "%s_steering", corner[c]);
      if (!s->AddBar(name, spindle, body, outer[b], inner[b], msg, sizeof msg)) return false;
    }
  }
  if (s->Build(msg, sizeof msg) != 0) {
    fprintf(stderr, "%s", msg);
    return false;
  }
  return true;
}

// Spring-damper of one corner between spindle and chassis, and a tire spring on a flat ground
// at y = 0; gravity on every body.
inline void AddCarForces(RigidBodySystem *s, double driveTorque) {
  RigidBody *body = &s->bodies[0];
  for (int i = 0; i < s->bodyCount; i++) s->bodies[i].force += Vector3d(0, -9.81 * s->bodies[i].mass, 0);
  for (int c = 0; c < 4; c++) {
    RigidBody *spindle = &s->bodies[1 + 2 * c];
    RigidBody *wheel = &s->bodies[2 + 2 * c];
    double travel = spindle->position.y - body->position.y + 0.05;  // 0 at rest design height
    double rate = (spindle->velocity.y - body->velocity.y);
    double fs = -60000.0 * travel - 3000.0 * rate + 1500.0;
    spindle->force += Vector3d(0, fs, 0);
    body->AddForceAtPoint(spindle->position, Vector3d(0, -fs, 0));
    double penetration = 0.3 - wheel->position.y;
    if (penetration > 0) {
      Vector3d contact = wheel->position - Vector3d(0, 0.3, 0);
      double fy = 200000.0 * penetration - 1500.0 * wheel->velocity.y;
      if (fy < 0) fy = 0;
      // Rolling resistance keeps the wheel from creeping forever in the tests.
      double fz = -0.5 * fy * (wheel->velocity.z - wheel->angularVelocity.x * 0.3);
      wheel->AddForceAtPoint(contact, Vector3d(0, fy, fz));
    }
    wheel->torque += wheel->orientation.Apply(Vector3d(driveTorque, 0, 0));
    spindle->torque -= wheel->orientation.Apply(Vector3d(driveTorque, 0, 0));
  }
}

// One sub-step in the order the car model uses.
inline double StepCar(RigidBodySystem *s, double h, double driveTorque) {
  s->ClearForces();
  AddCarForces(s, driveTorque);
  s->Solve();
  s->ApplyConstraintForces();
  s->HalfStep(h / 2);
  s->ClearForces();
  AddCarForces(s, driveTorque);
  s->Solve();
  s->ApplyConstraintForces();
  return s->FullStep(h);
}

}  // namespace testcar
