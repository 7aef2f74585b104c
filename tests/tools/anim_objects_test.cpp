// Animated objects on the generator's own characters: the actor instance's mesh bindings and
// its skinning into the scene's meshes, and zektool anim ani reading definition files on the
// sample track as a session does.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/animactor.h"
#include "characters/animationactor.h"
#include "characters/animimporter.h"
#include "characters/skeletalmotion.h"
#include "engine/engine.h"
#include "engine/list.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "tests/app/presentation/trace_lines.h"
#include "tests/tools/tool_run.h"
#include "tools/zektool/genanim.h"

using namespace ktrn;

namespace {

const char kArm[] = ZEK_SOURCE_DIR "/data/src/characters/arm.anim";

// The arm recipe's actor and bent motion, and its VMH loaded up to three times into one
// instance of a scene of its own (each copy a LOD mesh), on an engine without a device.
class ArmBinding : public ScratchFolderTest {
protected:
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  Instance *instance = nullptr;
  zekgen::AnimRecipe recipe;
  std::unique_ptr<SkeletalMotion> bend;

  void SetUp() override {
    ScratchFolderTest::SetUp();
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
    std::string error;
    ASSERT_TRUE(zekgen::ReadAnimRecipe(kArm, recipe, error)) << error;
    const std::vector<uint8_t> motion = zekgen::BuildAnimMotion(recipe, recipe.motions[0]);
    bend.reset(GetAnimationImporter()->LoadMotionFromMemory(motion.data(), motion.size(), "bend"));
    ASSERT_TRUE(bend);
    scene = new Scene;
  }
  void TearDown() override {
    if (scene) Scene::Destroy(scene);
    DestroyEngine(&engine);
    ScratchFolderTest::TearDown();
  }

  // The arm's VMH, scaled about the origin (1: as generated), written and loaded `copies` times.
  void LoadMesh(int copies, float scale = 1.0f) {
    std::vector<uint8_t> bytes;
    std::string error;
    zekgen::AnimRecipe r = recipe;
    for (zekgen::AnimNodeSpec &n : r.nodes)
      for (int k = 0; k < 3; k++) n.pos[k] *= scale, n.box[k] *= scale;
    ASSERT_TRUE(zekgen::BuildAnimMesh(r, bytes, error)) << error;
    const std::string path = (dir / "ARM.VMH").string();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    ASSERT_EQ(scene->LoadInstance(&instance, "ARM", path.c_str(), nullptr, INSTANCE_MOVABLE), 0);
    for (int k = 1; k < copies; k++) ASSERT_EQ(instance->LoadMeshFile(path.c_str(), nullptr), 0);
  }

  AnimationActor *NewActor() {
    const std::vector<uint8_t> bytes = zekgen::BuildAnimActor(recipe);
    AnimActor *kit = GetAnimationImporter()->LoadActorFromMemory(bytes.data(), bytes.size(), "arm");
    return kit ? new AnimationActor(kit) : nullptr;
  }

  // The first section's vertex positions of a mesh.
  static std::vector<float> Positions(Mesh *mesh) {
    std::vector<float> out;
    const MeshSection &s = mesh->sections[0];
    for (int j = 0; j < s.vertexCount; j++) {
      const float *p = reinterpret_cast<const float *>(s.vertices + (size_t)j * s.Stride());
      out.insert(out.end(), p, p + 3);
    }
    return out;
  }
  Mesh *MeshAt(int i) {
    PtrListNode *n = instance->meshes.head;
    while (n && i-- > 0) n = n->next;
    return n ? static_cast<Mesh *>(n->item) : nullptr;
  }
};

float MostApart(const std::vector<float> &a, const std::vector<float> &b) {
  float most = 0.0f;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) most = std::fmax(most, std::fabs(a[i] - b[i]));
  return most;
}

}  // namespace

