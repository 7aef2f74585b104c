// The picture of the game database in use: it looks again whenever the profile's "GDB" changes
// and draws the surface its icon name names (nothing while the name is empty). The name is the
// database's own "GameIcon" value, read again at every refresh; a database without one shows
// nothing.
#pragma once
#include <string>

#include "gui/attributeset.h"
#include "gui/picturegizmo.h"

namespace ktrn {

class GameIconDisplayPicture : public PictureGizmo {
public:
  std::string shownDatabase;  // the "GDB" last seen
  AnimFrame iconFrame;        // the loaded picture as a frame
  std::string iconName;       // the surface to show; "" shows nothing

  GameIconDisplayPicture() = default;
  void OnPageShow() override;
  int Refresh() override;
  int OnPictureTick() override;
  AnimFrame *GetPictureFrame() override;
};

}  // namespace ktrn
