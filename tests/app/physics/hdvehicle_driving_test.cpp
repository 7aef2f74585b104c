// The fixture car driven through the scripted runner the tool uses, with a new profile's
// settings and the automatic gearbox ("Shift Mode" 3): idling, pulling away through the gears,
// stopping and reversing on the brake pedal, running out of fuel, and the same drive from the
// keyboard through the input manager.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "input/scenarioseat.h"
#include "physics/hdscenario.h"
#include "tests/app/physics/hdvehicle_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

class HDDrivingTest : public HDVehicleTest {
protected:
  HDScenario scenario;
  Slot *keptOrder0 = nullptr, *keptPlayer = nullptr;
  int keptControl = 0;
  int keptChoices[HDV_AIDS];
  int32_t keptLimits[sizeof playerFile.aidLimit / sizeof playerFile.aidLimit[0]];

  // The driving-aid settings of a profile: their values, or null for an aid without one.
  static IntSetting *Choice(int aid) { return const_cast<IntSetting *>(playerFile.AidSetting(aid)); }

  void SetUp() override {
    HDVehicleTest::SetUp();
    if (HasFatalFailure()) return;
    keptOrder0 = dynMan.order[0];
    keptPlayer = dynMan.playerSlot;
    keptControl = slot.vehicle.control;
    // A new profile's aid choices and the limits it computes for them.
    for (int aid = 0; aid < HDV_AIDS; ++aid)
      if (IntSetting *s = Choice(aid)) {
        keptChoices[aid] = s->value;
        s->ResetToDefault();
      }
    memcpy(keptLimits, playerFile.aidLimit, sizeof keptLimits);
    playerFile.ComputeDrivingAids();
    playerFile.shiftMode.value = 3;
    HDScenario::BindPlayerSlot();
  }
  void TearDown() override {
    hdVehicle.Clear();
    scenario.Clear();
    dynMan.order[0] = keptOrder0;
    dynMan.playerSlot = keptPlayer;
    slot.vehicle.control = keptControl;
    for (int aid = 0; aid < HDV_AIDS; ++aid)
      if (IntSetting *s = Choice(aid)) s->value = keptChoices[aid];
    memcpy(playerFile.aidLimit, keptLimits, sizeof keptLimits);
    HDVehicleTest::TearDown();
  }
  // The car stands at rest near one end of the 420 m ground, facing along it.
  void Start(std::initializer_list<HDScriptLine> lines) {
    ASSERT_EQ(Load(), 0) << TraceText();
    char message[256] = "";
    ASSERT_EQ(scenario.LoadGround((std::string(ZEK_FIXTURES) + "/ground/flat").c_str(), message, sizeof message), 0)
        << message;
    scenario.script = new HDScriptLine[lines.size()];
    for (const HDScriptLine &l : lines) scenario.script[scenario.scriptCount++] = l;
    scenario.Place(0.0, 0.0, 190.0, 0.0, 0.0);
  }
  // Steps for the given time; the gears put in mesh in turn and, for every change, the steps
  // the gearbox spent in neutral on the way.
  // Stops early once the gear `until` is in mesh.
  void Drive(double seconds, std::vector<int> *gears, std::vector<int> *neutralSteps, int until = 99) {
    const long n = lround(seconds / hdVehicle.stepSize);
    int neutral = 0;
    for (long k = 0; k < n && hdVehicle.gearInMesh != until; ++k) {
      scenario.Step();
      const int g = hdVehicle.gearInMesh;
      if (g == 0 && hdVehicle.targetGear != 0) {
        ++neutral;
      } else if (gears->empty() || gears->back() != g) {
        gears->push_back(g);
        if (neutralSteps && g != 0) neutralSteps->push_back(neutral);
        neutral = 0;
      }
    }
  }
};

TEST_F(HDDrivingTest, TakenOverAtRestTheEngineIdles) {
  Start({{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -2}});
  if (HasFatalFailure()) return;
  std::vector<int> gears;
  Drive(3.0, &gears, nullptr);
  const HDVehicle &h = hdVehicle;
  EXPECT_EQ(h.gearInMesh, 0);
  EXPECT_GT(h.engineSpeed, 0.9 * h.idleRPMLogic[0]);
  EXPECT_LT(h.engineSpeed, h.idleRPMLogic[1]);
  EXPECT_LT(h.chassis->velocity.Length(), 0.05);
}

