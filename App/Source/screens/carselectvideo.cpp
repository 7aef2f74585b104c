#include "screens/carselectvideo.h"

#include <strings.h>

#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "engine/str.h"
#include "gamesetup/career.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/season.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"

namespace ktrn {

uint32_t ChosenTeamColour() {
  const char *file = playerFile.vehicleFile.Get();
  if (playerFile.settingsType.value == GAMETYPE_CHAMPIONSHIP) {
    Season *season = playerFile.career.seasons.GetRunning();
    if (season && season->seasonStatus == 2) file = season->GetPlayer()->vehFile.Get();
  }
  // Looked up without moving the table's current entry, which the car lists own.
  for (int i = 0; file && i < vehicleDatabase.count && i < VEHICLE_TABLE_ROOM; ++i)
    if (!CompareNoCase(vehicleDatabase.entries[i].path.Get(), file)) return vehicleDatabase.entries[i].color;
  return 0xFFFFFFFFu;
}

int TeamThemeMainBinkPicture::Tick() {
  const char *vehicle = playerFile.vehicleFile.Get();
  if (!followed || keptVehicle != (vehicle ? vehicle : "")) {
    followed = true;
    keptVehicle = vehicle ? vehicle : "";
    Refresh();
  }
  return 0;
}

bool TeamColoredBinkPicture::Animating() const {
  const char *c = captions[1].c_str();
  return playerFile.uiBackgroundAnimation.value != 0 && strcasecmp(c, "no") != 0 && strcasecmp(c, "off") != 0;
}

int TeamColoredBinkPicture::Tick() {
  const uint32_t colour = ChosenTeamColour();
  if (colour != tint) {
    tint = colour;
    for (int i = 0; i < GetSpriteCount(); ++i)
      if (Sprite *s = GetSprite(i)) s->SetColour(colour);
  }
  return 0;
}

void TeamColoredBinkPicture::OnPageShow() {
  BinkAnimationGizmo::OnPageShow();
  if (!Animating()) stillTaken = false;  // the next draw takes the first frame again
}

int TeamColoredBinkPicture::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  // The picture covers the whole menu space whatever rectangle the page gives it.
  for (int i = 0; i < GetSpriteCount(); ++i)
    if (Sprite *s = GetSprite(i)) s->SetSize(800, 600);
  if (loadedName != captions[0]) {
    stillTaken = false;
    tint = 0;  // new sprites: the next tick tints them
  }
  if (Animating()) return BinkAnimationGizmo::DrawContent(top_, bottom_, left_, right_);
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  if (loadedName != captions[0]) {
    Refresh();
    return 0;
  }
  Sprite *s = GetSprite(0);
  if (!video || !s) return 0;
  if (!stillTaken) {
    // Once: the first frame into the sprite's surface; from then on that still is drawn.
    GuiSurface *surface = s->FindSurface();
    Texture *texture = surface ? surface->GetImage() : nullptr;
    if (!texture) return 0;
    video->GotoFrame(texture, 0, 0, 0, VIDEO_COPY_SEEK);
    stillTaken = true;
  }
  DrawSprite(0, top, top + 600, left, left + 800);
  return 0;
}

}  // namespace ktrn
