// What the dedicated-server program does differently with its cars, side by side with a game
// started with "+dedicated" (which is the game in every step) and a plain game: fixed wheels,
// no stepping of its own, pieces without a scene and resets without graphics.
#include <cmath>
#include <new>
#include <string>

#include "multiplayer/netcomm.h"
#include "presentation/vehgraphics.h"
#include "records/records.h"
#include "tests/app/call_probes.h"
#include "tests/app/vehicle/simcar_fixture.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

struct Mode {
  const char *name;
  bool program, dedicated;
};
const Mode kModes[] = {{"server program", true, true}, {"game with +dedicated", false, true}, {"game", false, false}};

class ServerBuildTest : public SimCarTest {
protected:
  Slot &slot = slots[0];

  void SetUp() override {
    SimCarTest::SetUp();
    if (HasFatalFailure()) return;
    Fresh();
  }
  void TearDown() override {
    netComm.serverProgram = netComm.dedicated = false;
    collisionRegistry.Reset();
    Fresh();
    SimCarTest::TearDown();
  }
  static void Use(const Mode &m) {
    netComm.serverProgram = m.program;
    netComm.dedicated = m.dedicated;
  }
  static void Fresh() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
    dynMan = DynMan();
    probes.Reset();
    outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
  }
};

// Two cars whose files give different wheels: on the server both get the same wheel records
// (the first table, all four laterals positive, both part flags set) and the same model wheels
// (the second table); in the games the car's own wheels stay.
TEST_F(ServerBuildTest, EveryCarOnTheServerHasTheSameFixedWheels) {
  const std::string wide = VariantCar("WIDE.HDC", {{"FrontWheelTrack=1.62", "FrontWheelTrack=1.92"}, {"LeftWheelBase=3.0", "LeftWheelBase=3.4"}});
  for (const std::string &file : {std::string("Car/SIMCAR.HDC"), wide}) {
    for (const Mode &m : kModes) {
      SCOPED_TRACE(file + ", " + m.name);
      Fresh();
      Use(m);
      slot.SetControl(CONTROL_AI);
      slot.Init(0, 0);
      for (int i = 0; i < 4; ++i) {
        const WheelGraphics &w = slot.vehicle.graphics.wheels[i];
        for (int k = 0; k < 3; ++k) {
          const float fixed = kServerWheelRecords[i][k];
          EXPECT_EQ(w.tyre.position[k] == fixed, m.program) << i << "," << k;
          if (m.program) {
            EXPECT_EQ(w.tyre.angles[k], fixed);
            EXPECT_EQ(w.spindle.position[k], fixed);
          }
        }
        EXPECT_EQ(w.tyre.attached && w.spindle.attached, m.program) << i;
        if (m.program) {
          EXPECT_GT(w.tyre.position[0], 0.0f);
        }
      }
      ASSERT_EQ(Build(slot.vehicle, file), 0) << TraceText();
      for (int i = 0; i < 4; ++i) {
        const VehicleWheel &w = slot.vehicle.wheels[i];
        const float x = w.mountX - slot.vehicle.cgOffset.x, z = w.mountZ - slot.vehicle.cgOffset.z;
        if (m.program) {
          EXPECT_FLOAT_EQ(x, kServerModelWheels[i][0]) << i;
          EXPECT_FLOAT_EQ(z, kServerModelWheels[i][2]) << i;
          EXPECT_FLOAT_EQ(slot.vehicle.graphics.wheels[i].tyre.position[0], kServerModelWheels[i][0]) << i;
          EXPECT_FLOAT_EQ(slot.vehicle.graphics.wheels[i].tyre.position[2], kServerModelWheels[i][2]) << i;
        } else {
          EXPECT_GT(std::fabs(z - kServerModelWheels[i][2]), 0.1f) << i << ": the car's own wheelbase";
        }
      }
      // No body contact points on the server.
      EXPECT_EQ(slot.vehicle.feelers[0].IsZero(), m.program);
      slot.vehicle.control = CONTROL_NONE;
      slot.vehicle.ClearState();
      collisionRegistry.Reset();
    }
  }
}

// A computer car rolling at 20 m/s: over ten seconds of session its driver runs at every tenth
// step in all three, but only the games move it; the server waits for its peers' states.
TEST_F(ServerBuildTest, TheServerDoesNotStepItsCarsButRunsTheirDrivers) {
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    Fresh();
    Use(m);
    collisionRegistry.BuildFromScene(nullptr, 0);
    slot.SetControl(CONTROL_AI);
    ASSERT_EQ(Build(slot.vehicle), 0) << TraceText();
    Place(slot.vehicle, Vector3{0.0f, 0.0f, -2.0f});
    slot.vehicle.SetForwardSpeed(20.0f);
    dynMan.usedCount = 1;
    dynMan.order[0] = &slot;
    const Vector3 start = slot.vehicle.position;
    for (int frame = 1; frame <= 100; ++frame) {
      frameClocks.gameClock = frame * 0.1;
      dynMan.Update(frameClocks.gameClock);
    }
    EXPECT_EQ(probes.driverUpdates[0], 400);
    const float moved = Vector3{slot.vehicle.position.x - start.x, 0.0f, slot.vehicle.position.z - start.z}.Length();
    if (m.program) {
      EXPECT_EQ(moved, 0.0f);
    } else {
      EXPECT_GT(moved, 5.0f);
    }
    slot.vehicle.control = CONTROL_NONE;
    slot.vehicle.ClearState();
    collisionRegistry.Reset();
  }
  frameClocks.gameClock = 0.0;
}

// A piece put back on a car without a scene: the server marks it as on (and tells no registry);
// the games leave a piece without an instance alone. A reset on the server does not reset the
// graphics (no reset event, the piece flags as they were); the games reset them.
TEST_F(ServerBuildTest, PiecesAndResetsWithoutGraphicsOnTheServer) {
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    Fresh();
    Use(m);
    collisionRegistry.BuildFromScene(nullptr, 0);
    const int active = collisionRegistry.activeCount;
    GraphicsPart &wing = slot.vehicle.graphics.frontWing;
    wing.attached = 0;
    slot.vehicle.graphics.AttachPart(wing);
    EXPECT_EQ(wing.attached, m.program ? 1 : 0);
    EXPECT_EQ(collisionRegistry.activeCount, active);

    slot.SetControl(CONTROL_AI);
    ASSERT_EQ(Build(slot.vehicle), 0) << TraceText();
    slot.vehicle.view.partFlags = 0;
    slot.ResetVehicle(true);
    EXPECT_EQ(slot.vehicle.view.partFlags, m.program ? 0 : 0x3FFF);
    outgoingRecords.Rewind();
    PackedRecord r;
    while (outgoingRecords.Pop(r)) {
      EXPECT_FALSE(r.GetClass() == RECORD_EFFECT && r.GetType() == 8) << "a graphics reset event";
    }
    slot.vehicle.control = CONTROL_NONE;
    slot.vehicle.ClearState();
    collisionRegistry.Reset();
  }
}

}  // namespace
