/*
 * Checks the loading of scene files and the handling of instances made by hand, on an engine with
 * the base renderer. One fixture writes meshes, a picture and scene text into the scratch folder,
 * loads the text through Scene::Create and compares the resulting tree with it; the other starts
 * from an empty scene and calls the setters and attach methods directly. Many checks also read
 * engine-wide state such as the scene and material lists, the search lists and the load groups.
 * Loads and teardowns change that state, so the order of destroying a scene, loading the next one
 * and shutting down the engine matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/masfile.h"
#include "engine/scene/actor.h"
#include "engine/scene/material.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/mesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/light.h"
#include "engine/scene/view.h"
#include "tests/engine/scene/scene_helpers.h"

namespace {

// Holds one scene at a time, which Load replaces. The pointer stays set after a failed load, so a
// test can look at the part that was built before the error.
class SceneFileTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;

  void SetUp() override {
    EngineSceneTest::SetUp();
    // An ASSERT in the base SetUp leaves just that function, so without this check the code below
    // would run with no engine and outside the scratch folder.
    if (HasFatalFailure()) return;
    WriteBytes("BOX.VMH", BoxFile("BOXMAT"));
    // The projector's picture: four white pixels.
    const uint8_t pixels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    // The relative name lands in the scratch folder because the base SetUp has changed the working
    // folder to it. PROJECTOR blocks in the scene text name this file in TEXMAP.
    FILE *f = fopen("LAMP.BMP", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WriteBmpImage(f, pixels, 8, 2, 2));
    fclose(f);
  }
  void TearDown() override {
    // This has to come before the base TearDown. Shutting down the engine tears down the scenes
    // that are left, so a later Destroy would get a dead pointer.
    if (scene) Scene::Destroy(scene);
    EngineSceneTest::TearDown();
  }
  // Writes the text as the file and loads it into a new scene; the result of Scene::Create.
  int Load(const std::string &text, int loadFlags = 0, const char *name = "TEST.SCN") {
    WriteText(name, text);
    // The old scene goes before the actor is registered, as its teardown would wipe a registration
    // made earlier.
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    // The track's car names its actor; a teardown empties the registry, so it is registered anew.
    Scene::RegisterActor("DRIVER", nullptr, 0);
    return Scene::Create(&scene, name, loadFlags);
  }
  // Finds the instance anywhere in the scene, so the name must be given in upper case as it is
  // stored. An unknown instance gives null, but the scene itself must already be loaded.
  Mesh *MeshOf(const char *instance, int index = 0) {
    Instance *i = scene->FindInstance(instance, nullptr);
    return i ? static_cast<Mesh *>(i->meshes.ItemAt(index)) : nullptr;
  }
};

// Some keys are placed to show what must not happen. LODIN=(20) and ZBUFFER=TRUE stand on lines of
// their own after Track's MESHFILE line, FOGOUT is smaller than FOGIN, FOGDENSITY is above 1 and
// the first angle is more than a full turn. Car is written last of the instances but is movable,
// and names vary in case.
const char kTrack[] = R"(// a small track
AMBIENTCOLOR=(51,102,204)
FOGMODE=LINEAR
FOGCOLOR=(255,0,16)
FOGIN=(50)
FOGOUT=(10)
FOGDENSITY=(2.5)
VIEW=Main
{
  POS=(0,1,2)
  VIEW=Mirror
  {
    SIZE=(0.5,1)
  }
  CLEAR=TRUE
}
LIGHT=Sun
{
  TYPE=DIRECTIONAL
}
INSTANCE=Track
{
  MESHFILE=BOX.VMH HATTARGET=TRUE COLLTARGET=TRUE LODOUT=(150) ZBUFFER=FALSE ZBIAS=(3)
  LODIN=(20)
  ZBUFFER=TRUE
  pos=(1,2,3) ORIENT=(7.0,-1.0,0)
  SPECIAL1=(42)
  INSTANCE=Sign
  {
    MESHFILE=box.vmh REFLECT=TRUE
    MOVEABLE=TRUE
  }
}
INSTANCE=Car
{
  MOVEABLE=TRUE
  MESHFILE=BOX.VMH RENDER=FALSE DEFORMABLE=TRUE SPHERETARGET=TRUE
  PROJECTOR=Lamp
  {
    POS=(0,0,0)
    TEXMAP=LAMP.BMP
    BLEND=(SRCALPHA,INVSRCALPHA)
    FILTER=SHADOW
    ACTIVE=FALSE
  }
  RENDER=FALSE
  ACTOR=Driver
}
REFLECTIONMAPPER=Chrome
{
  TYPE=CUBIC
}
)";

}  // namespace

// A mesh line that repeats one of its instance's earlier mesh lines (the same file with the
// same keys) loads nothing: the one mesh stays, and the lines left are counted. The same file
// with other keys, or in another instance, is a mesh of its own.
TEST_F(SceneFileTest, AMeshLineRepeatedInItsInstanceLoadsOnce) {
  WriteBytes("ROOF.VMH", BoxFile("ROOFMAT"));
  ASSERT_EQ(Load("INSTANCE=Shed\n{\n  MESHFILE=BOX.VMH HATTARGET=TRUE\n  MESHFILE=ROOF.VMH\n"
                 "  MESHFILE=BOX.VMH HATTARGET=TRUE\n  MESHFILE=BOX.VMH VISIBLE=FALSE\n"
                 "  MESHFILE=BOX.VMH HATTARGET=TRUE\n}\nINSTANCE=Other\n{\n  MESHFILE=BOX.VMH HATTARGET=TRUE\n}\n"),
            0)
      << LastEngineMessage();
  Instance *shed = scene->FindInstance("SHED", nullptr);
  ASSERT_NE(shed, nullptr);
  // The five mesh lines give BOX, ROOF, a repeat, a hidden BOX and another repeat, so three meshes
  // stay. Neither repeat directly follows the line it repeats, so a comparison with just the
  // previous line would not pass.
  ASSERT_EQ(shed->meshes.Count(), 3);
  EXPECT_STREQ(MeshOf("SHED", 0)->name, "BOX");
  EXPECT_STREQ(MeshOf("SHED", 1)->name, "ROOF");
  EXPECT_TRUE(MeshOf("SHED", 0)->flags & MESH_HAT_TARGET);
  EXPECT_FALSE(MeshOf("SHED", 0)->flags & MESH_HIDDEN);
  EXPECT_TRUE(MeshOf("SHED", 2)->flags & MESH_HIDDEN);
  // The line in OTHER has the same text as the first line of SHED, but it is not counted here
  // because repeats are looked for within one instance.
  EXPECT_EQ(scene->skipped[SKIP_REPEATEDMESH], 2);
  Instance *other = scene->FindInstance("OTHER", nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->meshes.Count(), 1);
}

TEST_F(SceneFileTest, TrackFileBuildsItsInstancesAndSettings) {
  ASSERT_EQ(Load(kTrack), 0) << LastEngineMessage();
  EXPECT_TRUE(scenes.Contains(scene));
  float r, g, b;
  scene->GetAmbientColour(&r, &g, &b);
  // Colours from 0 to 255 become fractions: 51 / 255 = 0.2 and 204 / 255 = 0.8.
  EXPECT_FLOAT_EQ(r, 0.2f);
  EXPECT_FLOAT_EQ(b, 0.8f);
  EXPECT_EQ(scene->GetFogMode(), FOG_LINEAR);
  // Red is in the highest of the three bytes: 255, 0, 16 becomes FF, 00, 10.
  EXPECT_EQ(scene->GetFogColourPacked(), 0xFF0010u);
  EXPECT_EQ(scene->GetFogStart(), 50.0f);
  EXPECT_EQ(scene->GetFogEnd(), 10.0f);        // FOGOUT is stored as it stands
  // The file's value is taken without the range check of SetFogDensity, which would ignore 2.5.
  EXPECT_EQ(scene->GetFogDensity(), 2.5f);
  EXPECT_TRUE(scene->flags & SCENE_FOG_CHANGED);
  EXPECT_TRUE(scene->flags & SCENE_STATIC_RECEIVERS);
  EXPECT_TRUE(scene->flags & SCENE_FROM_FILE);
  View *main = scene->FindView("MAIN", nullptr);
  ASSERT_NE(main, nullptr);
  // The file has Main and Mirror, so views are found whatever the case of the name. Instance
  // lookup is stricter and needs the upper-case form.
  ASSERT_NE(scene->FindView("mirror", main), nullptr);
  ASSERT_NE(scene->FirstDirectionalLight(), nullptr);
  EXPECT_STREQ(scene->FirstDirectionalLight()->name, "Sun");
  EXPECT_EQ(scene->skipped[SKIP_PROJECTOR], 0);
  EXPECT_EQ(scene->skipped[SKIP_REFLECTIONMAPPER], 0);
  ASSERT_NE(scene->FindReflectionMapper("Chrome"), nullptr);
  // The car's projector is blended, so it is kept in the second list.
  Projector *lamp = scene->FindProjector("lamp", scene->FindInstance("CAR", nullptr), true);
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->srcBlend, 5u);
  EXPECT_EQ(lamp->dstBlend, 6u);
  EXPECT_EQ(lamp->receiverMask, (uint32_t)PROJECTOR_FILTER_SHADOW);
  EXPECT_FALSE(lamp->flags & PROJECTOR_ON);
  EXPECT_TRUE(lamp->flags & PROJECTOR_BLENDED);
  // The same name without its owner finds nothing, since a projector is looked up among those of
  // the given instance.
  EXPECT_EQ(scene->FindProjector("lamp", nullptr, true), nullptr);

  // Movable roots come first.
  ASSERT_EQ(scene->GetInstanceCount(), 2);
  // Car is second in the text but first here. Sign is movable as well, but as a child it is not
  // counted among the roots.
  Instance *car = scene->GetInstance(0), *track = scene->GetInstance(1);
  EXPECT_STREQ(car->name, "CAR");
  EXPECT_STREQ(track->name, "TRACK");
  EXPECT_EQ(scene->GetInstance(2), nullptr);
  ASSERT_NE(car->actor, nullptr);
  EXPECT_STREQ(car->actor->name, "DRIVER");

  // Mesh keys apply on their MESHFILE line only.
  Mesh *road = MeshOf("TRACK");
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(road->lodOut, 150.0f);
  // LODIN=(20) stood on its own line, so the mesh keeps 0. In the same way the later ZBUFFER=TRUE
  // does not undo the ZBUFFER=FALSE of the mesh line, and MESH_NO_DEPTH stays set.
  EXPECT_EQ(road->lodIn, 0.0f);
  EXPECT_TRUE(road->flags & MESH_NO_DEPTH);
  EXPECT_TRUE(road->flags & MESH_HAT_TARGET);
  EXPECT_TRUE(road->flags & MESH_COLLISION_TARGET);
  EXPECT_EQ(road->sections[0].depthBias, 3.0f);
  EXPECT_TRUE(road->sections[0].flags & SECTION_DEPTH_BIAS);
  // The target keys belong to the mesh, but the instance that holds it is marked too.
  EXPECT_TRUE(track->flags & INSTANCE_HAT_TARGET);
  EXPECT_TRUE(track->flags & INSTANCE_COLLISION_TARGET);
  EXPECT_TRUE(track->flags & INSTANCE_GROUP_CULLED);  // a root with children
  float x, y, z, ax, ay, az;
  track->local.GetPosition(&x, &y, &z);
  track->GetOrientation(&ax, &ay, &az);
  EXPECT_EQ(y, 2.0f);
  // 7.0 is reduced by one full turn: 7.0 - 6.2831855 = 0.7168145. An angle of -1.0 is within a
  // turn and keeps its sign.
  EXPECT_FLOAT_EQ(ax, 0.7168145f);
  EXPECT_FLOAT_EQ(ay, -1.0f);
  int tag = 0;
  EXPECT_TRUE(track->GetUserTag(&tag, INSTANCE_TAG1));
  EXPECT_EQ(tag, 42);
  EXPECT_FALSE(track->GetUserTag(&tag, INSTANCE_TAG2));

  Instance *sign = scene->FindInstance("SIGN", nullptr);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->parent, track);
  EXPECT_EQ(scene->FindInstance("SIGN", track), sign);
  EXPECT_EQ(scene->FindInstance("SIGN", car), nullptr);
  EXPECT_TRUE(sign->flags & INSTANCE_MOVABLE);
  EXPECT_TRUE(sign->flags & INSTANCE_REFLECTIVE);
  EXPECT_TRUE(MeshOf("SIGN")->flags & MESH_REFLECTIVE);
  EXPECT_TRUE(MeshOf("SIGN")->sections[0].flags & SECTION_REFLECTIVE);
  // Sign's mesh gives Track, the top of the tree, and not the instance that holds it.
  EXPECT_EQ(MeshOf("SIGN")->GetTreeRoot(), track);

  Mesh *body = MeshOf("CAR");
  EXPECT_TRUE(body->flags & MESH_HIDDEN);
  EXPECT_TRUE(body->flags & MESH_DEFORMABLE);
  EXPECT_TRUE(body->flags & MESH_SPHERE_TARGET);
  EXPECT_TRUE(body->sections[0].flags & SECTION_MOVABLE);
  // RENDER=FALSE is written twice for Car, on the mesh line and on a line of its own, and both the
  // mesh and the instance end up switched off.
  EXPECT_TRUE(car->flags & INSTANCE_INACTIVE);
  EXPECT_TRUE(car->flags & INSTANCE_IN_MOVABLE_LIST);
  EXPECT_TRUE(track->flags & INSTANCE_IN_STATIC_LIST);
  // Loading turns the first search list off unless SCENE_KEEP_SEARCH is given, so it must be on
  // again afterwards or later lookups by the application would miss its own paths. The tests below
  // check the same after failed loads.
  EXPECT_EQ(engineState.searchFirstList, 1);
  EXPECT_EQ(materials.Count(), 1);  // three meshes of one file share its material
  EXPECT_EQ(materials.At(0)->slotCount, 3);
}

TEST_F(SceneFileTest, FileErrorsStopTheLoadAndKeepWhatWasBuilt) {
  EXPECT_EQ(Load("", 0, "EMPTY.SCN"), 0);  // an empty file is an empty scene
  EXPECT_EQ(scene->GetInstanceCount(), 0);

  Scene *missing = nullptr;
  EXPECT_EQ(Scene::Create(&missing, "NOSUCH.SCN", 0), -1);
  EXPECT_EQ(LastEngineMessage(), "Error opening scene file name NOSUCH.SCN");
  EXPECT_FALSE(scenes.Contains(missing));
  EXPECT_EQ(engineState.searchFirstList, 1);
  // Destroy gives -1 for null, so the 0 here shows that the failed Create still handed out a
  // scene. The caller has to destroy it, although it was not entered in the scenes list.
  EXPECT_EQ(Scene::Destroy(missing), 0);
  EXPECT_EQ(Scene::Create(&missing, "", 0), -1);
  EXPECT_EQ(LastEngineMessage(), "Invalid scene file name ");
  Scene::Destroy(missing);
  EXPECT_EQ(Scene::Create(&missing, nullptr, 0), -1);
  EXPECT_EQ(LastEngineMessage(), "Invalid scene file name (null)");
  Scene::Destroy(missing);

  // A missing mesh fails the whole load; the instance before it stays, the failing one not.
  EXPECT_EQ(Load("INSTANCE=First\n{\nMESHFILE=BOX.VMH\n}\nINSTANCE=Second\n{\nMESHFILE=GONE.VMH\n}\n"
                 "INSTANCE=Third\n{\nMESHFILE=BOX.VMH\n}\n"),
            -1);
  EXPECT_EQ(LastEngineMessage(), "Error loading mesh file GONE.VMH to memory");
  // First is the one that counts: Second is dropped with its missing mesh, and Third is not
  // reached because the load stops at the error.
  EXPECT_EQ(scene->GetInstanceCount(), 1);
  EXPECT_NE(scene->FindInstance("FIRST", nullptr), nullptr);
  EXPECT_EQ(engineState.searchFirstList, 1);

  // A name over 31 characters fails its block rather than being cut.
  EXPECT_EQ(Load("INSTANCE=" + std::string(32, 'N') + "\n{\nMESHFILE=BOX.VMH\n}\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Invalid instance name " + std::string(32, 'N'));
  // 31 characters are the longest name that fits. It is written in lower case and found in upper
  // case, so the conversion covers the full length.
  EXPECT_EQ(Load("INSTANCE=" + std::string(31, 'n') + "\n{\nMESHFILE=BOX.VMH\n}\n"), 0);
  EXPECT_NE(scene->FindInstance(std::string(31, 'N').c_str(), nullptr), nullptr);
}

TEST_F(SceneFileTest, IncludedFilesAndTheirNestingLimit) {
  WriteText("PART.SCN", "INSTANCE=Included\n{\nMESHFILE=BOX.VMH\n}\n");
  // The include line writes the file name in lower case while the file on disk is PART.SCN, so the
  // lookup must not depend on case.
  ASSERT_EQ(Load("INCLUDEFILE=\"part.scn\"\nINSTANCE=Main\n{\nMESHFILE=BOX.VMH\n}\n"), 0) << LastEngineMessage();
  EXPECT_EQ(scene->GetInstanceCount(), 2);
  // An include is read at the place of its line, so its instance comes before Main.
  EXPECT_STREQ(scene->GetInstance(0)->name, "INCLUDED");

  EXPECT_EQ(Load("INCLUDEFILE=\"NOPART.SCN\"\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Error opening scene file name NOPART.SCN");

  // A file that includes itself stops at the nesting limit; every level kept its instance.
  EXPECT_EQ(Load("INSTANCE=Level\n{\nMESHFILE=BOX.VMH\n}\nINCLUDEFILE=\"SELF.SCN\"\n", 0, "SELF.SCN"), -1);
  EXPECT_EQ(LastEngineMessage(), "Too many nested scene files at SELF.SCN");
  // Each level makes its one instance before it includes the file again. The count equals the
  // limit, which means that the outermost file is a level too.
  EXPECT_EQ(scene->GetInstanceCount(), SCENE_MAX_INCLUDE_DEPTH);
  // Each level has to take back its step of the counter on the way out, even when the load fails.
  EXPECT_EQ(scene->includeDepth, 0);
}

TEST_F(SceneFileTest, SearchPathsAndArchivesLastUntilTheEndOfTheirFile) {
  std::filesystem::create_directories(dir / "Meshes");
  WriteBytes("Meshes/INDIR.VMH", BoxFile("INDIRMAT"));
  const std::vector<uint8_t> packed = BoxFile("PACKMAT");
  MasPackItem item = {"PACKED.VMH", packed.data(), (uint32_t)packed.size()};
  ASSERT_EQ(WriteMasFile((dir / "PACK.MAS").c_str(), &item, 1, true), 0);
  // The archive was not written through WriteBytes, which flushes the path cache itself, so the
  // flush is done here to keep a stale folder listing from hiding it.
  Sys_FlushPathCache();

  ASSERT_EQ(Load("SEARCHPATH=\"Meshes\"\nMASFILE=\"PACK.MAS\"\nINSTANCE=A\n{\nMESHFILE=INDIR.VMH\n}\n"
                 "INSTANCE=B\n{\nMESHFILE=PACKED.VMH\n}\n"),
            0)
      << LastEngineMessage();
  EXPECT_NE(materials.FindByName("PACKMAT", 0), nullptr);
  // Index 1 holds what scene files add, apart from the paths of the application, and it must be
  // empty once the load is over.
  EXPECT_EQ(searchPaths[1].Count(), 0);
  EXPECT_EQ(masFiles[1].Count(), 0);
  EXPECT_EQ(engineState.searchFirstList, 1);

  // Another file does not see them.
  EXPECT_EQ(Load("INSTANCE=A\n{\nMESHFILE=INDIR.VMH\n}\n"), -1);
  // An included file drops them when it ends, before the rest of the including file.
  WriteText("EMPTY.SCN", "\n");
  EXPECT_EQ(Load("SEARCHPATH=\"Meshes\"\nINCLUDEFILE=\"EMPTY.SCN\"\nINSTANCE=A\n{\nMESHFILE=INDIR.VMH\n}\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Error loading mesh file INDIR.VMH to memory");
  EXPECT_EQ(Load("MASFILE=\"NOPACK.MAS\"\n"), -1);
  EXPECT_EQ(LastEngineMessage(), "Error opening MAS file NOPACK.MAS");

  // Files of the first list are found while loading only with the switch kept (load flag 0x200).
  ASSERT_EQ(Engine::AddSearchPath((dir / "Meshes").c_str(), false), 0);
  EXPECT_EQ(Load("INSTANCE=A\n{\nMESHFILE=INDIR.VMH\n}\n"), -1);
  EXPECT_EQ(Load("INSTANCE=A\n{\nMESHFILE=INDIR.VMH\n}\n", SCENE_KEEP_SEARCH), 0);
}

TEST_F(SceneFileTest, LoadGroupsSkipToTheFirstClosingLine) {
  // Switches off the group with bit 0x2. VISGROUPS is a mask: 1 does not contain that bit and
  // loads, while 3 = 1 + 2 does and is skipped, although its bit 0x1 is still on. The setting is
  // global, and the base TearDown turns the groups on again.
  SetLoadGroups(0x2, false);
  const char text[] = R"(INSTANCE=Kept
{
  VISGROUPS=(1)
  MESHFILE=BOX.VMH
}
INSTANCE=Skipped
{
  MESHFILE=BOX.VMH
  VISGROUPS=(3)
  INSTANCE=Inner
  {
    MESHFILE=BOX.VMH
  }
  INSTANCE=After
  {
    MESHFILE=BOX.VMH
  }
}
)";
  ASSERT_EQ(Load(text), 0) << LastEngineMessage();
  // Kept and After. Skipping ends at the brace that closes Inner, so After becomes a root, and the
  // last brace of the text has no open block left but is not an error.
  EXPECT_EQ(scene->GetInstanceCount(), 2);
  EXPECT_EQ(scene->FindInstance("KEPT", nullptr)->visGroups, 1u);
  EXPECT_EQ(scene->FindInstance("SKIPPED", nullptr), nullptr);
  EXPECT_EQ(scene->FindInstance("INNER", nullptr), nullptr);
  // The rest of the skipped block was read at the level around it.
  Instance *after = scene->FindInstance("AFTER", nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->parent, nullptr);
  // Kept and After hold these two. Skipped has a mesh line before its VISGROUPS line, and that
  // mesh must not leave a slot behind.
  EXPECT_EQ(materials.At(0)->slotCount, 2);
  // The counting functions read the text without applying load groups, so they give 4 where the
  // load made two instances.
  EXPECT_EQ(Scene::CountMeshFiles("TEST.SCN"), 4);
  EXPECT_EQ(Scene::CountInstanceBlocks("TEST.SCN"), 4);
  EXPECT_EQ(Scene::CountInstanceBlocks(""), -1);
}

TEST_F(SceneFileTest, ShadowObjectsAndReceiversWithoutCasters) {
  const char text[] = R"(INSTANCE=Shadows
{
  MESHFILE=BOX.VMH SHADOWOBJECT=(TRUE,TEXTURE,128,64)
}
INSTANCE=Hidden
{
  MESHFILE=BOX.VMH COLLTARGET=TRUE SHADOWOBJECT=(STATIC)
}
INSTANCE=Mixed
{
  MESHFILE=BOX.VMH
  MESHFILE=BOX.VMH SHADOWOBJECT=(DYNAMIC) REFLECT=TRUE
}
INSTANCE=Receiver
{
  MESHFILE=BOX.VMH SHADOWRECEIVER=(TRUE,TEXTURE)
  INSTANCE=Child
  {
    MESHFILE=BOX.VMH SHADOWRECEIVER=(TRUE)
  }
}
INSTANCE=Plain
{
  MESHFILE=BOX.VMH SHADOWOBJECT=(FALSE) SHADOWRECEIVER=(FALSE)
}
)";
  // Without SCENE_STATIC_CASTERS, meshes marked as shadow objects are not wanted for drawing and
  // are removed during the load, with the exception tested by HIDDEN.
  ASSERT_EQ(Load(text), 0) << LastEngineMessage();
  EXPECT_EQ(scene->FindInstance("SHADOWS", nullptr), nullptr);  // its only mesh went
  Mesh *hidden = MeshOf("HIDDEN");
  ASSERT_NE(hidden, nullptr);
  // This mesh is also a collision target, so it is kept for that purpose and hidden instead of
  // removed.
  EXPECT_TRUE(hidden->flags & MESH_HIDDEN);
  EXPECT_FALSE(hidden->flags & MESH_SHADOW_OBJECT);
  Instance *mixed = scene->FindInstance("MIXED", nullptr);
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->meshes.Count(), 1);
  EXPECT_FALSE(mixed->flags & INSTANCE_REFLECTIVE);  // the keys after the removal had no mesh
  // The TEXTURE word chooses a different receiver flag instead of adding to the plain one, which
  // Child gets from TRUE alone.
  EXPECT_TRUE(MeshOf("RECEIVER")->flags & MESH_TEXTURE_RECEIVER);
  EXPECT_FALSE(MeshOf("RECEIVER")->flags & MESH_SHADOW_RECEIVER);
  EXPECT_TRUE(MeshOf("CHILD")->flags & MESH_SHADOW_RECEIVER);
  Instance *receiver = scene->FindInstance("RECEIVER", nullptr);
  EXPECT_EQ(scene->receivers[0].Count(), 1);  // the root, once
  EXPECT_TRUE(scene->receivers[0].Contains(receiver));
  EXPECT_TRUE(receiver->flags & INSTANCE_STATIC_RECEIVER);
  EXPECT_EQ(MeshOf("PLAIN")->flags & (MESH_SHADOW_OBJECT | MESH_SHADOW_RECEIVER | MESH_HIDDEN), 0u);
  EXPECT_EQ(scene->skipped[SKIP_SHADOWOBJECT], 0);

  // With static casters on, the shadow objects stay and cast.
  ASSERT_EQ(Load(text, SCENE_STATIC_CASTERS), 0) << LastEngineMessage();
  EXPECT_TRUE(MeshOf("SHADOWS")->flags & MESH_SHADOW_OBJECT);
  EXPECT_EQ(scene->skipped[SKIP_SHADOWOBJECT], 0);
  // Shadows, Hidden and the second mesh of Mixed. SHADOWOBJECT=(FALSE) in Plain makes no caster.
  EXPECT_EQ(scene->casters[0].Count(), 3);
  ASSERT_NE(MeshOf("SHADOWS")->caster, nullptr);
  EXPECT_TRUE(MeshOf("SHADOWS")->caster->flags & CASTER_TEXTURE);
  EXPECT_TRUE(MeshOf("MIXED", 1)->caster->flags & CASTER_DYNAMIC);
  Instance::Destroy(scene->FindInstance("RECEIVER", nullptr));
  // The list holds pointers to instances, so a destroyed root that stayed in it would be left
  // dangling.
  EXPECT_EQ(scene->receivers[0].Count(), 0);
}

TEST_F(SceneFileTest, LoadingProgressCountsFilesAndMeshes) {
  // A lambda without captures can still use a static variable, which lets it serve as a plain
  // callback. Being static, the list outlives the test and is cleared for a repeated run.
  static std::vector<std::pair<int, float>> calls;
  calls.clear();
  // A rate high enough that no step waits (at rate 0 only the forced one would be reported).
  Scene::SetLoadProgressCallback([](int force, float fraction) { calls.push_back({force, fraction}); }, 1e9f);
  // Four steps are announced: one file and three meshes. The last call therefore reports 4 / 4 =
  // 1.0.
  Engine::BeginLoadProgress(4, 1.0f);
  ASSERT_EQ(Load("INSTANCE=A\n{\nMESHFILE=BOX.VMH\n}\nINSTANCE=B\n{\nMESHFILE=BOX.VMH\nMESHFILE=BOX.VMH\n}\n"), 0);
  ASSERT_EQ(calls.size(), 4u);  // one forced for the file, one per mesh
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[1].first, 0);
  EXPECT_FLOAT_EQ(calls[3].second, 1.0f);
  EXPECT_EQ(Scene::CountMeshFiles("TEST.SCN"), 3);
  EXPECT_EQ(Scene::CountMeshFiles("NOSUCH.SCN"), -1);
  // The callback is not tied to this scene, so it is removed to keep later loads from calling it.
  Scene::SetLoadProgressCallback(nullptr, 0.0f);
}

TEST_F(SceneFileTest, ScenesGoWithTheEngine) {
  ASSERT_EQ(Load(kTrack), 0);
  Scene *second = nullptr;
  ASSERT_EQ(Scene::Create(&second, "TEST.SCN", 0), 0);
  EXPECT_EQ(scenes.Count(), 2);
  Shader *shader = renderer->FindShader("L0NOLIGHTING", 0);
  shader->fadeRegistered = 1;
  EXPECT_EQ(Scene::Destroy(second), 0);
  EXPECT_EQ(shader->fadeRegistered, 1);  // a scene is left
  // Clearing the pointer also keeps TearDown from destroying the scene a second time.
  scene = nullptr;  // the engine's shutdown tears the last one down (AddressSanitizer checks for leaks)
  EXPECT_EQ(scenes.Count(), 1);
  EXPECT_EQ(DestroyEngine(&engine), 0);
  EXPECT_EQ(scenes.Count(), 0);
  EXPECT_EQ(materials.Count(), 0);
  EXPECT_EQ(ghostMaterial, nullptr);
}

TEST_F(SceneFileTest, DestroyingTheLastSceneForgetsTheFadeRegistrations) {
  ASSERT_EQ(Load(kTrack), 0);
  Shader *shader = renderer->FindShader("L0NOLIGHTING", 0);
  // The mark sits on a shader of the renderer, not in the scene, so it would survive the scene if
  // Destroy did not reset it. The test above shows that it is kept while another scene exists.
  shader->fadeRegistered = 1;
  EXPECT_EQ(Scene::Destroy(scene), 0);
  scene = nullptr;
  EXPECT_EQ(shader->fadeRegistered, 0);
  EXPECT_EQ(Scene::Destroy(nullptr), -1);
}

// ---------------------------------------------------------------------------------------------
// Instances made by the application

namespace {

// Starts from an empty scene without a file. The tests do not free the instances they make, since
// these go with the scene.
class InstanceTest : public EngineSceneTest {
protected:
  Scene *scene = nullptr;
  void SetUp() override {
    EngineSceneTest::SetUp();
    if (HasFatalFailure()) return;
    scene = new Scene;
  }
  void TearDown() override {
    // If SetUp stopped early the scene is still null, which Destroy answers with -1.
    Scene::Destroy(scene);
    EngineSceneTest::TearDown();
  }
  Instance *Make(const char *name, uint32_t flags = 0) {
    Instance *i = nullptr;
    EXPECT_EQ(scene->CreateInstance(&i, name, flags), 0);
    return i;
  }
};

}  // namespace

TEST_F(InstanceTest, LookupOrderIsDepthFirstMovableThenStatic) {
  Instance *a = Make("a", INSTANCE_MOVABLE);
  Instance *b = Make("B");
  Instance *childB = Make("B");
  Instance *deep = Make("DEEP");
  // Builds A > B > DEEP under the movable root, next to a static root that is also named B.
  ASSERT_EQ(a->AttachChild(childB), 0);
  ASSERT_EQ(childB->AttachChild(deep), 0);
  EXPECT_STREQ(a->name, "A");
  // The child named B under the movable root comes before the static root B.
  EXPECT_EQ(scene->FindInstance("B", nullptr), childB);
  EXPECT_EQ(scene->FindInstance("DEEP", nullptr), deep);
  EXPECT_EQ(scene->FindInstance("b", nullptr), nullptr);  // names are stored upper-cased
  EXPECT_EQ(scene->GetInstanceCount(), 2);
  EXPECT_EQ(scene->GetInstance(0), a);
  EXPECT_EQ(scene->GetInstance(1), b);
  EXPECT_EQ(scene->GetInstance(-1), nullptr);
  EXPECT_EQ(scene->GetInstance(2), nullptr);

  // Starts from a value that is not null, so the check below can see that a failed call resets the
  // pointer. It is never dereferenced.
  Instance *none = reinterpret_cast<Instance *>(1);
  EXPECT_EQ(scene->CreateInstance(&none, std::string(32, 'X').c_str(), 0), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LastEngineMessage(), "Invalid instance name " + std::string(32, 'X'));
  EXPECT_EQ(scene->CreateInstance(nullptr, nullptr, 0), -1);
}

TEST_F(InstanceTest, AttachAndDetachMoveInstancesBetweenLists) {
  Instance *holder = Make("HOLDER", INSTANCE_MOVABLE);
  Instance *part = Make("PART");
  Instance *other = Make("OTHER", INSTANCE_MOVABLE);
  EXPECT_TRUE(part->flags & INSTANCE_IN_STATIC_LIST);

  ASSERT_EQ(holder->AttachChild(part), 0);
  EXPECT_EQ(part->parent, holder);
  EXPECT_FALSE(part->flags & INSTANCE_IN_STATIC_LIST);
  EXPECT_FALSE(scene->statics.Contains(part));
  EXPECT_EQ(scene->GetInstanceCount(), 2);
  // From one parent to another.
  ASSERT_EQ(other->AttachChild(part), 0);
  // Attaching to a new parent takes the child out of the old one, with no DetachChild needed in
  // between.
  EXPECT_EQ(holder->children.Count(), 0);
  EXPECT_EQ(other->children.Count(), 1);
  // Cycles and strangers are refused.
  EXPECT_EQ(part->AttachChild(other), -1);
  // Part is already below other, so attaching other to it would close a loop, and attaching it to
  // itself is the shortest such loop. Walking the tree would then never end.
  EXPECT_EQ(part->AttachChild(part), -1);
  Scene elsewhere;
  Instance *foreign = nullptr;
  ASSERT_EQ(elsewhere.CreateInstance(&foreign, "FOREIGN", 0), 0);
  EXPECT_EQ(holder->AttachChild(foreign), -1);
  // Part belongs to other by now, so holder cannot detach it.
  EXPECT_EQ(holder->DetachChild(part), -1);

  ASSERT_EQ(other->DetachChild(part), 0);
  EXPECT_EQ(part->parent, nullptr);
  // A detached instance becomes a root again. Part is not movable, so it returns to the static
  // list and the count goes back from 2 to 3.
  EXPECT_TRUE(part->flags & INSTANCE_IN_STATIC_LIST);
  EXPECT_TRUE(scene->statics.Contains(part));
  EXPECT_EQ(scene->GetInstanceCount(), 3);

  // Destroying a child takes it out of its parent.
  ASSERT_EQ(holder->AttachChild(part), 0);
  Instance::Destroy(part);
  EXPECT_EQ(holder->children.Count(), 0);
  Instance::Destroy(nullptr);
}

TEST_F(InstanceTest, TransformsKeepTheRemainderOfTheirAngles) {
  Instance *i = Make("MOVER", INSTANCE_MOVABLE);
  // Clears the mark so that the next check can only see the one set by SetOrientation.
  i->flags &= ~INSTANCE_MOVED;
  i->SetOrientation(7.0f, -1.0f, 0.0f);
  EXPECT_TRUE(i->flags & INSTANCE_MOVED);
  float ax, ay, az;
  i->GetOrientation(&ax, &ay, &az);
  EXPECT_FLOAT_EQ(ax, 0.7168145f);
  EXPECT_FLOAT_EQ(ay, -1.0f);
  i->Rotate(6.0f, -6.0f, 1.0f);
  i->GetOrientation(&ax, &ay, &az);
  // 0.7168 + 6 = 6.7168, which leaves 0.4336 after one turn, and -1 - 6 = -7 leaves -0.7168. The
  // remainder keeps its sign and is not moved into the range from 0 to a full turn.
  EXPECT_FLOAT_EQ(ax, fmodf(0.7168145f + 6.0f, 6.2831855f));
  EXPECT_FLOAT_EQ(ay, fmodf(-7.0f, 6.2831855f));
  EXPECT_FLOAT_EQ(az, 1.0f);
  i->SetPosition(1, 2, 3);
  i->Translate(1, 1, 1);
  float x, y, z;
  i->GetPosition(&x, &y, &z);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(z, 4.0f);
  i->GetPositionOrientation(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

  // The world matrix follows the parent.
  Instance *child = Make("CHILD");
  ASSERT_EQ(i->AttachChild(child), 0);
  i->SetPositionOrientation(10, 0, 0, 0, 0, 0);
  child->SetPosition(0, 5, 0);
  // The result tells whether the matrix was computed anew. The child still reports true after its
  // parent was updated, and its position adds up to (10, 5, 0), held in m[12] to m[14].
  EXPECT_TRUE(i->UpdateWorld(false));
  EXPECT_FALSE(i->UpdateWorld(false));  // nothing moved since
  EXPECT_TRUE(child->UpdateWorld(false));
  EXPECT_FLOAT_EQ(child->world.m[12], 10.0f);
  EXPECT_FLOAT_EQ(child->world.m[13], 5.0f);

  i->SetReflectPlane(0, 2, 0, 1);
  EXPECT_TRUE(i->flags & INSTANCE_OWN_PLANE);
  EXPECT_FLOAT_EQ(i->reflectPlane[1], 1.0f);
  // The normal (0, 2, 0) is scaled to length 1, but the distance stays 1 and is not halved with
  // it. A normal of zero length switches the plane off, as checked below.
  EXPECT_FLOAT_EQ(i->reflectPlane[3], 1.0f);
  i->SetReflectPlane(0, 0, 0, 0);
  EXPECT_FALSE(i->flags & INSTANCE_OWN_PLANE);
}

TEST_F(InstanceTest, VisibilityAndUserTags) {
  Instance *parent = Make("PARENT");
  Instance *child = Make("KID");
  ASSERT_EQ(parent->AttachChild(child), 0);
  // For both arguments 1 clears the flag, 0 sets it, and other values leave it alone. The one link
  // between them is in the second row: hiding with active at -1 also deactivates. The fourth row
  // shows that this does not work backwards, as showing leaves the instance inactive.
  const struct {
    int show, active;
    uint32_t start, expected;
  } table[] = {
      {1, 1, INSTANCE_HIDDEN | INSTANCE_INACTIVE, 0},
      {0, -1, 0, INSTANCE_HIDDEN | INSTANCE_INACTIVE},
      {-1, 0, 0, INSTANCE_INACTIVE},
      {1, -1, INSTANCE_HIDDEN | INSTANCE_INACTIVE, INSTANCE_INACTIVE},
      {7, 7, INSTANCE_HIDDEN, INSTANCE_HIDDEN},
  };
  for (const auto &row : table) {
    // Replaces just the two tested bits, because the same word also records which list the
    // instance is in.
    parent->flags = (parent->flags & ~(INSTANCE_HIDDEN | INSTANCE_INACTIVE)) | row.start;
    child->flags = (child->flags & ~(INSTANCE_HIDDEN | INSTANCE_INACTIVE)) | row.start;
    parent->SetVisibility(row.show, row.active, 1);
    EXPECT_EQ(parent->flags & (INSTANCE_HIDDEN | INSTANCE_INACTIVE), row.expected) << row.show << "," << row.active;
    EXPECT_EQ(child->flags & (INSTANCE_HIDDEN | INSTANCE_INACTIVE), row.expected);
  }
  parent->SetVisibility(0, 0, 0);
  // Show has to undo both flags. The child is still hidden from the last row of the table, so the
  // check below would notice if Show reached it.
  parent->Show();
  int visible = -1, active = -1;
  parent->GetVisibility(&visible, &active);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(active, 1);
  EXPECT_TRUE(child->flags & INSTANCE_HIDDEN);  // not recursive
  parent->Hide();
  parent->GetVisibility(&visible, nullptr);
  EXPECT_EQ(visible, 0);

  int tag = -1;
  EXPECT_FALSE(parent->GetUserTag(&tag, INSTANCE_TAG2));
  parent->SetUserTag(5, INSTANCE_TAG2);
  parent->SetUserTag(9, INSTANCE_TAG1);
  EXPECT_TRUE(parent->GetUserTag(&tag, INSTANCE_TAG2));
  // The two tags are stored apart, so setting the first one to 9 leaves 5 in the second. A
  // selector of 0 names neither and gives false.
  EXPECT_EQ(tag, 5);
  EXPECT_TRUE(parent->GetUserTag(&tag, INSTANCE_TAG1));
  EXPECT_EQ(tag, 9);
  EXPECT_FALSE(parent->GetUserTag(&tag, 0));
}

TEST_F(InstanceTest, FogAmbientAndReflectionSetters) {
  EXPECT_EQ(scene->GetFogMode(), FOG_NONE);
  EXPECT_EQ(scene->GetFogEnd(), 100000.0f);
  scene->flags &= ~SCENE_FOG_CHANGED;
  scene->SetFogStart(50.0f);
  EXPECT_TRUE(scene->flags & SCENE_FOG_CHANGED);
  // The setter raises 10 to the start of 50, unlike the FOGOUT line of a scene file, which is
  // stored unchanged.
  scene->SetFogEnd(10.0f);
  EXPECT_EQ(scene->GetFogEnd(), 50.0f);  // never below the start
  scene->SetFogEnd(80.0f);
  EXPECT_EQ(scene->GetFogEnd(), 80.0f);
  scene->SetFogDensity(0.5f);
  scene->SetFogDensity(1.5f);
  scene->SetFogDensity(-0.1f);
  // Both 1.5 and -0.1 are ignored rather than cut to the nearest limit, so the earlier 0.5
  // remains.
  EXPECT_EQ(scene->GetFogDensity(), 0.5f);
  for (int mode : {16, 32, 64}) {
    scene->SetFogMode(mode);
    EXPECT_EQ(scene->GetFogMode(), mode);
  }
  // A value that is not a known mode turns fog off instead of keeping the last mode, which was 64.
  scene->SetFogMode(5);
  EXPECT_EQ(scene->GetFogMode(), FOG_NONE);
  scene->SetFogColour(255, 128, 0);
  EXPECT_EQ(scene->GetFogColourPacked(), 0xFF8000u);
  float r = -1;
  scene->GetAmbientColour(&r, nullptr, nullptr);
  EXPECT_FLOAT_EQ(r, 0.525f);
  scene->SetReflectPlane(0, 0, 3, -2);
  EXPECT_TRUE(scene->flags & SCENE_REFLECT_PLANE);
  EXPECT_FLOAT_EQ(scene->reflectPlane[2], 1.0f);
  // With the unit normal (0, 0, 1) the z term of a mirror matrix is 1 - 2 * 1 * 1 = -1. Removing
  // the plane brings it back to 1.
  EXPECT_FLOAT_EQ(scene->reflection.m[10], -1.0f);  // z mirrored
  scene->SetReflectPlane(0, 0, 0, 0);
  EXPECT_FALSE(scene->flags & SCENE_REFLECT_PLANE);
  EXPECT_FLOAT_EQ(scene->reflection.m[10], 1.0f);
  scene->SetProjectorLimit(12);
  EXPECT_EQ(scene->projectorLimit, 12);
  scene->cameraWords[1] = 3;
  scene->ClearCameraWords();
  EXPECT_EQ(scene->cameraWords[1], 0u);

  SetVisibleGroups(0x4, false);
  EXPECT_EQ(engineState.visibleGroups, ~0x4u);
  // The mask belongs to the engine state and not to the scene, so the group is turned on again
  // after the check.
  SetVisibleGroups(0x4, true);
  EXPECT_EQ(engineState.visibleGroups, 0xFFFFFFFFu);
}

TEST_F(InstanceTest, FadeMaterialIsMadeByTheEngine) {
  ASSERT_NE(ghostMaterial, nullptr);
  EXPECT_STREQ(ghostMaterial->name, "GHOSTHOOK");
  EXPECT_EQ(ghostMaterial->srcBlend, (uint32_t)BLEND_SRCALPHA);
  EXPECT_EQ(ghostMaterial->dstBlend, (uint32_t)BLEND_INVSRCALPHA);
  EXPECT_TRUE(ghostMaterial->flags & MATERIAL_BLENDED);
  EXPECT_EQ(ghostMaterial->GetAlpha(COLOUR_DIFFUSE), 63);
  for (int level = 1; level <= 3; level++) EXPECT_EQ(ghostMaterial->GetRenderFlags(level), 0x800u);
  // The engine keeps this material outside the list, so a lookup by name cannot return it, and the
  // shutdown has to release it separately.
  EXPECT_EQ(materials.IndexOf(ghostMaterial), -1);  // in no library
  EXPECT_EQ(FindMaterial("GHOSTHOOK", nullptr, false), nullptr);
}
