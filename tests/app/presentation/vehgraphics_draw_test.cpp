// What a loaded car shows on the recording device: tread and lamp texture frames, headlight
// projectors, disc glow, warning lamp, backfire, the pieces of each view mode, and the geometry
// of the rear-view mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/projector.h"
#include "engine/scene/scene.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/vehicledatabase.h"
#include "gui/options.h"
#include "gui/onscreen.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/game.h"
#include "tests/app/test_session_role.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/engine/scene/device_fixture.h"
#include "tests/engine/scene/scene_helpers.h"
#include "tests/test_files.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

// A material whose one stage has `frames` frames (files NAME00.BMP ...), picked by the program.
int FramedMaterial(MeshWriter &w, const char *name, const char *texture, int frames) {
  const int index = w.AddMaterial(name);
  Material *m = w.GetMaterial(index);
  m->CreateStages(1);
  TextureStage &s = m->stages[0];
  s.SetName(texture, 0);
  s.mapType = MAP_DIFFUSE;
  s.frameCount = frames;
  std::vector<int32_t> table;
  for (int f = 0; f < frames; ++f) table.push_back(f);
  if (frames > 1) s.SetFrameTable(table.data(), frames);
  s.animType = ANIM_MANUAL;
  for (int level = 1; level <= 3; ++level) {
    m->SetFirstStage(level, 0);
    m->SetLevelStageCount(level, 1);
  }
  return index;
}

struct Section {
  const char *material;
  const char *texture;  // null: plain colour
  int frames;
  float lo[3], hi[3];
};

// The fixture car, slot 3, made by "Acme".
const char kCar[] =
    "INSTANCE=SLOT003\n{\n MOVEABLE=TRUE\n MESHFILE=BODY.VMH\n"
    " INSTANCE=LFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TYRE.VMH\n  POS=(0.8,0.33,-1.4)\n }\n"
    " INSTANCE=RFTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TYRE.VMH\n  POS=(-0.8,0.33,-1.4)\n }\n"
    " INSTANCE=LRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TYRE.VMH\n  POS=(0.8,0.33,1.4)\n }\n"
    " INSTANCE=RRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TYRE.VMH\n  POS=(-0.8,0.33,1.4)\n }\n"
    " INSTANCE=LFSPINDLE\n {\n  MOVEABLE=TRUE\n  MESHFILE=DISC.VMH\n  POS=(0.8,0.33,-1.4)\n }\n"
    " INSTANCE=AUX_LRTIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=TYRE.VMH\n  POS=(0,0.8,1.8)\n }\n"
    " INSTANCE=DEBRIS0\n {\n  MOVEABLE=TRUE\n  MESHFILE=HEADL.VMH\n }\n"
    " INSTANCE=DEBRIS1\n {\n  MOVEABLE=TRUE\n  MESHFILE=HEADL.VMH\n }\n"
    " INSTANCE=DEBRIS2\n {\n  MOVEABLE=TRUE\n  MESHFILE=REAR.VMH\n }\n"
    " INSTANCE=DEBRIS3\n {\n  MOVEABLE=TRUE\n  MESHFILE=REAR.VMH\n }\n"
    " INSTANCE=WARNINGLIGHT\n {\n  MOVEABLE=TRUE\n  MESHFILE=WARN.VMH\n }\n"
    " INSTANCE=BACKFIRE\n {\n  MOVEABLE=TRUE\n  MESHFILE=FIRE.VMH\n }\n"
    " INSTANCE=COCKPIT\n {\n  MOVEABLE=TRUE\n  MESHFILE=SMALL.VMH\n }\n"
    " INSTANCE=WHEEL\n {\n  MOVEABLE=TRUE\n  MESHFILE=SMALL.VMH\n }\n"
    " INSTANCE=LOGO\n {\n  MOVEABLE=TRUE\n  MESHFILE=SMALL.VMH\n }\n"
    "}\n";

