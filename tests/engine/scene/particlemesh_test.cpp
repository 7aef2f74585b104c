// Particle meshes on the recording device: the live stack, the refusals, depth bias, the lists
// by blending, and what a draw writes into the pool's vertex buffer and hands to the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/vertexbuffer.h"
#include "engine/scene/view.h"
#include "tests/engine/scene/device_fixture.h"

namespace {

// Checks particle meshes by drawing them through a recorded device and comparing the pool's state,
// the logged calls and the vertices read back. Each test gets a new scene with one 640 by 480 view
// that shows particles, made once the device is selected. A test builds a mesh with Plane and
// Make, changes its live particles, draws with DrawFrame and then reads the result through
// DeviceVertices. The live array ties these together: a particle's slot there decides where its
// vertices stand in the buffer, so buffer checks go by slot and not by particle number.
class ParticleMeshTest : public DeviceTest {
protected:
  Scene *scene = nullptr;
  View *view = nullptr;

  void SetUp() override {
    DeviceTest::SetUp();
    // A failed ASSERT in a called function returns only from that function, so the failure is
    // tested here before going on without an engine.
    if (HasFatalFailure()) return;
    Create();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Select(640, 480), 0) << LastError();
    scene = new Scene;
    ASSERT_EQ(scene->CreateView(&view, "EYE", 0), 0);
    view->SetParticlesVisible(true);
    view->SetViewport(0, 0, 640, 480, 0);
  }
  void TearDown() override {
    // The scene goes while the engine that the base class tears down still exists. If SetUp
    // stopped early the pointer is still null, and deleting null does nothing.
    delete scene;
    DeviceTest::TearDown();
  }
  static ParticleMeshDesc Plane(int count, uint32_t flags = PARTICLE_PLANE, uint32_t materialFlags = 0) {
    ParticleMeshDesc d;
    d.flags = flags;
    // The count is part of the name, so two descriptions of the same count share a name unless the
    // test writes another over it.
    snprintf(d.name, sizeof d.name, "sparks%d", count);
    d.count = count;
    d.materialFlags = materialFlags;
    return d;
  }
  ParticleMesh *Make(const ParticleMeshDesc &d) {
    ParticleMesh *m = nullptr;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
    // refused mesh comes back as null for the caller to check.
    EXPECT_EQ(scene->AddParticleMesh(&m, d, false), 0) << LastError();
    return m;
  }
  // The pool's vertices as the device holds them.
  std::vector<ParticleVertex> DeviceVertices(ParticleMesh *m) {
    // Covers the full capacity and not just the live particles. Corner k of slot s is element s *
    // verticesPerParticle + k.
    const int n = m->capacity * m->verticesPerParticle;
    renderer->LockVertexBuffer(m->section.vertexBuffer, 0, n, 0);
    const ParticleVertex *v = reinterpret_cast<const ParticleVertex *>(m->section.vertexBuffer->lockedSingle);
    // Copied out while the lock is held, since the locked pointer must not be read after the
    // unlock.
    std::vector<ParticleVertex> out(v, v + n);
    renderer->UnlockVertexBuffer(m->section.vertexBuffer, 0);
    return out;
  }
  void Place(float x, float y, float z, float a, float b, float c) {
    view->SetPositionOrientation(x, y, z, a, b, c);
    // The matrices are rebuilt at once, because the draw and the tests that project vertices read
    // them from the view.
    view->UpdateMatrices(VIEW_UPDATE_ALL);
  }
  // One frame's draw of the mesh; the device's draw lines.
  std::vector<std::string> DrawFrame(ParticleMesh *m) {
    renderer->BeginScene(0);
    // Marked after BeginScene, so the lines searched start with the mesh's own draw.
    const size_t mark = Mark();
    m->Draw(scene, view);
    renderer->EndScene(0);
    return CallsLike(mark, "DrawIndexed");
  }
};

