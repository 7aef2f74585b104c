// Shared pieces of the scene tests: an engine on the base renderer working in a scratch folder,
// and small meshes written with the mesh writer.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/material.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "platform/sys_public.h"
#include "tests/scratch_test.h"

inline std::string LastEngineMessage(int *code = nullptr) {
  char message[ENGINE_ERROR_SIZE];
  Engine::GetLastError(code, message, sizeof message);
  return message;
}

inline MeshWriterVertex Vertex(float x, float y, float z) {
  MeshWriterVertex v;
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  return v;
}

// An axis-aligned box from lo to hi as one section of the material: 8 corners, 12 triangles
// wound so that their normals face outwards.
inline int AddBoxSection(MeshWriter &w, int material, const float lo[3], const float hi[3], bool tangents = false) {
  const int s = w.AddSection(material, tangents);
  for (int i = 0; i < 8; i++)
    w.AddVertex(s, Vertex((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]));
  // Faces -x, +x, -y, +y, -z, +z, each as two triangles (a, b, c) whose (a - b) x (c - b)
  // points out of the box.
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto &f : faces) {
    w.AddTriangle(s, f[0], f[1], f[2]);
    w.AddTriangle(s, f[0], f[2], f[3]);
  }
  return s;
}

// A box mesh of one material as file bytes.
inline std::vector<uint8_t> BoxFile(const char *material = "BOXMAT", bool older = false, bool tangents = false,
                                    float size = 1.0f) {
  MeshWriter w;
  w.SetName("BOX");
  const float lo[3] = {-size, 0.0f, -2 * size}, hi[3] = {size, size, 2 * size};
  AddBoxSection(w, w.AddMaterial(material), lo, hi, tangents);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(w.Build(bytes, older), 0) << LastEngineMessage();
  return bytes;
}

// An engine on the base renderer, working in the test's scratch folder.
class EngineSceneTest : public ScratchFolderTest {
protected:
  Engine *engine = nullptr;
  char previous[PATH_MAX] = "";

  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_TRUE(Sys_ChangeFolder(dir.c_str()));
    EngineSettings settings;
    settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
    ASSERT_EQ(CreateEngine(&engine, settings), 0);
  }
  void TearDown() override {
    if (engine) {
      EXPECT_EQ(DestroyEngine(&engine), 0);
    }
    SetLoadGroups(0xFFFFFFFFu, true);
    if (previous[0]) {
      EXPECT_TRUE(Sys_ChangeFolder(previous));
    }
    ScratchFolderTest::TearDown();
  }

  void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), std::string(bytes.begin(), bytes.end())));
    Sys_FlushPathCache();
  }
  void WriteText(const std::string &name, const std::string &text) {
    ASSERT_TRUE(WriteFileText((dir / name).string(), text));
    Sys_FlushPathCache();
  }
};
