// The device renderer's frames: the default device state, the scene bracket, presenting with
// the recovery of a lost device, and the gamma ramp with its timed fade.
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/enginelists.h"
#include "engine/scene/light.h"
#include "engine/scene/renderquery.h"
#include "engine/scene/scene.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "engine/timer.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Pre-transformed position, diffuse colour and one texture coordinate pair.
const uint32_t kScreenVertexFormat = SYS_GFX_VF_XYZRHW | SYS_GFX_VF_DIFFUSE | SYS_GFX_VF_TEX1;

}  // namespace

int DeviceRenderer::InitDeviceState() {
  if (flags & RENDERER_STATE_READY) return 0;
  if (!device) return ENGINE_FAILURE;
  ForgetRenderStates();

  SetRenderState(SYS_GFX_RS_FILLMODE, 3);
  SetRenderState(SYS_GFX_RS_CULLMODE, (uint32_t)cullMode);
  SetRenderState(SYS_GFX_RS_DITHER, 1);
  SetRenderState(SYS_GFX_RS_FOGENABLE, 0);
  SetRenderState(SYS_GFX_RS_CLIPPING, 1);
  SetRenderState(SYS_GFX_RS_NORMALIZENORMALS, 0);
  SetRenderState(SYS_GFX_RS_ZENABLE, (uint32_t)zEnable);
  SetRenderState(SYS_GFX_RS_ZFUNC, 2);
  SetZWrite(1);
  SetRenderState(SYS_GFX_RS_TEXTUREFACTOR, textureFactor);
  SetRenderState(SYS_GFX_RS_ALPHATEST, 0);
  SetRenderState(SYS_GFX_RS_ALPHAFUNC, 7);
  SetRenderState(SYS_GFX_RS_ALPHAREF, 63);
  SetRenderState(SYS_GFX_RS_SPECULAR, 0);
  SetRenderState(SYS_GFX_RS_BLENDENABLE, 0);
  SetRenderState(SYS_GFX_RS_SRCBLEND, 2);
  SetRenderState(SYS_GFX_RS_DESTBLEND, 1);
  SetRenderState(SYS_GFX_RS_SHADEMODE, 2);
  blendPair = 0x10002;
  alphaRef = 63;

  SetTransform(TRANSFORM_VIEW, kIdentity);
  SetTransform(TRANSFORM_PROJECTION, kIdentity);
  Result(device->SetTransform(SYS_GFX_WORLD, kIdentity));
  SetRenderFlags(0x100, blendPair, alphaRef);

  for (int i = 0; i < RENDER_STAGES; i++) {
    stages[i].Reset(i);
    samplers[i].Reset(i, (flags & RENDERER_MIP_LINEAR) ? 1 : 0);
    Result(device->SetSamplerState(i, SYS_GFX_SAMP_MINFILTER, SYS_GFX_FILTER_LINEAR));
    Result(device->SetSamplerState(i, SYS_GFX_SAMP_MAGFILTER, SYS_GFX_FILTER_LINEAR));
    samplers[i].filtering = 1;
    streamCache[i] = nullptr;
    Result(device->SetStreamSource(i, nullptr, 0, 0));
  }

  Result(device->SetIndices(nullptr));
  Result(device->SetVertexProgram(nullptr));
  Result(device->SetPixelProgram(nullptr));
  Result(device->SetVertexFormat(kScreenVertexFormat));
  boundIndices = nullptr;
  boundVertexProgram = boundPixelProgram = nullptr;
  boundDeclaration = nullptr;
  boundVertexFormat = kScreenVertexFormat;

  SysGfxMaterial m;
  m.diffuse = {1, 1, 1, 0};
  m.ambient = {1, 1, 1, 0};
  m.specular = {0, 0, 0, 1};
  m.emissive = {0, 0, 0, 0};
  m.power = 0;
  Result(device->SetMaterial(m));
  SetRenderState(SYS_GFX_RS_COLORVERTEX, 0);
  SetRenderState(SYS_GFX_RS_DIFFUSESOURCE, 1);
  SetRenderState(SYS_GFX_RS_AMBIENTSOURCE, 1);
  SetRenderState(SYS_GFX_RS_SPECULARSOURCE, 2);
  SetRenderState(SYS_GFX_RS_EMISSIVESOURCE, 0);
  SetRenderState(SYS_GFX_RS_LIGHTING, 0);

  SetUp2DView();
  flags |= RENDERER_STATE_READY;
  return 0;
}

