// The camera manager: modes and their keys, focus changes, temporary views, automatic
// switching, free look, the listener and the mip-map bias, the letterbox, and the car that
// leaves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

#include "engine/crand.h"
#include "gui/tvoverlayman.h"
#include "screens/gameoptions.h"
#include "screens/navbutton.h"
#include "sound/mixeraudiodevice.h"
#include "tests/app/presentation/cam_fixture.h"

using namespace camtest;

namespace {

class CamManTest : public CamSessionTest {
protected:
  void SetUp() override {
    CamSessionTest::SetUp();
    if (HasFatalFailure()) return;
    StartSession();
  }
  // Loads trackside cameras into the tracking set, as Init does from the track's file.
  void TrackCameras() {
    WriteFile("track.cam", "TrackingCam=T1\n{\n  Position=(0,5,0)\n  ActivationRadius=(500)\n}\n");
    ASSERT_EQ(0, camMan.trackingSet->Load("track.cam"));
  }
};

}  // namespace

TEST_F(CamManTest, ModesOutsideTheTableAreRefused) {
  camMan.SetCameraMode(3, false);
  for (int bad : {6, 11, -1}) {
    EXPECT_EQ(1, camMan.SetCameraMode(bad, false)) << bad;
    EXPECT_EQ(3, camMan.mode);
    EXPECT_EQ(camMan.carSet, camMan.currentSet);
    EXPECT_EQ(3, camMan.carSet->subView);
  }
}

// Init chose the start view; Change View then cycles 1, 2, 0, 3, 1.
TEST_F(CamManTest, ChangeViewCycle) {
  EXPECT_EQ(1, camMan.GetCameraMode());  // "Starting View" 1
  EXPECT_EQ(VIEW_COCKPIT, slots[0].vehicle.graphics.viewMode);
  hwInput.controls[CONTROL_DRIVING_VIEW].value = 1;
  for (int expected : {2, 0, 3, 1}) {
    EXPECT_EQ(1, camMan.HandleControls());
    EXPECT_EQ(expected, camMan.GetCameraMode());
  }
  // Not while the monitor page is up.
  options.inMenus = true;
  EXPECT_EQ(0, camMan.HandleControls());
  EXPECT_EQ(1, camMan.GetCameraMode());
}

// Page Down without TV cameras stores 5 while the car view keeps drawing; with them the
// tracking set takes the view.
TEST_F(CamManTest, PageDownAndTheTracksideCameras) {
  Keys({209});
  EXPECT_EQ(1, camMan.HandleControls());
  EXPECT_EQ(5, camMan.mode);
  EXPECT_EQ(camMan.carSet, camMan.currentSet);
  EXPECT_EQ(1, camMan.GetCameraMode());
  TrackCameras();
  EXPECT_EQ(1, camMan.HandleControls());
  EXPECT_EQ(static_cast<CamSet *>(camMan.trackingSet), camMan.currentSet);
  EXPECT_EQ(5, camMan.GetCameraMode());
  EXPECT_EQ(CAM_TRACKING, camMan.GetActiveCamera()->kind);
  EXPECT_EQ(VIEW_EXTERIOR, slots[0].vehicle.graphics.viewMode);
  camMan.Update();
  float x, y, z;
  mainView->GetPosition(&x, &y, &z);
  EXPECT_EQ(5.0f, y);
}

