// A hand-made car for the performance tables and the waypoint speed profile.
#pragma once
#include <cfloat>
#include <memory>

#include "vehicle/vehicle.h"

// A car of 1000 kg without downforce whose four tyres share the load evenly with one grip
// coefficient and no load sensitivity; its centre of gravity 0.5 m up, rear-wheel drive with
// two gears and a flat torque curve of 300 N m at full throttle (-20 closed) up to 800 rad/s.
inline std::unique_ptr<ktrn::Vehicle> EvenCar(float mu) {
  std::unique_ptr<ktrn::Vehicle> v(new ktrn::Vehicle);
  const float x[4] = {0.8f, -0.8f, 0.8f, -0.8f}, z[4] = {-1.3f, -1.3f, 1.3f, 1.3f};
  for (int i = 0; i < ktrn::VEHICLE_WHEELS; ++i) {
    ktrn::VehicleWheel &w = v->wheels[i];
    w.mountX = x[i];
    w.mountZ = z[i];
    w.centreHeight = -0.2f;
    w.radius = 0.3f;
    w.loadShare = 0.25f;
    w.loadSensitivity = 0.0f;
    w.loadCap = FLT_MAX;
    w.grip = mu;
    w.rollingResistance = 0.0f;
  }
  v->mass = v->totalMass = 1000.0f;
  v->inverseMass = 0.001f;
  v->downforce = 0.0f;
  v->drag[2] = 0.5f;
  v->brakeMax[0] = 3000.0f;
  v->brakeMax[1] = 2000.0f;
  v->wheelDrive = ktrn::WHEELDRIVE_REAR;
  v->revLimit = 800.0f;
  v->forwardGears = 2;
  v->gearRatios[1] = 10.0f;
  v->gearRatios[2] = 5.0f;
  v->torqueCount = 27;
  v->torqueTable = new float[2 * 27];
  for (int i = 0; i < 27; ++i) v->torqueTable[2 * i] = -20.0f, v->torqueTable[2 * i + 1] = 320.0f;
  return v;
}