// The view of immediate drawing: the whole screen, 150 units in front of the eye, a right angle
// across both axes and clip distances that keep everything on the screen's plane.
void DeviceRenderer::SetUp2DView() {
  View *v = view2D;
  v->SetPositionOrientation(0.0f, 0.0f, 150.0f, 0.0f, 0.0f, 0.0f);
  v->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  v->SetClipPlanes(0.1f, 1.0f);
  // Both angles are set as they are: the vertical one alone would make the horizontal one
  // follow the screen's aspect.
  const float rightAngle = 1.5707964f;
  v->fovH = v->fovV = rightAngle;
  v->fovDegrees[0] = v->fovDegrees[1] = 90.0f;
  v->RebuildPlanes();
  v->UpdateMatrices(VIEW_UPDATE_VIEW | VIEW_UPDATE_PROJECTION);
}

void DeviceRenderer::ReleaseDeviceState() {
  if (!(flags & RENDERER_STATE_READY)) return;
  fogColour = 0;
  fogStart = fogEnd = fogDensity = 0.0f;
  fogMode = 0;
  flags &= ~RENDERER_STATE_READY;
}

int DeviceRenderer::BeginScene(int force) {
  if (!force && inScene) return inScene;
  if (!device) return Result(SYS_GFX_FAIL);
  const int result = Result(device->BeginScene());
  if (result == SYS_GFX_OK) inScene = 1;
  return result;
}

void DeviceRenderer::EndScene(int force) {
  if (!force && !inScene) return;
  if (!device) return;
  if (Result(device->EndScene()) == SYS_GFX_OK) inScene = 0;
}

int DeviceRenderer::ClearView(View *view, uint32_t clearFlags) {
  if (!view) return Result(SYS_GFX_INVALID_CALL);
  if (!device) return Result(SYS_GFX_FAIL);
  const SysGfxRect rect = {view->left, view->top, view->left + view->width, view->top + view->height};
  uint32_t what = SYS_GFX_CLEAR_ZBUFFER;
  const bool depthOnly = (clearFlags & CLEAR_VIEW_DEPTH_ONLY) != 0;
  Surface *background = view->background;
  if (!depthOnly && background && background->width > 0 && background->height > 0) {
    // The picture stands in for the colour: stretched over the view's rectangle of its target.
    Surface *target = view->target ? view->target : screenSurface;
    if (background->CopyPixels(0, 0, target, view->left, view->top, background->width, background->height, 0,
                               view->width, view->height) != ENGINE_OK)
      return lastResult != SYS_GFX_OK ? lastResult : SYS_GFX_FAIL;
  } else if (!depthOnly && (view->flags & VIEW_CLEAR)) {
    // The view's clear flag asks for its colour as well; depth is always cleared, to the far end.
    what |= SYS_GFX_CLEAR_TARGET;
  }
  // Scene files give the colour without alpha; the screen is cleared opaque.
  return Result(device->Clear(1, &rect, what, 0xFF000000u | (view->clearColour & 0xFFFFFF), 1.0f, 0));
}

void DeviceRenderer::KeepPictures(int keep) {
  if (device) Result(device->KeepPictures(keep != 0));
}

