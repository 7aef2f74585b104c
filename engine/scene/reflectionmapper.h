// Reflection mappers: the scene around a point rendered into a six-face render-target texture
// that reflective materials show as their environment (car paint, glass). A mapper has one view
// (spherical) or six (cubic, one per face), renders once when nothing moves it, or follows an
// instance and renders again at its update rate while the eye is near enough. Materials name
// their mapper by a render-target stage (the stage's name is the mapper's). Game thread only.
#pragma once
#include <cstdint>

#include "engine/list.h"

struct Scene;
struct View;
struct Instance;
struct Texture;
class EngineTimer;

enum { MAPPER_NAME_SIZE = 32, MAPPER_MAX_VIEWS = 6, MAPPER_DEFAULT_SIZE = 128 };

// Mapper flags; the kinds are also the creation kinds.
enum : uint32_t {
  MAPPER_RENDERED = 0x2,
  MAPPER_SPHERICAL = 0x4,
  MAPPER_CUBIC = 0x8,
  MAPPER_TRACKING = 0x10,
  MAPPER_TARGET = 0x40,
  MAPPER_TOO_FAR = 0x80,
};

struct ReflectionMapper {
  uint32_t flags;
  char name[MAPPER_NAME_SIZE];
  int32_t index;       // mappers the scene had when this one was made: names the target
  int32_t viewWord;    // 6, carried
  int32_t textureSize;
  float updateRate;    // seconds between renders
  float staticSwitch;  // no render while the eye is further than this
  float position[3];
  float extent;        // largest distance from a view's eye to a far-plane corner
  EngineTimer *timer;
  int32_t viewCount;
  View *views[MAPPER_MAX_VIEWS];
  Texture *target;
  Instance *tracked;
  PtrList reflectors;  // Instance, not owned
  Scene *scene;

  ReflectionMapper();
  ~ReflectionMapper();  // Release
  ReflectionMapper(const ReflectionMapper &) = delete;
  ReflectionMapper &operator=(const ReflectionMapper &) = delete;

  // Kind MAPPER_SPHERICAL or MAPPER_CUBIC: the views, the target at once when asked; -1 when
  // the name does not fit or the target cannot be made.
  int Init(const char *mapperName, uint32_t kind, Scene *owner, bool allocateNow);
  void SetTrackedInstance(Instance *instance);
  // -1 "Could not locate reflector instance %s".
  int AddReflector(const char *instanceName, Scene *owner);
  // Makes (or after a lost device makes again) the six-face target and binds the views to it.
  int AllocateTarget(bool recreate);
  Texture *GetTarget() { return target; }
  // Once per view of every frame, before the view renders.
  void UpdateForView(Scene *owner, View *eyeView);
  // The target lost its pixels with the device: a static mapper renders once more.
  void ResetAfterDeviceLoss();
  void Release();
};
