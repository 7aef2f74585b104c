// The device renderer's shadow work: drawing a caster's mesh into its projector's render target
// (a black target the caster lights up where it stands), and the pass that throws every caster's texture onto the
// triangles its projector gathered from the receivers.
#include <algorithm>
#include <cstring>

#include "engine/scene/devicerenderer.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/projector.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/surface.h"
#include "engine/scene/texture.h"
#include "engine/scene/view.h"

namespace {

enum { REG_PROJECTOR_DIRECTION = 11, REG_PROJECTOR = 16, ZFUNC_LESS = 2, ZFUNC_LESSEQUAL = 4 };

const uint32_t kPairAlpha = (6u << 16) | 5u;  // source alpha, inverse source alpha
const uint32_t kPairAdd = (2u << 16) | 2u;    // one, one

}  // namespace

int DeviceRenderer::ClearTarget(ShadowCaster *caster) {
  if (!device || !caster) return Result(SYS_GFX_INVALID_CALL);
  Projector *p = caster->TargetProjector();
  View *v = p ? p->view : nullptr;
  if (!v) return Result(SYS_GFX_INVALID_CALL);
  const SysGfxRect rect = {v->left, v->top, v->left + v->width, v->top + v->height};
  return Result(device->Clear(1, &rect, SYS_GFX_CLEAR_TARGET, 0xFF000000u | (v->clearColour & 0xFFFFFF), 1.0f, 0));
}

int DeviceRenderer::DrawCasterMesh(ShadowCaster *caster, Mesh *mesh, Shader *shader, int textured) {
  if (!device || !caster || !mesh || !shader) return Result(SYS_GFX_INVALID_CALL);
  Projector *p = caster->TargetProjector();
  View *v = p ? p->view : nullptr;
  if (!v) return Result(SYS_GFX_INVALID_CALL);
  BindShaderPass(nullptr, shader, 0, 0);
  if (!boundPixelProgram) {
    stages[0].SetColorMode(5);
    SetRenderState(SYS_GFX_RS_TEXTUREFACTOR, 0xFF000000u);
    stages[0].SetAlphaMode(textured ? 3 : 4);
  }
  if (textured) SetRenderFlags(0x904, kPairAdd, 127);
  else SetRenderFlags(0x100, 0, 127);
  samplers[0].SetMipFilter(0);
  SetRenderState(SYS_GFX_RS_ZENABLE, 0);
  VertexShaderRecord *vs = shader->GetPassVertexShader(0);
  // The draw is seen from the projector: the constants of the last view sent are no longer it.
  sentView = nullptr;
  sentInstance = nullptr;
  if (PrepareMesh(mesh)) {
    for (int i = 0; i < mesh->sectionCount; i++) {
      MeshSection *s = &mesh->sections[i];
      if (!s->vertexBuffer || !s->indexBuffer) continue;
      if (textured && s->material) {
        Surface *t = s->material->GetStageTexture(s, s->material->GetFirstStage(0));
        if (t && MakeResident(t)) samplers[0].SetTexture(t);
      }
      BindSectionBuffers(s, nullptr);
      SetVertexShaderConstants(vs, v, s, 0);
      DrawSection(s);
    }
  }
  sentView = nullptr;
  sentInstance = nullptr;
  // Materials without a texture of their own must not sample the shadow texture.
  samplers[0].SetTexture(nullptr);
  SetRenderState(SYS_GFX_RS_ZENABLE, zEnable ? 1u : 0u);
  return lastResult;
}

void DeviceRenderer::DrawCasterProjection(Projector *p, View *view, Texture *texture) {
  if (!p->shader || !p->cache || p->usedVertices < 3 || !texture || !MakeResident(texture)) return;
  BindShaderPass(nullptr, p->shader, 0, 0);
  BindSectionBuffers(nullptr, p->cache);
  SetVertexShaderConstants(p->shader->GetPassVertexShader(0), view, nullptr, 0);
  float constants[8][4], direction[4];
  ProjectorConstants(p, constants, direction);
  Result(device->SetVertexConstants(REG_PROJECTOR, &constants[0][0], 8));
  Result(device->SetVertexConstants(REG_PROJECTOR_DIRECTION, direction, 1));
  if (PixelShaderRecord *ps = p->shader->GetPassPixelShader(0)) SetPixelShaderConstants(ps, view, nullptr);
  samplers[0].SetTexture(texture);
  if (Result(device->Draw(SYS_GFX_TRIANGLELIST, 0, p->usedVertices / 3)) == SYS_GFX_OK) {
    drawCount++;
    primitiveCount += p->usedVertices / 3;
  }
}