class CarDrawing : public DeviceTest {
protected:
  Scene *scene = nullptr;
  Projector *pair = nullptr, *single = nullptr;

  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The core shaders of the sample content, as the game reads them.
    std::vector<std::string> names = {"CORE.GFX", "CORELIT.VSH", "CORET0.PSH"}, texts;
    for (const std::string &n : names) texts.push_back(ReadFileText(std::string(ZEK_FIXTURES "/../../data/src/shaders/") + n));
    std::vector<MasPackItem> items;
    for (size_t i = 0; i < names.size(); i++) items.push_back({names[i].c_str(), texts[i].data(), (uint32_t)texts[i].size()});
    ASSERT_EQ(WriteMasFile("gfx.zek", items.data(), (int)items.size(), true), 0);
    Create(ENGINE_NO_SYSINFO | ENGINE_SHADER_FILES);
    if (HasFatalFailure()) return;
    renderer->SetShaderDirectory(dir.c_str());
    renderer->SetCoreShaderArchive("gfx.zek");
    ASSERT_EQ(Select(640, 480), 0) << LastError();
    // Every frame of every texture is a 4 x 4 picture of its own colour.
    const struct {
      const char *stem;
      int frames;
    } textures[] = {{"BLUR", 3}, {"TREADT", 4}, {"LAMPH", 2}, {"LAMPB", 2}, {"LAMPR", 2}, {"WARNT", 5}, {"FIRET", 4}, {"LIGHT", 1}};
    for (const auto &t : textures)
      for (int f = 0; f < t.frames; ++f) {
        char name[32];
        if (t.frames > 1) snprintf(name, sizeof name, "%s%02d.BMP", t.stem, f);
        else snprintf(name, sizeof name, "%s.BMP", t.stem);
        WriteBmp(name, 0xFF000000u | uint32_t(f * 0x303030));
      }
    const float unit[2][3] = {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}};
    const Section body[] = {{"BODYMAT", nullptr, 0, {-0.9f, 0.1f, -2.0f}, {0.9f, 1.0f, 2.0f}}};
    const Section tyre[] = {{"TYREMAT", "BLUR.BMP", 3, {-0.15f, -0.33f, -0.33f}, {0.15f, 0.33f, 0.33f}},
                            {"TREAD", "TREADT.BMP", 4, {-0.14f, -0.3f, -0.3f}, {0.14f, 0.3f, 0.3f}}};
    const Section disc[] = {{"HUB", nullptr, 0, {-0.05f, -0.1f, -0.1f}, {0.05f, 0.1f, 0.1f}},
                            {"DISCGLOW", nullptr, 0, {-0.02f, -0.2f, -0.2f}, {0.02f, 0.2f, 0.2f}}};
    const Section head[] = {{"HEADLIGHT_ACME", "LAMPH.BMP", 2, {0.3f, 0.4f, -2.05f}, {0.6f, 0.5f, -2.0f}}};
    const Section rear[] = {{"HEADLIGHT_ACME", "LAMPH.BMP", 2, {0.3f, 0.3f, 2.0f}, {0.6f, 0.35f, 2.05f}},
                            {"BRAKELIGHT_ACME", "LAMPB.BMP", 2, {0.3f, 0.4f, 2.0f}, {0.6f, 0.5f, 2.05f}},
                            {"RAINLIGHT_ACME", "LAMPR.BMP", 2, {0.0f, 0.4f, 2.0f}, {0.2f, 0.5f, 2.05f}}};
    const Section warn[] = {{"WARNMAT", "WARNT.BMP", 5, {-0.1f, 1.0f, 0.0f}, {0.1f, 1.1f, 0.1f}}};
    const Section fire[] = {{"FIREMAT", "FIRET.BMP", 4, {-0.1f, 0.2f, 2.0f}, {0.1f, 0.3f, 2.1f}}};
    const Section small[] = {{"SMALLMAT", nullptr, 0, {unit[0][0], unit[0][1], unit[0][2]}, {unit[1][0], unit[1][1], unit[1][2]}}};
    WriteMesh("BODY.VMH", body, 1);
    WriteMesh("TYRE.VMH", tyre, 2);
    WriteMesh("DISC.VMH", disc, 2);
    WriteMesh("HEADL.VMH", head, 1);
    WriteMesh("REAR.VMH", rear, 3);
    WriteMesh("WARN.VMH", warn, 1);
    WriteMesh("FIRE.VMH", fire, 1);
    WriteMesh("SMALL.VMH", small, 1);
    FreshSlots();
    vehicleDatabase.count = 1;
    VehicleEntry &e = vehicleDatabase.entries[0];
    e.path.Assign("Teams\\acme.car");
    SafeCopy(e.manufacturer, "Acme");
    const float eye[3] = {0.0f, 0.9f, -0.2f}, mirror[3] = {0.0f, 1.0f, -0.8f};
    memcpy(e.eyePoint, eye, sizeof eye);
    memcpy(e.mirrorPos, mirror, sizeof mirror);
    slots[3].SetVehicle(0);
    slots[3].SetControl(CONTROL_AI);
    scene = new Scene();
    SetCarScene(scene);
    // The opponents' headlight projectors, free in the scene.
    const float left[3] = {0.7f, 0.5f, -2.2f}, ahead[3] = {0.0f, 0.0f, -1.0f};
    ASSERT_EQ(scene->CreateProjector(&pair, "HL_2_AI", left, ahead, 20.0f, 0.0f, "LIGHT.BMP", 1, 0), 0) << LastError();
    ASSERT_EQ(scene->CreateProjector(&single, "HL_1_AI", left, ahead, 20.0f, 0.0f, "LIGHT.BMP", 1, 0), 0) << LastError();
    playerFile.headlightEffects.value = 2;
    playerFile.warningLightAnimSpeed.value = 10.0f;
    playerFile.steeringWheelVisibleInCockpit.value = true;
    playerFile.selfInCockpitRearview.value = 0;
    playerFile.selfInTVRearview.value = 0;
    playerFile.movingRearview.value = 0;
    game.phase = PHASE_ENTER;
    frameClocks.gameClock = 0.0;
    weather.conditions = WeatherConditions();
    options.inMenus = false;
  }
  void TearDown() override {
    FreshSlots();
    SetCarScene(nullptr);
    delete scene;
    vehicleDatabase.count = 0;
    playerFile.headlightEffects.value = 0;
    DeviceTest::TearDown();
  }
  static void FreshSlots() {
    for (int i = 0; i < SLOT_COUNT; ++i) {
      slots[i].~Slot();
      new (&slots[i]) Slot();
      slots[i].SetIndex(i);
    }
    dynMan.viewSlot = dynMan.playerSlot = nullptr;
  }
  void WriteBmp(const char *name, uint32_t colour) {
    std::vector<uint32_t> pixels(16, colour);
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WriteBmpImage(f, reinterpret_cast<const uint8_t *>(pixels.data()), 16, 4, 4));
    fclose(f);
  }
  void WriteMesh(const char *file, const Section *sections, int count) {
    MeshWriter w;
    w.SetName(file);
    for (int k = 0; k < count; ++k) {
      const Section &s = sections[k];
      const int m = s.texture ? FramedMaterial(w, s.material, s.texture, s.frames) : w.AddMaterial(s.material);
      for (int level = 1; level <= 3; ++level) w.GetMaterial(m)->SetShaderName(level, "L0DIFFUSET0");
      AddBoxSection(w, m, s.lo, s.hi);
    }
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.Build(bytes, false), 0) << LastError();
    FILE *f = fopen(file, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  VehGraphics &Load(const char *text = kCar) {
    FILE *f = fopen("car.scn", "wb");
    fputs(text, f);
    fclose(f);
    VehGraphics &g = slots[3].vehicle.graphics;
    TraceLines trace;
    g.Init("car.scn", 1, 0, false);
    for (const std::string &l : trace.Take())
      if (l.find("Unable to read") != std::string::npos || l.find("Could not find") != std::string::npos) ADD_FAILURE() << l;
    return g;
  }
  // The frame the first section of that material (by name, any case, tag and number ignored)
  // shows in the instance's meshes; -99 without one.
  static int Frame(Instance *i, const char *material) {
    if (!i) return -99;
    for (PtrListNode *n = i->meshes.head; n; n = n->next) {
      Mesh *mesh = static_cast<Mesh *>(n->item);
      for (int s = 0; s < mesh->sectionCount; ++s)
        if (mesh->sections[s].material && !CompareNoCaseN(mesh->sections[s].material->name, material, strlen(material)))
          return mesh->sections[s].frame;
    }
    return -99;
  }
  static bool Shown(Instance *i) {
    int shown = 0, active = 0;
    i->GetVisibility(&shown, &active);
    return shown && active;
  }
};

}  // namespace