TEST_F(ArmBinding, ForcedUpdateSkinsEveryBindingHiddenToo) {
  LoadMesh(1);
  std::unique_ptr<AnimationActor> arm(NewActor());
  ASSERT_TRUE(arm);
  ASSERT_TRUE(arm->BindInstance(instance));
  ASSERT_EQ(arm->bindings.size(), 1u);
  Mesh *mesh = MeshAt(0);
  const std::vector<float> bound = Positions(mesh);
  // Every VMH vertex found its own kit vertex: the bind pose copies back unchanged.
  arm->Update(0.0f);
  EXPECT_LT(MostApart(Positions(mesh), bound), 1e-5f);

  PlaybackInfo info;
  info.blendInTime = 0.0f;
  arm->PlayMotion(bend.get(), &info);
  instance->SetVisibility(0, 0, 1);
  // Nothing is seen without a camera view: the motion advances, the mesh keeps its pose.
  mesh->flags |= MESH_UPLOADED;
  arm->Update(bend->maxTime * 0.5f);
  EXPECT_LT(MostApart(Positions(mesh), bound), 1e-5f);
  EXPECT_TRUE(mesh->flags & MESH_UPLOADED);
  // A forced update deforms the hidden instance's mesh and asks for a new upload.
  arm->Update(0.0f);
  const std::vector<float> bent = Positions(mesh);
  EXPECT_GT(MostApart(bent, bound), 0.1f);
  EXPECT_FALSE(mesh->flags & MESH_UPLOADED);
  const AnimMesh *kit = arm->bindings[0]->kitMesh;
  for (size_t v = 0; v < bent.size() / 3; v++) {
    const int k = arm->bindings[0]->vertexMaps[0][v];
    ASSERT_GE(k, 0);
    EXPECT_NEAR(bent[v * 3 + 1], kit->deformed[(size_t)k * 3 + 1], 1e-6f);
  }
  arm.reset();
  bend.reset();
}

TEST_F(ArmBinding, ThreeLodMeshesOnAOneLodActorGiveThreeBindings) {
  LoadMesh(3);
  TraceLines trace(2);
  std::unique_ptr<AnimationActor> arm(NewActor());
  ASSERT_TRUE(arm->BindInstance(instance));
  ASSERT_EQ(arm->bindings.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(arm->bindings[(size_t)i]->actorLod, 0);
    EXPECT_EQ(arm->bindings[(size_t)i]->mesh, MeshAt(i));
  }
  arm.reset();
  bend.reset();
}

TEST_F(ArmBinding, MeshOfAnotherSizeIsRefused) {
  LoadMesh(1, 1.01f);
  TraceLines trace(1);
  std::unique_ptr<AnimationActor> arm(NewActor());
  EXPECT_FALSE(arm->BindInstance(instance));
  EXPECT_TRUE(arm->bindings.empty());
  const std::vector<std::string> lines = trace.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "VMH and EFX meshes diff too much.");
  arm.reset();
  bend.reset();
}

namespace {

// Definition files on the sample track, read by zektool anim ani.
class AniTool : public ToolRunTest {
protected:
  int Ani(const std::string &files, const std::string &sets = "") {
    return Tool("anim ani " + files + " --track '" ZEK_DATA_DIR "' " + sets);
  }
  bool Has(const std::string &line) const { return out.find(line + "\n") != std::string::npos; }
  int CountOf(const std::string &prefix) const {
    int n = 0;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
      if (at == 0 || out[at - 1] == '\n') n++;
    return n;
  }
};

const char kCases[] =
    "// Sets, and objects that test the placement rules.\n"
    "MOTIONS=(B)\n{\n  FILES=(a.lma||b.lma|)\n}\n"
    "MOTIONS=(FIGURE)\n{\n  FILES=(Marshal_Idle.lma|Marshal_Wave.lma|Marshal_Wave.lma)\n}\n"
    "MOTIONS=(ONE)\n{\n  FILES=(Marshal_Idle.lma)\n}\n"
    "OBJECT=(SPECTATOR)\n{\n  ACTORFILE=Marshal_A.lma\n  MESHFILE=MARSHAL.VMH\n  MOTIONS=(FIGURE)\n"
    "  POS=(500,20,13)\n}\n"
    "OBJECT=(FLAGMARSHAL)\n{\n  ACTORFILE=Marshal_A.lma\n  MOTIONS=(FIGURE)\n  POS=(10,10,10)\n}\n"
    "OBJECT=(FLAGMARSHAL)\n{\n  ACTORFILE=Marshal_A.lma MESHFILE=MARSHAL.VMH\n  MOTIONS=(FIGURE)\n"
    "  POS=(700,20,0)\n  ROT=(0.5)\n  AUTOROTATE=(along)\n}\n"
    "OBJECT=()\n{\n  ACTORFILE=Marshal_A.lma\n  MESHFILE=MARSHAL.VMH\n  ONGROUND=(true)\n}\n"
    "OBJECT=(FLAGMARSHAL)\n{\n  ACTORFILE=Marshal_A.lma MESHFILE=MARSHAL.VMH\n  MOTIONS=(ONE)\n  POS=(720,5,0)\n"
    "  ROT=(0.25)\n}\n"
    "OBJECT=(FLAGMARSHAL)\n{\n  ACTORFILE=Marshal_A.lma MESHFILE=MARSHAL.VMH\n  MOTIONS=(FIGURE)\n  POS=(740,20,0)\n"
    "  ROT=(0.25)\n";  // the file ends inside this block

}  // namespace