// The keys of the control pass: focus by place (wrapping), the player's car, further views
// and the cockpit variants.
TEST_F(CamManTest, KeyTable) {
  struct Case {
    int key;
    int viewed;  // slot viewed afterwards
    int mode;    // GetCameraMode afterwards
  };
  // Places: slot 1 first, slot 0 second, slot 2 third.
  const Case cases[] = {
      {74, 2, 0},   // keypad minus: one place back; another car's cockpit becomes its nose
      {74, 1, 0},   // wraps to the leader
      {78, 2, 0},   // keypad plus: one place up, wrapping from the leader to the last
      {156, 0, 1},  // keypad Enter: the player's car, whose cockpit comes back
      {199, 0, 4},  // Home: the further camera
      {210, 0, 1},  // Insert: back to the stored cockpit variant
      {210, 0, 2},  // and again: the next variant
      {201, 0, 3},  // Page Up: the chase camera
  };
  for (const Case &c : cases) {
    Keys({c.key});
    EXPECT_EQ(1, camMan.HandleControls()) << c.key;
    camMan.CheckViewedCarModes();
    EXPECT_EQ(c.viewed, int(dynMan.viewSlot - slots)) << c.key;
    EXPECT_EQ(c.mode, camMan.GetCameraMode()) << c.key;
  }
  EXPECT_EQ(0, camMan.NextVehicleByPlace(-1, 1));
  slots[1].scoring.position = 7;  // nobody holds the wanted place
  EXPECT_EQ(0, camMan.NextVehicleByPlace(2, 1));
}

// Another car in cockpit mode goes to the TV cameras and remembers the cockpit, which comes
// back with the player's car; the chase camera in the pit lane is remembered the same way.
TEST_F(CamManTest, PendingModes) {
  ASSERT_EQ(1, camMan.GetCameraMode());
  dynMan.SetViewSlot(1);
  camMan.CheckViewedCarModes();
  EXPECT_EQ(5, camMan.mode);
  EXPECT_EQ(1, camMan.pendingMode);
  camMan.SetFocusVehicle(0);
  EXPECT_EQ(1, camMan.GetCameraMode());
  EXPECT_EQ(-1, camMan.pendingMode);

  // The TV cockpit of another car is kept only with shadows there.
  camMan.SetCameraMode(2, false);
  playerFile.shadowsInTVCockpit.value = 1;
  camMan.SetFocusVehicle(1);
  camMan.CheckViewedCarModes();
  EXPECT_EQ(2, camMan.GetCameraMode());
  playerFile.shadowsInTVCockpit.value = 0;
  camMan.CheckViewedCarModes();
  EXPECT_EQ(5, camMan.mode);
  camMan.FocusPlayerVehicle();
  EXPECT_EQ(2, camMan.GetCameraMode());

  // The chase camera of a car in the pit lane shows the TV cockpit and waits.
  playerFile.allowSwingmanInPitlane.value = 0;
  slots[0].vehicle.pitAction.onPitLane = 1;
  EXPECT_EQ(0, camMan.SetCameraMode(3, false));
  EXPECT_EQ(2, camMan.mode);
  EXPECT_EQ(3, camMan.pendingMode);
  slots[0].vehicle.pitAction.onPitLane = 0;
  camMan.RestorePendingSwingman();
  EXPECT_EQ(3, camMan.GetCameraMode());
  EXPECT_EQ(-1, camMan.pendingMode);
}

TEST_F(CamManTest, ViewedCarViewMode) {
  struct Case {
    int mode, sub, shadows, expected;
  };
  const Case cases[] = {{0, 0, 0, VIEW_HIDDEN},   {0, 1, 0, VIEW_COCKPIT},  {1, 1, 0, VIEW_COCKPIT},
                        {2, 2, 0, VIEW_COCKPIT},  {2, 2, 1, VIEW_EXTERIOR}, {0, 2, 1, VIEW_EXTERIOR},
                        {3, 3, 0, VIEW_EXTERIOR}, {5, 1, 0, VIEW_EXTERIOR}, {0, 3, 0, VIEW_EXTERIOR}};
  for (const Case &c : cases) {
    camMan.mode = c.mode;
    camMan.carSet->subView = c.sub;
    playerFile.shadowsInTVCockpit.value = c.shadows;
    EXPECT_EQ(c.expected, camMan.GetViewedCarViewMode()) << c.mode << " " << c.sub;
  }
}

