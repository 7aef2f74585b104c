// Drawing a view on the device: the clears, the five passes over the render buckets, the
// drawing of one bucket's shaders, materials and sections, and the ghost's two passes.
#include "engine/scene/devicerenderer.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"

namespace {

// Draws a view by sending the sections held in the render buckets to the device. RenderView sets
// up fog, depth writing and clip distances, then passes the buckets to DrawBucket in a fixed
// order, with clears, particles, shadows and projectors in between. DrawBucket walks shaders,
// passes and materials, and DrawMaterialSections binds and draws the sections; bucket 5 is drawn
// from inside bucket 4, where the fade material turns up. Depth write, fog, cull mode and the
// record of sent constants are shared by these steps, so the order of the calls matters.
enum : uint32_t {
  SECTION_BOTH_SIDES = 0x400000,   // drawn a second time with the opposite winding
  SECTION_SKIP_DRAW = 0x800000,    // not drawn in the normal pass
  RENDERFLAGS_BLENDING = 0x1800,
};

// Packs both blend factors into one word, destination in the high half: destination 1 with source
// 2 gives 0x10002.
uint32_t PairOf(const Material *m) { return (m->dstBlend << 16) | m->srcBlend; }

int AlphaRefOf(Material *m) {
  const TextureStage *first = m->GetStage(m->GetFirstStage(0));
  return first ? (int)first->alphaRef : 0;
}

}  // namespace

void DeviceRenderer::SetViewport(View *view) {
  if (!view || !device) return;
  int left = 0, top = 0, width = 0, height = 0;
  view->GetViewport(&left, &top, &width, &height);
  // The device takes only a rectangle inside its target.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  // Trims at the far edge: on a screen 640 wide, left 600 with width 100 becomes width 40. A left
  // edge beyond the screen makes the width negative, and the test below then leaves the device's
  // viewport as it was.
  if (screenWidth > 0 && left + width > screenWidth) width = screenWidth - left;
  if (screenHeight > 0 && top + height > screenHeight) height = screenHeight - top;
  if (width > 0 && height > 0) {
    const SysGfxViewport v = {left, top, width, height, 0.0f, 1.0f};
    Result(device->SetViewport(v));
  }
  // The winding is settled even when the rectangle was rejected, since a mirrored view turns its
  // triangles round.
  const int winding = (view->flags & VIEW_MIRRORED) ? 3 : 2;
  if (winding != cullMode) {
    cullMode = winding;
    SetRenderState(SYS_GFX_RS_CULLMODE, (uint32_t)winding);
    // The cull state was written directly here, so bit 0x4 of the cached flags must not go on
    // standing for it.
    cachedRenderFlags &= ~0x4u;
  }
}

// Returns true only when the device accepted the draw. A section without buffers or primitives is
// turned away first, so the two counters cover successful draws alone.
bool DeviceRenderer::DrawSection(MeshSection *s) {
  if (!device || !s || !s->vertexBuffer || !s->indexBuffer || s->primitiveCount <= 0) return false;
  const int primitive = s->primitiveType == PRIMITIVE_TRIANGLE_STRIP ? SYS_GFX_TRIANGLESTRIP : SYS_GFX_TRIANGLELIST;
  if (Result(device->DrawIndexed(primitive, s->firstVertex, 0, s->vertexCount, s->firstIndex, s->primitiveCount)) !=
      SYS_GFX_OK)
    return false;
  drawCount++;
  primitiveCount += s->primitiveCount;
  return true;
}

