// The replay of a race, recorded and viewed. The recorder: 16 cars driving round a circle of 300 m radius at 50 m/s, recorded
// at 60 frames a second for 10 minutes of session at fidelity 3 (samples every 1/12 s, thinned
// in the ring of 96 buckets, flushed as frames into the temporary stream). Reported: the
// microseconds of one frame's recording (Record with its sampling, thinning and flushing),
// the final file's bytes per car-minute, and "allocations": operator new calls inside Record
// after the first minute, once the record pool has grown: only the frame index still grows, by
// one block of 32 entries per 32 frames written (frames_written / 32 at most).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "multiplayer/replaytape.h"
#include "shell/config.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

bool counting = false;
long allocations = 0;

const int kCars = 16;
const double kFrame = 1.0 / 60.0;
const double kSession = 600.0;

void Place(Slot &car, int i, float t) {
  const float radius = 300.0f, speed = 50.0f;
  const float a = speed * t / radius + 0.3f * float(i);
  car.vehicle.position = Vector3{radius * std::cos(a), 0.5f, radius * std::sin(a)};
  car.vehicle.velocity = Vector3{-speed * std::sin(a), 0.0f, speed * std::cos(a)};
  car.vehicle.angularVelocity = Vector3{0.0f, -speed / radius, 0.0f};
  Vector3 angles{0.0f, -a, 0.0f};
  EulerToMatrix(angles, car.vehicle.orientation);
  car.vehicle.time = t;
}

void BM_RecordSixteenCars(benchmark::State &state) {
  const std::string folder = (std::filesystem::temp_directory_path() / "zek_bench_replay").string();
  std::filesystem::create_directories(folder);
  config.replayDir.Assign((folder + "/").c_str());
  game.phase = PHASE_POST;
  dynMan.usedCount = kCars;
  for (int i = 0; i < kCars; ++i) {
    slots[i].SetIndex(i);
    slots[i].vehicle.control = CONTROL_AI;
    dynMan.order[i] = &slots[i];
  }
  double microseconds = 0.0, bytesPerCarMinute = 0.0;
  int frameCount = 0;
  for (auto _ : state) {
    ReplayTape tape(TAPE_REPLAY);
    const std::string target = folder + "/bench.Vcr";
    tape.Open(target.c_str(), true);
    tape.Reset();
    tape.SetFidelity(3);
    tape.sessionClockElapsed = true;
    double spent = 0.0;
    long frames = 0;
    allocations = 0;
    for (double t = 0.0; t < kSession; t += kFrame, ++frames) {
      for (int i = 0; i < kCars; ++i) Place(slots[i], i, float(t));
      counting = t > 60.0;
      const auto start = std::chrono::steady_clock::now();
      tape.Record(nullptr, slots, float(t), false);
      spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      counting = false;
    }
    tape.FlushAll();
    frameCount = tape.indexCount;
    tape.Close(true, nullptr);
    microseconds = spent * 1e6 / double(frames);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(target, ec);
    bytesPerCarMinute = ec ? 0.0 : double(bytes) / (kCars * kSession / 60.0);
    std::filesystem::remove(target, ec);
  }
  state.counters["us_per_frame"] = microseconds;
  state.counters["bytes_per_car_minute"] = bytesPerCarMinute;
  state.counters["allocations"] = double(allocations);
  state.counters["frames_written"] = double(frameCount);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// The same recording viewed: 5 minutes of it played at 60 frames a second (each frame moves the
// time, keeps or refills the cars' sample pairs, replays the events passed and asks every car's
// state), then 2000 frames each after a seek to a random time.
void BM_ViewSixteenCars(benchmark::State &state) {
  const std::string folder = (std::filesystem::temp_directory_path() / "zek_bench_replay_view").string();
  std::filesystem::create_directories(folder);
  config.replayDir.Assign((folder + "/").c_str());
  game.phase = PHASE_POST;
  const std::string target = folder + "/view.Vcr";
  {
    dynMan.usedCount = kCars;
    for (int i = 0; i < kCars; ++i) {
      slots[i].SetIndex(i);
      slots[i].vehicle.control = CONTROL_AI;
      dynMan.order[i] = &slots[i];
    }
    ReplayTape tape(TAPE_REPLAY);
    tape.Open(target.c_str(), true);
    tape.Reset();
    tape.SetFidelity(3);
    tape.sessionClockElapsed = true;
    for (double t = 0.0; t < kSession; t += kFrame) {
      for (int i = 0; i < kCars; ++i) Place(slots[i], i, float(t));
      tape.Record(nullptr, slots, float(t), false);
    }
    tape.Close(true, nullptr);
  }
  // The viewer drives no car of its own.
  dynMan.usedCount = 0;
  for (Slot &s : slots) s.vehicle.control = CONTROL_NONE;
  double playing = 0.0, seeking = 0.0;
  for (auto _ : state) {
    ReplayTape tape(TAPE_REPLAY);
    tape.OpenForViewing(target.c_str(), (folder + "/view.tmp").c_str());
    tape.frameTimeOverride = float(kFrame);
    tape.Command(TRANSPORT_PLAY);
    PackedRecord car;
    auto frame = [&]() {
      tape.Refresh();
      for (int i = 0; i < kCars; ++i) tape.GetVehicleState(i, car, kTapeNow);
    };
    const int playFrames = int(300.0 / kFrame);
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < playFrames; ++f) {
      tape.Advance();
      frame();
    }
    playing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / playFrames;
    srand(7);
    const int seekFrames = 2000;
    start = std::chrono::steady_clock::now();
    for (int f = 0; f < seekFrames; ++f) {
      tape.Seek(tape.GetStartTime() + tape.GetLength() * float(rand()) / float(RAND_MAX));
      frame();
    }
    seeking = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / seekFrames;
    tape.Close(false, nullptr);
  }
  state.counters["us_per_frame_playing"] = playing;
  state.counters["us_per_frame_after_seek"] = seeking;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_RecordSixteenCars)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewSixteenCars)->Iterations(1)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) void *operator new(size_t size) {
  if (counting) ++allocations;
  if (void *p = malloc(size ? size : 1)) return p;
  abort();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { free(p); }
