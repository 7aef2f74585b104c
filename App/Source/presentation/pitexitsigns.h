// The pit-exit signs: two arrows telling the viewed car, while it drives the pit lane's exit
// section, to which side the lane joins the track (the side away from the pits).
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
  // Chooses the sign for the viewed car: while it is on the pit lane within the last
  // PIT_EXIT_SECTION metres of it, the sign of the side the lane joins the track (right for
  // pits on the track's left, left otherwise); else none.
  void Select();
  // Selects, then draws the chosen sign while its car is the viewed one.
  void Draw();
};

enum { PIT_EXIT_SECTION = 120 };
// Whether the car is on the pit lane's exit section (see PitExitSigns::Select).
bool InPitExitSection(const Slot &slot);

extern PitExitSigns pitExitSigns;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