// The sections of one material with the bound pass: both sides where asked, then the normal draw.
static void DrawMaterialSections(DeviceRenderer *r, View *view, Material *m, VertexShaderRecord *v,
                                 PixelShaderRecord *p, bool ensure) {
  for (int j = 0; j < m->drawCount; j++) {
    MeshSection *s = m->drawList[j];
    // With ensure set, a section whose buffers cannot be provided is left out and the rest of the
    // material still draws.
    if (ensure && !r->EnsureSectionBuffers(s, 0)) continue;
    r->BindSectionBuffers(s, nullptr);
    r->BindMaterialStages(m, s);
    if (p && p->deviceProgram) r->SetPixelShaderConstants(p, view, s);
    // The extra draw comes first, with constants built for variant 1, and the normal draw follows
    // with variant 0. A section that also has SECTION_SKIP_DRAW gets only this extra draw.
    if (s->flags & SECTION_BOTH_SIDES) {
      if (r->SetVertexShaderConstants(v, view, s, 1)) {
        if (view && (view->flags & VIEW_SAME_WINDING)) {
          r->DrawSection(s);
        } else {
          // SetViewport picks 2 or 3 for the view, so the previous mode is put back rather than a
          // fixed one.
          const int kept = r->cullMode;
          r->SetRenderState(SYS_GFX_RS_CULLMODE, 3);
          r->DrawSection(s);
          r->SetRenderState(SYS_GFX_RS_CULLMODE, (uint32_t)kept);
        }
      }
      // The next draw sends its constants again.
      r->sentView = nullptr;
      r->sentInstance = nullptr;
      r->sentMaterial = nullptr;
      r->sentSection = nullptr;
    }
    if (!(s->flags & SECTION_SKIP_DRAW) && r->SetVertexShaderConstants(v, view, s, 0)) r->DrawSection(s);
  }
}

void DeviceRenderer::DrawBucket(Scene *scene, View *view, int bucket, int depthWrite, int clearAfter) {
  if (bucket < 0 || bucket >= RENDER_BUCKETS) return;
  // Without a device the base renderer takes over the whole bucket, clearing included.
  if (!device) {
    Renderer::DrawBucket(scene, view, bucket, depthWrite, clearAfter);
    return;
  }
  SetRenderState(SYS_GFX_RS_FOGENABLE, (fogActive && bucketFog[bucket]) ? 1u : 0u);
  RenderBucket &b = buckets[bucket];
  for (int i = 0; i < b.count; i++) {
    Shader *shader = b.shaders[i];
    int last = 0;
    const int passes = shader->GetDrawPasses(scene, bucket >= 3 ? 1 : 0, &last);
    for (int pass = 0; pass < passes; pass++) {
      // The pass is bound before the depth write is set, so the caller's depthWrite has the last
      // word over the pass.
      BindShaderPass(nullptr, shader, pass, 0);
      SetZWrite(depthWrite);
      VertexShaderRecord *v = shader->GetPassVertexShader(pass);
      PixelShaderRecord *p = shader->GetPassPixelShader(pass);
      for (int k = 0; k < shader->bucketMaterialUsed[bucket]; k++) {
        Material *m = shader->bucketMaterials[bucket][k];
        // The fade material draws nothing itself. It triggers the ghost in pass 0 only, so a
        // shader with several passes does not draw the ghost once per pass.
        if (bucket == 4 && m == ghostMaterial) {
          // The fade material marks where the ghost's sections are drawn.
          if (pass == 0) {
            DrawGhostBucket(scene, view, clearAfter);
            // The ghost binds its own shaders and ends with depth write off, so this pass has to
            // be bound again before its remaining materials.
            BindShaderPass(nullptr, shader, pass, 0);
            SetZWrite(depthWrite);
          }
          continue;
        }
        SetRenderFlags(m->GetRenderFlags(0), PairOf(m), AlphaRefOf(m));
        // Only bucket 4 asks for section buffers to be ensured here; the ghost does the same for
        // bucket 5.
        DrawMaterialSections(this, view, m, v, p, bucket == 4);
      }
    }
  }
  if (clearAfter) ClearBucket(bucket);
}