TEST_F(CarDrawing, TreadFramesChangeOnlyWithTheBlurLevelAndFollowTheCompound) {
  VehGraphics &g = Load();
  Instance *lf = g.wheels[0].tyre.instance;
  ASSERT_NE(lf, nullptr);
  ASSERT_EQ(Frame(lf, "TYREMAT"), 0);
  const struct {
    float rate;
    int frame;
  } cases[] = {{15.9f, 0}, {16.0f, 1}, {-16.0f, 1}, {63.9f, 1}, {64.0f, 2}, {-64.0f, 2}, {0.0f, 0}};
  for (const auto &c : cases) {
    // A frame put there by someone else stays until the level itself changes.
    const int before = g.wheels[0].blurLevel;
    for (PtrListNode *n = lf->meshes.head; n; n = n->next) static_cast<Mesh *>(n->item)->sections[0].frame = 9;
    g.SetTreadBlur(0, c.rate);
    EXPECT_EQ(Frame(lf, "TYREMAT"), before == c.frame ? 9 : c.frame) << c.rate;
  }
  // Compounds 5, 6 and 7 put tread frames 1, 2 and 3 on with the next blur level, other
  // compounds frame 0; the spare tyre follows its wheel at the next frame.
  const int treads[4][2] = {{5, 1}, {6, 2}, {7, 3}, {2, 0}};
  for (const auto &t : treads) {
    g.SetTyreCompound(t[0]);
    for (int wheel = 0; wheel < 4; ++wheel) g.SetTreadBlur(wheel, 20.0f);
    g.Update();
    for (int wheel = 0; wheel < 4; ++wheel) {
      EXPECT_EQ(Frame(g.wheels[wheel].tyre.instance, "TREAD"), t[1]) << t[0] << " wheel " << wheel;
      EXPECT_EQ(Frame(g.wheels[wheel].tyre.instance, "TYREMAT"), 1);
    }
    ASSERT_EQ(g.auxTyreCount, 1);
    EXPECT_EQ(Frame(g.auxTyres[0].instance, "TREAD"), t[1]);
    EXPECT_EQ(Frame(g.auxTyres[0].instance, "TYREMAT"), 1);
  }
}

