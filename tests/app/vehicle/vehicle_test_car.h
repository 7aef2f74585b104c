// A fixture for the vehicle-file tests: a scratch working folder holding the test car of
// tests/fixtures/vehicle in "Car/", its tire brand loaded, tracing at level 1.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gamesetup/carsetup.h"
#include "physics/tiremanager.h"
#include "shell/game.h"
#include "tests/app/shell/shell_fixture.h"
#include "vehicle/vehicledesc.h"

class TestCarFolder : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("Car");
    for (const auto &e : std::filesystem::directory_iterator(std::string(ZEK_FIXTURES) + "/vehicle"))
      std::filesystem::copy_file(e.path(), "Car/" + e.path().filename().string());
    StartTrace(1);
    ktrn::game.phase = ktrn::PHASE_SETUP;
    ktrn::tireManager.LoadBrandsFrom("Car/");
  }
  void TearDown() override {
    ktrn::tireManager.Free();
    ktrn::game.phase = 0;
    ShellTest::TearDown();
  }

  // A fresh log from here on.
  static void RestartTrace() {
    ktrn::trace.Close();
    StartTrace(1);
  }
  // The message is a whole line of the log.
  static bool Traced(const std::string &message) {
    return (TraceText() + "\n").find(": " + message + "\n") != std::string::npos;
  }
  // Writes a file in the car's folder.
  static std::string CarFile(const std::string &name, const std::string &text) {
    const std::string path = "Car/" + name;
    WriteFile(path, text);
    return path;
  }
  // Reads the test car (mode 0) into the description and setup.
  static int ReadTestCar(ktrn::VehicleDesc &desc, ktrn::CarSetup &setup) {
    return desc.ReadFile("Car/TESTCAR.HDC", setup, ktrn::VEHICLE_READ_PHYSICS);
  }
};