void DeviceRenderer::DrawGhostBucket(Scene *scene, View *view, int clearAfter) {
  RenderBucket &b = buckets[5];
  // Leaves before any state is touched, so an empty ghost costs nothing and needs no restoring.
  if (b.count == 0) return;
  SetRenderState(SYS_GFX_RS_FOGENABLE, (fogActive && bucketFog[5]) ? 1u : 0u);
  // Depth first, without colour: only the nearest surface of the ghost shows afterwards.
  SetColorWriteMask(0);
  // Round 0 writes depth with colour masked off; round 1 writes colour against that depth and
  // leaves it unchanged. Both rounds must cover the same sections, or colour would be compared
  // with depth that was never laid down.
  for (int round = 0; round < 2; round++) {
    if (round == 1) {
      SetRenderState(SYS_GFX_RS_ZFUNC, 3);
      SetColorWriteMask(15);
    }
    for (int i = 0; i < b.count; i++) {
      Shader *shader = b.shaders[i];
      int last = 0;
      const int passes = shader->GetDrawPasses(scene, 1, &last);
      for (int pass = 0; pass < passes; pass++) {
        BindShaderPass(nullptr, shader, pass, 0);
        SetZWrite(round == 0 ? 1 : 0);
        VertexShaderRecord *v = shader->GetPassVertexShader(pass);
        PixelShaderRecord *p = shader->GetPassPixelShader(pass);
        for (int k = 0; k < shader->bucketMaterialUsed[5]; k++) {
          Material *m = shader->bucketMaterials[5][k];
          // Blending is stripped for the depth round, so flags 0x1805 become 0x0005. The alpha
          // reference stays the same in both rounds.
          if (round == 0) SetRenderFlags(m->GetRenderFlags(0) & ~RENDERFLAGS_BLENDING, 0, AlphaRefOf(m));
          else SetRenderFlags(m->GetRenderFlags(0), PairOf(m), AlphaRefOf(m));
          DrawMaterialSections(this, view, m, v, p, true);
        }
      }
    }
  }
  // The caller is still in the middle of bucket 4, so the depth comparison and that bucket's fog
  // setting are put back for it.
  SetRenderState(SYS_GFX_RS_ZFUNC, 2);
  SetRenderState(SYS_GFX_RS_FOGENABLE, (fogActive && bucketFog[4]) ? 1u : 0u);
  if (clearAfter) ClearBucket(5);
}

void DeviceRenderer::RenderView(Scene *scene, View *view, int clearBuckets) {
  if (!device || !view) {
    Renderer::RenderView(scene, view, clearBuckets);
    return;
  }
  // The first two passes overwrite the view's clip distances, so its own are kept here for the
  // later passes.
  const float nearClip = view->nearClip, farClip = view->farClip;
  if (!clipping) {
    clipping = 1;
    SetRenderState(SYS_GFX_RS_CLIPPING, 1);
  }
  if (scene && (scene->flags & SCENE_FOG_CHANGED)) {
    // Cleared once handled, so the fog is set up again only after the scene raises the flag anew.
    scene->flags &= ~SCENE_FOG_CHANGED;
    SetFog(scene);
  }
  if (fogActive) SetRenderState(SYS_GFX_RS_FOGENABLE, 1);
  SetZWrite(0);
  SetViewShaderConstants(scene, view);
  SetViewPixelConstants();

  // Pass 0: the far background, with clip distances of its own.
  ClearView(view, 0);
  view->SetClipPlanes(1.0f, 10000.0f);
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
  DrawBucket(scene, view, 0, 1, clearBuckets);
  // Pass 1.
  view->SetClipPlanes(1.0f, 10000.0f);
  DrawBucket(scene, view, 1, 0, clearBuckets);
  view->SetClipPlanes(nearClip, farClip);
  // The projection still holds the background's 1 to 10000 range. It has to be rebuilt before the
  // solid world is drawn, or its depths would be spread over the wrong distances.
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
  // Pass 2: the solid world, on a fresh depth buffer.
  ClearView(view, CLEAR_VIEW_DEPTH_ONLY);
  SetZWrite(1);
  // Only buckets 0 and 2 are drawn with depth write on; buckets 1, 3 and 4 pass 0.
  DrawBucket(scene, view, 2, 1, clearBuckets);
  if (scene) scene->DrawParticles(0, view);
  // Pass 3: what is blended over it, then shadows and projected textures.
  SetZWrite(0);
  DrawBucket(scene, view, 3, 0, clearBuckets);
  DrawShadows(nullptr, view, scene);
  DrawProjectors(scene, view);
  if (scene) scene->DrawParticles(2, view);
  // Pass 4 (with the ghost's bucket 5).
  DrawBucket(scene, view, 4, 0, clearBuckets);
  // The particle groups run in the order 0, 2, 1, each placed after the bucket it has to appear
  // over.
  if (scene) scene->DrawParticles(1, view);
  SetZWrite(1);
  if (fogActive) SetRenderState(SYS_GFX_RS_FOGENABLE, 0);
  if (view->target) view->target->flags |= 0x100;
}