TEST_F(CarDrawing, HeadlightProjectorsFollowTheLampsLeftOnTheCar) {
  VehGraphics &g = Load();
  ASSERT_EQ(g.headlightPair, pair);
  ASSERT_EQ(g.headlightSingle, single);
  EXPECT_FALSE(pair->flags & PROJECTOR_ON);
  g.view.headlight = 1;
  g.Update();
  EXPECT_TRUE(pair->flags & PROJECTOR_ON);
  EXPECT_FALSE(single->flags & PROJECTOR_ON);
  EXPECT_EQ(Frame(g.debris[0].instance, "HEADLIGHT_ACME"), 1);
  EXPECT_EQ(Frame(g.debris[2].instance, "HEADLIGHT_ACME"), 1);  // the tail lamps
  // Right lamp gone: the single projector on the left.
  g.debris[1].attached = 0;
  g.UpdateHeadlightProjectors();
  EXPECT_FALSE(pair->flags & PROJECTOR_ON);
  EXPECT_TRUE(single->flags & PROJECTOR_ON);
  EXPECT_FLOAT_EQ(single->position[0], 0.7f);
  // Left gone instead: on the right.
  g.debris[1].attached = 1;
  g.debris[0].attached = 0;
  g.UpdateHeadlightProjectors();
  EXPECT_TRUE(single->flags & PROJECTOR_ON);
  EXPECT_FLOAT_EQ(single->position[0], -0.7f);
  g.debris[1].attached = 0;
  g.UpdateHeadlightProjectors();
  EXPECT_FALSE(pair->flags & PROJECTOR_ON);
  EXPECT_FALSE(single->flags & PROJECTOR_ON);
  // A lamp on a piece that came off stays dark when switched.
  g.view.headlight = 0;
  g.Update();
  g.view.headlight = 1;
  g.Update();
  EXPECT_EQ(Frame(g.debris[0].instance, "HEADLIGHT_ACME"), 0);
  EXPECT_EQ(Frame(g.debris[2].instance, "HEADLIGHT_ACME"), 1);
}

// A headlight piece that comes off puts its lamp out first and the projectors follow the lamp
// left on the car; put back, it lights again as the car asks. A tail piece takes all three of
// its lamps along.
TEST_F(CarDrawing, PiecesThatComeOffTakeTheirLampsAlong) {
  VehGraphics &g = Load();
  g.view.headlight = 1;
  g.Update();
  ASSERT_EQ(Frame(g.debris[0].instance, "HEADLIGHT_ACME"), 1);
  ASSERT_TRUE(pair->flags & PROJECTOR_ON);
  g.SetPieceDetached(6, true);
  EXPECT_EQ(Frame(g.debris[0].instance, "HEADLIGHT_ACME"), 0);
  EXPECT_EQ(g.debris[0].instance->parent, nullptr);
  EXPECT_FALSE(pair->flags & PROJECTOR_ON);
  EXPECT_TRUE(single->flags & PROJECTOR_ON);
  EXPECT_FLOAT_EQ(single->position[0], -0.7f);
  g.SetPieceDetached(6, false);
  EXPECT_EQ(Frame(g.debris[0].instance, "HEADLIGHT_ACME"), 1);
  EXPECT_TRUE(pair->flags & PROJECTOR_ON);
  EXPECT_FALSE(single->flags & PROJECTOR_ON);
  g.SetPieceDetached(8, true);
  EXPECT_EQ(Frame(g.debris[2].instance, "HEADLIGHT_ACME"), 0);
  g.SetPieceDetached(8, false);
  EXPECT_EQ(Frame(g.debris[2].instance, "HEADLIGHT_ACME"), 1);
}