TEST_F(AniTool, ObjectsArePlacedByTheirKeys) {
  Write("cases.ani", kCases);
  ASSERT_EQ(Ani("cases.ani", "--set 'Track Animations=1' --set 'Track Detail=0'"), 0) << err;
  EXPECT_TRUE(Has("file cases.ani read")) << out;
  EXPECT_TRUE(Has("set B A.LMA B.LMA")) << out;
  // No spectator with the lowest detail; no object without a mesh; the later blocks still load.
  EXPECT_EQ(CountOf("object SPECTATOR"), 0) << out;
  ASSERT_EQ(CountOf("object FLAGMARSHAL"), 2) << out;
  // AUTOROTATE overrides ROT; the marshal's POS is kept and it stands where the ground is.
  const size_t first = out.find("object FLAGMARSHAL FLAGMARSHAL pos 700.000 20.000 0.000 yaw ");
  ASSERT_NE(first, std::string::npos) << out;
  const std::string along = out.substr(first, out.find('\n', first) - first);
  EXPECT_EQ(along.find("yaw 0.5000"), std::string::npos) << along;
  // ONGROUND without POS and ROT leaves the plain object where its mesh put it.
  EXPECT_TRUE(Has("object - - pos 0.000 0.000 0.000 yaw 0.0000")) << out;
  // Too few motions: the marshal is not made; the block cut by the file's end still is.
  EXPECT_TRUE(Has("trace Too few motions for FLAGMARSHAL")) << out;
  EXPECT_NE(out.find("object FLAGMARSHAL FLAGMARSHAL pos 740.000 20.000 0.000 yaw 0.2500\n"), std::string::npos) << out;
  EXPECT_EQ(CountOf("marshal FLAGMARSHAL lapdistance"), 2) << out;
}

TEST_F(AniTool, SpectatorsNeedTrackAnimationsAndDetail) {
  Write("crowd.ani", kCases);
  ASSERT_EQ(Ani("crowd.ani", "--set 'Track Animations=1' --set 'Track Detail=3'"), 0) << err;
  EXPECT_EQ(CountOf("object SPECTATOR SPECTATOR pos 500.000 20.000 13.000"), 1) << out;
}

TEST_F(AniTool, DisabledAnimationsRefuseAllButThePitMarshal) {
  Write("Track.ani", kCases);
  Write("PitMarshall.ani", "OBJECT=(FLAGMARSHAL)\n{\n ACTORFILE=Marshal_A.lma MESHFILE=MARSHAL.VMH MOTIONS=(F)\n}\n");
  ASSERT_EQ(Ani("Track.ani PitMarshall.ani Missing.ani", "--set 'Disable All Character Anims=1'"), 0) << err;
  EXPECT_TRUE(Has("file Track.ani refused")) << out;
  EXPECT_TRUE(Has("file PitMarshall.ani read")) << out;
  EXPECT_TRUE(Has("file Missing.ani refused")) << out;
  EXPECT_TRUE(Has("trace Animations disabled")) << out;
  EXPECT_EQ(out.find("Could not open Track.ani"), std::string::npos) << out;
  // Only the pit marshal's file makes objects (the sample's own file may be the one found).
  EXPECT_EQ(CountOf("object "), CountOf("object PITMARSHAL ")) << out;
}

TEST_F(AniTool, SampleTrackHasItsMarshalsAndSpectators) {
  ASSERT_EQ(Ani("'" ZEK_DATA_DIR "/GameData/Locations/Nuerburgring/GPNuerburgring.ani' Missing.ani",
                "--set 'Track Animations=1'"),
            0)
      << err;
  EXPECT_EQ(CountOf("object FLAGMARSHAL"), 2) << out;
  EXPECT_EQ(CountOf("object SPECTATOR"), 4) << out;
  EXPECT_EQ(CountOf("marshal FLAGMARSHAL"), 2) << out;
  EXPECT_TRUE(Has("trace Could not open Missing.ani")) << out;
  EXPECT_EQ(out.find("trace Failed"), std::string::npos) << out;
}
