// Per-instance texture frames: a lamp, a tread or a warning light shows one frame of its
// animated material, chosen by the program rather than by the stage's own clock.
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"

namespace {

// How many frames a stage shows: its frame table's length, or its frames without a table.
int StageFrames(const TextureStage *stage) {
  if (!stage || stage->frameCount <= 1) return 1;
  return stage->frameTable && stage->frameTableLength > 0 ? stage->frameTableLength : stage->frameCount;
}

// The frames of the material's stage (an index among its current level's stages; -1 the most
// of any) when that stage has several, else 0.
int AnimatedStageFrames(const Material *m, int stage) {
  if (!m) return 0;
  Material *mat = const_cast<Material *>(m);
  const int first = mat->GetFirstStage(0), count = mat->GetLevelStageCount(0);
  int most = 0;
  for (int k = 0; k < count; ++k) {
    if (stage >= 0 && k != stage) continue;
    const TextureStage *s = mat->GetStage(first + k);
    if (s && s->frameCount > 1 && StageFrames(s) > most) most = StageFrames(s);
  }
  return most;
}

// The sections a frame call acts on.
template <typename Fn>
void ForAnimatedSections(Mesh *mesh, const Material *material, int stage, Fn fn) {
  for (int i = 0; i < mesh->sectionCount; ++i) {
    MeshSection &s = mesh->sections[i];
    if (!s.material || (material && s.material != material)) continue;
    const int frames = AnimatedStageFrames(s.material, stage);
    if (frames > 1) fn(s, frames);
  }
}

}  // namespace

void Mesh::SetTextureFrame(int frame, const Material *material, int stage) {
  ForAnimatedSections(this, material, stage, [frame](MeshSection &s, int frames) {
    if (frame >= 0 && frame < frames) s.frame = frame;
  });
}

int Mesh::GetTextureFrameCount(const Material *material, int stage) {
  int most = 0;
  ForAnimatedSections(this, material, stage, [&most](MeshSection &, int frames) {
    if (frames > most) most = frames;
  });
  return most;
}

void Mesh::StopTextureAnimation(const Material *material, int stage) {
  ForAnimatedSections(this, material, stage, [](MeshSection &s, int) {
    s.frame = 0;
    s.flags |= SECTION_ANIMATION_STOPPED;
  });
}

void Mesh::StartTextureAnimation(const Material *material, int stage) {
  ForAnimatedSections(this, material, stage,
                      [](MeshSection &s, int) { s.flags &= ~(uint32_t(SECTION_ANIMATION_STOPPED) | 0x200000u); });
}

void Instance::SetTextureFrame(int frame, const Material *material, int recursive, int stage) {
  if (recursive)
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<Instance *>(n->item)->SetTextureFrame(frame, material, recursive, stage);
  for (PtrListNode *n = meshes.head; n; n = n->next) static_cast<Mesh *>(n->item)->SetTextureFrame(frame, material, stage);
}

void Instance::StopTextureAnimation(const Material *material, int recursive, int stage) {
  if (recursive)
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<Instance *>(n->item)->StopTextureAnimation(material, recursive, stage);
  for (PtrListNode *n = meshes.head; n; n = n->next) static_cast<Mesh *>(n->item)->StopTextureAnimation(material, stage);
}

void Instance::StartTextureAnimation(const Material *material, int recursive, int stage) {
  if (recursive)
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<Instance *>(n->item)->StartTextureAnimation(material, recursive, stage);
  for (PtrListNode *n = meshes.head; n; n = n->next) static_cast<Mesh *>(n->item)->StartTextureAnimation(material, stage);
}

int Instance::GetTextureFrameCount() {
  int most = 0;
  for (PtrListNode *n = meshes.head; n; n = n->next) {
    const int frames = static_cast<Mesh *>(n->item)->GetTextureFrameCount(nullptr, -1);
    if (frames > most) most = frames;
  }
  return most;
}
