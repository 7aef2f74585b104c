// The car's own wheels in the crew's hands: the tyre meshes read from the car's graphics spec,
// and the wheel actors made from them (shown or hidden, centred, disc hidden, disc glow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "characters/animationmanager.h"
#include "characters/crewmember.h"
#include "characters/pitcrew.h"
#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "presentation/vidman.h"
#include "tests/engine/scene/scene_helpers.h"
#include "tests/scratch_test.h"

using namespace ktrn;

namespace {

// Each wheel's chain as "MESH[s]" names, head first.
std::vector<std::string> Chains(const char *spec, bool withShadows) {
  CrewWheelMeshes meshes;
  meshes.Read(spec, strlen(spec), withShadows);
  const CrewMeshDesc *heads[4];
  meshes.Link(heads);
  std::vector<std::string> out;
  for (const CrewMeshDesc *h : heads) {
    std::string chain;
    for (const CrewMeshDesc *d = h; d; d = d->next) {
      if (!chain.empty()) chain += " ";
      chain += std::string(d->meshFile) + (d->shadow ? "s" : "");
      EXPECT_EQ(d->actorFile[0], 0);
    }
    out.push_back(chain);
  }
  return out;
}

TEST(CrewWheelMeshRead, TyreInstancesGiveTheirCloseUpMeshesNewestFirst) {
  const struct {
    const char *spec;
    bool shadows;
    std::vector<std::string> chains;
  } cases[] = {
      // Nested in the car, a bare name gets its extension, the newest mesh heads the chain.
      {"INSTANCE=SLOT000\n{\n MESHFILE=BODY.VMH\n INSTANCE=LFTIRE\n {\n  MESHFILE=T_A\n  MESHFILE=T_B.vmh\n }\n"
       " INSTANCE=RRTIRE\n {\n  MESHFILE=R.VMH\n }\n}\n",
       false,
       {"T_B.vmh T_A.VMH", "", "", "R.VMH"}},
      // Distant-only meshes and those cut off before 0 stay out; a shadow mesh needs the detail.
      {"INSTANCE=RFTIRE\n{\n MESHFILE=NEAR.VMH LODIN=(0) LODOUT=(40)\n MESHFILE=FAR.VMH LODIN=(40) LODOUT=(900)\n"
       " MESHFILE=NONE.VMH LODOUT=(0)\n MESHFILE=SH.VMH SHADOWOBJECT=TRUE\n}\n",
       false,
       {"", "NEAR.VMH", "", ""}},
      {"INSTANCE=RFTIRE\n{\n MESHFILE=NEAR.VMH LODIN=(0) LODOUT=(40)\n MESHFILE=SH.VMH SHADOWOBJECT=TRUE\n}\n",
       true,
       {"", "SH.VMHs NEAR.VMH", "", ""}},
      // A light's block inside a tyre closes on its own; meshes after it are still the tyre's,
      // and those of other instances, even one inside a tyre, are not.
      {"INSTANCE=LRTIRE\n{\n LIGHT=L1\n {\n  MESHFILE=NOTMESH\n }\n MESHFILE=A.VMH\n INSTANCE=NUT\n {\n"
       "  MESHFILE=NUT.VMH\n }\n MESHFILE=B.VMH\n}\nINSTANCE=X\n{\n MESHFILE=C.VMH\n}\n",
       false,
       {"", "", "B.VMH A.VMH", ""}},
      // Stray closing braces and an unclosed block read without harm.
      {"}\n}\nINSTANCE=LFTIRE\n{\n MESHFILE=Q.VMH\n", false, {"Q.VMH", "", "", ""}},
  };
  for (const auto &c : cases) EXPECT_EQ(Chains(c.spec, c.shadows), c.chains) << c.spec;
  EXPECT_EQ(Chains("", false), std::vector<std::string>(4));
}

class CrewWheelMembers : public ScratchFolderTest {
protected:
  Engine *engine = nullptr;
  Scene *keptScene = nullptr;
  PitCrew crew;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
    keptScene = vidMan.scene;
    vidMan.scene = new Scene;
  }
  void TearDown() override {
    crew.Clear();
    animationManager.Post();
    if (vidMan.scene) Scene::Destroy(vidMan.scene);
    vidMan.scene = keptScene;
    DestroyEngine(&engine);
    ScratchFolderTest::TearDown();
  }
  // A box mesh; a loaded mesh is named after its file.
  void WriteMesh(const char *file, const char *material, const float lo[3], const float hi[3]) {
    MeshWriter w;
    w.SetName(file);
    AddBoxSection(w, w.AddMaterial(material), lo, hi);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(w.Build(bytes, false), 0) << LastEngineMessage();
    ASSERT_TRUE(WriteFileText((dir / file).string(), std::string(bytes.begin(), bytes.end())));
  }
  static uint32_t Alpha(const Mesh *m) { return const_cast<Mesh *>(m)->GetVertexColour(0) >> 24; }
};

