/*
 * Looks up the icon's name in the game database, keeps it, and loads its surface when a frame is
 * asked for.
 */
#include "screens/gameiconpicture.h"

#include "engine/datatree.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"

namespace ktrn {

void GameIconDisplayPicture::OnPageShow() {
  PictureGizmo::OnPageShow();
  Refresh();
}

int GameIconDisplayPicture::Refresh() {
  const char *name = playerFile.gameDatabase ? playerFile.gameDatabase->GetValue("GameIcon") : nullptr;
  iconName = name ? name : "";
  return 0;
}

int GameIconDisplayPicture::OnPictureTick() {
  const char *database = playerFile.gdb.Get();
  // Compares the text, not the pointer, and the new name is stored before the refresh so that the
  // next tick finds no change.
  if (shownDatabase != database) {
    shownDatabase = database;
    Refresh();
  }
  return 0;
}

AnimFrame *GameIconDisplayPicture::GetPictureFrame() {
  if (iconName.empty() || !manager) return nullptr;
  GuiSurface *s = manager->LoadSurface(iconName.c_str(), false, true, true, 0, 0, 0, 0);
  if (!s) return nullptr;
  // The frame is a member, so the returned pointer lasts as long as the gizmo.
  iconFrame.surface = s;
  iconFrame.left = iconFrame.top = 0;
  iconFrame.right = s->width;
  iconFrame.bottom = s->height;
  return &iconFrame;
}

}  // namespace ktrn
