// The car view set: its sub-views and cockpit variants, the chase camera's keys and limits,
// head and rear look, the built-in views and the mirror.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/texture.h"
#include "shell/game.h"
#include "tests/app/presentation/cam_fixture.h"
#include "tests/test_files.h"

using namespace camtest;

namespace {

class CarViewsTest : public CamSessionTest {
protected:
  LocalCamSet *set = nullptr;
  int keptDrawDistance = 0;  // the cameras' far clip follows it: a profile loaded before may have changed it
  void SetUp() override {
    keptDrawDistance = playerFile.trackDrawDistance.value;
    playerFile.trackDrawDistance.ResetToDefault();
    CamSessionTest::SetUp();
    if (HasFatalFailure()) return;
    // The middle draw distance, which leaves the main view's far clip as it is (a test before
    // this one may have left another in the profile).
    playerFile.trackDrawDistance.Set(1);
    StartSession();
    set = camMan.carSet;
  }
  void TearDown() override {
    CamSessionTest::TearDown();
    playerFile.trackDrawDistance.value = keptDrawDistance;
  }
};

}  // namespace

// The file's cameras and the built-in views after a load; the built-in views are never
// written; the main view's far clip is every camera's.
TEST_F(CarViewsTest, LoadedCamerasAndBuiltInViews) {
  EXPECT_EQ(70.0f, set->nose->fov[0]);
  EXPECT_EQ(1, set->furtherCount);
  EXPECT_STREQ("ROOF", set->further[0].Name());
  const BaseCam *left = set->FindByName("left_of_pits");
  ASSERT_EQ(set->builtIn[2], left);
  EXPECT_EQ(5.0f, set->builtIn[2]->radius);
  EXPECT_EQ(0.2f, left->nearClip);
  EXPECT_EQ(0.25f, set->builtIn[0]->nearClip);
  float nearClip, farClip;
  mainView->GetClipPlanes(&nearClip, &farClip);
  EXPECT_EQ(farClip, set->chase->farClip);
  EXPECT_EQ(farClip, set->builtIn[3]->farClip);
  EXPECT_TRUE(set->Owns(&set->further[0]));
  EXPECT_FALSE(set->Owns(nullptr));
  EXPECT_EQ(nullptr, set->FindByName("NOPE"));

  const std::string saved = folder + "/carviews.cam";
  ASSERT_EQ(0, set->Save(saved.c_str(), true));
  const std::string text = ReadFileText(saved);
  EXPECT_NE(std::string::npos, text.find("LocalCam=ROOF"));
  EXPECT_EQ(std::string::npos, text.find("2SEATER"));
  EXPECT_EQ(std::string::npos, text.find("LEFT_OF_PITS"));

  // Without any file the four named cameras are made with following rates of 360, and no
  // built-in views.
  LocalCamSet defaults;
  EXPECT_EQ(1, defaults.Load("absent.cam"));
  defaults.CreateDefaults();
  ASSERT_NE(nullptr, defaults.chase);
  EXPECT_EQ(360.0f, defaults.chase->orientationRate[1]);
  EXPECT_EQ(nullptr, defaults.builtIn[0]);
  EXPECT_EQ(0, defaults.furtherCount);
}

