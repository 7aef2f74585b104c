// Internals shared by the source files of the high-detail model (hdvehicle*.cpp); nothing
// outside them includes this.
#pragma once

#include "physics/rigidbody.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

// Problems found while building a car are logged at the error level, except while a session
// runs: a car loaded then adds nothing to the log.
#define HDV_NOTE(...)                                   \
  do {                                                  \
    if (game.phase != PHASE_RUN) TRACE(1, __VA_ARGS__); \
  } while (0)

const double kHdvPi = 3.141592653589793;
const double kHdvGravity = 9.81;
const double kHdvCelsius = 273.16;
const double kHdvNoAnchor = -1.7976931348623157e308;  // the most negative double

// numerator / denominator, or 0 with a message naming the key when the denominator is 0 (the
// car stays drivable instead of carrying an infinite value).
double HdvQuotient(double numerator, double denominator, const char *key, const char *fileName);

// Where the chassis stands when the slot's car stands on its pit spot (pit) or its garage spot:
// the spot holds the car's centre point. False when the slot has no such spot.
class Slot;
bool HdvSpotCentre(Slot &slot, bool pit, Vector3d *out);

// The name of a wheel in messages and tool output: FL, FR, RL, RR.
const char *HdvWheelName(int wheel);

}  // namespace ktrn
