/*
 * Keeps a scene's lights: their colours, their local and world placement, and the lists and counts
 * the scene holds for them. CreateLight ties a light to the scene and files it under its type;
 * SetActive keeps activeLights in step with the light's flag. The position and direction setters
 * raise change bits, which UpdateWorld reads but does not clear. DestroyLight settles the count
 * and the shadow casters before the light leaves its list. The type picks both list and count, so
 * it must not change while a light is in a scene.
 */
#include "engine/scene/light.h"

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/transform.h"
#include "engine/str.h"

Light::Light()
    : flags(0), type(0), range(1.0f), coneAngle(0.0f), instance(nullptr), scene(nullptr) {
  name[0] = '\0';
  // Each row is red, green, blue and intensity: colour 1 is black, colour 2 white, and colour 3
  // stays black until both its colour and its intensity are set.
  static const float initial[LIGHT_COLOURS][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
  memcpy(colours, initial, sizeof colours);
  position[0] = 0.0f, position[1] = 1.0f, position[2] = 0.0f;
  direction[0] = 0.0f, direction[1] = 1.0f, direction[2] = 0.0f;
  memcpy(worldPosition, position, sizeof worldPosition);
  memcpy(worldDirection, direction, sizeof worldDirection);
  memset(planes, 0, sizeof planes);
}

bool Light::SetNameType(const char *text, int lightType) {
  if (!text || !CopyIfFits(name, sizeof name, text)) return false;
  type = lightType;
  return true;
}

// The scene's list and active-count index of a light type; -1 for a type without lighting.
static int TypeIndex(int type) {
  // Spelled out because the two orders differ: LIGHT_SPOT is 5 with list 2, LIGHT_VOLUME is 4 with
  // list 3.
  switch (type) {
    case LIGHT_DIRECTIONAL: return LIGHT_LIST_DIRECTIONAL;
    case LIGHT_OMNI: return LIGHT_LIST_OMNI;
    case LIGHT_SPOT: return LIGHT_LIST_SPOT;
    case LIGHT_VOLUME: return LIGHT_LIST_VOLUME;
    default: return -1;
  }
}

void Light::SetActive(bool on) {
  // Without this return a repeated call would count the same light twice in activeLights.
  if (on == ((flags & LIGHT_ACTIVE) != 0)) return;
  if (on) flags |= LIGHT_ACTIVE;
  else flags &= ~LIGHT_ACTIVE;
  // A light without a scene keeps its flag but is not counted, so CreateLight sets scene before it
  // activates.
  if (!scene) return;
  const int t = TypeIndex(type);
  if (t >= 0) scene->activeLights[t] += on ? 1 : -1;
  if (type == LIGHT_OMNI) scene->flags |= SCENE_OMNI_CHANGED;
  if (type == LIGHT_SPOT) scene->flags |= SCENE_SPOT_CHANGED;
}

void Light::SetColour(int which, int r, int g, int b) {
  if (which < 1 || which > LIGHT_COLOURS) return;
  float *c = colours[which - 1];
  // Values are not clamped: 51 becomes 0.2 and 510 would become 2. The intensity in c[3] is left
  // alone.
  c[0] = (float)r / 255.0f;
  c[1] = (float)g / 255.0f;
  c[2] = (float)b / 255.0f;
  flags |= LIGHT_RECOLOURED;
}

void Light::SetColourPacked(int which, uint32_t rgb) {
  SetColour(which, (int)((rgb >> 16) & 0xFF), (int)((rgb >> 8) & 0xFF), (int)(rgb & 0xFF));
}

void Light::SetIntensity(int which, float value) {
  if (which < 1 || which > LIGHT_COLOURS) return;
  colours[which - 1][3] = value;
  flags |= LIGHT_RECOLOURED;
}

void Light::GetColour(int which, float *r, float *g, float *b) const {
  if (which < 1 || which > LIGHT_COLOURS) return;
  const float *c = colours[which - 1];
  if (r) *r = c[0] * c[3];
  if (g) *g = c[1] * c[3];
  if (b) *b = c[2] * c[3];
}

float Light::GetIntensity(int which) const {
  if (which < 1 || which > LIGHT_COLOURS) return 0.0f;
  return colours[which - 1][3];
}

void Light::SetPosition(float x, float y, float z) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
  flags |= LIGHT_MOVED;
  UpdateWorld(nullptr, false);
}

void Light::SetDirection(float x, float y, float z) {
  Vector3 d = {x, y, z};
  MathLib::Normalize(d);
  direction[0] = d.x;
  direction[1] = d.y;
  direction[2] = d.z;
  flags |= LIGHT_TURNED;
  UpdateWorld(nullptr, false);
}

void Light::GetWorldPosition(float *x, float *y, float *z) const {
  if (x) *x = worldPosition[0];
  if (y) *y = worldPosition[1];
  if (z) *z = worldPosition[2];
}

void Light::SetPlane(int index, float a, float b, float c, float d) {
  if (index < 0 || index >= LIGHT_PLANES) return;
  planes[index][0] = a;
  planes[index][1] = b;
  planes[index][2] = c;
  planes[index][3] = -d;
}

