// The pit-exit signs: two arrows tied to one car standing in its garage, drawn while that car
// is viewed. What sets one is not decided yet: the drawing is there and nothing shows a sign.
#pragma once
#include "shell/gametypes.h"

struct Polygon;
struct Texture;

namespace ktrn {

class Slot;

class PitExitSigns {
public:
  int current = -1;  // 0 left, 1 right, -1 none
  float scaleX = 1.0f, scaleY = 1.0f;
  Polygon *quads[2] = {};
  Texture *textures[2] = {};
  Slot *slot = nullptr;
  bool drawn = false;  // the last Draw drew a sign

  GRes Init();
  GRes Restart();
  GRes Post();
  void Draw();
};

extern PitExitSigns pitExitSigns;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
