// The engine torque curve, looked up for every car at every simulation step: a full table of
// 128 points, queried at engine speeds spread over it and past both ends.
#include <benchmark/benchmark.h>

#include "vehicle/vehicledesc.h"

using namespace ktrn;

namespace {

void FillCurve(VehicleDesc &desc) {
  desc.torquePointCount = TORQUE_POINTS_MAX;
  for (int i = 0; i < TORQUE_POINTS_MAX; ++i) {
    const double speed = 50.0 + i * 8.0;  // rad/s, about 480 to 10200 rpm
    desc.torquePoints[i] = {speed, -20.0 - 0.02 * speed, 150.0 + 0.3 * speed - 0.0002 * speed * speed};
  }
}

void BM_EngineTorque(benchmark::State &state) {
  VehicleDesc *desc = new VehicleDesc;
  FillCurve(*desc);
  double speeds[64];
  for (int i = 0; i < 64; ++i) speeds[i] = i * 17.0;  // 0 to 1071 rad/s: inside the curve and past its end
  int k = 0;
  for (auto _ : state) {
    double off, full;
    desc->GetEngineTorque(speeds[k], &off, &full);
    benchmark::DoNotOptimize(off);
    benchmark::DoNotOptimize(full);
    k = (k + 1) & 63;
  }
  delete desc;
}
BENCHMARK(BM_EngineTorque);

// The worst case of the scan: a speed past the last point walks the whole table.
void BM_EngineTorqueAtTheTop(benchmark::State &state) {
  VehicleDesc *desc = new VehicleDesc;
  FillCurve(*desc);
  double speed = 2000.0;
  for (auto _ : state) {
    double off, full;
    benchmark::DoNotOptimize(speed);
    desc->GetEngineTorque(speed, &off, &full);
    benchmark::DoNotOptimize(full);
  }
  delete desc;
}
BENCHMARK(BM_EngineTorqueAtTheTop);

}  // namespace
