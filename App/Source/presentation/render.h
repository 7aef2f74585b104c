// The render manager: draws the frame's scene.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class Render {
public:
  GRes Init();
  GRes Restart();
  void Update();  // draws the frame
  GRes Post();
};

extern Render render;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
