// The render manager's choice of the cars drawn at full detail.
#include <gtest/gtest.h>

#include "engine/scene/mesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/shadowcaster.h"
#include "input/hwinput.h"
#include "input/hwkeyboard.h"
#include "presentation/render.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "tests/app/presentation/cam_fixture.h"

using namespace camtest;

namespace {

class DetailTest : public CamSessionTest {
protected:
  LocalCam ahead;  // a camera looking down +z from the viewed car
  void SetUp() override {
    CamSessionTest::SetUp();
    if (HasFatalFailure()) return;
    ahead.angles = Vector3{0, 3.14159265f, 0};
    camMan.overrideCamera = &ahead;
    // The viewed car at the origin, then cars 10 m apart ahead of it.
    Car(0, 0, 0, 1, CONTROL_PLAYER);
    dynMan.SetPlayerSlot(0);
    dynMan.SetViewSlot(0);
    render.Restart();
  }
  void TearDown() override {
    camMan.overrideCamera = nullptr;
    playerFile.settingsType.value = playerFile.settingsType.def;
    CamSessionTest::TearDown();
  }
  static int Detailed() {
    int n = 0;
    for (int i = 0; i < dynMan.usedCount; ++i) n += render.fullDetail[i];
    return n;
  }
  static int PlaceOf(int slot) {
    for (int i = 0; i < dynMan.usedCount; ++i)
      if (dynMan.order[i] == &slots[slot]) return i;
    return -1;
  }
};

}  // namespace

TEST_F(DetailTest, TheFarthestDropAndCarsBehindCountLess) {
  for (int i = 1; i < 10; ++i) Car(i, 0, 10.0f * i, i + 1);
  playerFile.maxVisibleVehicles.value = 10;
  render.SelectDetailVehicles();
  EXPECT_EQ(10, Detailed());

  Instance *body = nullptr;
  ASSERT_EQ(0, scene->CreateInstance(&body, "SLOT010", 0));
  Car(10, 0, 100, 11).vehicle.graphics.root.instance = body;
  slots[10].vehicle.graphics.viewMode = VIEW_EXTERIOR;  // as the session's restart leaves a shown car
  render.SelectDetailVehicles();
  EXPECT_EQ(10, Detailed());
  EXPECT_EQ(0, render.fullDetail[PlaceOf(10)]);
  int visible, active;
  body->GetVisibility(&visible, &active);
  EXPECT_EQ(1, visible);  // the body alone stays, inactive
  EXPECT_EQ(0, active);

  // The same distance behind the camera counts a fifth on that axis: it comes back and the car
  // 90 m ahead drops instead.
  slots[10].vehicle.position = Vector3{0, 0, -100};
  render.SelectDetailVehicles();
  EXPECT_EQ(1, render.fullDetail[PlaceOf(10)]);
  EXPECT_EQ(0, render.fullDetail[PlaceOf(9)]);
  EXPECT_EQ(VIEW_EXTERIOR, slots[10].vehicle.graphics.viewMode) << "dropping and taking back keep the view mode";
}

// A car that drops out of full detail casts no shadow any more, its children's neither.
TEST_F(DetailTest, ADroppedCarCastsNoShadow) {
  for (int i = 1; i < 3; ++i) Car(i, 0, 10.0f * i, i + 1);
  Instance *body = nullptr, *wheel = nullptr;
  ASSERT_EQ(0, scene->CreateInstance(&body, "SLOT002", 0));
  ASSERT_EQ(0, scene->CreateInstance(&wheel, "WHEEL", 0));
  ASSERT_EQ(0, body->AttachChild(wheel));
  slots[2].vehicle.graphics.root.instance = body;
  Mesh bodyMesh, wheelMesh;
  ShadowCaster bodyCaster, wheelCaster;
  Projector bodyShadow, wheelShadow;
  bodyMesh.caster = &bodyCaster;
  wheelMesh.caster = &wheelCaster;
  bodyCaster.projector = &bodyShadow;
  wheelCaster.projector = &wheelShadow;
  body->meshes.Append(&bodyMesh, false);
  wheel->meshes.Append(&wheelMesh, false);
  bodyShadow.SetOn();
  wheelShadow.SetOn();
  playerFile.maxVisibleVehicles.value = 2;
  render.SelectDetailVehicles();
  EXPECT_EQ(0, render.fullDetail[PlaceOf(2)]);
  EXPECT_FALSE(bodyShadow.flags & PROJECTOR_ON);
  EXPECT_FALSE(wheelShadow.flags & PROJECTOR_ON);
  body->meshes.Remove(&bodyMesh, false);
  wheel->meshes.Remove(&wheelMesh, false);
  bodyMesh.caster = wheelMesh.caster = nullptr;
  bodyCaster.projector = wheelCaster.projector = nullptr;
}

// Each F12 of the frame's key queue (without a modifier) asks for one screenshot.
TEST_F(DetailTest, F12AsksForAScreenshotPerPress) {
  HWKeyboard &keys = hwInput.keyboard;
  const int keptCount = keys.eventCount;
  keys.eventCount = 3;
  keys.events[0] = RENDER_SCREENSHOT_KEY;
  keys.events[1] = RENDER_SCREENSHOT_KEY | 0x8000;  // with Shift
  keys.events[2] = RENDER_SCREENSHOT_KEY;
  vidMan.screenshotsPending = 0;
  render.Update();
  EXPECT_EQ(2, vidMan.screenshotsPending);
  keys.eventCount = keptCount;
  vidMan.screenshotsPending = 0;
}

// Two cars exactly at the threshold both drop (strictly nearer keeps the detail).
TEST_F(DetailTest, TiesAtTheThresholdBothDrop) {
  for (int i = 1; i < 9; ++i) Car(i, 0, 10.0f * i, i + 1);
  Car(9, 0, 100, 10);
  Car(10, 100, 0, 11);
  playerFile.maxVisibleVehicles.value = 9;
  render.SelectDetailVehicles();
  EXPECT_EQ(9, Detailed());
  EXPECT_EQ(0, render.fullDetail[PlaceOf(9)]);
  EXPECT_EQ(0, render.fullDetail[PlaceOf(10)]);
}

// Under a trackside camera every car is drawn at full detail; in a replay the choice is not made.
TEST_F(DetailTest, TracksideCamerasAndReplays) {
  for (int i = 1; i < 6; ++i) Car(i, 0, 10.0f * i, i + 1);
  playerFile.maxVisibleVehicles.value = 2;
  playerFile.settingsType.value = GAMETYPE_REPLAY;
  render.Update();
  EXPECT_EQ(6, Detailed());
  playerFile.settingsType.value = GAMETYPE_QUICKRACE;
  game.replayMode = REPLAY_VIEWING;
  render.Update();
  EXPECT_EQ(6, Detailed());
  game.replayMode = REPLAY_OFF;
  render.Update();
  EXPECT_EQ(2, Detailed());
  StaticCam trackside;
  camMan.overrideCamera = &trackside;
  render.SelectDetailVehicles();
  EXPECT_EQ(6, Detailed());
  // Without a viewed car nothing changes while the cars outnumber the limit.
  camMan.overrideCamera = &ahead;
  dynMan.viewSlot = nullptr;
  render.SelectDetailVehicles();
  EXPECT_EQ(6, Detailed());
}