// Pit views and the forced cockpit save and restore the mode; both hold the controls.
TEST_F(CamManTest, TemporaryViews) {
  camMan.SetCameraMode(3, false);
  camMan.EnterPitView(9);
  EXPECT_EQ(9, camMan.GetCameraMode());
  EXPECT_EQ(7, camMan.carSet->subView);
  EXPECT_TRUE(camMan.temporaryView);
  hwInput.controls[CONTROL_DRIVING_VIEW].value = 1;
  EXPECT_EQ(0, camMan.HandleControls());
  EXPECT_EQ(9, camMan.GetCameraMode());
  hwInput.controls[CONTROL_DRIVING_VIEW].value = 0;
  EXPECT_EQ(0, camMan.RestorePreviousMode());
  EXPECT_EQ(3, camMan.GetCameraMode());
  EXPECT_FALSE(camMan.temporaryView);
  EXPECT_EQ(3, camMan.RestorePreviousMode());  // not in a pit view: the mode is told

  playerFile.lockedPitCam.value = 1;
  camMan.EnterPitView(10);
  EXPECT_EQ(3, camMan.GetCameraMode());
  playerFile.lockedPitCam.value = 0;
  camMan.EnterPitView(5);  // only 7 to 10
  EXPECT_EQ(3, camMan.GetCameraMode());

  camMan.ForceCockpitView();
  EXPECT_EQ(1, camMan.GetCameraMode());
  EXPECT_TRUE(camMan.temporaryView);
  camMan.freeLookYaw = 0.3f;
  camMan.EndForcedCockpitView();
  EXPECT_EQ(3, camMan.GetCameraMode());
  EXPECT_FALSE(camMan.temporaryView);
  EXPECT_EQ(0.0f, camMan.freeLookYaw);
  camMan.EndForcedCockpitView();  // nothing to end
  EXPECT_EQ(3, camMan.GetCameraMode());
}

// In a multiplayer game with "Force Cockpit View" the keys do nothing and the cockpit comes
// back; Change View still switches for a frame.
TEST_F(CamManTest, ForcedCockpitInMultiplayer) {
  playerFile.settingsType.value = GAMETYPE_MULTIPLAYER;
  playerFile.forceCockpitView.value = 1;
  camMan.SetCameraMode(3, false);
  Keys({199, 74});
  EXPECT_EQ(1, camMan.HandleControls());
  EXPECT_EQ(1, camMan.GetCameraMode());
  EXPECT_EQ(0, int(dynMan.viewSlot - slots));
  Keys({});
  hwInput.controls[CONTROL_DRIVING_VIEW].value = 1;
  EXPECT_EQ(1, camMan.HandleControls());
  EXPECT_EQ(2, camMan.GetCameraMode());
  hwInput.controls[CONTROL_DRIVING_VIEW].value = 0;
  EXPECT_EQ(1, camMan.HandleControls());
  EXPECT_EQ(1, camMan.GetCameraMode());
}

// The intervals of automatic switching, and the modes it draws.
TEST_F(CamManTest, AutoSwitch) {
  struct Case {
    int min, max, lo, hi;
  };
  const Case cases[] = {{10, 0, 10, 14}, {1, 15, 1, 14}, {0, 0, 0, 4}};
  for (const Case &c : cases) {
    int seenLo = 1000, seenHi = -1;
    for (int i = 0; i < 1000; ++i) {
      camMan.StartAutoSwitch(c.min, c.max);
      const int t = int(camMan.autoSwitchTimer);
      EXPECT_EQ(float(t), camMan.autoSwitchTimer);
      seenLo = std::min(seenLo, t);
      seenHi = std::max(seenHi, t);
    }
    EXPECT_EQ(c.lo, seenLo) << c.min << "," << c.max;
    EXPECT_EQ(c.hi, seenHi) << c.min << "," << c.max;
  }
  TrackCameras();
  CSrand(7);
  camMan.StartAutoSwitch(1, 2);
  std::set<int> drawn;
  for (int i = 0; i < 40; ++i) {
    camMan.autoSwitchTimer = 0.01f;
    CRandState state = CRandGetState();
    const int r = CRandNext(state) % 4;
    EXPECT_EQ(1, camMan.UpdateAutoSwitch());
    const int expected = r == 0 ? 0 : r == 1 ? 3 : r == 2 ? 4 : 5;
    EXPECT_EQ(expected, camMan.mode);
    drawn.insert(expected);
    EXPECT_GE(camMan.autoSwitchTimer, 1.0f);
  }
  EXPECT_EQ(4u, drawn.size());
  camMan.autoSwitchTimer = 5.0f;
  EXPECT_EQ(0, camMan.UpdateAutoSwitch());
  EXPECT_FLOAT_EQ(4.98f, camMan.autoSwitchTimer);
}