TEST_F(CarDrawing, BrakeReverseAndRainLamps) {
  VehGraphics &g = Load();
  g.Reset(false);
  g.Update();  // the first frame puts the brake and reversing lamps out
  Instance *left = g.debris[2].instance, *right = g.debris[3].instance;
  EXPECT_EQ(Frame(left, "BRAKELIGHT_ACME"), 0);
  g.view.brakeLight = 1;
  g.Update();
  EXPECT_EQ(Frame(left, "BRAKELIGHT_ACME"), 1);
  EXPECT_EQ(Frame(right, "BRAKELIGHT_ACME"), 1);
  EXPECT_EQ(Frame(left, "HEADLIGHT_ACME"), 0);
  // Rain lamps: the mean wetness against the car's own threshold.
  const float t = g.wetThreshold;
  ASSERT_GT(t, 0.0099f);
  ASSERT_LT(t, 0.1501f);
  weather.conditions.onPathWetness = t + 0.02f;
  weather.conditions.offPathWetness = t - 0.04f;  // mean below
  g.Update();
  EXPECT_EQ(Frame(left, "RAINLIGHT_ACME"), 0);
  weather.conditions.offPathWetness = t;  // mean above
  g.Update();
  EXPECT_EQ(Frame(left, "RAINLIGHT_ACME"), 1);
  EXPECT_EQ(Frame(right, "RAINLIGHT_ACME"), 1);
  // Flashing follows the clock instead: lit for the first 0.335 s of each period.
  weather.conditions = WeatherConditions();
  g.flashHeadlights = 1;
  frameClocks.gameClock = g.flashPeriod * 3 + 0.2;
  g.Update();
  EXPECT_EQ(Frame(left, "RAINLIGHT_ACME"), 1);
  frameClocks.gameClock = g.flashPeriod * 3 + 0.4;
  g.Update();
  EXPECT_EQ(Frame(left, "RAINLIGHT_ACME"), 0);
}

TEST_F(CarDrawing, ACarWithoutBrakeLampsOrPiecesIgnoresTheSwitches) {
  std::string text = kCar;
  for (size_t at; (at = text.find("REAR.VMH")) != std::string::npos;) text.replace(at, 8, "HEADL.VMH");
  VehGraphics &g = Load(text.c_str());
  EXPECT_EQ(g.lightSets[2].brakeLight, nullptr);
  g.view.brakeLight = 1;
  g.view.reverseLight = 1;
  g.Update();  // set 4 has no piece: nothing to switch
  EXPECT_EQ(Frame(g.debris[2].instance, "HEADLIGHT_ACME"), 0);
  EXPECT_EQ(g.lightSets[4].headlight, nullptr);
}

TEST_F(CarDrawing, SecondCarOfTheModelTakesItsOwnLampMaterial) {
  VehGraphics &g = Load();
  Material *own = g.lightSets[0].headlight;
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own->name, "HEADLIGHT_ACME_003");
  EXPECT_EQ(g.lightSets[1].headlight, own);  // the same car finds its numbered copy
  slots[5].SetVehicle(0);
  slots[5].SetControl(CONTROL_AI);
  std::string text = kCar;
  text.replace(text.find("SLOT003"), 7, "SLOT005");
  FILE *f = fopen("car5.scn", "wb");
  fputs(text.c_str(), f);
  fclose(f);
  slots[5].vehicle.graphics.Init("car5.scn", 1, 0, false);
  Material *other = slots[5].vehicle.graphics.lightSets[0].headlight;
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, own);
  EXPECT_STREQ(other->name, "HEADLIGHT_ACME_005");
}

