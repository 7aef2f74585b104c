// Texture frames chosen by the program: a frame per stage within that stage's frames, and the
// clock's stepping stopped and started again, on meshes and on instances.
#include <gtest/gtest.h>

#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

// A material of two stages on its current level: a still one first, then one of `frames`
// frames (with a table of `table` entries when above 0).
void MakeAnimated(Material &m, int frames, int table) {
  ASSERT_EQ(m.CreateStages(2), 0);
  m.SetFirstStage(0, 0);
  m.SetLevelStageCount(0, 2);
  m.stages[1].frameCount = frames;
  if (table > 0) {
    int32_t entries[16] = {};
    for (int i = 0; i < table && i < 16; ++i) entries[i] = i % frames;
    m.stages[1].SetFrameTable(entries, table);
  }
}

struct TwoSections {
  Mesh mesh;
  TwoSections(Material *a, Material *b) {
    mesh.sectionCount = 2;
    mesh.sections = new MeshSection[2]();
    mesh.sections[0].material = a;
    mesh.sections[1].material = b;
  }
};

TEST(TextureFrames, AFrameIsSetOnlyWithinTheStagesFrames) {
  Material animated, still;
  MakeAnimated(animated, 4, 6);
  ASSERT_EQ(still.CreateStages(1), 0);
  still.SetFirstStage(0, 0);
  still.SetLevelStageCount(0, 1);
  TwoSections t(&animated, &still);
  MeshSection &a = t.mesh.sections[0], &s = t.mesh.sections[1];
  const struct {
    int frame, stage, expected;
  } cases[] = {
      {3, 1, 3},   // within the four frames
      {5, 1, 5},   // the table's six entries are the stage's frames
      {6, 1, 5},   // past the table: unchanged
      {-1, 1, 5},  // no negative frame
      {2, 0, 5},   // the still stage has no frames to choose
      {2, 7, 5},   // no such stage
      {1, -1, 1},  // any stage
  };
  for (const auto &c : cases) {
    t.mesh.SetTextureFrame(c.frame, nullptr, c.stage);
    EXPECT_EQ(a.frame, c.expected) << c.frame << " stage " << c.stage;
    EXPECT_EQ(s.frame, 0) << "the still material is never touched";
  }
  EXPECT_EQ(t.mesh.GetTextureFrameCount(nullptr, 1), 6);
  EXPECT_EQ(t.mesh.GetTextureFrameCount(nullptr, 0), 0);
  EXPECT_EQ(t.mesh.GetTextureFrameCount(&still, -1), 0);
  // Only the sections of the material given.
  t.mesh.SetTextureFrame(2, &still, 1);
  EXPECT_EQ(a.frame, 1);
  t.mesh.sections[0].material = nullptr;  // the test's materials are not the mesh's to free
  t.mesh.sections[1].material = nullptr;
}

TEST(TextureFrames, StopShowsFrameZeroAndHoldsItUntilStarted) {
  Material animated;
  MakeAnimated(animated, 3, 0);
  animated.stages[1].animType = ANIM_CYCLE;
  animated.stages[1].frameTableLength = 3;  // the clock steps through three frames
  animated.stages[1].flags |= STAGE_FRAME_DUE;
  TwoSections t(&animated, &animated);
  t.mesh.flags |= MESH_ANIMATED;
  t.mesh.SetTextureFrame(2, nullptr, 1);
  t.mesh.StopTextureAnimation(nullptr, 1);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(t.mesh.sections[k].frame, 0);
    EXPECT_TRUE(t.mesh.sections[k].flags & SECTION_ANIMATION_STOPPED);
  }
  t.mesh.AdvanceTextureFrames();
  EXPECT_EQ(t.mesh.sections[0].frame, 0) << "stopped";
  t.mesh.sections[1].flags |= 0x200000u;
  t.mesh.StartTextureAnimation(nullptr, 1);
  t.mesh.AdvanceTextureFrames();
  EXPECT_EQ(t.mesh.sections[0].frame, 1);
  EXPECT_EQ(t.mesh.sections[1].frame, 1) << "both stop flags cleared";
  // The stage's index counts: stopping the still stage stops nothing.
  t.mesh.StopTextureAnimation(nullptr, 0);
  EXPECT_FALSE(t.mesh.sections[0].flags & SECTION_ANIMATION_STOPPED);
  t.mesh.sections[0].material = t.mesh.sections[1].material = nullptr;
}

class TextureFramesOnInstances : public EngineSceneTest {};

TEST_F(TextureFramesOnInstances, InstancesReachTheirMeshesAndChildrenWhenRecursive) {
  Scene *scene = new Scene;
  Instance *parent = nullptr, *child = nullptr;
  ASSERT_EQ(scene->CreateInstance(&parent, "LIGHT", 0), 0);
  ASSERT_EQ(scene->CreateInstance(&child, "GLOW", 0), 0);
  ASSERT_EQ(parent->AttachChild(child), 0);
  Material animated;
  MakeAnimated(animated, 5, 0);
  TwoSections p(&animated, &animated), c(&animated, &animated);
  parent->meshes.Append(&p.mesh, false);
  child->meshes.Append(&c.mesh, false);
  parent->SetTextureFrame(4, nullptr, 0, 1);
  EXPECT_EQ(p.mesh.sections[0].frame, 4);
  EXPECT_EQ(c.mesh.sections[0].frame, 0) << "not recursive";
  parent->SetTextureFrame(3, nullptr, 1, 1);
  EXPECT_EQ(c.mesh.sections[1].frame, 3);
  parent->StopTextureAnimation(nullptr, 1, 1);
  EXPECT_EQ(c.mesh.sections[1].frame, 0);
  EXPECT_TRUE(c.mesh.sections[1].flags & SECTION_ANIMATION_STOPPED);
  parent->StartTextureAnimation(nullptr, 0, 1);
  EXPECT_FALSE(p.mesh.sections[0].flags & SECTION_ANIMATION_STOPPED);
  EXPECT_TRUE(c.mesh.sections[0].flags & SECTION_ANIMATION_STOPPED) << "not recursive";
  EXPECT_EQ(parent->GetTextureFrameCount(), 5);
  parent->meshes.Remove(&p.mesh, false);
  child->meshes.Remove(&c.mesh, false);
  for (TwoSections *t : {&p, &c}) t->mesh.sections[0].material = t->mesh.sections[1].material = nullptr;
  Scene::Destroy(scene);
}

}  // namespace
