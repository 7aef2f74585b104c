/*
 * Drives views through their setters and through scene text, then checks the pixels, planes,
 * matrices and list positions that result. Viewport, angle and clip distance changes show in the
 * view's fields at once, but the eye, world planes and matrices are read only after
 * UpdateMatrices. Views belong to a scene yet are kept in the global engineViews lists, so
 * destroying the scene must empty its views out of them. The fixture holds one scene, made by
 * NewView on first use or replaced by Load. The screen size put into the renderer is the base for
 * fractional and negative viewport sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/scene/enginelists.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

class ViewTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;

  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    renderer->screenWidth = 800;
    renderer->screenHeight = 600;
  }
  // The scene goes first, while what the base fixture set up is still there.
  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    EngineSceneTest::TearDown();
  }
  int Load(const std::string &text) {
    WriteText("VIEWS.SCN", text);
    if (scene) Scene::Destroy(scene);
    // Cleared before Create, so that a failed load cannot leave TearDown a scene that was already
    // destroyed.
    scene = nullptr;
    return Scene::Create(&scene, "VIEWS.SCN", 0);
  }
  // The scene made here is empty and uses no file. A failed creation is recorded and null is
  // returned, since a fatal check cannot be used in a function with a result.
  View *NewView(const char *name, uint32_t flags = 0) {
    if (!scene) scene = new Scene;
    View *v = nullptr;
    EXPECT_EQ(scene->CreateView(&v, name, flags), 0);
    return v;
  }
};

// The distance gets a wider tolerance than the unit normal: near 500 neighbouring floats are about
// 3e-5 apart, more than the 1e-5 allowed for the normal.
void ExpectPlane(const float *p, float a, float b, float c, float d) {
  EXPECT_NEAR(p[0], a, 1e-5f);
  EXPECT_NEAR(p[1], b, 1e-5f);
  EXPECT_NEAR(p[2], c, 1e-5f);
  EXPECT_NEAR(p[3], d, 1e-4f);
}

}  // namespace

TEST_F(ViewTest, ResetGivesTheDefaults) {
  View *v = NewView("Main");
  EXPECT_STREQ(v->name, "Main");
  EXPECT_EQ(v->flags, 0xE2u);
  EXPECT_EQ(v->nearClip, 1.0f);
  EXPECT_EQ(v->farClip, 1000.0f);
  // The default angles are compared bit for bit, so a value that is merely close fails. They are
  // about 1.5709 and 1.3091 radians.
  uint32_t bits;
  memcpy(&bits, &v->fovH, 4);
  EXPECT_EQ(bits, 0x3FC912EAu);
  memcpy(&bits, &v->fovV, 4);
  EXPECT_EQ(bits, 0x3FA78FC3u);
  EXPECT_EQ(v->aspect, 1.0f);
  EXPECT_EQ(v->clearColour, 0x484848u);
  EXPECT_EQ(v->visGroups, 0xFFFFFFFFu);
  EXPECT_EQ(v->lodScale, 1.0f);
  EXPECT_EQ(v->targetFace, 2);
  EXPECT_EQ(v->scene, scene);

  // A name that would not fit is refused, not cut.
  View *none = nullptr;
  EXPECT_EQ(scene->CreateView(&none, std::string(32, 'V').c_str(), 0), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LastEngineMessage(), "Error creating view from scene file");
}

TEST_F(ViewTest, ViewportsInPixelsAndFractions) {
  // Pixel values are cut to whole numbers, and the centre is the corner plus half the cut size:
  // 321.9 becomes 321, and 10 + 321 / 2 = 170. Fractions are of the 800 x 600 screen: 0.25 * 800 =
  // 200 for the left edge and 0.5 * 800 = 400 for the width.
  struct Case {
    float x, y, w, h;
    uint32_t flags;
    int left, top, width, height, cx, cy;
    float aspect;
  } cases[] = {
      {0.25f, 0.0f, 0.5f, 1.0f, VIEWPORT_FRACTIONS, 200, 0, 400, 600, 400, 300, 400.0f / 600.0f},
      {10.7f, 20.2f, 321.9f, 200.5f, 0, 10, 20, 321, 200, 170, 120, 321.0f / 200.0f},
      {0.0f, 0.0f, -1.0f, -1.0f, 0, 0, 0, 800, 600, 400, 300, 800.0f / 600.0f},  // negative: the screen's
      {-5.0f, -7.0f, 100.0f, 50.0f, 0, 0, 0, 100, 50, 50, 25, 2.0f},            // negative corner: 0
      {0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 1.0f},                      // no height: aspect 1
  };
  View *v = NewView("Main");
  for (const Case &c : cases) {
    v->SetViewport(c.x, c.y, c.w, c.h, c.flags);
    int l, t, w, h;
    v->GetViewport(&l, &t, &w, &h);
    EXPECT_EQ(l, c.left) << c.x;
    EXPECT_EQ(t, c.top) << c.x;
    EXPECT_EQ(w, c.width) << c.x;
    EXPECT_EQ(h, c.height) << c.x;
    EXPECT_EQ(v->centreX, c.cx) << c.x;
    EXPECT_EQ(v->centreY, c.cy) << c.x;
    EXPECT_FLOAT_EQ(v->aspect, c.aspect) << c.x;
    // Both values depend on the aspect, so the case without height would spoil them if it divided
    // by zero.
    EXPECT_TRUE(std::isfinite(v->fovH) && std::isfinite(v->farRadius)) << c.x;
  }
}

TEST_F(ViewTest, AnglesAndPlanes) {
  View *v = NewView("Main");
  v->SetViewport(0, 0, 800, 600, 0);
  // A horizontal angle of 0 means it is worked out from the vertical one: the tangent of half the
  // angle is multiplied by the aspect, 800 / 600 = 4 / 3. Half of 1.3090748 is the 0.6545374 used
  // below, which gives about 1.5937.
  v->SetFieldOfView(0.0f, 1.3090748f, 0);
  EXPECT_NEAR(v->fovH, 2.0f * atanf(tanf(0.6545374f) * 4.0f / 3.0f), 1e-6f);
  EXPECT_NEAR(v->fovH, 1.5937f, 1e-4f);
  EXPECT_NEAR(v->fovDegrees[1], 1.3090748f * 57.29578f, 1e-4f);

  v->SetClipPlanes(0.5f, 500.0f);
  const float h = v->fovH * 0.5f, vv = v->fovV * 0.5f;
  // The normals point out of the view, so a point inside gives a negative value on each plane. For
  // the near plane, z = 2 gives -2 + 0.5 = -1.5; for the far plane it gives 2 - 500 = -498.
  ExpectPlane(v->planes[0], -cosf(h), 0, -sinf(h), 0);
  ExpectPlane(v->planes[1], cosf(h), 0, -sinf(h), 0);
  ExpectPlane(v->planes[2], 0, cosf(vv), -sinf(vv), 0);
  ExpectPlane(v->planes[3], 0, -cosf(vv), -sinf(vv), 0);
  ExpectPlane(v->planes[4], 0, 0, -1, 0.5f);
  ExpectPlane(v->planes[5], 0, 0, 1, -500.0f);
  // The radius reaches from the view axis to a corner of the far plane, hence the root of half its
  // height squared plus half its width squared.
  const float up = tanf(vv) * 500.0f, across = 500.0f * tanf(h);
  EXPECT_NEAR(v->farRadius, sqrtf(up * up + across * across), 1e-2f);

  // The same angle again without 0x200 changes nothing, even when the viewport moved on.
  float before[VIEW_PLANES][4];
  memcpy(before, v->planes, sizeof before);
  // The fields are written directly, which leaves the planes stale, so only SetFieldOfView can
  // bring them up to date. The narrower aspect would turn the side planes.
  v->width = 100;
  v->aspect = 100.0f / 600.0f;
  v->SetFieldOfView(0.0f, v->fovV, 0);
  EXPECT_EQ(memcmp(before, v->planes, sizeof before), 0);
  v->SetFieldOfView(0.0f, v->fovV, FOV_REBUILD);
  EXPECT_NE(memcmp(before, v->planes, sizeof before), 0);
}

TEST_F(ViewTest, PlacementMatricesAndProjection) {
  View *v = NewView("Main");
  v->SetViewport(0, 0, 800, 600, 0);
  v->SetClipPlanes(1.0f, 100.0f);
  // Offsets add to what is given; the eye is the negated position.
  v->positionOffset[1] = 1.0f;
  // The y offset makes -3 into -2, so the eye's y is 2.
  v->SetPositionOrientation(-5.0f, -3.0f, 10.0f, 0.0f, 0.0f, 0.0f);
  v->UpdateMatrices(VIEW_UPDATE_VIEW | VIEW_UPDATE_PROJECTION);
  EXPECT_FLOAT_EQ(v->eye[0], 5.0f);
  EXPECT_FLOAT_EQ(v->eye[1], 2.0f);
  EXPECT_FLOAT_EQ(v->eye[2], -10.0f);
  EXPECT_EQ(renderer->currentView, v);

  // Looking down +z from (5, 2, -10): a point ahead is inside every world plane, one behind
  // the eye and one past the far plane are outside.
  auto inside = [&](float x, float y, float z) {
    for (const float *p : v->worldPlanes)
      if (p[0] * x + p[1] * y + p[2] * z + p[3] > 0.0f) return false;
    return true;
  };
  EXPECT_TRUE(inside(5, 2, 0));
  EXPECT_FALSE(inside(5, 2, -20));
  EXPECT_FALSE(inside(5, 2, 100));
  EXPECT_FALSE(inside(200, 2, 0));

  int p[2];
  const float ahead[3] = {5, 2, 40};
  v->ProjectPoint(ahead, p);
  EXPECT_EQ(p[0], 400);
  EXPECT_EQ(p[1], 300);
  const float right[3] = {5.5f, 2, 0};  // right of the axis: right of the centre
  v->ProjectPoint(right, p);
  EXPECT_GT(p[0], 400);
  EXPECT_EQ(p[1], 300);
  // Depth 11 with huge sideways distances. Screen y grows downwards, so a point far below ends at
  // the bottom edge, 600.
  const float far[3] = {1e9f, -1e9f, 1};  // clamped to the viewport
  v->ProjectPoint(far, p);
  EXPECT_EQ(p[0], 800);
  EXPECT_EQ(p[1], 600);
  // The depth here is 0, which cannot be divided by, so the point gives the centre although it
  // lies 2 to the side.
  const float level[3] = {7, 2, -10};  // on the eye's plane: the centre
  v->ProjectPoint(level, p);
  EXPECT_EQ(p[0], 400);
  EXPECT_EQ(p[1], 300);

  // The view-projection is the view matrix times the projection; a mirrored view negates x.
  float product[16];
  MatrixMultiply(product, v->transform.matrix, v->projection.m);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(v->viewProjection.m[i], product[i]);
  const float xScale = v->projection.m[0];
  v->SetMirrored(true);
  // The mirror switch reaches the matrix when the projection is rebuilt; the view part need not be
  // updated.
  v->UpdateMatrices(VIEW_UPDATE_PROJECTION);
  EXPECT_FLOAT_EQ(v->projection.m[0], -xScale);

  // Angle offsets replace the old ones and keep the angles given.
  v->SetAngles(0.1f, 0.2f, 0.3f);
  // GetAngles returns the sum, 0.1 + 0.5 = 0.6. Setting the offsets to zero brings back 0.1, which
  // shows that the given angle was stored apart from them.
  v->SetAngleOffsets(0.5f, 0.0f, 0.0f);
  float a, b, c;
  v->GetAngles(&a, &b, &c);
  EXPECT_FLOAT_EQ(a, 0.6f);
  EXPECT_FLOAT_EQ(b, 0.2f);
  v->SetAngleOffsets(0.0f, 0.0f, 0.0f);
  v->GetAngles(&a, nullptr, nullptr);
  EXPECT_FLOAT_EQ(a, 0.1f);
}

TEST_F(ViewTest, SwitchesAndModes) {
  View *v = NewView("Main");
  // Starting from no flags lets whole values be compared: 0x1028 is the mode 0x1000 plus the 0x28
  // of the two switches.
  v->flags = 0;
  v->SetActive(true);
  v->SetParticlesVisible(true);
  v->SetProjectionMode(0x1000);
  EXPECT_EQ(v->flags, 0x1028u);
  // The modes exclude one another, so 0x1000 is dropped as 0x2000 comes in, while the switches
  // stay.
  v->SetProjectionMode(0x2000);
  EXPECT_EQ(v->flags, 0x2028u);
  v->SetProjectionMode(0x4);  // not a mode
  EXPECT_EQ(v->flags, 0x2028u);
  // Only part of the value is taken: 0x1000 replaces 0x2000 and 0x4 is added, the high bits are
  // ignored, and 0x28 survives although the value lacks it.
  v->SetProjectionBits(0xFFFF1004u);
  EXPECT_EQ(v->flags, 0x102Cu);
  v->SetLodScale(-2.0f);
  EXPECT_EQ(v->lodScale, 1.0f);
  v->SetLodScale(2.5f);
  EXPECT_EQ(v->lodScale, 2.5f);
  // Serves only as an address for the target; the size comes from the two numbers passed with it.
  int surface = 0;
  v->SetRenderTarget(reinterpret_cast<Surface *>(&surface), 256, 128);
  EXPECT_EQ(v->width, 256);
  EXPECT_EQ(v->height, 128);
  EXPECT_EQ(v->centreX, 128);
}

TEST_F(ViewTest, ListsChildrenAndLookUp) {
  View *main = NewView("MAINVIEW");
  View *rear = NewView("RearView");
  View *mirror = NewView("Mirror");
  View *front = NewView("Front", VIEW_CREATE_AT_FRONT);
  View *probe = NewView("Probe", VIEW_CREATE_SECOND_LIST);
  EXPECT_EQ(scene->GetView(0), front);
  EXPECT_EQ(scene->GetView(1), main);
  EXPECT_TRUE(probe->flags & VIEW_SECOND_LIST);
  EXPECT_TRUE(engineViews[1].Contains(probe));

  // Adding a child moves it out of the top list, so it is then reached through its parent.
  ASSERT_TRUE(main->AddChild(mirror));
  EXPECT_EQ(mirror->parent, main);
  EXPECT_FALSE(engineViews[0].Contains(mirror));
  EXPECT_FALSE(mirror->AddChild(main));  // a view cannot hold its ancestor
  EXPECT_FALSE(main->AddChild(main));

  EXPECT_EQ(scene->FindView("mainview", nullptr), main);
  EXPECT_EQ(scene->FindView("MIRROR", nullptr), mirror);
  // The second argument limits the search to that view's branch; null searches both lists and
  // their children, ignoring case.
  EXPECT_EQ(scene->FindView("mirror", main), mirror);
  EXPECT_EQ(scene->FindView("mirror", rear), nullptr);
  EXPECT_EQ(scene->FindView("probe", nullptr), probe);
  // Another scene's views are not this scene's.
  Scene other;
  EXPECT_EQ(other.FindView("MAINVIEW", nullptr), nullptr);

  // A child of the same name is found before its parent.
  View *inner = NewView("MainView");
  ASSERT_TRUE(main->AddChild(inner));
  EXPECT_EQ(scene->FindView("MAINVIEW", nullptr), inner);

  // After this main, mirror and inner point to destroyed views and may not be used.
  scene->RemoveView(main);  // its children go with it
  EXPECT_EQ(scene->FindView("Mirror", nullptr), nullptr);
  EXPECT_EQ(scene->FindView("RearView", nullptr), rear);
  Scene::Destroy(scene);
  scene = nullptr;
  for (PtrList &list : engineViews) EXPECT_EQ(list.Count(), 0);
}

TEST_F(ViewTest, ViewBlocksOfSceneFiles) {
  // Replaces the fixture's 800 x 600 before loading, because the fractions in the text are
  // resolved against the screen while it is read.
  renderer->screenWidth = 1280;
  renderer->screenHeight = 720;
  ASSERT_EQ(Load("VIEW=MAINVIEW\n{\n}\n"
                 "VIEW=Cockpit\n{\n  POS=(1,2,3) ORIENT=(0.1,0.2,0.3)\n  FOV=(90,60)\n  COLOR=(1,2,3)\n"
                 "  CLIPPLANES=(0.5,800)\n  SIZE=(0.5,1)\n  CENTER=(0.5,0.5)\n  CLEAR=TRUE\n  DIR=(0,0,1)\n"
                 "  BGMAP=SKY SEPARATESURFACE=X\n  VIEW=Mirror\n  {\n    SIZE=(320,200)\n    CENTER=(640,100)\n"
                 "    CLEAR=FALSE\n  }\n}\n"),
            0)
      << LastEngineMessage();
  // Without SIZE: a zero viewport, aspect 1, the default angle and distances.
  View *main = scene->FindView("MAINVIEW", nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->flags, 0x460u);
  EXPECT_EQ(main->width, 0);
  EXPECT_EQ(main->height, 0);
  EXPECT_EQ(main->aspect, 1.0f);
  EXPECT_EQ(main->fovV, VIEW_DEFAULT_FOV_V);
  EXPECT_EQ(main->farClip, 1000.0f);
  EXPECT_EQ(main->clearColour, 0x484848u);

  View *cockpit = scene->FindView("COCKPIT", nullptr);
  ASSERT_NE(cockpit, nullptr);
  // Differs from the mirror's flags, whose block has CLEAR=FALSE, by the bit 0x2.
  EXPECT_EQ(cockpit->flags, 0x462u);
  EXPECT_EQ(cockpit->fovV, 60.0f * 0.01745433f);  // the factor, not pi / 180
  // SIZE=(0.5,1) of 1280 x 720 is 640 x 720. CENTER gives the middle, (640, 360), so the corner is
  // 640 - 320 = 320 and 360 - 360 = 0.
  EXPECT_EQ(cockpit->left, 320);
  EXPECT_EQ(cockpit->top, 0);
  EXPECT_EQ(cockpit->width, 640);
  EXPECT_EQ(cockpit->height, 720);
  EXPECT_EQ(cockpit->nearClip, 0.5f);
  EXPECT_EQ(cockpit->farClip, 800.0f);
  // The first number of COLOR goes to the highest of the three bytes.
  EXPECT_EQ(cockpit->clearColour, 0x010203u);
  float x, y, z, a, b, c;
  cockpit->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(z, 3.0f);
  EXPECT_FLOAT_EQ(c, 0.3f);
  View *mirror = scene->FindView("Mirror", cockpit);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->parent, cockpit);
  EXPECT_EQ(mirror->flags, 0x460u);
  // These numbers are pixels, and CENTER is again the middle: 640 - 320 / 2 = 480 and 100 - 200 /
  // 2 = 0.
  EXPECT_EQ(mirror->left, 480);
  EXPECT_EQ(mirror->top, 0);
  EXPECT_EQ(mirror->width, 320);

  // A name too long fails the file.
  EXPECT_EQ(Load("VIEW=" + std::string(40, 'N') + "\n{\n}\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Error creating view from scene file");
}
