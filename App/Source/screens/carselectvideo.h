// The two videos of the car page themed after the chosen team: the main one, opened again
// whenever the car changes, and the full-screen one tinted with the team's colour, which shows
// only its first frame when background animation is off.
#pragma once
#include <cstdint>
#include <string>

#include "gui/binkanimationgizmo.h"

namespace ktrn {

class TeamThemeMainBinkPicture : public BinkAnimationGizmo {
public:
  bool followed = false;
  std::string keptVehicle;  // the "Vehicle File" the video was opened for

  // Its own surface: the coloured video plays on the same page.
  TeamThemeMainBinkPicture() { ownSurface = true; }
  int Tick() override;
};

class TeamColoredBinkPicture : public BinkAnimationGizmo {
public:
  uint32_t tint = 0;        // the colour the sprites carry; 0 before the first choice
  bool stillTaken = false;  // with animation off: the first frame is in the sprite

  // Its own surface: the team's main video plays on the same page.
  TeamColoredBinkPicture() { ownSurface = true; }
  int Tick() override;
  void OnPageShow() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  // Whether the video plays: "UI Background Animation" on and CAPTION2 neither "no" nor "off".
  bool Animating() const;
};

// The colour of the team the page shows: the chosen car's "Color", or in a championship whose
// season runs, that of the season's player car; white when the car is not installed.
uint32_t ChosenTeamColour();

}  // namespace ktrn
