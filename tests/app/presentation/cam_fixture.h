// A session for the camera tests: an engine on its base renderer, a scene holding "MAINVIEW",
// the car views read from "defviews.cam" by CamMan::Init, and cars placed in slots by hand.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "input/hwinput.h"
#include "multiplayer/replay.h"
#include "presentation/camman.h"
#include "presentation/camset.h"
#include "presentation/letterbox.h"
#include "presentation/localcamset.h"
#include "presentation/vidman.h"
#include "shell/game.h"
#include "tests/app/shell/shell_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace camtest {

using namespace ktrn;

// The car views of the fixture: the chase camera as its file gives it lies outside the limits
// the set enforces while it is shown.
inline const char *const kCarViews =
    "LocalCam=NOSECAM\n{\n  Fov=(70,50)\n  OrientationRate=(360,360,360)\n}\n"
    "LocalCam=COCKPIT\n{\n  Fov=(80,60)\n  OrientationRate=(360,360,360)\n}\n"
    "LocalCam=TVCOCKPIT\n{\n  Fov=(65,48)\n  OrientationRate=(360,360,360)\n  MipmapLODBias=(0.1)\n}\n"
    "LocalCam=SWINGMAN\n{\n  Fov=(60,45)\n  OrientationRate=(360,360,360)\n  RadiusLimits=(0,20)\n  Radius=(12)\n"
    "  OrientationOffset=(-3.2,0.5,0)\n}\n"
    "LocalCam=ROOF\n{\n  Fov=(55,40)\n  OrientationRate=(360,360,360)\n}\n";

// Tests share global managers, slots and settings, so SetUp and TearDown bracket each test.
// StartSession is separate: a test calls it itself, and can pass other view definitions or place
// its own cars first.
class CamSessionTest : public ShellTest {
protected:
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  View *mainView = nullptr;
  // Copy of the global game taken before SetUp changes its phase and pause flag; TearDown writes
  // it back.
  Game savedGame;

  void SetUp() override {
    ShellTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this check is what
    // stops the setup here.
    if (HasFatalFailure()) return;
    savedGame = game;
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
    ASSERT_EQ(0, CreateEngine(&engine, settings));
    renderer->screenWidth = 1000;
    renderer->screenHeight = 500;
    scene = new Scene;
    ASSERT_EQ(0, scene->CreateView(&mainView, "MAINVIEW", 0));
    vidMan.scene = scene;
    vidMan.engine = engine;
    // Both clocks hold a fixed step of 0.02 s, so something moving at 1 unit per second covers
    // 0.02 in a frame.
    frameClocks.frameTime = frameClocks.gameFrameTime = 0.02;
    vidMan.modeWidth = 1000;
    vidMan.modeHeight = 500;
    config.saveDir.Set("");
    ResetInput();
    game.phase = PHASE_INIT;
    game.paused = false;
  }

  void TearDown() override {
    // Post runs while the scene and engine still exist; the manager's fields are then put back by
    // hand for the next test.
    camMan.Post();
    camMan.mode = 2;
    camMan.pendingMode = -1;
    camMan.temporaryView = camMan.forcedCockpit = camMan.cameraSelected = camMan.freeLook = false;
    camMan.skipUpdate = false;
    camMan.lastFocusSlot = -1;
    camMan.followEvents = false;
    // The slots outlive the test, so cars placed by Car are released here and their graphics
    // pointers cleared.
    for (int i = 0; i < SLOT_COUNT; ++i) {
      Slot &s = slots[i];
      s.vehicle.control = CONTROL_NONE;
      s.flags = SLOT_FLAGS_INITIAL;
      s.vehicle.position = s.vehicle.velocity = Vector3{0, 0, 0};
      s.vehicle.pitAction.onPitLane = 0;
      s.scoring.position = 0;
      s.vehicle.graphics.root.instance = nullptr;
      s.vehicle.graphics.suspensionInstance = s.vehicle.graphics.cockpit = nullptr;
      s.vehicle.graphics.viewMode = 0;
    }
    dynMan.viewSlot = dynMan.playerSlot = nullptr;
    dynMan.usedCount = 0;
    // Sorting comes after the controls are set to CONTROL_NONE, so it works on the emptied slots.
    dynMan.SortSlots();
    letterbox = Letterbox{};
    game.replayMode = REPLAY_OFF;
    options.inMenus = false;
    ResetInput();
    RestoreSettings();
    SetVisibleGroups(0xFFFFFFFFu, true);
    // The borrowed pointers are dropped before their targets are destroyed, and the scene goes
    // before the engine. The null checks cover a SetUp that stopped early, since TearDown still
    // runs then.
    vidMan.scene = nullptr;
    vidMan.engine = nullptr;
    if (scene) Scene::Destroy(scene);
    if (engine) {
      EXPECT_EQ(0, DestroyEngine(&engine));
    }
    game = savedGame;
    ShellTest::TearDown();
  }

