// The height tree of a loaded scene: the gather from its height-target meshes, the geometry
// checksum, a load that builds and then reads its cache, and the surfaces bound to materials.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "platform/sys_public.h"
#include "tests/app/vehicle/htree_fixture.h"

using namespace ktrn;
namespace fs = std::filesystem;

namespace {

MeshWriterVertex At(float x, float y, float z) {
  MeshWriterVertex v;
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  return v;
}

// A ground mesh: an n x n grid of 5 m squares of road (heights from the road's tilt), a strip
// of grass beside it, and one wall triangle standing up.
std::vector<uint8_t> Ground(int n, float tilt, float grassHeight) {
  MeshWriter w;
  w.SetName("GROUND");
  const int road = w.AddSection(w.AddMaterial("ROAD_MAIN"), false);
  for (int i = 0; i <= n; ++i)
    for (int k = 0; k <= n; ++k) w.AddVertex(road, At(5.0f * i, tilt * i, 5.0f * k));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const int a = i * (n + 1) + k, b = a + n + 1;
      w.AddTriangle(road, a, b, a + 1);
      w.AddTriangle(road, b, b + 1, a + 1);
    }
  const int grass = w.AddSection(w.AddMaterial("GRASS_VERGE"), false);
  w.AddVertex(grass, At(0, grassHeight, -5));
  w.AddVertex(grass, At(5, grassHeight, -5));
  w.AddVertex(grass, At(0, grassHeight, 0));
  w.AddTriangle(grass, 0, 1, 2);
  const int wall = w.AddSection(w.AddMaterial("WALL"), false);
  w.AddVertex(wall, At(0, 0, -6));
  w.AddVertex(wall, At(5, 0, -6));
  w.AddVertex(wall, At(0, 1, -6));
  w.AddTriangle(wall, 0, 1, 2);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, false), 0);
  return bytes;
}

class HeightTreeScene : public HeightTreeTest {
protected:
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  char previous[PATH_MAX] = "";
  std::unique_ptr<HTree> tree{new HTree};

  void SetUp() override {
    HeightTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
  }
  void TearDown() override {
    surfaceTable.FreeSurfaces();
    if (scene) Scene::Destroy(scene);
    if (engine) {
      EXPECT_EQ(DestroyEngine(&engine), 0);
    }
    if (previous[0]) {
      EXPECT_TRUE(Sys_ChangeFolder(previous));
    }
    HeightTreeTest::TearDown();
  }
  void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), std::string(bytes.begin(), bytes.end())));
    Sys_FlushPathCache();
  }
  // The ground as a height target and a copy of it 20 m up that is not one.
  void LoadScene(float tilt = 0.1f, float grassHeight = 0.0f) {
    if (scene) Scene::Destroy(scene);
    scene = nullptr;
    WriteBytes("GROUND.VMH", Ground(3, tilt, grassHeight));
    ASSERT_TRUE(WriteFileText((dir / "track.scn").string(),
                              "INSTANCE=Ground\n{\n  MESHFILE=GROUND.VMH HATTARGET=TRUE\n}\n"
                              "INSTANCE=Decor\n{\n  MESHFILE=GROUND.VMH\n  POS=(0,20,0)\n}\n"));
    Sys_FlushPathCache();
    ASSERT_EQ(Scene::Create(&scene, "track.scn", 0), 0);
  }
  int Load(const char *trackFile) {
    HatLoadSource s;
    s.scene = scene;
    s.trackFile = trackFile;
    const std::string tec = Path("specialfx.tec"), log = Path("Log") + "/";
    s.tecPath = tec.c_str();
    s.logDir = log.c_str();
    s.alwaysRebuild = false;
    return tree->LoadFrom(2, s);
  }
};

void SetSceneAge(const std::string &path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

}  // namespace