// Cockpit variants stepped with direction: the player's car cycles all three; another car
// never shows its cockpit and its TV cockpit only with "Shadows In TV Cockpit" (the driving
// school shows them).
TEST_F(CarViewsTest, CockpitVariants) {
  struct Case {
    const char *name;
    bool otherCar, school;
    int shadows, from, direction, variant, viewMode;
  };
  const Case cases[] = {
      {"player 1 -> 2", false, false, 0, 1, 1, 2, VIEW_COCKPIT_SHELL},
      {"player 2 -> 0", false, false, 1, 2, 1, 0, VIEW_HIDDEN},
      {"player 0 -> 1", false, false, 0, 0, 1, 1, VIEW_COCKPIT},
      {"player 0 back to 2", false, false, 1, 0, -1, 2, VIEW_EXTERIOR},
      {"other car skips the cockpit", true, false, 1, 0, 1, 2, VIEW_EXTERIOR},
      {"other car stays on the nose", true, false, 0, 0, 1, 0, VIEW_HIDDEN},
      {"other car, backwards from 2", true, false, 1, 2, -1, 0, VIEW_HIDDEN},
      {"driving school shows it", true, true, 0, 0, 1, 1, VIEW_COCKPIT},
  };
  for (const Case &c : cases) {
    dynMan.SetViewSlot(c.otherCar ? 1 : 0);
    playerFile.settingsType.value = c.school ? GAMETYPE_DRIVINGSCHOOL : GAMETYPE_QUICKRACE;
    playerFile.shadowsInTVCockpit.value = c.shadows;
    set->SetSubMode(c.from, 0, true);
    set->SetSubMode(0, c.direction, false);
    EXPECT_EQ(c.variant, set->cockpitVariant) << c.name;
    EXPECT_EQ(c.variant, set->subView) << c.name;
    EXPECT_EQ(c.viewMode, slots[c.otherCar ? 1 : 0].vehicle.graphics.viewMode) << c.name;
  }
}

// The chase camera for a car in the pit lane shows the stored cockpit variant unless the
// setting allows it or a replay is viewed.
TEST_F(CarViewsTest, ChaseCameraInThePitLane) {
  playerFile.allowSwingmanInPitlane.value = 0;
  slots[0].vehicle.pitAction.onPitLane = 1;
  set->SetSubMode(2, 0, true);
  set->SetSubMode(3, 1, true);
  EXPECT_EQ(2, set->subView);
  game.replayMode = REPLAY_VIEWING;
  set->SetSubMode(3, 1, true);
  EXPECT_EQ(3, set->subView);
  game.replayMode = REPLAY_OFF;
  playerFile.allowSwingmanInPitlane.value = 1;
  set->SetSubMode(2, 0, true);
  set->SetSubMode(3, 1, true);
  EXPECT_EQ(3, set->subView);
}

// Further cameras: one further camera cycles onto itself; without any, sub-view 4 is never
// entered.
TEST_F(CarViewsTest, FurtherCameras) {
  set->SetSubMode(4, 0, true);
  EXPECT_EQ(4, set->subView);
  EXPECT_EQ(&set->further[0], set->GetCurrent());
  set->SetSubMode(4, 1, false);
  EXPECT_EQ(0, set->furtherIndex);
  EXPECT_EQ(4, set->subView);
  LocalCamSet none;
  none.view = mainView;
  none.CreateDefaults();
  none.SetSubMode(1, 0, true);
  none.SetSubMode(4, 0, true);
  EXPECT_EQ(1, none.subView);
}

// The chase camera keeps its pitch offset within [-2.95, -0.05] and its radius within
// [3.5, 10] while shown, whatever the file or the keys say; keypad 5 resets the offset.
TEST_F(CarViewsTest, ChaseLimitsAndKeys) {
  set->SetSubMode(3, 1, true);
  set->Update();
  EXPECT_FLOAT_EQ(-2.95f, set->chase->orientationOffset[0]);
  EXPECT_EQ(10.0f, set->chase->radius);
  // Keypad 7 (longer) for a second of frames, then keypad 2 (pitch up) far past the limit.
  frameClocks.frameTime = 1.0;
  Keys({71});
  set->Update();
  EXPECT_EQ(10.0f, set->chase->radius);
  Keys({80});
  for (int i = 0; i < 8; ++i) set->Update();
  EXPECT_FLOAT_EQ(-0.05f, set->chase->orientationOffset[0]);
  Keys({73});  // keypad 9: shorter by 6 a second
  set->Update();
  EXPECT_FLOAT_EQ(4.0f, set->chase->radius);
  set->Update();
  EXPECT_FLOAT_EQ(3.5f, set->chase->radius);
  Keys({75});  // keypad 4: yaw offset up by 2 a second
  const float yaw = set->chase->orientationOffset[1];
  set->Update();
  EXPECT_NEAR(yaw + 2.0f, set->chase->orientationOffset[1], 1e-5f);
  Keys({76});
  set->Update();
  EXPECT_FLOAT_EQ(-0.2f, set->chase->orientationOffset[0]);
  EXPECT_EQ(0.0f, set->chase->orientationOffset[1]);
  EXPECT_EQ(0.0f, set->chase->orientationOffset[2]);
}