TEST_F(ParticleMeshTest, LiveStackKeepsLiveParticlesPackedAndMovesOnlyTheLast) {
  ParticleMesh *m = Make(Plane(3, PARTICLE_PLANE | PARTICLE_PREBUILT));
  ASSERT_NE(m, nullptr);
  m->Activate(0);
  m->Activate(0);  // already live: nothing changes
  m->Activate(7);  // out of range
  EXPECT_EQ(m->liveCount, 1);
  m->Activate(1);
  m->Activate(2);
  // Marks corner 0 of the particle in the last slot, so the move below can be recognised by its
  // values.
  m->SetVertex(2, 0, 9.0f, 8.0f, 7.0f, 0xFF112233u);
  // Deactivating the first of three moves the third into slot 0, its vertices with it.
  m->Deactivate(0);
  // The stack went from particles 0, 1, 2 to 2, 1: the last entry fills the gap and particle 1
  // stays where it was.
  EXPECT_EQ(m->liveCount, 2);
  EXPECT_EQ(m->live[0], &m->particles[2]);
  EXPECT_EQ(m->particles[2].slot, 0);
  EXPECT_EQ(m->particles[2].block, m->vertices);
  EXPECT_EQ(m->vertices[0].position[0], 9.0f);
  EXPECT_EQ(m->vertices[0].colour, 0xFF112233u);
  EXPECT_FALSE(m->particles[0].flags & PARTICLE_LIVE);
  // Deactivating the last live particle only shrinks the stack.
  m->Deactivate(1);
  EXPECT_EQ(m->liveCount, 1);
  EXPECT_EQ(m->live[0], &m->particles[2]);
  m->Deactivate(1);  // not live: nothing
  EXPECT_EQ(m->liveCount, 1);
  // A full stack takes no more.
  m->SetLiveCount(99);
  EXPECT_EQ(m->liveCount, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(m->particles[i].slot, i);
  m->Activate(1);
  EXPECT_EQ(m->liveCount, 3);
  m->SetLiveCount(0);
  EXPECT_EQ(m->liveCount, 0);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(m->particles[i].flags & PARTICLE_LIVE);
  // Placing, scaling and colouring touch only live particles.
  m->SetPosition(0, 1, 2, 3);
  m->SetColour(0, 0x12345678u);
  EXPECT_FALSE(m->particles[0].flags & PARTICLE_POSITION_SET);
  EXPECT_EQ(m->particles[0].colour, 0xFFFFFFFFu);
}

TEST_F(ParticleMeshTest, RefusalsLeaveNoMesh) {
  struct Case {
    int count;
    uint32_t flags;
    const char *message;
  } cases[] = {
      {0, PARTICLE_PLANE, "Invalid number of particles for system"},
      {-3, PARTICLE_PLANE, "Invalid number of particles for system"},
      {4, 0, "Plane is the only supported type for internal particles"},
      // 16385 squares of four vertices pass the 16-bit indices of one batch.
      {16385, PARTICLE_PLANE, "Invalid number of particles for system"},
  };
  for (const Case &c : cases) {
    // Starts as a non-null value that is never dereferenced, so the null check below proves that
    // the refusal itself cleared the pointer.
    ParticleMesh *m = reinterpret_cast<ParticleMesh *>(1);
    EXPECT_EQ(scene->AddParticleMesh(&m, Plane(c.count, c.flags), false), -1) << c.count;
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(LastError(), c.message) << c.count;
  }
  ParticleMeshDesc vmh = Plane(4, PARTICLE_FROM_MESH);
  snprintf(vmh.meshFile, sizeof vmh.meshFile, "missing.vmh");
  ParticleMesh *m = nullptr;
  EXPECT_EQ(scene->AddParticleMesh(&m, vmh, false), -1);
  EXPECT_EQ(LastError(), "Error initializing VMH particle");
  // Has to come before the large mesh is made, since a mesh that succeeds joins one of these
  // lists.
  for (const PtrList &l : scene->particleLists) EXPECT_EQ(l.Count(), 0);
  // 16384 squares are exactly the 65536 vertices the indices reach.
  ParticleMesh *big = Make(Plane(16384));
  ASSERT_NE(big, nullptr);
  // 16384 x 4 = 65536 vertices, so the highest index is 65535, the largest a 16-bit index holds.
  EXPECT_EQ(big->section.vertexCount, 65536);
}

TEST_F(ParticleMeshTest, DepthBiasAcceptsZeroToFifteen) {
  ParticleMesh *m = Make(Plane(2));
  ASSERT_NE(m, nullptr);
  // The steps run in order on one mesh, so a refused bias is expected to leave the value before
  // it: 16 and -1 both keep 5. Zero is accepted and also clears the flag.
  struct Step {
    int bias;
    float expected;
    bool flag;
  } steps[] = {{5, 5.0f, true}, {16, 5.0f, true}, {-1, 5.0f, true}, {15, 15.0f, true}, {0, 0.0f, false}};
  for (const Step &s : steps) {
    m->SetDepthBias(s.bias);
    EXPECT_EQ(m->section.depthBias, s.expected) << s.bias;
    EXPECT_EQ((m->section.flags & SECTION_DEPTH_BIAS) != 0, s.flag) << s.bias;
  }
}

TEST_F(ParticleMeshTest, ListsFollowBlendingAndRemovalFindsTheMesh) {
  ParticleMesh *plain = Make(Plane(2));
  ParticleMeshDesc blended = Plane(2, PARTICLE_PLANE, PARTICLE_MATERIAL_BLEND);
  snprintf(blended.name, sizeof blended.name, "smoke");
  // The source blend is in the low 16 bits and the destination blend in the high 16, which the
  // material must hand back as 5 and 6.
  blended.blend = 5u | (6u << 16);
  ParticleMesh *second = Make(blended);
  snprintf(blended.name, sizeof blended.name, "dust");
  ParticleMesh *third = nullptr;
  // Same blending as the second mesh; only the last argument differs, and it moves the mesh from
  // list 1 to list 2.
  ASSERT_EQ(scene->AddParticleMesh(&third, blended, true), 0);
  EXPECT_TRUE(scene->particleLists[0].Contains(plain));
  EXPECT_TRUE(scene->particleLists[1].Contains(second));
  EXPECT_TRUE(scene->particleLists[2].Contains(third));
  EXPECT_EQ(second->section.material->srcBlend, 5u);
  EXPECT_EQ(second->section.material->dstBlend, 6u);
  Material *material = second->section.material;
  EXPECT_EQ(materials.IndexOf(material) >= 0, true);
  scene->RemoveParticleMesh(second);
  EXPECT_EQ(scene->particleLists[1].Count(), 0);
  EXPECT_EQ(materials.FindByName("SMOKE", 0), nullptr) << "the material goes with its last user";
}

TEST_F(ParticleMeshTest, DrawTintsByParticleColourAndSunIntensity) {
  ParticleMeshDesc d = Plane(2);
  d.colour = 0x00FF8000u;  // alpha 0 reads as opaque
  ParticleMesh *m = Make(d);
  ASSERT_NE(m, nullptr);
  Place(0, 0, -10, 0, 0, 0);
  m->SetLiveCount(1);
  m->SetColour(0, 0xFF804020u);
  Light *sun = scene->FirstDirectionalLight();
  // The test adds no light itself: a new scene is expected to have a directional one already.
  ASSERT_NE(sun, nullptr);
  sun->SetIntensity(2, 0.5f);
  std::vector<std::string> draws = DrawFrame(m);
  ASSERT_EQ(draws.size(), 1u);
  // One particle of four vertices and two-sided: four triangles.
  EXPECT_NE(draws[0].find("count 4 start 0 primitives 4"), std::string::npos) << draws[0];
  std::vector<ParticleVertex> v = DeviceVertices(m);
  // Alpha 255 x 0.5 rounds to 128; each channel is particle x (template + 1) / 256.
  const uint32_t expected = (128u << 24) | (((0x80u * 256u) / 256u) << 16) | (((0x40u * 129u) / 256u) << 8) |
                            ((0x20u * 1u) / 256u);
  // Worked out, this is 0x80802000: red 128 x 256 / 256 = 128, green 64 x 129 / 256 = 32 after
  // truncation, and blue 32 x 1 / 256 = 0.
  for (int i = 0; i < 4; i++) EXPECT_EQ(v[i].colour, expected) << i;
  EXPECT_EQ(v[0].colour2, 0u);
  // Without a directional light the tint is at full intensity.
  while (Light *l = scene->FirstDirectionalLight()) scene->DestroyLight(l);
  DrawFrame(m);
  v = DeviceVertices(m);
  EXPECT_EQ(v[0].colour >> 24, 255u);
}

TEST_F(ParticleMeshTest, CameraFacingParticlesAreSortedNearestFirstAndFaceTheEye) {
  ParticleMesh *m = Make(Plane(3, PARTICLE_PLANE | PARTICLE_FACE_CAMERA));
  ASSERT_NE(m, nullptr);
  // The description asked only for facing the camera; sorting must come with it.
  ASSERT_TRUE(m->flags & PARTICLE_SORTED);
  // Turned about two axes, so a square that merely lay in a world plane would fail the depth check
  // below.
  Place(0, 2, -10, 0.3f, 0.7f, 0.0f);
  m->SetLiveCount(3);
  const float eye[3] = {view->eye[0], view->eye[1], view->eye[2]};
  // Particle 0 farthest, 2 nearest; particle 1 twice its size.
  const float d[3] = {30.0f, 20.0f, 5.0f};
  // The third column of the view matrix is the view's forward axis in world space. Stepping d
  // along it from the eye gives a point of view depth d.
  float fwd[3] = {view->transform.matrix[2], view->transform.matrix[6], view->transform.matrix[10]};
  for (int i = 0; i < 3; i++) m->SetPosition(i, eye[0] + fwd[0] * d[i], eye[1] + fwd[1] * d[i], eye[2] + fwd[2] * d[i]);
  m->SetScale(1, 2, 2, 2);
  ASSERT_EQ(DrawFrame(m).size(), 1u);
  // The draw reorders the live array itself, from 0, 1, 2 to 2, 1, 0.
  EXPECT_EQ(m->live[0], &m->particles[2]);
  EXPECT_EQ(m->live[2], &m->particles[0]);
  std::vector<ParticleVertex> v = DeviceVertices(m);
  const float *vm = view->transform.matrix;
  for (int slot = 0; slot < 3; slot++) {
    // Slot s now holds particle 2 - s, so slot 0 is expected at depth 5 and slot 2 at 30.
    const float expectedDepth = d[2 - slot];
    float x0 = 0, x1 = 0;
    for (int k = 0; k < 4; k++) {
      const float *p = v[slot * 4 + k].position;
      // In the view's space every corner lies at the particle's depth: the square faces the eye.
      const float z = p[0] * vm[2] + p[1] * vm[6] + p[2] * vm[10] + vm[14];
      EXPECT_NEAR(z, expectedDepth, 1e-3f) << slot << " " << k;
      const float x = p[0] * vm[0] + p[1] * vm[4] + p[2] * vm[8] + vm[12];
      if (k == 0) x0 = x;
      if (k == 2) x1 = x;
    }
    // Corners 0 and 2 are on opposite sides, so their difference in x is the width. Particle 1,
    // scaled by 2, is in the middle slot whichever way the sort runs.
    EXPECT_NEAR(x1 - x0, slot == 1 ? 2.0f : 1.0f, 1e-3f) << slot;
  }
}

TEST_F(ParticleMeshTest, PrebuiltVerticesAreCopiedOnlyWhenChanged) {
  ParticleMesh *m = Make(Plane(2, PARTICLE_PLANE | PARTICLE_PREBUILT | PARTICLE_ONE_SIDED));
  ASSERT_NE(m, nullptr);
  // One side is two triangles, or 6 indices; two particles therefore make the 4 primitives
  // expected below.
  EXPECT_EQ(m->indicesPerParticle, 6);
  m->SetLiveCount(2);
  m->SetVertex(1, 3, 4.0f, 5.0f, 6.0f, 0xFF00FF00u);
  std::vector<std::string> draws = DrawFrame(m);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].find("primitives 4"), std::string::npos) << draws[0];
  std::vector<ParticleVertex> v = DeviceVertices(m);
  // Corner 3 of the particle in slot 1 is element 1 x 4 + 3 = 7.
  EXPECT_EQ(v[7].position[2], 6.0f);
  EXPECT_EQ(v[7].colour, 0xFF00FF00u);
  EXPECT_FALSE(m->flags & PARTICLE_CHANGED);
  // Unchanged: the buffer is not locked again.
  const size_t mark = Mark();
  renderer->BeginScene(0);
  m->Draw(scene, view);
  renderer->EndScene(0);
  EXPECT_TRUE(CallsLike(mark, "Lock").empty());
  EXPECT_EQ(CallsLike(mark, "DrawIndexed").size(), 1u);
  // Indices of particle 1 are rebased onto its own four vertices.
  renderer->LockIndexBuffer(m->section.indexBuffer, 0, 12);
  const uint16_t *ix = m->section.indexBuffer->locked;
  // Particle 1's indices start at element 6. Its first is 0 + 4 = 4, and its fifth, corner 3,
  // becomes 3 + 4 = 7.
  EXPECT_EQ(ix[6], 4);
  EXPECT_EQ(ix[10], 7);
  renderer->UnlockIndexBuffer(m->section.indexBuffer);
}

TEST_F(ParticleMeshTest, ViewPassDrawsEachListOnlyWhenTheViewShowsParticles) {
  ParticleMesh *m = Make(Plane(4));
  ASSERT_NE(m, nullptr);
  m->SetLiveCount(4);
  Place(0, 0, -10, 0, 0, 0);
  renderer->BeginScene(0);
  size_t mark = Mark();
  renderer->RenderView(scene, view, 1);
  // Proves that this mesh does draw in a view pass, without which the empty result after hiding
  // the particles would mean nothing.
  EXPECT_EQ(CallsLike(mark, "DrawIndexed").size(), 1u);
  view->SetParticlesVisible(false);
  // A new mark leaves out the draw of the first pass, which belongs to the same scene bracket.
  mark = Mark();
  renderer->RenderView(scene, view, 1);
  EXPECT_TRUE(CallsLike(mark, "DrawIndexed").empty());
  renderer->EndScene(0);
}

}  // namespace