// Free look: the mouse and the keypad turn it; in the cockpit the yaw stays within 45
// degrees, elsewhere it wraps and the pitch stays within a right angle; Zero Free Look clears.
TEST_F(CamManTest, FreeLook) {
  game.phase = PHASE_RUN;
  hwInput.controls[CONTROL_TOGGLE_MOUSE_LOOK].value = 1;
  camMan.HandleControls();
  EXPECT_TRUE(camMan.freeLook);
  EXPECT_TRUE(hwInput.mouse.relative);
  hwInput.controls[CONTROL_TOGGLE_MOUSE_LOOK].value = 0;

  playerFile.freelookMouseYawSpeed.value = 0.01f;
  float fovV;
  mainView->GetFieldOfView(nullptr, &fovV);
  hwInput.mouse.x = 50;
  camMan.HandleControls();
  EXPECT_NEAR(0.01f * fovV * 0.7639419f * 50.0f, camMan.freeLookYaw, 1e-5f);

  slots[0].vehicle.graphics.viewMode = VIEW_COCKPIT;
  hwInput.mouse.x = 5000;
  camMan.HandleControls();
  EXPECT_FLOAT_EQ(0.7853982f, camMan.freeLookYaw);
  slots[0].vehicle.graphics.viewMode = VIEW_EXTERIOR;
  camMan.freeLookYaw = 7.0f;
  camMan.freeLookPitch = -3.0f;
  camMan.UpdateFreeLook();
  EXPECT_NEAR(7.0f - 6.2831853f, camMan.freeLookYaw, 1e-5f);
  EXPECT_FLOAT_EQ(-1.5707964f, camMan.freeLookPitch);

  Keys({77});  // keypad 6: the yaw rate builds up
  camMan.freeLookYaw = 0.0f;
  camMan.UpdateFreeLook();
  EXPECT_FLOAT_EQ(0.02f * 4.0f, camMan.freeLookYawRate);
  EXPECT_FLOAT_EQ(0.02f * 0.08f, camMan.freeLookYaw);
  Keys({});
  camMan.UpdateFreeLook();
  EXPECT_FLOAT_EQ(0.0f, camMan.freeLookYawRate);  // decays by 4 a second

  hwInput.controls[CONTROL_ZERO_MOUSE_LOOK].value = 1;
  camMan.freeLookYaw = 1.0f;
  camMan.UpdateFreeLook();
  EXPECT_EQ(0.0f, camMan.freeLookYaw);
  hwInput.controls[CONTROL_ZERO_MOUSE_LOOK].value = 0;
  hwInput.controls[CONTROL_TOGGLE_MOUSE_LOOK].value = 1;
  camMan.HandleControls();
  EXPECT_FALSE(camMan.freeLook);
}