// Head look follows the look controls at the glance rate; the rear look turns the reference
// round, and is off in the two seater views.
TEST_F(CarViewsTest, HeadAndRearLook) {
  set->SetSubMode(2, 0, true);
  hwInput.controls[CONTROL_LOOK_RIGHT].analog = 1.0f;
  set->PreUpdate();
  EXPECT_FLOAT_EQ(0.02f * 7.0f, set->headYaw);
  for (int i = 0; i < 20; ++i) set->PreUpdate();
  EXPECT_FLOAT_EQ(0.75f, set->headYaw);
  hwInput.controls[CONTROL_LOOK_RIGHT].analog = 0.0f;
  for (int i = 0; i < 20; ++i) set->PreUpdate();
  EXPECT_EQ(0.0f, set->headYaw);

  set->Update();
  float x, y, z, a, yawAhead, c;
  mainView->GetPositionOrientation(&x, &y, &z, &a, &yawAhead, &c);
  hwInput.controls[CONTROL_LOOK_BEHIND].value = 1;
  set->Update();
  EXPECT_EQ(1, set->rearLook);
  EXPECT_TRUE(camMan.IsRearLookActive());
  float yawBack;
  mainView->GetPositionOrientation(&x, &y, &z, &a, &yawBack, &c);
  EXPECT_NEAR(3.14159265f, std::fabs(std::remainder(yawBack - yawAhead, 6.2831853f)), 1e-3f);
  set->SetSubMode(5, 0, true);
  set->Update();
  EXPECT_EQ(0, set->rearLook);
}

// The virtual mirror sits at (0.35, 0.02, 0.3, 0.12) of the screen, below the letterbox's top
// bar at (0.35, 0.185, 0.3, 0.1) with "Letterbox Mode" 1; it draws mirrored.
TEST_F(CarViewsTest, VirtualMirrorViewport) {
  View *rear = nullptr;
  ASSERT_EQ(0, scene->CreateView(&rear, "REARVIEW", 0));
  playerFile.virtualMirrors.value = 1;
  struct Case {
    int letterbox, top, height;
  };
  const Case cases[] = {{0, 10, 60}, {1, 92, 50}};
  for (const Case &c : cases) {
    playerFile.letterboxMode.value = uint8_t(c.letterbox);
    set->mirrorView = nullptr;
    ASSERT_EQ(0, set->CreateMirror());
    ASSERT_EQ(rear, set->mirrorView);
    int left, top, width, height;
    rear->GetViewport(&left, &top, &width, &height);
    EXPECT_EQ(350, left);
    EXPECT_EQ(c.top, top) << c.letterbox;
    EXPECT_EQ(300, width);
    EXPECT_EQ(c.height, height) << c.letterbox;
    EXPECT_TRUE(rear->flags & VIEW_MIRRORED);
    EXPECT_FALSE(rear->flags & VIEW_ACTIVE);
    EXPECT_EQ(&MainViewPreRender, mainView->preRender);
    EXPECT_EQ(&MirrorPreRender, rear->preRender);
  }
}

// The mirror's clip planes and detail follow "Track Draw Distance"; a positive front or back
// clip setting replaces the plane.
TEST_F(CarViewsTest, MirrorViewByDrawDistance) {
  View *rear = nullptr;
  ASSERT_EQ(0, scene->CreateView(&rear, "REARVIEW", 0));
  set->mirrorView = rear;
  playerFile.rearviewFrontClip.value = 0.0f;
  const float farFor[4] = {250, 500, 750, 1000}, lodFor[4] = {0.3f, 0.4f, 0.5f, 0.6f};
  for (int d = 0; d < 4; ++d) {
    playerFile.trackDrawDistance.value = d;
    set->ConfigureMirrorView();
    float n, f;
    rear->GetClipPlanes(&n, &f);
    EXPECT_EQ(0.5f, n) << d;
    EXPECT_EQ(farFor[d], f) << d;
    EXPECT_FLOAT_EQ(lodFor[d], rear->lodScale) << d;
  }
  playerFile.rearviewFrontClip.value = 2.0f;
  playerFile.rearviewBackClip.value = 300.0f;
  set->ConfigureMirrorView();
  float n, f;
  rear->GetClipPlanes(&n, &f);
  EXPECT_EQ(2.0f, n);
  EXPECT_EQ(300.0f, f);
  playerFile.rearviewFrontClip.value = playerFile.rearviewFrontClip.def;
  playerFile.rearviewBackClip.value = playerFile.rearviewBackClip.def;
}