void Light::SetCastShadow(bool on) {
  if (on) flags |= LIGHT_CASTS_SHADOW;
  else flags &= ~LIGHT_CASTS_SHADOW;
}

// Stores the pointer only: the world values stay as they are until UpdateWorld runs with a change
// bit set or with force.
void Light::SetInstance(Instance *owner) { instance = owner; }

void Light::UpdateWorld(const float *matrix, bool force) {
  if (instance) matrix = instance->world.m;
  const bool moved = force || (flags & LIGHT_MOVED);
  const bool turned = force || (flags & LIGHT_TURNED);
  if (matrix) {
    Vector3 out;
    if (moved) {
      MathLib::TransformPoint(Vector3{position[0], position[1], position[2]}, out, matrix);
      worldPosition[0] = out.x, worldPosition[1] = out.y, worldPosition[2] = out.z;
    }
    if (turned) {
      MathLib::RotateVector(Vector3{direction[0], direction[1], direction[2]}, out, matrix);
      worldDirection[0] = out.x, worldDirection[1] = out.y, worldDirection[2] = out.z;
    }
  } else {
    if (moved) memcpy(worldPosition, position, sizeof worldPosition);
    if (turned) memcpy(worldDirection, direction, sizeof worldDirection);
  }
}

// ---------------------------------------------------------------------------------------------
// The scene's lights

static PtrList &ListFor(Scene *scene, int type) {
  const int t = TypeIndex(type);
  // Types without an index share the last list, where DestroyLight looks for them again.
  return scene->lights[t >= 0 ? t : LIGHT_LIST_OTHER];
}

int Scene::CreateLight(Light **out, const char *name, int type, uint32_t createFlags) {
  if (out) *out = nullptr;
  Light *light = new Light;
  // A longer name would be cut into another light's name, so it is refused.
  if (!light->SetNameType(name, type)) {
    delete light;
    SetEngineError(ENGINE_FAILURE, "Invalid light name %s", name ? name : "(null)");
    return ENGINE_FAILURE;
  }
  light->scene = this;
  Light *replaced = nullptr;
  if (type == LIGHT_DIRECTIONAL) {
    // Looked up before the append: a light itself named DefaultDirLight, the first in an empty
    // list, would otherwise find and destroy itself.
    Light *first = FirstDirectionalLight();
    if (first && strcmp(first->name, DEFAULT_LIGHT_NAME) == 0) replaced = first;
  }
  // Appended before the default goes, so DestroyLight has a light to hand the casters to.
  ListFor(this, type).Append(light, true);
  // The default light goes once the scene has a sun of its own; the casters that followed it
  // follow the scene's sun from now on.
  if (replaced) DestroyLight(replaced);
  if (createFlags & LIGHT_CREATE_ACTIVE) light->SetActive(true);
  if (createFlags & LIGHT_CREATE_SHADOW) light->SetCastShadow(true);
  if (out) *out = light;
  return 0;
}

// Casters keep the light they follow: when it goes they take another one (or none).
static void RetargetCasters(PtrList &list, const Light *from, Light *to) {
  for (PtrListNode *n = list.head; n; n = n->next) {
    ShadowCaster *caster = static_cast<ShadowCaster *>(n->item);
    if (caster->light == from) caster->light = to;
    // Children are searched whether or not their parent followed the light.
    RetargetCasters(caster->children, from, to);
  }
}

void Scene::DestroyLight(Light *light) {
  if (!light || light->scene != this) return;
  // Done while type and scene still hold: an active light is taken off the count, and an omni or
  // spot light raises its change flag.
  light->SetActive(false);
  Light *next = nullptr;
  // Only a directional light gets a successor, the first other one in its list; casters of another
  // type's light end with none.
  for (PtrListNode *n = light->type == LIGHT_DIRECTIONAL ? lights[LIGHT_LIST_DIRECTIONAL].head : nullptr; n && !next; n = n->next)
    if (n->item != light) next = static_cast<Light *>(n->item);
  for (PtrList &list : casters) RetargetCasters(list, light, next);
  ListFor(this, light->type).Remove(light, true);
}

Light *Scene::FirstDirectionalLight() {
  PtrList &list = lights[LIGHT_LIST_DIRECTIONAL];
  return list.head ? static_cast<Light *>(list.head->item) : nullptr;
}

void Scene::ReleaseInstanceLights(Instance *instance) {
  for (PtrList &list : lights) {
    PtrListNode *n = list.head;
    while (n) {
      Light *light = static_cast<Light *>(n->item);
      // Step on first, because DestroyLight takes this light's node out of the list.
      n = n->next;
      if (light->instance != instance) continue;
      if (light->type == LIGHT_OMNI || light->type == LIGHT_SPOT) DestroyLight(light);
      else light->instance = nullptr;  // no light keeps an instance that is gone
    }
  }
}

void Scene::SetCameraKind(uint32_t kind) {
  // Just one of the two bits is accepted; zero or both together leave the flags as they were, so
  // the kinds stay exclusive.
  if (kind != SCENE_CAR_CAMERA && kind != SCENE_TRACKSIDE_CAMERA) return;
  flags = (flags & ~(uint32_t)(SCENE_CAR_CAMERA | SCENE_TRACKSIDE_CAMERA)) | kind;
}