// The listener follows the view; the mip-map bias follows the speed (0 while paused) plus the
// active camera's own bias.
TEST_F(CamManTest, ListenerAndMipBias) {
  playerFile.mipmapLODSpeed.value = 100.0f;
  playerFile.mipmapLODBias.value = 2.0f;
  camMan.SetCameraMode(2, false);  // TVCOCKPIT carries a bias of 0.1
  slots[0].vehicle.velocity = Vector3{0, 0, 20};
  camMan.Update();
  EXPECT_NEAR(20.0f / (100.0f * 0.44704f) * 2.0f + 0.1f, renderer->mipLodBias, 1e-5f);
  float x, y, z;
  mainView->GetPosition(&x, &y, &z);
  EXPECT_EQ(-x, audioDevice.listenerPosition[0]);
  EXPECT_EQ(-z, audioDevice.listenerPosition[2]);
  EXPECT_EQ(20.0f, audioDevice.listenerVelocity[2]);
  game.paused = true;
  camMan.Update();
  EXPECT_FLOAT_EQ(0.1f, renderer->mipLodBias);
  game.paused = false;
  slots[0].vehicle.velocity = Vector3{0, 0, 200};
  camMan.Update();
  EXPECT_FLOAT_EQ(2.1f, renderer->mipLodBias);  // limited to the setting's value
  // A camera cut places the listener without velocity.
  Keys({210});
  camMan.Update();
  EXPECT_EQ(0.0f, audioDevice.listenerVelocity[2]);
}

TEST_F(CamManTest, Letterbox) {
  EXPECT_EQ(1000.0f, letterbox.screenWidth);
  tvOverlayMan.hudPanelMode = 1;  // the dial panel shows: the bars take it away
  letterbox.Show(0.0f);
  letterbox.Update();
  EXPECT_EQ(1.0f, letterbox.coverage);
  EXPECT_FLOAT_EQ(0.18f, letterbox.GetBarSize());
  letterbox.Update();
  EXPECT_TRUE(letterbox.overlaysHidden);
  EXPECT_FALSE(tvOverlayMan.hudPanelWanted);
  letterbox.Hide(0.0f);
  EXPECT_EQ(0.0f, letterbox.coverage);
  letterbox.Update();
  EXPECT_FALSE(letterbox.overlaysHidden);
  EXPECT_TRUE(tvOverlayMan.hudPanelWanted);

  frameClocks.frameTime = 0.5;
  letterbox.Show(2.0f);
  letterbox.Update();
  EXPECT_FLOAT_EQ(0.25f, letterbox.coverage);
  letterbox.Hide(1.0f);
  letterbox.Update();
  EXPECT_EQ(0.0f, letterbox.coverage);
  letterbox.Update();
  EXPECT_FALSE(letterbox.overlaysHidden);

  playerFile.letterboxMode.value = 1;
  letterbox.Show(2.0f);
  letterbox.Update();
  EXPECT_EQ(1.0f, letterbox.coverage);
  EXPECT_FALSE(letterbox.overlaysHidden);  // the fixed bars leave the panel alone
  letterbox.Hide(2.0f);
  letterbox.Hide(0.0f);
  letterbox.Update();
  EXPECT_EQ(1.0f, letterbox.coverage);
}

// A viewed car that leaves is replaced by the next by place, wrapping; with no other car shown
// the search ends.
TEST_F(CamManTest, ViewedCarThatLeaves) {
  dynMan.SetViewSlot(0);  // place 2
  slots[0].flags &= ~uint32_t(SLOT_VISIBLE);
  camMan.Update();
  EXPECT_EQ(2, int(dynMan.viewSlot - slots));
  slots[2].vehicle.control = CONTROL_NONE;  // place 3 leaves: wraps to the leader
  camMan.Update();
  EXPECT_EQ(1, int(dynMan.viewSlot - slots));
  slots[1].flags &= ~uint32_t(SLOT_VISIBLE);
  camMan.Update();  // nobody else shown: the search gives up
  EXPECT_NE(nullptr, dynMan.viewSlot);
}