  // Setting the event count to 0 is enough to empty the key list; old codes stay in the array
  // beyond the count.
  static void ResetInput() {
    hwInput.keyboard.eventCount = 0;
    for (ControlRecord &c : hwInput.controls) {
      c.value = 0;
      c.analog = 0.0f;
    }
    hwInput.mouse.x = hwInput.mouse.y = 0;
    hwInput.mouse.leftButton = hwInput.mouse.middleButton = hwInput.mouse.rightButton = 0;
    hwInput.mouse.relative = false;
  }

  // Puts each listed setting back to its own default. A test that changes another setting must
  // have it added to the list of its type, or the value carries over to later tests.
  static void RestoreSettings() {
    PlayerFile &p = playerFile;
    IntSetting *ints[] = {&p.startingView, &p.shadowsInTVCockpit, &p.lockedPitCam, &p.trackDrawDistance,
                          &p.rearview, &p.maxVisibleVehicles, &p.selfInTVRearview, &p.selfInCockpitRearview,
                          &p.settingsType, &p.shadows};
    for (IntSetting *s : ints) s->value = s->def;
    BoolSetting *bools[] = {&p.allowSwingmanInPitlane, &p.letterboxMode, &p.forceCockpitView, &p.virtualMirrors,
                            &p.arcadeMode, &p.allowHUDInCockpit};
    for (BoolSetting *s : bools) s->value = s->def;
    FloatSetting *floats[] = {&p.mipmapLODSpeed, &p.mipmapLODBias, &p.lodMultiplierMultiplier, &p.glanceRate,
                              &p.glanceAngle, &p.freelookMouseYawSpeed, &p.freelookUpLimit, &p.freelookDownLimit};
    for (FloatSetting *s : floats) s->value = s->def;
  }

  // A car of the session in a slot: in use, shown, at a place, facing down +z.
  static Slot &Car(int index, float x, float z, int place, int control = CONTROL_AI) {
    Slot &s = slots[index];
    s.vehicle.control = control;
    // The bit is added to the flags already there, so the slot's other flags survive.
    s.flags |= SLOT_VISIBLE;
    s.vehicle.position = Vector3{x, 0, z};
    s.vehicle.angles = Vector3{0, 0, 0};
    VehGraphics &g = s.vehicle.graphics;
    g.slot = &s;
    // The graphics view gets the same place as the vehicle, because no simulation step runs here
    // to copy it across.
    g.view.rootPosition = Vector3{x, 0, z};
    g.view.orientation.SetIdentity();
    g.view.angles = Vector3{0, 0, 0};
    s.scoring.position = place;
    // The count is refreshed after each car, so cars can be added in any order, one at a time.
    dynMan.usedCount = dynMan.SortSlots();
    return s;
  }

  // Three cars, slot 0 the player's and viewed; the car views read by Init.
  void StartSession(const char *views = kCarViews) {
    // The file has to exist before Init reads it, and the cars and the viewed slot are also in
    // place by then.
    WriteFile("defviews.cam", views);
    // The places match the track order: facing +z, slot 1 is 20 ahead in first, slot 0 second, and
    // slot 2 20 behind in third.
    Car(0, 0, 0, 2, CONTROL_PLAYER);
    Car(1, 0, 20, 1);
    Car(2, 0, -20, 3);
    dynMan.SetPlayerSlot(0);
    dynMan.SetViewSlot(0);
    // These assertions leave only StartSession; a calling test carries on unless it checks
    // HasFatalFailure.
    ASSERT_EQ(0, camMan.Init());
    ASSERT_NE(nullptr, camMan.carSet);
    ASSERT_EQ(camMan.carSet, camMan.currentSet);
    camMan.Restart();
  }

  // Replaces the earlier events instead of adding to them: Keys({30, 31}) leaves two events, and
  // an empty list leaves none. The codes must fit in 16 bits and their number within the event
  // array.
  static void Keys(std::initializer_list<int> codes) {
    hwInput.keyboard.eventCount = 0;
    for (int c : codes) hwInput.keyboard.events[hwInput.keyboard.eventCount++] = uint16_t(c);
  }
};

}  // namespace camtest