void DeviceRenderer::DrawProjectors(Scene *scene, View *view) {
  if (!device || !scene || !view || !(scene->flags & 0xF0000u) || !(view->flags & VIEW_SHADOWS)) return;
  if (scene->casters[0].Count() == 0 && scene->casters[1].Count() == 0) return;
  const float nearClip = view->nearClip, farClip = view->farClip;
  view->SetClipPlanes(nearClip + 0.0005f, farClip + 0.001f);
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
  SetRenderFlags(0x900, kPairAlpha, 127);
  if (!boundPixelProgram) {
    stages[0].SetColorMode(6);
    stages[0].SetAlphaMode(1);
    stages[1].DisableColor();
    const uint32_t factor = 255u - GetShadowDarkness();
    SetRenderState(SYS_GFX_RS_TEXTUREFACTOR, factor);
    textureFactor = factor;
  }
  samplers[0].SetMipFilter(0);
  // The shadow texture is magnified on the receivers: filtered, whatever the last material
  // drawn left on the sampler, or its texels show as steps along the shadow's edge.
  samplers[0].SetFiltering(1);
  samplers[0].SetAddressU(SAMPLER_CLAMP);
  samplers[0].SetAddressV(SAMPLER_CLAMP);
  // The projected triangles lie on the receivers: they pass where the receivers stand.
  SetRenderState(SYS_GFX_RS_ZFUNC, ZFUNC_LESSEQUAL);
  for (int list = 0; list < 2; list++) {
    if (!(scene->flags & (list == 0 ? SCENE_STATIC_CASTERS : SCENE_MOVABLE_CASTERS))) continue;
    for (PtrListNode *n = scene->casters[list].head; n; n = n->next) {
      ShadowCaster *c = static_cast<ShadowCaster *>(n->item);
      Projector *p = c->projector;
      if (!p || !p->IsVisible(view) || c->CheckReceivers() != 0) continue;
      // A caster in image mode throws its own fixed picture instead of a drawn one.
      Texture *t = (c->flags & CASTER_IMAGE_MODE) && c->image && c->image->texture ? c->image->texture : p->GetTexture();
      DrawCasterProjection(p, view, t);
    }
  }
  SetRenderState(SYS_GFX_RS_ZFUNC, ZFUNC_LESS);
  samplers[0].SetTexture(nullptr);
  samplers[0].SetAddressU(SAMPLER_WRAP);
  samplers[0].SetAddressV(SAMPLER_WRAP);
  view->SetClipPlanes(nearClip, farClip);
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
}

void DeviceRenderer::DrawProjectedSections(Projector *p, View *view) {
  Texture *texture = p->GetTexture();
  if (!texture || !MakeResident(texture)) return;
  samplers[0].SetTexture(texture);
  float constants[8][4], direction[4];
  ProjectorConstants(p, constants, direction);
  for (int i = 0; i < p->sectionCount; i++) {
    MeshSection *s = p->sections[i];
    if (!s || !s->vertexBuffer || !s->indexBuffer) continue;
    Material *m = s->material;
    Surface *own = m ? m->GetStageTexture(s, m->GetFirstStage(0)) : nullptr;
    // A material texture that cannot be made resident keeps the section out; one without a
    // texture takes the picture alone.
    if (own && !MakeResident(own)) continue;
    Shader *shader = (s->flags & SECTION_BUMP_LAYOUT) && p->bumpShader ? p->bumpShader : p->shader;
    if (!shader) continue;
    const uint32_t pair = (m && (m->flags & MATERIAL_BLENDED)) ? kPairAlpha : ((p->dstBlend << 16) | p->srcBlend);
    SetRenderFlags((m ? m->GetRenderFlags(0) : 0x100u) | 0x800u, pair, 127);
    samplers[1].SetTexture(own);
    BindShaderPass(nullptr, shader, 0, 0);
    BindSectionBuffers(s, nullptr);
    SetVertexShaderConstants(shader->GetPassVertexShader(0), view, s, 0);
    Result(device->SetVertexConstants(REG_PROJECTOR, &constants[0][0], 8));
    Result(device->SetVertexConstants(REG_PROJECTOR_DIRECTION, direction, 1));
    if (PixelShaderRecord *ps = shader->GetPassPixelShader(0)) SetPixelShaderConstants(ps, view, s);
    DrawSection(s);
  }
  samplers[1].SetTexture(nullptr);
}

