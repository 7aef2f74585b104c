// The shader constants of the device renderer: the per-view block set when a view starts, the
// per-draw transform, material and light blocks a vertex shader asks for, and the pixel
// constants. Each block is sent only when what it holds changed since it was last sent.
//
// Vertex registers (four floats; matrices transposed, so register i holds column i):
//   c0-c3 view-projection (times the world matrix for a movable section), c4-c7 the world
//   matrix, c8 the eye, c9 fog (1 / (end - start), end / (end - start)), c12-c15 the
//   material's lighting block, c72-c79 and c84-c91 the omni lights; for spot-lit meshes c72-c79
//   position and range squared, c80-c87 colour and 1 / range, c88-c95 direction and the cosine
//   of half the cone, of up to eight active spot lights of the scene.
// Pixel registers: c0-c3 the lighting block, c5 the shadow colour.
#include <cmath>
#include <cstring>

#include "engine/scene/devicerenderer.h"
#include "engine/scene/light.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/scene/shader.h"
#include "engine/scene/transform.h"
#include "engine/scene/view.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void Transposed(const float *m, float out[16]) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out[c * 4 + r] = m[r * 4 + c];
}

enum {
  REG_VIEWPROJ = 0, REG_WORLD = 4, REG_EYE = 8, REG_FOG = 9, REG_MATERIAL = 12, REG_OMNI = 72, REG_OMNI_COLOUR = 84,
  REG_SPOT = 72, REG_SPOT_COLOUR = 80, REG_SPOT_DIRECTION = 88, LIGHT_REGISTERS = 8,
};

}  // namespace