// A mirror texture that cannot be drawn into is reported outside the run phase and leaves the
// set without a mirror.
TEST_F(CarViewsTest, InvalidMirror) {
  Texture *tex = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&tex, "MIRROR.BMP", 64, 64, 8, 1, SURFACE_SYSTEM_TEXTURE, 0));
  View *rear = nullptr;
  ASSERT_EQ(0, scene->CreateView(&rear, "REARVIEW", 0));
  StartTrace(1);
  game.phase = PHASE_RUN;
  set->CreateMirror();
  EXPECT_EQ(nullptr, set->mirrorView);
  EXPECT_EQ(std::string::npos, TraceText().find("INVALID MIRROR"));
  game.phase = PHASE_RESTART;
  set->CreateMirror();
  EXPECT_EQ(nullptr, set->mirrorView);
  EXPECT_NE(std::string::npos, TraceText().find("Error: INVALID MIRROR DETECTED"));
  ReleaseTexture(tex);
}

// Toggle Mirror flips "Rearview" in the cockpit, unless left Ctrl is reported pressed in the
// same frame or the monitor page is up.
TEST_F(CarViewsTest, MirrorToggle) {
  View *rear = nullptr;
  ASSERT_EQ(0, scene->CreateView(&rear, "REARVIEW", 0));
  set->mirrorView = rear;
  set->SetSubMode(1, 0, true);
  hwInput.controls[CONTROL_TOGGLE_MIRROR].value = 1;
  playerFile.rearview.value = 0;
  set->PreUpdate();
  EXPECT_EQ(1, playerFile.rearview.value);
  EXPECT_TRUE(rear->flags & VIEW_ACTIVE);
  Keys({29});
  set->PreUpdate();
  EXPECT_EQ(1, playerFile.rearview.value);
  Keys({});
  options.inMenus = true;
  set->PreUpdate();
  EXPECT_EQ(1, playerFile.rearview.value);
  options.inMenus = false;
  set->PreUpdate();
  EXPECT_EQ(0, playerFile.rearview.value);
  EXPECT_FALSE(rear->flags & VIEW_ACTIVE);
  set->SetSubMode(3, 1, true);  // the chase camera has no mirror
  set->PreUpdate();
  EXPECT_EQ(0, playerFile.rearview.value);
}

// Before the main view is drawn the viewed car shows its body or its cockpit for its view
// mode; in the mirror it shows what "Self In TV Rearview" asks for.
TEST_F(CarViewsTest, PreRenderCallbacksSetTheCarsOwnPieces) {
  Instance *body = nullptr, *susp = nullptr, *cockpit = nullptr;
  ASSERT_EQ(0, scene->CreateInstance(&body, "SLOT000", 0));
  ASSERT_EQ(0, scene->CreateInstance(&susp, "SUSPENSION", 0));
  ASSERT_EQ(0, scene->CreateInstance(&cockpit, "COCKPIT", 0));
  VehGraphics &g = slots[0].vehicle.graphics;
  g.root.instance = body;
  g.suspensionInstance = susp;
  g.cockpit = cockpit;
  auto active = [](Instance *i) {
    int visible, on;
    i->GetVisibility(&visible, &on);
    return visible && on;
  };
  g.viewMode = VIEW_EXTERIOR;
  MainViewPreRender(mainView, set);
  EXPECT_TRUE(active(body));
  EXPECT_TRUE(active(susp));
  EXPECT_FALSE(active(cockpit));
  g.viewMode = VIEW_COCKPIT;
  MainViewPreRender(mainView, set);
  EXPECT_FALSE(active(body));
  EXPECT_TRUE(active(cockpit));
  g.viewMode = VIEW_EXTERIOR;
  playerFile.selfInTVRearview.value = 4;
  MirrorPreRender(mainView, set);
  EXPECT_FALSE(active(body));
  EXPECT_TRUE(active(cockpit));
  playerFile.selfInTVRearview.value = 2;
  MirrorPreRender(mainView, set);
  EXPECT_TRUE(active(body));
  EXPECT_TRUE(active(susp));
  EXPECT_FALSE(active(cockpit));
}