// Follow-events moves the camera while the monitor page is up, outside races.
TEST_F(CamManTest, FollowEventVehicle) {
  game.sessionKind = SESSION_PRACTICE1;
  options.inMenus = true;
  camMan.followEvents = true;
  slots[2].scoring.lapState = 2;
  slots[0].scoring.lapState = 2;
  camMan.FollowEventVehicle(2, false);
  EXPECT_EQ(0, int(dynMan.viewSlot - slots));  // both timing a lap: not forced
  camMan.FollowEventVehicle(2, true);
  EXPECT_EQ(2, int(dynMan.viewSlot - slots));
  game.sessionKind = SESSION_RACE;
  camMan.FollowEventVehicle(1, true);
  EXPECT_EQ(2, int(dynMan.viewSlot - slots));
}

// The game options' qualifying camera is the switch the monitor pages follow events by: off,
// an event leaves the view alone; on, it moves to the event's car.
TEST_F(CamManTest, QualifyingCameraBoxSwitchesEventFollowing) {
  game.sessionKind = SESSION_QUALIFY1;
  options.inMenus = true;
  slots[0].scoring.lapState = slots[2].scoring.lapState = 2;
  QualifyingCameraCheckBox box;
  box.Tick();
  EXPECT_EQ(box.checkState, 1);
  camMan.FollowEventVehicle(2, true);
  EXPECT_EQ(0, int(dynMan.viewSlot - slots));
  box.OnPressed();
  EXPECT_EQ(box.checkState, 0);
  camMan.FollowEventVehicle(2, true);
  EXPECT_EQ(2, int(dynMan.viewSlot - slots));
  box.OnPressed();
  camMan.FollowEventVehicle(0, true);
  EXPECT_EQ(2, int(dynMan.viewSlot - slots)) << "switched off again";
}

// Cameras are found and activated by name across the sets.
TEST_F(CamManTest, ActivateByName) {
  TrackCameras();
  EXPECT_FALSE(camMan.SelectCameraByName(nullptr, true));
  EXPECT_FALSE(camMan.SelectCameraByName("NONE", true));
  ASSERT_TRUE(camMan.SelectCameraByName("t1", true));
  EXPECT_EQ(static_cast<CamSet *>(camMan.trackingSet), camMan.currentSet);
  EXPECT_EQ(5, camMan.mode);
  EXPECT_EQ(1, camMan.HandleControls());  // the selection counts as a change once
  EXPECT_EQ(0, camMan.HandleControls());
  ASSERT_TRUE(camMan.SelectCameraByName("SWINGMAN", false));
  EXPECT_EQ(3, camMan.GetCameraMode());
  EXPECT_EQ(camMan.carSet->cockpit, camMan.GetStartViewCamera());
  playerFile.startingView.value = 3;
  EXPECT_EQ(camMan.carSet->chase, camMan.GetStartViewCamera());
  camMan.overrideCamera = camMan.carSet->nose;
  EXPECT_EQ(camMan.carSet->nose, camMan.GetActiveCamera());
  camMan.Update();
  EXPECT_EQ(nullptr, camMan.overrideCamera);  // for one frame only
}

// The monitor pages' snap button: from another car on a trackside camera back to the player's
// car in the cockpit.
TEST_F(CamManTest, SnapToPlayerButtonGoesBackToTheCockpit) {
  TrackCameras();
  ASSERT_TRUE(camMan.SelectCameraByName("t1", true));
  camMan.SetFocusVehicle(2);
  ASSERT_EQ(2, int(dynMan.viewSlot - slots));
  ASSERT_EQ(static_cast<CamSet *>(camMan.trackingSet), camMan.currentSet);
  SnapToPlayerButton snap;
  EXPECT_EQ(0, snap.OnReleased());
  EXPECT_EQ(0, int(dynMan.viewSlot - slots));
  EXPECT_EQ(static_cast<CamSet *>(camMan.carSet), camMan.currentSet);
  EXPECT_EQ(camMan.carSet->cockpit, camMan.GetActiveCamera());
}