int DeviceRenderer::PresentFrame() {
  if (!device) return ENGINE_FAILURE;
  EndScene(0);
  const int presented = Result(device->Present());
  if (presented == SYS_GFX_DEVICE_LOST) {
    deviceLost = 1;
    // A device lost behind another program is reset once the window is in front again.
    if (!windowActive) return ENGINE_FAILURE;
    const int level = Result(device->CooperativeLevel());
    if (level != SYS_GFX_DEVICE_NOT_RESET) return ENGINE_FAILURE;  // still lost: the next frame tries again

    // Everything the device holds for the frame goes before the reset.
    ReleaseZBuffer(screenSurface);
    ReleaseDeviceState();
    ReleaseDeviceSurfaces();
    for (PtrListNode *n = queries.head; n; n = n->next) static_cast<RenderQuery *>(n->item)->ReleaseDevice();
    ReleaseSceneBuffers();
    ReleaseImmediateBuffers();
    CompactBufferPools();
    ForgetRenderStates();

    const int reset = Result(device->Reset(presentParams));
    if (reset != SYS_GFX_OK) {
      const int now = reset == SYS_GFX_DEVICE_LOST ? device->CooperativeLevel() : SYS_GFX_OK;
      if (reset == SYS_GFX_DEVICE_LOST && now == SYS_GFX_DEVICE_NOT_RESET)
        SetEngineError(ENGINE_NOT_FOUND, "Cannot reset device ;( - error 0x%X", (unsigned)now);
      else
        SetEngineError(ENGINE_NOT_FOUND, "Device lost ;o - error 0x%X", (unsigned)reset);
      return ENGINE_FAILURE;
    }
    if (flags & RENDERER_SOFTWARE_VP) Result(device->SetSoftwareVertexProcessing(true));
    if (TakeBackBuffer() != 0) return ENGINE_FAILURE;
    if (AttachScreenDepth() != 0) return ENGINE_FAILURE;
    InitDeviceState();
    if (RestoreRenderTargets() != ENGINE_OK) return ENGINE_FAILURE;
    // Reflection targets came back empty: their mappers render again.
    for (PtrListNode *n = scenes.head; n; n = n->next)
      for (PtrListNode *m = static_cast<Scene *>(n->item)->mappers.head; m; m = m->next)
        static_cast<ReflectionMapper *>(m->item)->ResetAfterDeviceLoss();
    // Every scene has its lit material colours worked out again at its next frame and hands
    // its meshes to the device again.
    for (PtrListNode *n = scenes.head; n; n = n->next) {
      Scene *scene = static_cast<Scene *>(n->item);
      if (Light *sun = scene->FirstDirectionalLight()) sun->flags |= LIGHT_CHANGES;
      scene->UploadMeshes(true, true);
    }
    deviceLost = 0;
    return ENGINE_NOT_FOUND;
  }
  StepGammaFade();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Gamma

int DeviceRenderer::SetGammaRamp(const uint16_t *ramp) {
  if (windowed) return windowed;
  if (!device || !ramp) return Result(SYS_GFX_INVALID_CALL);
  return Result(device->SetGammaRamp(ramp));
}

void DeviceRenderer::SetBlendedRamp(float fraction) {
  uint16_t ramp[GAMMA_RAMP_ENTRIES];
  for (int i = 0; i < GAMMA_RAMP_ENTRIES; i++) {
    const int from = fadeFrom[i], to = fadeTo[i];
    ramp[i] = (uint16_t)(from + (int)(fraction * (float)(to - from)));
  }
  SetGammaRamp(ramp);
}

// One step of a running fade: the blended ramp, or the target once the time is up.
void DeviceRenderer::StepGammaFade() {
  if (fadeDuration == 0.0f) return;
  const double elapsed = fadeTimer->Elapsed();
  if (elapsed >= fadeDuration) {
    SetGammaRamp(fadeTo);
    fadeTimer->Stop();
    fadeDuration = 0.0f;
    return;
  }
  SetBlendedRamp((float)(elapsed / fadeDuration));
}

void DeviceRenderer::FadeGammaRamp(const uint16_t *fromRamp, const uint16_t *toRamp, float seconds, int wait) {
  if (windowed || !fromRamp || !toRamp) return;
  memcpy(fadeFrom, fromRamp, sizeof fadeFrom);
  memcpy(fadeTo, toRamp, sizeof fadeTo);
  SetGammaRamp(fadeFrom);
  // A duration below zero (or none at all) ends at the next step.
  fadeDuration = seconds > 0.0f || seconds == 0.0f ? seconds : -1.0f;
  fadeTimer->Restart(1);
  if (!wait) return;
  if (fadeDuration == 0.0f) {
    SetGammaRamp(fadeTo);
    fadeTimer->Stop();
    return;
  }
  while (fadeDuration != 0.0f) StepGammaFade();
}
