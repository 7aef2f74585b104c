// Lens flare of the sun: a glow on the sun and a chain of rings across the screen towards its
// centre and past it. How strongly it shows is measured every frame by counting the samples of
// a small cross at the sun that pass the depth test (what was drawn in front of the sun hides
// it), smoothed over three frames and faded by the sun's height over the track's horizon, by
// how far the sun lies from the centre of view and by the weather.
#pragma once
#include <cstdint>

#include "engine/vecmath.h"
#include "shell/gametypes.h"

class KeyReader;
struct Polygon;
struct Texture;
struct RenderQuery;
struct View;

namespace ktrn {

struct FlareElement {
  Polygon *polygon = nullptr;  // null while its texture is not loaded: never drawn
  int32_t texture = 0;         // index into the flare's names
  float size = 1.0f;           // SCALE
  float position = 0.0f;       // POSITION: 0 at the sun, 1 at the screen centre
  float opacity = 1.0f;        // OPACITY
  int32_t additive = 0;        // ADDITIVE
};

// One drawn piece of an element: a screen rectangle with its texture coordinates.
struct FlarePiece {
  int element;
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
  uint32_t alpha;  // 0..255
};

class LensFlare {
public:
  enum { MAX_ELEMENTS = 16, NAME_SIZE = 64, MAX_PIECES = MAX_ELEMENTS * 4 };
  static constexpr float kSunDistance = 800.0f;
  static constexpr float kCrossHalf = 40.0f;
  static constexpr float kFacingFalloff = 0.37f;

  bool enabled = false;
  char names[MAX_ELEMENTS][NAME_SIZE] = {};
  int32_t nameCount = 0;
  Texture *textures[MAX_ELEMENTS] = {};
  FlareElement elements[MAX_ELEMENTS];
  int32_t elementCount = 0;
  float sizeScale = 0.0f;  // screen height / 1024
  float facing = 0.0f;     // cosine between the view's forward axis and the sun
  int32_t viewWidth = 0, viewHeight = 0, viewLeft = 0, viewTop = 0;
  RenderQuery *query = nullptr;
  bool pending = false;
  float sunOffset[3] = {0.0f, 0.0f, 0.0f};  // sun direction x the sun distance
  float sunScreen[3] = {0.0f, 0.0f, 0.0f};
  float horizonMax = 91.3f, horizonMin = 71.0f, horizonRadius = 657.0f;
  float sunHeight = 0.0f;
  float centre[3] = {0.0f, 0.0f, 0.0f};
  uint32_t mostVisible = 1;
  float history[3] = {0.0f, 0.0f, 0.0f};
  int32_t historyIndex = 0;
  // Set by the weather every frame; 0 turns the flare off.
  float sunBrightness = 0.0f;
  // The last measured visible fraction, kept while a query is not answered yet.
  static float visibleFraction;
  // What the last Draw computed (for tools and tests): its opacity before the elements' own
  // factors (0..255) and the pieces it drew.
  float lastOpacity = 0.0f;
  FlarePiece pieces[MAX_PIECES];
  int32_t pieceCount = 0;

  LensFlare() = default;
  LensFlare(const LensFlare &) = delete;
  LensFlare &operator=(const LensFlare &) = delete;

  // One line of the effects file's flare section.
  void ReadDefinition(KeyReader &kr);
  GRes Init();
  GRes Post();
  void SetSunDirection(const Vector3 &direction);
  void Update();
  void Draw();
  // The visible fraction of this frame times the horizon fade; issues the next query.
  float MeasureSun();
  // The horizon values: the defaults, then the race's "HorizonRadius", "HorizonMinHeight" and
  // "HorizonMaxHeight" (null: the current race).
  void ReadHorizon(const char *raceName);
  // The horizon fade of the current sun height (0..1).
  float HorizonFade() const;

  // The pieces of every element for the frame's state, with the mirror's rectangle (x0, y0,
  // x1, y1; null: none) kept free; fills pieces and lastOpacity and returns the count. Used by
  // Draw; nothing about the rain or the cockpit is checked here.
  int BuildPieces(const float *mirror);

  // Forgets every element, with its polygon and texture (a new effects file is read).
  void ClearElements();

private:
  int LoadTexture(int element);
};

extern LensFlare lensFlare;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
