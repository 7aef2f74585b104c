// Per-instance texture frames: a lamp, a tread or a warning light shows one frame of its
// animated material, chosen by the program rather than by the stage's own clock.
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"

namespace {

// The most frames among the current level's stages of the material; 1 for a still one.
int AnimatedFrames(Material *m) {
  int most = 1;
  const int first = m->GetFirstStage(0), count = m->GetLevelStageCount(0);
  for (int k = 0; k < count; ++k) {
    const TextureStage *stage = m->GetStage(first + k);
    if (stage && stage->frameCount > most) most = stage->frameCount;
  }
  return most;
}

}  // namespace

void Instance::SetTextureFrame(int frame, const Material *material, int recursive) {
  if (recursive)
    for (PtrListNode *n = children.head; n; n = n->next)
      static_cast<Instance *>(n->item)->SetTextureFrame(frame, material, recursive);
  for (PtrListNode *n = meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    for (int i = 0; i < mesh->sectionCount; ++i) {
      MeshSection &s = mesh->sections[i];
      if (!s.material || (material && s.material != material)) continue;
      if (AnimatedFrames(s.material) > 1) s.frame = frame;
    }
  }
}

int Instance::GetTextureFrameCount() {
  int most = 0;
  for (PtrListNode *n = meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    for (int i = 0; i < mesh->sectionCount; ++i) {
      if (!mesh->sections[i].material) continue;
      const int frames = AnimatedFrames(mesh->sections[i].material);
      if (frames > 1 && frames > most) most = frames;
    }
  }
  return most;
}
