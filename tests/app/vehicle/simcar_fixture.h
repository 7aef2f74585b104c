// A fixture for the simplified car model: a scratch working folder holding the car of
// tests/fixtures/simcar in "Car/" with its tyre brand loaded, a flat ground of grip 1 over a
// 2 km square, a race session and tracing at level 1.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>

#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "physics/tiremanager.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/vehicle/plane_ground.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicledesc.h"

class SimCarTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("Car");
    for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/simcar"))
      std::filesystem::copy_file(e.path(), "Car/" + e.path().filename().string());
    StartTrace(1);
    ktrn::game.phase = ktrn::PHASE_SETUP;
    ktrn::game.sessionKind = ktrn::SESSION_RACE;
    ktrn::frameClocks.gameClock = 0.0;
    ktrn::tireManager.LoadBrandsFrom("Car/");
    BuildPlaneGround(1000.0);
  }
  void TearDown() override {
    ClearPlaneGround();
    ktrn::tireManager.Free();
    ktrn::game.phase = 0;
    ktrn::game.sessionKind = ktrn::SESSION_TESTDAY;
    ktrn::playerFile.mechanicalFailures[ktrn::GAMETYPE_CURRENT].value = 0;
    ShellTest::TearDown();
  }

  static std::string CarFile(const std::string &name, const std::string &text) {
    const std::string path = "Car/" + name;
    WriteFile(path, text);
    return path;
  }
  // The fixture car's physics file with text replaced: each pair's first text (which must be
  // in the file) becomes its second.
  static std::string VariantCar(const std::string &name,
                                std::initializer_list<std::pair<std::string, std::string>> edits) {
    std::string text = ReadFileText(std::string(ZEK_FIXTURES) + "/simcar/SIMCAR.HDC");
    for (const auto &e : edits) {
      const size_t at = text.find(e.first);
      if (at == std::string::npos) {
        ADD_FAILURE() << "not in the fixture car: " << e.first;
        continue;
      }
      text.replace(at, e.first.size(), e.second);
    }
    return CarFile(name, text);
  }
  // A fresh log from here on.
  static void RestartTrace() {
    ktrn::trace.Close();
    StartTrace(1);
  }
  static bool Traced(const std::string &message) { return TraceText().find(message) != std::string::npos; }

  // The graphics a car has without its scene: wheel centres from the file's track and
  // wheelbase, on the floor.
  static void WheelsFromDescription(const ktrn::VehicleDesc &desc, ktrn::Vehicle &car) {
    const float f = float(desc.frontWheelTrack) * 0.5f, r = float(desc.rearWheelTrack) * 0.5f;
    const float l = float(desc.leftWheelBase) * 0.5f, rt = float(desc.rightWheelBase) * 0.5f;
    const float x[4] = {f, -f, r, -r}, z[4] = {-l, -rt, l, rt};
    for (int i = 0; i < 4; ++i) {
      car.graphics.wheels[i].tyre.position[0] = x[i];
      car.graphics.wheels[i].tyre.position[1] = 0.0f;
      car.graphics.wheels[i].tyre.position[2] = z[i];
    }
  }

  // A computer-driven car built from a physics file as a race session builds it; the result of
  // the build (0, or -1 when nothing was built). The description, the setup and the car's
  // graphics may be changed before the build.
  template <class Change>
  static int Build(ktrn::Vehicle &car, const std::string &path, Change change) {
    ktrn::VehicleDesc desc;
    ktrn::CarSetup setup;
    int result = desc.ReadFile(path.c_str(), setup, ktrn::VEHICLE_READ_PHYSICS);
    if (result == 0) {
      if (car.control == ktrn::CONTROL_NONE) car.control = ktrn::CONTROL_AI;
      WheelsFromDescription(desc, car);
      change(desc, setup);
      car.ConfigureSubsteps(desc);
      result = car.BuildModel(setup, desc, path.c_str());
    }
    desc.Destroy();
    return result;
  }
  static int Build(ktrn::Vehicle &car, const std::string &path = "Car/SIMCAR.HDC") {
    return Build(car, path, [](ktrn::VehicleDesc &, ktrn::CarSetup &) {});
  }

  // The car on the ground at the origin, facing -z, engine running, at rest.
  static void Place(ktrn::Vehicle &car, const Vector3 &where = Vector3{0, 0, 0}) {
    car.SetPose(where, Vector3{0, 0, 0});
    car.PlaceOnGround();
    car.StartEngine(1);
  }
  // One 40 Hz tick with the given inputs; the clock follows.
  static void Tick(ktrn::Vehicle &car, float throttle, float brake = 0.0f, float steering = 0.0f) {
    car.throttle = throttle;
    car.brake = brake;
    car.steering = steering;
    const double t = car.time + 0.025;
    ktrn::frameClocks.gameClock = t;
    car.StepDynamics(t);
  }
  // A built car on the ground at rest, settled for a second with the engine running.
  static std::unique_ptr<ktrn::Vehicle> SettledCar(const Vector3 &where = Vector3{0, 0, 0}) {
    auto car = std::make_unique<ktrn::Vehicle>();
    if (Build(*car) != 0) return nullptr;
    Place(*car, where);
    for (int k = 0; k < 40; ++k) Tick(*car, 0.0f);
    return car;
  }
  // Up a gear whenever the engine passes the up-shift speed, as the computer drivers shift.
  static void Drive(ktrn::Vehicle &car, int ticks, float throttle) {
    for (int k = 0; k < ticks; ++k) {
      if (car.gear >= 1 && car.gear < car.forwardGears && car.engineSpeed > car.upshiftSpeed)
        car.RequestGear(car.gear + 1);
      Tick(car, throttle);
    }
  }
  static float Speed(const ktrn::Vehicle &car) { return car.velocity.Length(); }
  static bool Finite(const Vector3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
};