TEST_F(CarDrawing, DiscGlowWarningLampAndBackfire) {
  VehGraphics &g = Load();
  ASSERT_NE(g.wheels[0].discGlowMesh[0], nullptr);
  EXPECT_EQ(g.wheels[1].discGlowMesh[0], nullptr);
  g.wheels[0].discGlow = 0.5f;
  g.Update();
  EXPECT_EQ(g.wheels[0].discGlowMesh[0]->GetVertexColour(0), 0x7FFFFFFFu);

  // Five frames at 10 a second: 0.32 s shows lit frame 3 mod 4 + 1.
  EXPECT_EQ(g.warningLightFrames, 5);
  g.view.warningLight = 1;
  frameClocks.gameClock = 0.32;
  g.Update();
  EXPECT_EQ(Frame(g.warningLightInstance, "WARNMAT"), 4);
  g.view.warningLight = 0;
  g.Update();
  EXPECT_EQ(Frame(g.warningLightInstance, "WARNMAT"), 0);

  playerFile.backfireAnimSpeed.value = 4.0f;
  g.Reset(false);
  EXPECT_FLOAT_EQ(g.backfireDuration, 8.0f);
  g.Update();
  EXPECT_EQ(Frame(g.backfire, "FIREMAT"), 0);
  frameClocks.gameClock = 10.0;
  g.TriggerBackfire();
  frameClocks.gameClock = 10.5;  // 4 x 0.5 + 0.5 -> frame 2
  g.Update();
  EXPECT_EQ(Frame(g.backfire, "FIREMAT"), 2);
  frameClocks.gameClock = 19.0;  // past its duration
  g.Update();
  EXPECT_EQ(Frame(g.backfire, "FIREMAT"), 0);
}

TEST_F(CarDrawing, ViewModesShowAndHideThePieces) {
  VehGraphics &g = Load();
  Vehicle &car = slots[3].vehicle;
  g.SetViewMode(VIEW_EXTERIOR, true);
  EXPECT_TRUE(Shown(g.root.instance));
  EXPECT_FALSE(Shown(g.cockpit));
  EXPECT_TRUE(Shown(g.steeringWheel));  // no external wheel: it stays with the body
  EXPECT_TRUE(Shown(g.wheels[2].tyre.instance));
  int shown = 0, active = 0;
  g.logo->GetVisibility(&shown, &active);
  EXPECT_TRUE(shown && !active) << "the logo is lit on the player's car only";
  EXPECT_EQ(car.sound.insideView, 0);

  g.SetViewMode(VIEW_COCKPIT);
  g.root.instance->GetVisibility(&shown, &active);
  EXPECT_TRUE(shown && !active) << "the root alone is shown, inactive";
  EXPECT_TRUE(Shown(g.cockpit));
  EXPECT_TRUE(Shown(g.steeringWheel));
  EXPECT_FALSE(Shown(g.logo));
  EXPECT_FALSE(Shown(g.wheels[2].tyre.instance));  // "Self In Cockpit Rearview" is off
  EXPECT_EQ(car.sound.insideView, 1);

  // Asked again without force, nothing is redone.
  g.cockpit->SetVisibility(0, 0, 1);
  car.sound.insideView = 0;
  g.SetViewMode(VIEW_COCKPIT);
  EXPECT_FALSE(Shown(g.cockpit));
  EXPECT_EQ(car.sound.insideView, 0);

  playerFile.selfInTVRearview.value = 1;
  g.SetViewMode(VIEW_COCKPIT_SHELL);
  EXPECT_TRUE(Shown(g.cockpit));
  EXPECT_FALSE(Shown(g.steeringWheel));
  EXPECT_TRUE(Shown(g.wheels[2].tyre.instance));
  EXPECT_FALSE(Shown(g.wheels[0].tyre.instance));
  g.tyresShown = 0;
  g.SetViewMode(VIEW_COCKPIT_SHELL, true);
  EXPECT_FALSE(Shown(g.wheels[2].tyre.instance));
  playerFile.selfInTVRearview.value = 0;

  g.SetViewMode(VIEW_HIDDEN);
  EXPECT_FALSE(Shown(g.cockpit));
  EXPECT_FALSE(Shown(g.debris[0].instance));
  // The spare tyre copies the root outside and hides in every other mode.
  g.Update();
  EXPECT_FALSE(Shown(g.auxTyres[0].instance));
  g.tyresShown = 1;
  g.SetViewMode(VIEW_EXTERIOR);
  g.Update();
  EXPECT_TRUE(Shown(g.auxTyres[0].instance));
}

// A pit crew carrying its own wheels hides the car's four tyres for the stop and gives them back.
TEST_F(CarDrawing, TyresHiddenForACrewCarryingTheWheels) {
  VehGraphics &g = Load();
  g.SetViewMode(VIEW_EXTERIOR, true);
  g.SetTyresHidden(true);
  for (int w = 0; w < 4; ++w) EXPECT_FALSE(Shown(g.wheels[w].tyre.instance)) << w;
  EXPECT_TRUE(Shown(g.root.instance));
  EXPECT_EQ(g.viewMode, VIEW_EXTERIOR);
  g.SetTyresHidden(false);
  for (int w = 0; w < 4; ++w) EXPECT_TRUE(Shown(g.wheels[w].tyre.instance)) << w;
  // Unchanged, nothing is redone: a tyre hidden by hand stays hidden.
  g.wheels[1].tyre.instance->SetVisibility(0, 0, 1);
  g.SetTyresHidden(false);
  EXPECT_FALSE(Shown(g.wheels[1].tyre.instance));
}