void DeviceRenderer::DrawDepthPrepass(void *, View *) {
  SetColorWriteMask(0);
  RenderBucket &b = buckets[2];
  for (int i = 0; i < b.count; i++) {
    Shader *shader = b.shaders[i];
    for (int k = 0; k < shader->bucketMaterialUsed[2]; k++) {
      Material *m = shader->bucketMaterials[2][k];
      SetRenderFlags(m->GetRenderFlags(0), PairOf(m), AlphaRefOf(m));
    }
  }
  SetColorWriteMask(15);
}

// Whether a texture's pixels carry alpha that the alpha test should see.
static bool HasAlpha(const Surface *s) {
  // SURFACE_DROP_ALPHA wins over the format, so such a surface counts as opaque whatever its
  // pixels hold.
  if (!s || (s->flags & SURFACE_DROP_ALPHA)) return false;
  switch (s->format) {
    case 3: case 5: case 8: case 10: case 11: case 12: case 13: return true;
    default: return false;
  }
}

void DeviceRenderer::DrawParticleBatch(View *view, ParticleBatch *batch) {
  if (!device || !batch || !batch->section || !batch->shader || batch->particles <= 0) return;
  MeshSection *s = batch->section;
  if (!s->vertexBuffer || !s->indexBuffer) return;
  Material *m = s->material;
  Surface *texture = m ? m->GetStageTexture(s, m->GetFirstStage(0)) : nullptr;
  // This pair, 0x10002, stays in use when there is no texture or the material is not blended.
  uint32_t renderFlags = 0, pair = (1u << 16) | 2u;
  if (texture) {
    // Checked before any state is bound, so a texture that cannot be made resident drops the batch
    // without disturbing the device.
    if (!MakeResident(texture)) return;
    renderFlags = (batch->flags & PARTICLE_ONE_SIDED) ? 0x100u : 0x104u;
    if (m->flags & MATERIAL_RENDER_0x40) renderFlags |= 0x400;
    if (HasAlpha(texture)) renderFlags |= 0x1;
    if (m->flags & MATERIAL_BLENDED) {
      renderFlags |= 0x800;
      pair = PairOf(m);
    }
  }
  BindShaderPass(nullptr, batch->shader, 0, 0);
  BindSectionBuffers(s, nullptr);
  SetVertexShaderConstants(batch->shader->GetPassVertexShader(0), view, s, 0);
  // Particles use a fixed alpha reference of 63 instead of the one in the material's stage.
  SetRenderFlags(renderFlags, pair, 63);
  stages[0].SetColorMode(7);
  stages[0].SetAlphaMode(2);
  stages[1].DisableColor();
  samplers[0].SetTexture(texture);
  samplers[0].SetAddressU(SAMPLER_WRAP);
  samplers[0].SetAddressV(SAMPLER_WRAP);
  s->firstVertex = 0;
  s->firstIndex = 0;
  // The section's range is rewritten for each batch to fit the live particles: 100 particles of 4
  // vertices and 6 indices give 400 vertices and 200 triangles.
  s->vertexCount = batch->particles * batch->verticesPerParticle;
  s->primitiveCount = batch->particles * batch->indicesPerParticle / 3;
  s->primitiveType = PRIMITIVE_TRIANGLE_LIST;
  // The batch runs nearest first: with depth written the nearer particles keep the farther
  // from drawing over them, blended or not.
  const int keptZWrite = zWrite;
  SetZWrite(1);
  DrawSection(s);
  SetZWrite(keptZWrite);
}
