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

}  // namespace ktrn
