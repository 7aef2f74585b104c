// The device renderer's shadow work: drawing a caster's mesh into its projector's render target
// (a black target the caster lights up where it stands), and the pass that throws every caster's texture onto the
// triangles its projector gathered from the receivers.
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

void DeviceRenderer::DrawCasterProjection(Projector *p, View *view) {
  Texture *texture = p->GetTexture();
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
      DrawCasterProjection(p, view);
    }
  }
  SetRenderState(SYS_GFX_RS_ZFUNC, ZFUNC_LESS);
  samplers[0].SetTexture(nullptr);
  samplers[0].SetAddressU(SAMPLER_WRAP);
  samplers[0].SetAddressV(SAMPLER_WRAP);
  view->SetClipPlanes(nearClip, farClip);
  view->UpdateMatrices(VIEW_UPDATE_PROJECTION | VIEW_UPDATE_CONSTANTS);
}