TEST_F(CrewWheelMembers, WheelActorsShowTheCarsWheelCentredWithItsDiscHiddenAndItsGlow) {
  // The tyre sits off its instance's origin; its brake disc and glow ring are meshes of their own.
  const float tyreLo[3] = {0.1f, 0.0f, -0.3f}, tyreHi[3] = {0.4f, 0.66f, 0.36f};
  const float discLo[3] = {0.2f, 0.2f, -0.1f}, discHi[3] = {0.25f, 0.4f, 0.1f};
  WriteMesh("TYRE.VMH", "TYREMAT", tyreLo, tyreHi);
  WriteMesh("BRAKEDISC.VMH", "DISCMAT", discLo, discHi);
  WriteMesh("GLOWRING.VMH", "DiscGlow", discLo, discHi);
  const char spec[] = "INSTANCE=SLOT000\n{\n INSTANCE=LFTIRE\n {\n  MESHFILE=TYRE.VMH\n  MESHFILE=BRAKEDISC.VMH\n"
                      "  MESHFILE=GLOWRING.VMH\n }\n}\n";
  CrewWheelMeshes meshes;
  meshes.Read(spec, sizeof spec - 1, false);
  const CrewMeshDesc *wheels[4];
  meshes.Link(wheels);
  const std::string script = "ACTOR WFLOFF\nMESH=IGNORED\nACTOR WFLON\nMESH=IGNORED\nACTOR WRRON\nMESH=IGNORED\n";
  ASSERT_TRUE(WriteFileText((dir / "S.TXT").string(), script));
  ASSERT_TRUE(WriteFileText((dir / "PITCREWRR.ANI").string(), "S.TXT\r\n"));
  ASSERT_EQ(crew.Load(nullptr, (dir / "PITCREWRR.ANI").string().c_str(), wheels, "PITCREWNORMAL00", false), 0);
  ASSERT_EQ(crew.memberCount, 3);
  EXPECT_TRUE(crew.ShowWheels(true));

  for (int i = 0; i < 2; ++i) {
    const CrewMember &m = crew.members[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.role, ROLE_CAR_WHEEL);
    EXPECT_EQ(m.wheelIndex, 0);
    ASSERT_TRUE(m.instance);
    EXPECT_EQ(m.instance->parent, crew.root);
    EXPECT_STREQ(m.meshFile, "GLOWRING.VMH");  // the chain's head
    ASSERT_EQ(m.instance->meshes.count, 3);
    // The one put on starts shown, the one taken off hidden; shown, either is drawn.
    EXPECT_EQ(m.shownOnStart, i == 1);
    crew.members[i].SyncInstance();
    EXPECT_EQ(m.instance->flags & INSTANCE_HIDDEN, 0u);
    // Centred on the instance: the tyre's box now spans -half..+half, and half its width
    // along the axle is how high it lies off the ground.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    Mesh *tyre = nullptr, *disc = nullptr, *glow = nullptr;
    for (PtrListNode *n = m.instance->meshes.head; n; n = n->next) {
      Mesh *mesh = static_cast<Mesh *>(n->item);
      if (!strcasecmp(mesh->name, "TYRE")) tyre = mesh;
      if (!strcasecmp(mesh->name, "BRAKEDISC")) disc = mesh;
      if (!strcasecmp(mesh->name, "GLOWRING")) glow = mesh;
    }
    ASSERT_TRUE(tyre && disc && glow);
    for (int v = 0; v < tyre->GetVertexCount(); ++v) {
      float p[3];
      ASSERT_TRUE(tyre->GetVertexPosition(v, &p[0], &p[1], &p[2]));
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    const float half[3] = {0.15f, 0.33f, 0.33f};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo[k], -half[k], 1e-5f) << k;
      EXPECT_NEAR(hi[k], half[k], 1e-5f) << k;
    }
    EXPECT_NEAR(m.groundOffset, 0.15f, 1e-5f);
    // The disc stays hidden; the glow ring is the one glow mesh, white and clear.
    EXPECT_NE(disc->flags & MESH_HIDDEN, 0u);
    EXPECT_EQ(glow->flags & MESH_HIDDEN, 0u);
    EXPECT_EQ(m.discGlowMeshes[0], glow);
    EXPECT_EQ(m.discGlowMeshes[1], nullptr);
    EXPECT_EQ(glow->GetVertexColour(0), 0x00FFFFFFu);
  }
  // A wheel the car has no meshes for stays on the car.
  EXPECT_EQ(crew.members[2].instance, nullptr);
  EXPECT_EQ(crew.members[2].wheelIndex, 3);

  // A saved glow comes back onto the glow mesh.
  CrewMember &on = crew.members[1];
  CrewMemberSnapshot snap;
  on.glow = 0.5f;
  on.SaveState(snap);
  on.glow = 0.0f;
  on.ApplyGlow();
  EXPECT_EQ(Alpha(on.discGlowMeshes[0]), 0u);
  on.RestoreState(snap);
  EXPECT_FLOAT_EQ(on.glow, 0.5f);
  EXPECT_EQ(Alpha(on.discGlowMeshes[0]), 127u);
}

}  // namespace
