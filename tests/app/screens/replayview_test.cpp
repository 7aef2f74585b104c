// The race view of the replay pages on a recording device: the track's main view is drawn into
// the picture's rectangle and given the whole screen back afterwards; without a car in view or
// without the main view nothing is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/enginelists.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gamesetup/plrfile.h"
#include "presentation/vidman.h"
#include "screens/replaypages.h"
#include "shell/game.h"
#include "tests/engine/scene/device_fixture.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

using namespace ktrn;

namespace {

class ReplayRaceView : public DeviceTest {
protected:
  Scene *scene = nullptr;
  View *view = nullptr;
  ReplayDisplayPicture picture;
  Slot *keptViewSlot = nullptr;
  int keptControl = CONTROL_NONE;

  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(800, 600), 0);
    scene = new Scene;
    scenes.Append(scene, true);
    ASSERT_EQ(scene->CreateView(&view, "MAINVIEW", 0), 0);
    view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
    view->SetActive(true);
    vidMan.scene = scene;
    vidMan.engine = engine;
    keptViewSlot = dynMan.viewSlot;
    keptControl = slots[0].vehicle.control;
    slots[0].vehicle.control = CONTROL_REPLAY;
    dynMan.viewSlot = &slots[0];
    picture.left = 100, picture.top = 60, picture.right = 500, picture.bottom = 360;
  }
  void TearDown() override {
    dynMan.viewSlot = keptViewSlot;
    slots[0].vehicle.control = keptControl;
    vidMan.scene = nullptr;
    vidMan.engine = nullptr;
    if (scene) Scene::Destroy(scene);
    DeviceTest::TearDown();
  }
  // The device viewports set while the picture draws once.
  std::vector<std::string> DrawnViewports() {
    const size_t mark = Mark();
    int t = 0, b = 0, l = 0, r = 0;
    picture.DrawContent(t, b, l, r);
    EXPECT_EQ(l, picture.left);
    EXPECT_EQ(b, picture.bottom);
    return CallsLike(mark, "Viewport");
  }
};

TEST_F(ReplayRaceView, TheSceneIsDrawnIntoThePictureThenTheViewGetsTheScreenBack) {
  const std::vector<std::string> viewports = DrawnViewports();
  ASSERT_FALSE(viewports.empty());
  EXPECT_EQ(viewports.front().compare(0, 21, "Viewport 100 60 400 3"), 0) << viewports.front();
  EXPECT_EQ(picture.scenesDrawn, 1);
  int l = -1, t = -1, w = -1, h = -1;
  view->GetViewport(&l, &t, &w, &h);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST_F(ReplayRaceView, NothingIsDrawnWithoutACarInViewOrTheMainView) {
  struct Case {
    const char *what;
    bool carInView;
    int control;
    bool mainView;
  } cases[] = {
      {"no car in view", false, CONTROL_REPLAY, true},
      {"the car in view has no control", true, CONTROL_NONE, true},
      {"no main view", true, CONTROL_REPLAY, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dynMan.viewSlot = c.carInView ? &slots[0] : nullptr;
    slots[0].vehicle.control = c.control;
    if (!c.mainView) view->name[0] = 'X';  // renamed: the scene has no main view
    EXPECT_TRUE(DrawnViewports().empty());
    EXPECT_EQ(picture.scenesDrawn, 0);
  }
}

}  // namespace