// The player's cockpit displays follow the cockpit views; another car's view leaves them alone.
// (The stand-in display rides on the car's root, which shows or hides it first.)
TEST_F(CarDrawing, ThePlayersCockpitDisplaysFollowTheView) {
  VehGraphics &g = Load();
  Slot &s = slots[3];
  Instance *display = g.auxTyres[0].instance;
  ASSERT_NE(display, nullptr);
  onScreen.cockpit.displayCount = 1;
  onScreen.cockpit.displays[0].instance = display;
  const int control = s.GetControl();
  s.SetControl(CONTROL_PLAYER);
  g.SetViewMode(VIEW_EXTERIOR, true);
  EXPECT_FALSE(Shown(display));
  g.SetViewMode(VIEW_COCKPIT);
  EXPECT_TRUE(Shown(display));
  g.SetViewMode(VIEW_COCKPIT_SHELL);
  EXPECT_TRUE(Shown(display));
  s.SetControl(CONTROL_AI);
  g.SetViewMode(VIEW_COCKPIT, true);
  EXPECT_FALSE(Shown(display)) << "another car's cockpit view";
  s.SetControl(control);
  onScreen.cockpit.displays[0].instance = nullptr;
  onScreen.cockpit.displayCount = 0;
}

TEST_F(CarDrawing, SteeringWheelTurnsAThirdOfATurnAtFullLock) {
  VehGraphics &g = Load();
  slots[3].vehicle.control = CONTROL_REMOTE;
  g.SetSteering(0.5f);
  g.Update();
  float a, b, c;
  g.steeringWheel->GetOrientation(&a, &b, &c);
  Matrix3 expected, shown;
  expected.SetIdentity();
  expected.RotateByVector(Vector3{0.0f, 0.0f, 0.5f * 2.0943952f});
  EulerToMatrix(Vector3{a, b, c}, shown);
  Vector3 x, y;
  shown.Transform(Vector3{1.0f, 0.0f, 0.0f}, x);
  expected.Transform(Vector3{1.0f, 0.0f, 0.0f}, y);
  EXPECT_NEAR(x.x, y.x, 1e-5f);
  EXPECT_NEAR(x.y, y.y, 1e-5f);
  EXPECT_NEAR(std::fabs(y.y), std::sin(1.0471976f), 1e-5f);  // 60 degrees
}

// The mirror between an eye at (0, 0.9, -0.2) and a mirror at (0, 1.0, -0.8).
TEST_F(CarDrawing, MirrorGeometryFromEyeAndMirror) {
  VehGraphics &g = Load();
  playerFile.rearviewWidth.value = 40.0f;
  playerFile.rearviewHeight.value = 20.0f;
  // An eye on the mirror, or straight above it, changes nothing.
  const float onMirror[3] = {0.0f, 0.1f, -0.6f}, above[3] = {0.0f, 0.3f, -0.6f};
  for (const float *offset : {onMirror, above}) {
    g.UpdateRearviewGeometry(offset);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.mirrorNormal[k], 0.0f);
    EXPECT_EQ(g.mirrorPlanePoint[1], 0.0f);
  }
  const float none[3] = {0.0f, 0.0f, 0.0f};
  g.UpdateRearviewGeometry(none);
  const float d[3] = {0.0f, -0.1f, 0.6f};
  const float len = std::sqrt(d[1] * d[1] + d[2] * d[2]);
  EXPECT_NEAR(g.mirrorNormal[1], d[1] / len, 1e-6f);
  EXPECT_NEAR(g.mirrorNormal[2], d[2] / len, 1e-6f);
  // The plane point keeps the mirror's x and y and lies on the bisecting plane.
  EXPECT_EQ(g.mirrorPlanePoint[0], 0.0f);
  EXPECT_EQ(g.mirrorPlanePoint[1], 1.0f);
  const float mid[3] = {0.0f, 0.95f, -0.5f};
  float on = 0.0f;
  for (int k = 0; k < 3; ++k) on += (g.mirrorPlanePoint[k] - mid[k]) * g.mirrorNormal[k];
  EXPECT_NEAR(on, 0.0f, 1e-6f);
  // Edges lie in the plane, symmetric about the plane point, wider than high.
  float half[2];
  for (int a = 0; a < 2; ++a) {
    float span[3];
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(g.mirrorEdges[2 * a][k] + g.mirrorEdges[2 * a + 1][k], 2 * g.mirrorPlanePoint[k], 1e-5f);
      span[k] = g.mirrorEdges[2 * a + 1][k] - g.mirrorEdges[2 * a][k];
    }
    EXPECT_NEAR(span[0] * g.mirrorNormal[0] + span[1] * g.mirrorNormal[1] + span[2] * g.mirrorNormal[2], 0.0f, 1e-5f);
    half[a] = 0.5f * std::sqrt(span[0] * span[0] + span[1] * span[1] + span[2] * span[2]);
    EXPECT_GT(half[a], 0.01f);
    EXPECT_NE(half[a], 0.1f);  // found by the sweep, not the fallback
  }
  EXPECT_GT(half[0], half[1]);
  EXPECT_NEAR(std::fabs(g.mirrorEdges[1][0] - g.mirrorEdges[0][0]), 2 * half[0], 1e-5f) << "horizontal edges along x";
}

