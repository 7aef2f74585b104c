// Lights of a scene: directional lights (the sun; the first one lights the materials), omni
// lights (point lights with a range, chosen per mesh by the render traversal), spot lights and
// volume lights bounded by six planes. A light may belong to an instance, whose world matrix
// then carries its position and direction. Every new scene has the directional light
// "DefaultDirLight"; the first directional light a scene creates takes its place. Lights are
// made by LIGHT blocks of scene files and moved and recoloured by the weather during the day.
// Game thread only.
#pragma once
#include <cstdint>

struct Scene;
struct Instance;

enum {
  LIGHT_NAME_SIZE = 16,  // at most 15 characters
  LIGHT_PLANES = 6,
  LIGHT_COLOURS = 3,
};

// Light types, and the scene's light list of each (LIGHT_LIST_OTHER: a type that takes part in
// no lighting, kept only so that the scene frees it).
enum { LIGHT_DIRECTIONAL = 2, LIGHT_OMNI = 3, LIGHT_VOLUME = 4, LIGHT_SPOT = 5 };
enum { LIGHT_LIST_DIRECTIONAL, LIGHT_LIST_OMNI, LIGHT_LIST_SPOT, LIGHT_LIST_VOLUME, LIGHT_LIST_OTHER, LIGHT_LISTS };

// Light flags; bits 0x100 to 0x800 of directional lights are cleared at the end of every frame.
enum : uint32_t {
  LIGHT_ACTIVE = 0x1,
  LIGHT_CASTS_SHADOW = 0x2,
  LIGHT_MOVABLE = 0x80,
  LIGHT_MOVED = 0x100,
  LIGHT_TURNED = 0x200,
  LIGHT_RECOLOURED = 0x400,
  LIGHT_CHANGES = 0xF00,
};

// Scene::CreateLight flags.
enum : uint32_t { LIGHT_CREATE_ACTIVE = 0x1, LIGHT_CREATE_SHADOW = 0x2 };

#define DEFAULT_LIGHT_NAME "DefaultDirLight"

struct Light {
  uint32_t flags;
  char name[LIGHT_NAME_SIZE];
  int32_t type;
  // Colours 1 to 3: red, green, blue (0..1) and an intensity. LIGHT blocks set colour 2.
  float colours[LIGHT_COLOURS][4];
  float position[3];
  float direction[3];   // unit length
  float range;
  float coneAngle;      // radians
  float planes[LIGHT_PLANES][4];  // a, b, c, -d (volume lights)
  Instance *instance;   // owner, or none
  float worldPosition[3];
  float worldDirection[3];
  Scene *scene;

  Light();

  // The name (at most 15 characters; false and nothing changed for a longer one) and type.
  bool SetNameType(const char *text, int lightType);
  // Counts the light in or out of its scene's active lights; omni and spot lights mark the
  // scene's change flag both ways. Nothing when the state is already the one asked for.
  void SetActive(bool on);
  // Colour 1..3 from components 0..255 (stored / 255), or from 0x00RRGGBB; marks 0x400.
  void SetColour(int which, int r, int g, int b);
  void SetColourPacked(int which, uint32_t rgb);
  void SetIntensity(int which, float value);  // marks 0x400
  // The colour times its intensity; nothing for another selector.
  void GetColour(int which, float *r, float *g, float *b) const;
  float GetIntensity(int which) const;  // 0 for another selector
  // Local position / direction (kept at unit length); both mark their change bit and update
  // the world values through the owning instance's world matrix when there is one.
  void SetPosition(float x, float y, float z);
  void SetDirection(float x, float y, float z);
  void SetRange(float r) { range = r; }
  void SetConeAngle(float radians) { coneAngle = radians; }
  float GetRange() const { return range; }
  float GetConeAngle() const { return coneAngle; }
  void GetWorldPosition(float *x, float *y, float *z) const;
  // Plane index 0..5 stored as (a, b, c, -d); other indices are ignored.
  void SetPlane(int index, float a, float b, float c, float d);
  void SetCastShadow(bool on);
  void SetInstance(Instance *owner);
  // The world position and direction: through the owning instance's world matrix (which
  // takes the place of matrix), else through matrix, else copied; each only when its change
  // bit is set or force is.
  void UpdateWorld(const float *matrix, bool force);
};
