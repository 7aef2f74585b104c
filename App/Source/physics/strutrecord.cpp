#include "physics/strutrecord.h"

#include <cmath>

#include "vehicle/vehicledesc.h"

namespace ktrn {

bool StrutRecord::Setup(double a, double b, double c, const SpringTravelDesc &travel, double spring, double packer,
                        double fastBumpRate, double slowBumpRate, double fastReboundRate, double slowReboundRate,
                        double rideHeight, double offset) {
  springRate = b * spring;
  fastBump = c * fastBumpRate;
  slowBump = c * slowBumpRate;
  bumpKnee = a * travel.bumpStage2;
  bumpOffset = bumpKnee * (slowBump - fastBump);
  fastRebound = c * fastReboundRate;
  slowRebound = c * slowReboundRate;
  reboundKnee = a * travel.reboundStage2;
  reboundOffset = reboundKnee * (slowRebound - fastRebound);
  stopSpring = b * travel.bumpStopSpring;
  stopRisingSpring = b * travel.bumpStopRisingSpring;
  stopDamper = c * travel.bumpStopDamper;
  stopRisingDamper = c * travel.bumpStopRisingDamper;
  // The stops are placed in strut travel: the wheel's travel divided by the motion ratio.
  const double root = std::sqrt(a);
  bumpStopStart = (rideHeight + travel.bumpTravel + offset - packer) / root;
  reboundLimit = (offset + rideHeight + travel.reboundTravel) / root;
  const double rates[] = {springRate, fastBump, slowBump, fastRebound, slowRebound,
                          stopSpring, stopRisingSpring, stopDamper, stopRisingDamper};
  for (double r : rates)
    if (r != 0.0) return true;
  return false;
}

double StrutRecord::Force(double x, double v) const {
  double f = springRate * x;
  if (v > 0.0)
    f += v > bumpKnee ? v * fastBump + bumpOffset : v * slowBump;
  else
    f += v < reboundKnee ? v * fastRebound + reboundOffset : v * slowRebound;
  // The stops only ever push the strut back into its travel: a term that would pull at the
  // bump end or push at the rebound end (a fast extension into the bump stop) is left out.
  if (x > reboundLimit) {
    const double d = x - bumpStopStart;
    if (d > 0.0) {
      const double h = d * (stopSpring + stopRisingSpring * d) + v * (stopDamper + stopRisingDamper * d);
      if (h > 0.0) f += h;
    }
  } else {
    const double d = reboundLimit - x;
    if (d > 0.0) {
      const double h = v * (stopDamper + stopRisingDamper * d) - d * (stopSpring + stopRisingSpring * d);
      if (h < 0.0) f += h;
    }
  }
  return f;
}

}  // namespace ktrn
