// The spring and damper law of one strut of the high-detail car: a corner's spring with its
// two-stage bump and rebound damping and the progressive stops at both ends of its travel. One
// record heads every wheel; the front and rear third (heave) springs have one each.
#pragma once

namespace ktrn {

struct SpringTravelDesc;

struct StrutRecord {
  double springRate;                          // N/m of compression
  double fastBump, slowBump, bumpKnee;        // damping above and below the knee while compressing
  double bumpOffset;                          // knee * (slow - fast): the curve stays continuous
  double fastRebound, slowRebound, reboundKnee;
  double reboundOffset;
  double stopSpring, stopRisingSpring, stopDamper, stopRisingDamper;
  double bumpStopStart;  // compression at which the bump stop begins
  double reboundLimit;   // compression below which the rebound stop acts

  // Fills the record. a: motion-ratio factor, b: spring scale, c: damper scale; travel: the
  // travel and stop keys; the ride height and the static offset place the two stops. True when
  // any of the spring, damping or stop rates is not zero.
  bool Setup(double a, double b, double c, const SpringTravelDesc &travel, double spring, double packer,
             double fastBumpRate, double slowBumpRate, double fastReboundRate, double slowReboundRate,
             double rideHeight, double offset);
  // The strut's force (N, positive pushing its ends apart) at compression x (m) and
  // compression speed v (m/s): spring, two-stage damping and the progressive stops.
  double Force(double x, double v) const;
};

}  // namespace ktrn