TEST_F(CarDrawing, RearviewCameraMovesOnlyForThePlayersCockpit) {
  VehGraphics &g = Load();
  playerFile.rearviewWidth.value = 40.0f;
  playerFile.rearviewHeight.value = 20.0f;
  const float none[3] = {0.0f, 0.0f, 0.0f};
  g.UpdateRearviewGeometry(none);
  Vector3 pos, ang;
  float w = 0, h = 0;
  const float width = 40.0f * 0.0174543f, height = 20.0f * 0.0174543f;
  const struct {
    int control, mode, moving;
    bool reflected, narrowed;
  } cases[] = {{CONTROL_PLAYER, VIEW_COCKPIT, 0, false, false}, {CONTROL_PLAYER, VIEW_COCKPIT, 1, true, false},
               {CONTROL_PLAYER, VIEW_COCKPIT, 3, true, true},   {CONTROL_PLAYER, VIEW_EXTERIOR, 3, false, false},
               {CONTROL_AI, VIEW_COCKPIT, 3, false, false}};
  for (const auto &c : cases) {
    slots[3].vehicle.control = c.control;
    g.viewMode = c.mode;
    playerFile.movingRearview.value = c.moving;
    g.GetRearviewCamera(pos, ang, w, h);
    if (c.reflected) {
      // The eye mirrored in the plane, at the same distance behind it as the eye before it.
      const float e[3] = {0.0f, 0.9f, -0.2f};
      float before = 0.0f, after = 0.0f;
      for (int k = 0; k < 3; ++k) {
        before += (e[k] - g.mirrorPlanePoint[k]) * g.mirrorNormal[k];
        after += ((&pos.x)[k] - g.mirrorPlanePoint[k]) * g.mirrorNormal[k];
      }
      EXPECT_NEAR(after, -before, 1e-5f) << c.moving;
    } else {
      EXPECT_NEAR(pos.y, 1.0f, 1e-6f) << c.control << " " << c.mode << " " << c.moving;
      EXPECT_NEAR(pos.z, -0.8f, 1e-6f);
    }
    if (c.narrowed) {
      EXPECT_GT(w, 0.0f);
      EXPECT_LT(w, width);
      EXPECT_GT(w, h);
    } else {
      EXPECT_FLOAT_EQ(w, width);
      EXPECT_FLOAT_EQ(h, height);
    }
  }
}

// In a multiplayer practice with "Delay Skinning" a car loaded while racing waits for its skin
// until the player leaves the race for the monitor pages; in the race it is skinned at once.
TEST_F(CarDrawing, DelayedSkinsGoOnWhenThePlayerLeavesTheCar) {
  TestSessionRole role;
  role.multiplayer = YES;
  playerFile.delaySkinning.value = true;
  game.phase = PHASE_RUN;
  game.sessionKind = SESSION_PRACTICE1;
  VehGraphics &g = Load();
  EXPECT_EQ(g.skinApplied, 0);
  options.LeaveRace();
  EXPECT_TRUE(options.inMenus);
  EXPECT_EQ(g.skinApplied, 1);
  options.inMenus = false;
  game.sessionKind = SESSION_RACE;
  VehGraphics &again = Load();
  EXPECT_EQ(again.skinApplied, 1);
  playerFile.delaySkinning.value = false;
  game.phase = PHASE_ENTER;
}