void DeviceRenderer::DrawShadows(ShadowSet *, View *view, Scene *scene) {
  if (!device || !scene || !view || !(view->flags & VIEW_DRAW_SHADOWS)) return;
  const size_t total = (size_t)scene->projectors[0].Count() + (size_t)scene->projectors[1].Count();
  if (total == 0) return;
  if (shadowSort.capacity() < total) shadowSort.reserve(total);
  shadowSort.clear();
  for (PtrList &list : scene->projectors)
    for (PtrListNode *n = list.head; n; n = n->next) {
      Projector *p = static_cast<Projector *>(n->item);
      if (!(p->flags & PROJECTOR_TEXTURED) || !p->IsVisible(view)) continue;
      float d2 = 0.0f;
      for (int k = 0; k < 3; k++) d2 += (p->position[k] - view->eye[k]) * (p->position[k] - view->eye[k]);
      // The focus object's own projector always comes first.
      if (p->owner && p->owner == scene->focus) d2 = 0.0f;
      shadowSort.emplace_back(d2, p);
    }
  if (shadowSort.empty()) return;
  const float nearClip = view->nearClip, farClip = view->farClip;
  view->SetClipPlanes(nearClip + 0.00025f, farClip + 0.0005f);
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
  if (fogActive) SetRenderState(SYS_GFX_RS_FOGENABLE, 0);
  if (!boundPixelProgram) {
    stages[0].SetColorMode(7);
    stages[0].SetAlphaMode(3);
    stages[1].SetColorMode(7);
    stages[1].SetAlphaMode(2);
  }
  samplers[0].SetMipFilter(0);
  // The shadow texture is magnified on the receivers: filtered, whatever the last material
  // drawn left on the sampler, or its texels show as steps along the shadow's edge.
  samplers[0].SetFiltering(1);
  samplers[0].SetAddressU(SAMPLER_CLAMP);
  samplers[0].SetAddressV(SAMPLER_CLAMP);
  SetRenderState(SYS_GFX_RS_ZFUNC, ZFUNC_LESSEQUAL);
  size_t keep = shadowSort.size();
  const size_t limit = scene->projectorLimit > 0 ? (size_t)scene->projectorLimit : 0;
  if (keep > limit) {
    std::stable_sort(shadowSort.begin(), shadowSort.end(),
                     [](const std::pair<float, Projector *> &a, const std::pair<float, Projector *> &b) {
                       return a.first < b.first;
                     });
    keep = limit;
  }
  for (size_t i = 0; i < keep; i++) {
    Projector *p = shadowSort[i].second;
    p->flags |= PROJECTOR_REGATHER;
    if (p->Gather(&scene->movable, &scene->statics, nullptr) != 0) continue;
    DrawProjectedSections(p, view);
  }
  SetRenderState(SYS_GFX_RS_ZFUNC, ZFUNC_LESS);
  samplers[0].SetTexture(nullptr);
  samplers[0].SetAddressU(SAMPLER_WRAP);
  samplers[0].SetAddressV(SAMPLER_WRAP);
  if (fogActive) SetRenderState(SYS_GFX_RS_FOGENABLE, 1);
  view->SetClipPlanes(nearClip, farClip);
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
}