void DeviceRenderer::SetViewShaderConstants(Scene *scene, View *view) {
  Renderer::SetViewShaderConstants(scene, view);
  sentView = nullptr;
  sentInstance = nullptr;
  sentMaterial = nullptr;
  sentSection = nullptr;
  if (!device) return;
  if (scene) {
    Light *light = scene->FirstDirectionalLight();
    SceneLighting sl;
    for (int i = 0; i < 3; i++) sl.ambient[i] = scene->ambient[i];
    sl.lightingFactor = 1.0f;
    LightColours lc;
    if (light) {
      for (int i = 0; i < 3; i++) {
        lc.colour1[i] = light->colours[0][i];
        lc.colour2[i] = light->colours[1][i];
      }
      lc.intensity1 = light->colours[0][3];
      lc.intensity2 = light->colours[1][3];
    }
    MathLib::ShadowTerm(&sl, light ? &lc : nullptr, sentShadowColour);
    float darkness = sentShadowColour[3] * 255.0f;
    if (!(darkness > 0.0f)) darkness = 0.0f;
    if (darkness > 255.0f) darkness = 255.0f;
    SetShadowDarkness((uint32_t)darkness << 24);
    // Without a fog range every vertex counts as unfogged.
    const float range = scene->fogEnd - scene->fogStart;
    float fog[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    if (range > 0.0f) {
      fog[0] = 1.0f / range;
      fog[1] = scene->fogEnd / range;
    }
    Result(device->SetVertexConstants(REG_FOG, fog, 1));
  }
  float m[16];
  float eye[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (view) {
    // The eye point itself (a view's position is its negation).
    for (int k = 0; k < 3; k++) eye[k] = view->eye[k];
    Transposed(view->viewProjection.m, m);
    Result(device->SetVertexConstants(REG_VIEWPROJ, m, 4));
    Result(device->SetVertexConstants(REG_WORLD, kIdentity, 4));
    Result(device->SetVertexConstants(REG_EYE, eye, 1));
    SetTransform(TRANSFORM_WORLD, kIdentity);
    SetTransform(TRANSFORM_VIEW, view->transform.matrix);
    SetTransform(TRANSFORM_PROJECTION, view->projection.m);
  } else {
    Result(device->SetVertexConstants(REG_VIEWPROJ, kIdentity, 4));
    Result(device->SetVertexConstants(REG_WORLD, kIdentity, 4));
    Result(device->SetVertexConstants(REG_EYE, eye, 1));
    SetTransform(TRANSFORM_VIEW, kIdentity);
    SetTransform(TRANSFORM_PROJECTION, kIdentity);
  }
}

void DeviceRenderer::SetViewPixelConstants() {
  if (!device || pixelShaderLevel < 512) return;
  float zero[16];
  memset(zero, 0, sizeof zero);
  Result(device->SetPixelConstants(0, zero, 4));
  Result(device->SetPixelConstants(5, sentShadowColour, 1));
  memset(sentPixel, 0, sizeof sentPixel);
  memcpy(sentPixel[5], sentShadowColour, sizeof sentPixel[5]);
}

int DeviceRenderer::SetVertexShaderConstants(VertexShaderRecord *record, View *view, MeshSection *section, int twoSided) {
  if (!record || !device) return 1;
  const uint32_t words = record->constants & 0x7FFFFFFFu;
  // A user-defined upload has no callback from the shader files: nothing more is sent.
  if (words & 0x1000) return 1;
  if (!words) return 1;
  Mesh *mesh = section ? section->mesh : nullptr;
  Instance *instance = mesh ? mesh->instance : nullptr;
  Scene *scene = constantsScene;
  if ((words & VSCONST_OMNI) && scene &&
      (scene->activeLights[LIGHT_LIST_OMNI] > 0 || scene->activeLights[LIGHT_LIST_SPOT] > 0)) {
    if (mesh && (mesh->flags & MESH_SPOT_LIT) && !(mesh->flags & MESH_OMNI_LIT)) {
      SetSpotLightConstants(scene);
    } else if (mesh && (mesh->flags & MESH_OMNI_LIT) && instance) {
      float positions[8][4], colours[8][4];
      memset(positions, 0, sizeof positions);
      memset(colours, 0, sizeof colours);
      const int n = instance->lightCount < 8 ? instance->lightCount : 8;
      for (int i = 0; i < n; i++) {
        const Light *l = instance->lights[i];
        for (int k = 0; k < 3; k++) {
          positions[i][k] = l->worldPosition[k];
          colours[i][k] = l->colours[1][k] * l->colours[1][3];
        }
        positions[i][3] = l->range * l->range;
        colours[i][3] = l->range > 0.0f ? 1.0f / l->range : 0.0f;
      }
      Result(device->SetVertexConstants(REG_OMNI, &positions[0][0], 8));
      Result(device->SetVertexConstants(REG_OMNI_COLOUR, &colours[0][0], 8));
      lightsCleared = 0;
    } else if (!lightsCleared) {
      float zero[32];
      memset(zero, 0, sizeof zero);
      Result(device->SetVertexConstants(REG_OMNI, zero, 8));
      Result(device->SetVertexConstants(REG_OMNI_COLOUR, zero, 8));
      lightsCleared = 1;
    }
  }
  if ((words & VSCONST_VIEWPROJ) && (view != sentView || instance != sentInstance)) {
    sentView = view;
    sentInstance = instance;
    const bool movable = section && (section->flags & SECTION_MOVABLE) && instance;
    if (!record->deviceProgram) {
      SetTransform(TRANSFORM_WORLD, movable ? instance->world.m : kIdentity);
      SetTransform(TRANSFORM_VIEW, view ? view->transform.matrix : kIdentity);
      SetTransform(TRANSFORM_PROJECTION, view ? view->projection.m : kIdentity);
    } else {
      float combined[16], m[16];
      const float *viewProj = view ? view->viewProjection.m : kIdentity;
      // The vertices of a static section are already in the world; a movable one's are moved
      // by its instance.
      if (movable) MathLib::MultiplyMatrix(instance->world.m, viewProj, combined);
      else memcpy(combined, viewProj, sizeof combined);
      Transposed(combined, m);
      Result(device->SetVertexConstants(REG_VIEWPROJ, m, 4));
      Transposed(movable ? instance->world.m : kIdentity, m);
      Result(device->SetVertexConstants(REG_WORLD, m, 4));
    }
  }
  if ((words & VSCONST_MATLIGHT) && section && section->material && (section->material != sentMaterial || twoSided)) {
    Material *m = section->material;
    Light *sun = scene ? scene->FirstDirectionalLight() : nullptr;
    // The mirrored draw turns the light with the picture; the next plain draw sends it again.
    const bool reflected = twoSided && scene;
    m->SetLightVector(sun, reflected, reflected ? scene->reflection.m : nullptr);
    Result(device->SetVertexConstants(REG_MATERIAL, m->lighting, 4));
    if (pixelShaderLevel >= 512) {
      Result(device->SetPixelConstants(0, m->lighting, 4));
      memcpy(sentPixel, m->lighting, sizeof(float) * 16);
    }
    sentMaterial = reflected ? nullptr : m;
  }
  return 1;
}

void DeviceRenderer::SetSpotLightConstants(Scene *scene) {
  float positions[LIGHT_REGISTERS][4], colours[LIGHT_REGISTERS][4], directions[LIGHT_REGISTERS][4];
  memset(positions, 0, sizeof positions);
  memset(colours, 0, sizeof colours);
  memset(directions, 0, sizeof directions);
  int n = 0;
  for (PtrListNode *node = scene->lights[LIGHT_LIST_SPOT].head; node && n < LIGHT_REGISTERS; node = node->next) {
    const Light *l = static_cast<const Light *>(node->item);
    if (!(l->flags & LIGHT_ACTIVE)) continue;
    for (int k = 0; k < 3; k++) {
      positions[n][k] = l->worldPosition[k];
      colours[n][k] = l->colours[1][k] * l->colours[1][3];
      directions[n][k] = l->worldDirection[k];
    }
    positions[n][3] = l->range * l->range;
    colours[n][3] = l->range > 0.0f ? 1.0f / l->range : 0.0f;
    directions[n][3] = cosf(l->coneAngle * 0.5f);
    n++;
  }
  Result(device->SetVertexConstants(REG_SPOT, &positions[0][0], LIGHT_REGISTERS));
  Result(device->SetVertexConstants(REG_SPOT_COLOUR, &colours[0][0], LIGHT_REGISTERS));
  Result(device->SetVertexConstants(REG_SPOT_DIRECTION, &directions[0][0], LIGHT_REGISTERS));
  // The omni registers overlap: the no-lights block must be sent again when asked.
  lightsCleared = 0;
}

void DeviceRenderer::SetPixelShaderConstants(PixelShaderRecord *record, View *, MeshSection *) {
  if (!record || !device) return;
  if ((record->constants & PSCONST_SHADOWPROJECT) && memcmp(sentPixel[5], sentShadowColour, sizeof sentPixel[5]) != 0) {
    Result(device->SetPixelConstants(5, sentShadowColour, 1));
    memcpy(sentPixel[5], sentShadowColour, sizeof sentPixel[5]);
  }
}
