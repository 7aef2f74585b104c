// The corner-warning signs: eighteen pictures (left and right bends of six grades and four
// S-bends), one shown for three seconds of game time when the player's car touches a marked
// trigger of the track.
#pragma once
#include "shell/gametypes.h"

struct Polygon;
struct Texture;

namespace ktrn {

enum { CORNER_SIGN_COUNT = 18, CORNER_TRIGGER_FIRST = 100 };

// The picture of sign index 0..17 ("CORNER_L1.TGA" ...), null outside.
const char *CornerSignFile(int index);

class CornerSigns {
public:
  int current = -1;
  float timeLeft = 3.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
  Polygon *quads[CORNER_SIGN_COUNT] = {};
  Texture *textures[CORNER_SIGN_COUNT] = {};
  int drawnSign = -1;  // the sign drawn in the last Draw (-1 none), for whoever watches

  GRes Init();
  GRes Restart();
  GRes Post();
  // A trigger's value 100..117 shows its sign for 3 s; any other shows nothing (said at level 2).
  void Show(int triggerValue);
  void Draw();
  // The trigger of a car: only the local player's car (slot below 16, control 0), and in a race
  // only in the green phase or after the flag.
  void OnTrigger(int slotIndex, int triggerValue);
};

// The screen quad of a sign set: x0 = 576, y0 = 190 and side 128 on a 1280-wide reference,
// both axes scaled by the width (square in pixels).
void SignQuadCorners(int screenWidth, int screenHeight, float *x0, float *y0, float *side);
// Loads the pictures from SEASONDIR + VEHICLESDIR (opening "STEX.ZEK" there) and builds the quads.
void LoadSignSet(const char *const *files, int count, Polygon **quads, Texture **textures, float scaleX, float scaleY);
void ReleaseSignSet(int count, Polygon **quads, Texture **textures);

extern CornerSigns cornerSigns;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
