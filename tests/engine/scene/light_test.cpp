/*
 * Checks the lights of a scene: how they are made, counted, changed and removed, through calls and
 * from the text of a scene file. The scene keeps its lights in lists by type, with a count of the
 * active ones for each, and switching, creating or destroying a light must keep those counts
 * right. The fixture holds one scene, which a test either makes directly or loads from a file
 * written on the spot, and finds lights in it by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/scene/light.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

class LightTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;

  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    EngineSceneTest::TearDown();
  }
  // The mesh is written too, since an INSTANCE block in the text may name it. The old scene is
  // destroyed and the pointer cleared before Create, so that a load that fails early leaves no
  // stale pointer for TearDown to destroy a second time.
  int Load(const std::string &text) {
    WriteBytes("BOX.VMH", BoxFile("BOXMAT"));
    WriteText("LIGHTS.SCN", text);
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    return Scene::Create(&scene, "LIGHTS.SCN", 0);
  }
  Light *Find(const char *name) {
    for (PtrList &list : scene->lights)
      for (PtrListNode *n = list.head; n; n = n->next)
        if (strcmp(static_cast<Light *>(n->item)->name, name) == 0) return static_cast<Light *>(n->item);
    return nullptr;
  }
};

}  // namespace

TEST_F(LightTest, EveryNewSceneHasTheDefaultSun) {
  scene = new Scene;
  Light *sun = scene->FirstDirectionalLight();
  ASSERT_NE(sun, nullptr);
  EXPECT_STREQ(sun->name, "DefaultDirLight");
  EXPECT_EQ(sun->type, LIGHT_DIRECTIONAL);
  EXPECT_TRUE(sun->flags & LIGHT_ACTIVE);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_DIRECTIONAL], 1);
  float r, g, b;
  sun->GetColour(2, &r, &g, &b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(b, 1.0f);
  // The stored direction has length 1. Only x and z enter the length, about 0.2385, so x is about
  // 0.838 and z about -0.545.
  const float length = sqrtf(0.2f * 0.2f + 0.13f * 0.13f);
  EXPECT_FLOAT_EQ(sun->direction[0], 0.2f / length);
  EXPECT_FLOAT_EQ(sun->direction[2], -0.13f / length);
  EXPECT_FLOAT_EQ(sun->worldDirection[0], sun->direction[0]);

  // The first directional light a scene creates replaces it; a second one joins it.
  Light *a = nullptr, *b2 = nullptr;
  ASSERT_EQ(scene->CreateLight(&a, "SUN", LIGHT_DIRECTIONAL, 0), 0);
  ASSERT_EQ(scene->CreateLight(&b2, "MOON", LIGHT_DIRECTIONAL, LIGHT_CREATE_ACTIVE | LIGHT_CREATE_SHADOW), 0);
  EXPECT_EQ(scene->lights[LIGHT_LIST_DIRECTIONAL].Count(), 2);
  EXPECT_EQ(scene->FirstDirectionalLight(), a);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_DIRECTIONAL], 1);  // the moon; the default is gone
  EXPECT_TRUE(b2->flags & LIGHT_CASTS_SHADOW);

  // A name that would not fit is refused.
  Light *none = nullptr;
  // Sixteen characters need seventeen bytes with the ending zero; DefaultDirLight, with fifteen,
  // fits.
  EXPECT_EQ(scene->CreateLight(&none, "SIXTEEN_LETTERS_", LIGHT_OMNI, 0), -1);
  EXPECT_EQ(LastEngineMessage(), "Invalid light name SIXTEEN_LETTERS_");
  EXPECT_EQ(none, nullptr);
}

TEST_F(LightTest, ActiveCountsChangeFlagsAndRecords) {
  scene = new Scene;
  Light *omni = nullptr, *spot = nullptr, *odd = nullptr;
  ASSERT_EQ(scene->CreateLight(&omni, "LAMP", LIGHT_OMNI, 0), 0);
  ASSERT_EQ(scene->CreateLight(&spot, "HEAD", LIGHT_SPOT, 0), 0);
  ASSERT_EQ(scene->CreateLight(&odd, "ODD", 7, LIGHT_CREATE_ACTIVE), 0);
  // A light of another type is in no type's list and counts nowhere.
  for (int t = 0; t < LIGHT_LIST_OTHER; t++) EXPECT_FALSE(scene->lights[t].Contains(odd));
  for (int t = 0; t < 4; t++) EXPECT_EQ(scene->activeLights[t], t == LIGHT_LIST_DIRECTIONAL ? 1 : 0);

  // Cleared so that a bit seen below can only come from SetActive. The second call with true
  // changes nothing and must not count the lamp twice.
  scene->flags &= ~(SCENE_OMNI_CHANGED | SCENE_SPOT_CHANGED);
  omni->SetActive(true);
  omni->SetActive(true);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_OMNI], 1);
  EXPECT_TRUE(scene->flags & SCENE_OMNI_CHANGED);
  EXPECT_FALSE(scene->flags & SCENE_SPOT_CHANGED);
  scene->flags &= ~SCENE_OMNI_CHANGED;
  omni->SetActive(false);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_OMNI], 0);
  EXPECT_TRUE(scene->flags & SCENE_OMNI_CHANGED);  // both ways
  spot->SetActive(true);
  EXPECT_TRUE(scene->flags & SCENE_SPOT_CHANGED);
  scene->DestroyLight(spot);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_SPOT], 0);

  // Written directly, so the recoloured and turned bits below must come from the setters. The lamp
  // is already off at this point, so the active count stays right.
  omni->flags = 0;
  omni->SetColourPacked(3, 0x336699);
  omni->SetIntensity(3, 2.0f);
  EXPECT_TRUE(omni->flags & LIGHT_RECOLOURED);
  float r, g, b;
  omni->GetColour(3, &r, &g, &b);
  // Red 0x33 is 51 / 255 = 0.2, and times the intensity 2 that gives 0.4. Blue 0x99 gives 0.6 * 2
  // = 1.2, so the result isn't limited to 1.
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_FLOAT_EQ(b, 1.2f);
  EXPECT_EQ(omni->GetIntensity(3), 2.0f);
  EXPECT_EQ(omni->GetIntensity(4), 0.0f);
  omni->SetPlane(2, 0, 1, 0, 5);
  EXPECT_EQ(omni->planes[2][1], 1.0f);
  // The fourth value is stored with its sign turned, 5 as -5; the PLANE lines of a scene file go
  // the same way.
  EXPECT_EQ(omni->planes[2][3], -5.0f);
  omni->SetPlane(6, 1, 1, 1, 1);  // ignored
  omni->SetDirection(0, 0, 3);
  EXPECT_EQ(omni->direction[2], 1.0f);
  EXPECT_TRUE(omni->flags & LIGHT_TURNED);
}

TEST_F(LightTest, LightBlocksOfSceneFiles) {
  ASSERT_EQ(Load("LIGHT=Sun\n{\n  TYPE=DIRECTIONAL\n  DIR=(0,-2,0)\n  COLOR=(255,0,51)\n  INTENSITY=(0.5)\n}\n"
                 "LIGHT=Moon\n{\n  TYPE=DIRECTIONAL\n  ACTIVE=FALSE\n}\n"
                 "LIGHT=Lamp\n{\n  TYPE=OMNI\n  POS=(1,2,3)\n  RANGE=(5,40)\n  MOVEABLE=TRUE\n  ATTENUATE=LINEAR\n}\n"
                 "LIGHT=Cone\n{\n  TYPE=SPOT\n  POS=(0,5,0) DIR=(0,-1,0)\n  HOTSPOT=(30)\n}\n"
                 "LIGHT=Box\n{\n  TYPE=VOLUME\n  CASTSHADOW=TRUE\n  PLANE0=(1,0,0,4)\n  PLANE5=(0,0,-1,2)\n}\n"
                 "INSTANCE=Car\n{\n  MOVEABLE=TRUE\n  MESHFILE=BOX.VMH\n  POS=(10,0,0)\n"
                 "  LIGHT=Beam\n  {\n    TYPE=OMNI\n    POS=(0,1,0)\n  }\n}\n"),
            0)
      << LastEngineMessage();
  EXPECT_EQ(scene->lights[LIGHT_LIST_DIRECTIONAL].Count(), 2);  // the default went
  Light *sun = Find("Sun");
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->direction[1], -1.0f);
  EXPECT_TRUE(sun->flags & LIGHT_CASTS_SHADOW);  // every directional light
  EXPECT_EQ(sun->colours[1][0], 1.0f);
  EXPECT_FLOAT_EQ(sun->colours[1][2], 0.2f);
  for (int c = 0; c < 3; c++) EXPECT_EQ(sun->colours[c][3], 0.5f);
  EXPECT_FALSE(Find("Moon")->flags & LIGHT_ACTIVE);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_DIRECTIONAL], 1);

  Light *lamp = Find("Lamp");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->range, 40.0f);
  EXPECT_EQ(lamp->position[2], 3.0f);
  EXPECT_TRUE(lamp->flags & LIGHT_MOVABLE);
  EXPECT_TRUE(lamp->flags & LIGHT_ACTIVE);
  Light *cone = Find("Cone");
  ASSERT_NE(cone, nullptr);
  // Degrees become radians by this very factor. The comparison is exact, so the loader must arrive
  // at the same float.
  EXPECT_EQ(cone->coneAngle, 30.0f * 0.01745433f);
  EXPECT_EQ(cone->range, 100.0f);  // RANGE's default
  Light *box = Find("Box");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->flags & LIGHT_CASTS_SHADOW);
  EXPECT_EQ(box->planes[0][3], -4.0f);
  EXPECT_EQ(box->planes[5][2], -1.0f);
  // Lamp and Beam: a light inside an INSTANCE block counts like the others.
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_OMNI], 2);

  // The instance's light moves with it and goes with it.
  Light *beam = Find("Beam");
  ASSERT_NE(beam, nullptr);
  Instance *car = scene->FindInstance("CAR", nullptr);
  ASSERT_EQ(beam->instance, car);
  // The instance comes first, because the light takes its place in the world from it: 10 + 0 in x
  // and 0 + 1 in y.
  car->UpdateWorld(false);
  beam->UpdateWorld(nullptr, true);
  EXPECT_EQ(beam->worldPosition[0], 10.0f);
  EXPECT_EQ(beam->worldPosition[1], 1.0f);
  // Destroys the beam with the car, so neither pointer may be used afterwards.
  Instance::Destroy(car);
  EXPECT_EQ(Find("Beam"), nullptr);
  EXPECT_EQ(scene->activeLights[LIGHT_LIST_OMNI], 1);

  EXPECT_EQ(Load("LIGHT=LightNameTooLong\n{\n  TYPE=OMNI\n}\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Invalid light name LightNameTooLong");
}