// Only height-target meshes count, only faces with grip that look up; the checksum follows
// the legal surfaces only.
TEST_F(HeightTreeScene, GatherFromTheScene) {
  LoadScene();
  HatTriangleList list;
  tree->GatherTriangles(scene, list);
  EXPECT_EQ(list.count, 3 * 3 * 2 + 1) << "road and grass of one instance; the wall has no grip";
  const uint32_t first = tree->geometryChecksum;
  EXPECT_NE(first, (uint32_t)HAT_CHECKSUM_SEED);
  HatTriangleList none;
  tree->GatherTriangles(scene, none, true);
  EXPECT_EQ(tree->geometryChecksum, first) << "the checksum alone, as a cache check needs it";
  EXPECT_EQ(none.count, 0);

  LoadScene(0.1f, 0.5f);
  HatTriangleList again;
  tree->GatherTriangles(scene, again);
  EXPECT_EQ(tree->geometryChecksum, first) << "grass is no legal surface";
  LoadScene(0.2f, 0.0f);
  HatTriangleList tilted;
  tree->GatherTriangles(scene, tilted);
  EXPECT_NE(tree->geometryChecksum, first);

  tree->GatherTriangles(nullptr, tilted);
  EXPECT_EQ(tree->geometryChecksum, (uint32_t)HAT_CHECKSUM_SEED);
}

// The first session builds and writes the cache, the next reads it and finds the same ground;
// a changed scene is built again although its cache is newer than every source.
TEST_F(HeightTreeScene, LoadBuildsThenReadsTheCache) {
  LoadScene();
  const std::string track = Path("Sample.TRK");
  ASSERT_TRUE(WriteFileText(track, "track"));
  SetSceneAge(track, 7200);
  SetSceneAge(Path("specialfx.tec"), 7200);
  ASSERT_EQ(Load(track.c_str()), HAT_LOAD_BUILT);
  const std::string cache = Path("Log") + "/HAT/Sample.hat";
  ASSERT_TRUE(FileExists(cache));
  HTreeQuery q = Query(7, 5, 3);
  ASSERT_NE(tree->FindSurface(q), nullptr);
  const double height = q.height;
  const uint8_t overlap = q.leaf->mayOverlap;
  EXPECT_NEAR(height, 0.14, 1e-6);
  EXPECT_EQ(q.leaf->surface, surfaceTable.GetSurface(SURF_ROAD));
  HTreeQuery decor = Query(7, 20.5, 3, 1.0);
  ASSERT_NE(tree->FindSurface(decor), nullptr);
  EXPECT_NEAR(decor.height, 0.14, 1e-6) << "the copy 20 m up is no height target";

  SetSceneAge(cache, 3600);
  ASSERT_EQ(Load(track.c_str()), HAT_LOAD_READ);
  HTreeQuery r = Query(7, 5, 3);
  ASSERT_NE(tree->FindSurface(r), nullptr);
  EXPECT_EQ(r.height, height);
  EXPECT_EQ(r.leaf->mayOverlap, overlap) << "flagged as when it was built";

  LoadScene(0.3f);
  SetSceneAge(cache, 3600);
  ASSERT_EQ(Load(track.c_str()), HAT_LOAD_BUILT);
  HTreeQuery c = Query(7, 5, 3);
  ASSERT_NE(tree->FindSurface(c), nullptr);
  EXPECT_NEAR(c.height, 0.42, 1e-6);
}

// Every material's slot 0 points at its surface, and no slot keeps a pointer into a freed table.
TEST_F(HeightTreeScene, SurfacesBoundToMaterials) {
  LoadScene();
  surfaceTable.BindSurfacesToMaterials();
  Material *road = FindMaterial("ROAD_MAIN", nullptr, false);
  Material *wall = FindMaterial("WALL", nullptr, false);
  ASSERT_NE(road, nullptr);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(reinterpret_cast<SurfaceEffect *>(road->GetStageSurface(0)), surfaceTable.GetSurface(SURF_ROAD));
  EXPECT_EQ(reinterpret_cast<SurfaceEffect *>(wall->GetStageSurface(0)), surfaceTable.GetSurface(SURF_WALL));
  specialFX.Post();
  EXPECT_EQ(road->GetStageSurface(0), nullptr);
  EXPECT_EQ(wall->GetStageSurface(0), nullptr);
}