TEST_F(HDDrivingTest, FullThrottlePullsAwayAndChangesUpThenTheBrakeStopsAndReverses) {
  Start({{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -2}});
  if (HasFatalFailure()) return;
  std::vector<int> gears, neutral;
  Drive(10.0, &gears, &neutral, 3);
  ASSERT_GE(gears.size(), 4u);
  EXPECT_EQ(gears[0], 0);
  EXPECT_EQ(gears[1], 1);
  EXPECT_EQ(gears[2], 2);
  EXPECT_EQ(gears[3], 3);
  // Every change up held the gear out for the up-shift delay.
  const int delay = (int)lround(hdVehicle.upshiftDelay / hdVehicle.stepSize);
  for (size_t k = 1; k < neutral.size(); ++k) EXPECT_NEAR(neutral[k], delay, 1) << "change " << k;
  EXPECT_GT(HDForwardSpeed(), 10.0);

  // The brake held: the car stops, changes down to neutral, and after a second of full pedal
  // the pedal selects reverse and drives the car backwards.
  HDScriptLine *brake = new HDScriptLine[1]{{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -2}};
  delete[] scenario.script;
  scenario.script = brake;
  scenario.scriptCount = 1;
  scenario.nextLine = 0;
  double stoppedAt = -1.0, reverseAt = -1.0;
  for (long k = 0; k < 12000 && reverseAt < 0.0; ++k) {
    scenario.Step();
    if (stoppedAt < 0.0 && hdVehicle.chassis->velocity.Length() < 1.0 && hdVehicle.gearInMesh == 0)
      stoppedAt = scenario.clock;
    if (hdVehicle.targetGear == -1) reverseAt = scenario.clock;
  }
  ASSERT_GT(stoppedAt, 0.0) << "never stopped in neutral";
  ASSERT_GT(reverseAt, 0.0) << "never selected reverse";
  EXPECT_GE(reverseAt - stoppedAt, 1.0 - 1e-9);
  std::vector<int> after;
  Drive(4.0, &after, nullptr);
  EXPECT_EQ(hdVehicle.gearInMesh, -1);
  EXPECT_LT(HDForwardSpeed(), -1.0) << "driving backwards on the brake pedal";
}

TEST_F(HDDrivingTest, HalfALitreAtFullThrottleStuttersAndRunsDry) {
  Start({{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -2}});
  if (HasFatalFailure()) return;
  hdVehicle.fuel = 0.5;
  bool stuttered = false;
  long k = 0;
  for (; k < 60 * 400 && hdVehicle.fuel > 0.0; ++k) {
    scenario.Step();
    if (hdVehicle.GetFuelFeed() < 1.0 && hdVehicle.fuel > 0.0) stuttered = true;
  }
  EXPECT_TRUE(stuttered);
  EXPECT_EQ(hdVehicle.fuel, 0.0) << "after " << k << " steps";
  EXPECT_EQ(slot.scoring.retireReason, 9);
  EXPECT_EQ(hdVehicle.GetFuelFeed(), 0.0);
  EXPECT_FALSE(hdVehicle.CanCrank());
}

TEST_F(HDDrivingTest, TheKeyboardThroughTheInputManagerGivesTheSameGears) {
  Start({{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -2}});
  if (HasFatalFailure()) return;
  std::vector<int> scripted;
  Drive(10.0, &scripted, nullptr, 3);
  hdVehicle.Clear();
  scenario.Clear();

  // The default binding of Accelerate is the keyboard's A (0x1E).
  WriteFile("keys.txt", "0 key down 0x1E\n");
  Start({});
  if (HasFatalFailure()) return;
  char message[400] = "";
  InputScenarioSeat keys;
  ASSERT_EQ(keys.Load("keys.txt", message, sizeof message), 0) << message;
  scenario.UseSeat(&keys);
  std::vector<int> keyboard;
  Drive(10.0, &keyboard, nullptr, 3);
  EXPECT_GT(hdVehicle.rawThrottle, 0.99);
  ASSERT_GE(scripted.size(), 4u);
  EXPECT_EQ(keyboard, scripted);

  WriteFile("bad.txt", "0 key sideways 5\n");
  EXPECT_NE(keys.Load("bad.txt", message, sizeof message), 0);
  EXPECT_NE(std::string(message).find("bad.txt"), std::string::npos) << message;
}

}  // namespace

// A car rolling straight in neutral: the left and right wheels of each axle roll at the same
// speed with the road, whichever way their cambered axles lean. At low speed the tyres hold on
// their static-friction anchors, which move with the tread as each wheel turns about its own
// axle; moved the other way on the wheels whose axle leans down, they drove those wheels 5 %
// ahead of the road.
TEST_F(HDDrivingTest, ARollingCarsWheelsRollWithTheRoadOnBothSides) {
  Start({{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0}});
  if (HasFatalFailure()) return;
  scenario.Place(0.0, 0.0, 190.0, 0.0, 6.0);
  ASSERT_GT(fabs(hdVehicle.wheels[HDW_FRONTLEFT].wheelBody->orientation.m[1][0]), 0.01) << "cambered axles";
  std::vector<int> gears;
  Drive(3.0, &gears, nullptr);
  const double speed = hdVehicle.chassis->velocity.Length();
  ASSERT_GT(speed, 3.0);
  ASSERT_LT(speed, 6.0) << "still under the tyres' low-speed limit";
  for (int axle = 0; axle < 2; ++axle) {
    const HDWheel &l = hdVehicle.wheels[2 * axle], &r = hdVehicle.wheels[2 * axle + 1];
    EXPECT_NEAR(l.spinRate, r.spinRate, 0.002 * fabs(l.spinRate)) << "axle " << axle;
    EXPECT_LT(l.slidingSpeed, 0.03) << "axle " << axle;
    EXPECT_LT(r.slidingSpeed, 0.03) << "axle " << axle;
  }
}
