// The video gizmos of the menus: a looping video played into a sprite over the gizmo's
// rectangle, and a button that plays a video once when pressed. Videos are opened and decoded
// by the engine's video streams; without a video back end the open fails and nothing shows.
#pragma once
#include <string>

#include "gui/buttongizmo.h"
#include "gui/gizmo.h"

struct VideoStream;

namespace ktrn {
class Sprite;
}

namespace ktrn {

// The name of the surface the looping video is decoded into, and the size asked for its
// texture (a power of two is made of it).
extern const char kVideoSurfaceBase[];
enum { VIDEO_SURFACE_CELL = 550 };

class BinkAnimationGizmo : public Gizmo {
public:
  VideoStream *video = nullptr;
  std::string loadedName;  // the CAPTION1 the video was opened from
  float waitTime = 0.0f;   // seconds before the video goes on after reaching its end
  float loopDelay = 0.0f;  // the pause after each run: the first number of CAPTION2
  int openResult = -1;     // 0 when the last open succeeded
  bool leftFirstFrame = false;  // a frame past the first was shown since the last wrap
  // Set before the first Refresh: the frames go into a surface of this gizmo's own
  // ("binkASurf.N_W_H", removed with the gizmo) instead of the one every other looping video
  // shares, so two videos on one page never show each other's frames.
  bool ownSurface = false;
  std::string ownBase;         // "binkASurf.N": N counts the gizmos that asked
  std::string ownSurfaceName;  // the own surface's full name once made

  BinkAnimationGizmo() = default;
  ~BinkAnimationGizmo() override;
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  /* 33 */ int OnPress() override { return 0; }
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  // Opens CAPTION1 as a video (then under the OPTIONSANIM folder), with a sprite of the
  // gizmo's size over a shared dynamic surface; reads the loop delay. 0.
  /* 38 */ int Refresh() override;
  /* 39 */ int Tick() override { return 0; }
};

// The video button's frames go through a texture of its own (the screen itself cannot be
// written pixel by pixel on every device): "binkBSurf_W_H" for a video of W x H (powers of two).
extern const char kButtonVideoSurfaceBase[];

class BinkButtonGizmo : public ButtonGizmo {
public:
  VideoStream *video = nullptr;
  Sprite *videoSprite = nullptr;  // owned: shows the frames at (videoX, videoY) at the video's size
  int videoX = 0, videoY = 0;  // where the frames are drawn on the screen (menu units)
  int videoWidth = 0, videoHeight = 0;
  bool playing = false;
  std::string loadedName;  // the CAPTION1 the video was opened for
  bool leftFirstFrame = false;

  BinkButtonGizmo() : ButtonGizmo(0) {}
  ~BinkButtonGizmo() override;
  // The video only (no caption): while it plays, a due frame is decoded and the frame shown;
  // a run ends at its first frame.
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  // Stops and rewinds a playing video, else starts it; 0, so the CLICK actions run.
  /* 36 */ int OnPressed() override;
  // Opens CAPTION2 in the OPTIONSANIM folder, stopped at its start, with the sprite its frames
  // are shown through; 1 when it cannot be opened.
  /* 38 */ int Refresh() override;
};

}  // namespace ktrn