// Leaving the car for the monitor pages switches the mirror off when it is the virtual one
// (or arcade mode draws it); the real mirror of the cockpit is left as the cockpit has it.
TEST_F(CarViewsTest, LeavingTheCarSwitchesTheVirtualMirrorOff) {
  View *rear = nullptr;
  ASSERT_EQ(0, scene->CreateView(&rear, "REARVIEW", 0));
  set->mirrorView = rear;
  const uint8_t keptArcade = playerFile.arcadeMode.value, keptVirtual = playerFile.virtualMirrors.value;
  const struct {
    uint8_t arcade, virtualMirrors;
    bool activeAfter;
  } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}};
  game.phase = PHASE_RUN;
  game.sessionKind = SESSION_PRACTICE1;
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.arcade) * 10 + c.virtualMirrors);
    playerFile.arcadeMode.value = c.arcade;
    playerFile.virtualMirrors.value = c.virtualMirrors;
    options.inMenus = false;
    rear->SetActive(true);
    EXPECT_EQ(0, options.LeaveRace());
    EXPECT_EQ(c.activeAfter, (rear->flags & VIEW_ACTIVE) != 0);
  }
  playerFile.arcadeMode.value = keptArcade;
  playerFile.virtualMirrors.value = keptVirtual;
  options.inMenus = false;
}

// The main view's first child (the mirror) is placed every update from the viewed car's mirror
// camera: at the negated mirror point and angles, with the reported field of view; it follows
// the car as it moves and turns.
TEST_F(CarViewsTest, MirrorChildViewFollowsTheCar) {
  View *rear = nullptr;
  ASSERT_EQ(0, scene->CreateView(&rear, "REARVIEW", 0));
  ASSERT_TRUE(mainView->AddChild(rear));
  VehGraphics &g = slots[0].vehicle.graphics;
  dynMan.SetViewSlot(0);
  g.mirrorPosition[0] = 0.0f;
  g.mirrorPosition[1] = 1.0f;
  g.mirrorPosition[2] = 0.5f;
  playerFile.rearviewHeight.value = 20.0f;
  set->SetSubMode(3, 1, true);
  const struct {
    float x, z, yaw;
  } poses[] = {{10.0f, 20.0f, 0.0f}, {-40.0f, 5.0f, 1.2f}};
  for (const auto &p : poses) {
    g.view.rootPosition = Vector3{p.x, 0.0f, p.z};
    g.view.angles = Vector3{0.0f, p.yaw, 0.0f};
    g.view.orientation.SetFromYawPitch(p.yaw, 0.0f);
    set->Update();
    Vector3 expected{0, 0, 0};
    g.view.orientation.TransformPoint(g.view.rootPosition, Vector3{0.0f, 1.0f, 0.5f}, expected);
    float x, y, z, a, b, c;
    rear->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
    EXPECT_NEAR(-expected.x, x, 1e-4f) << p.yaw;
    EXPECT_NEAR(-expected.y, y, 1e-4f) << p.yaw;
    EXPECT_NEAR(-expected.z, z, 1e-4f) << p.yaw;
    EXPECT_NEAR(-p.yaw, b, 1e-4f);
    EXPECT_NEAR(20.0f * 0.0174543f, rear->fovV, 1e-4f);
  }
  playerFile.rearviewHeight.value = playerFile.rearviewHeight.def;
}
