/*
 * Scrolls the credits text through the gizmo. Each DrawContent call first lets FollowMouse move
 * scrollY, then walks every line from there, drawing what fits and adding up heights, and hands
 * the end position to Climb for the automatic scroll and the restart. Marker lines pick the font
 * of the next text or announce a logo.
 */
#include "screens/creditsanimation.h"

#include <algorithm>

#include "engine/scene/polygon.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "screens/helplist.h"
#include "shell/config.h"

namespace ktrn {

int CreditsAnimation::Refresh() {
  std::string path = config.optionsDir.Get();
  path += "credits.txt";
  // Read again into an emptied list: a second refresh does not double every line.
  creditLines = ReadFrontTextLines(path.c_str(), false);
  scrollY = (top + bottom) / 2;
  return 0;
}

// Moving the mouse from 100 to 110 lowers scrollY by 10. A button held still hurries the text by
// 10 a frame, until a drag has moved it.
void CreditsAnimation::FollowMouse(float frameTime, int mouseY) {
  scrollTimer += frameTime;
  if (dragging) {
    if (mouseY != lastMouseY) {
      scrollY += lastMouseY - mouseY;
      dragMoved = true;
    } else if (!dragMoved) {
      scrollY -= 10;
    }
  }
  lastMouseY = mouseY;
}

// The timer keeps growing while a drag blocks the climb, so after two seconds the climb resumes
// even with the button held. A call climbs one unit at most.
void CreditsAnimation::Climb(int endY) {
  if (scrollTimer > 2.0f) dragMoved = false;
  if (scrollTimer > 0.01f && !dragMoved) {
    scrollY -= 1;
    scrollTimer = 0.0f;
  }
  if (endY < top) scrollY = bottom;
}

// Needs a manager, which DrawContent has checked. Sprites are kept by name; one that fails to
// create is removed, so the next frame tries again.
int CreditsAnimation::DrawLogo(const std::string &name, int y) {
  // The menu's own archive of pictures is open while the manager lives.
  GuiSurface *surface = manager->LoadSurface(name.c_str(), false, true, true, 0, 0, 0, 0);
  if (!surface || surface->width < 1 || surface->height < 1) return 0;
  const int h = surface->height;
  const int shownTop = std::max(y, top), shownBottom = std::min(y + h, bottom);
  if (y < MENU_HEIGHT && shownBottom > shownTop) {
    std::unique_ptr<Sprite> &sprite = logos[name];
    if (!sprite) {
      sprite = std::make_unique<Sprite>();
      if (!sprite->Create(true)) {
        sprite.reset();
        return std::max(0, std::min(h, bottom - y));
      }
      sprite->SetSurfaceName(name.c_str());
    }
    if (sprite->Bind()) {
      sprite->SetPosition((left + right) / 2 - surface->width / 2, shownTop);
      sprite->SetSize(surface->width, shownBottom - shownTop);
      // Only the rows inside the gizmo: the texture rows from the cut top to the cut bottom.
      ScreenVertex *v = static_cast<ScreenVertex *>(sprite->polygon->vertices);
      // With top 100, a picture 80 high at y 60 loses 40 rows, so v0 is half of surface->v and v1
      // all of it.
      const float v0 = surface->v * float(shownTop - y) / float(h), v1 = surface->v * float(shownBottom - y) / float(h);
      v[0].v = v[3].v = v0;
      v[1].v = v[2].v = v1;
      sprite->polygon->flags |= POLYGON_CHANGED;
      sprite->Draw();
    }
  }
  return std::max(0, std::min(h, bottom - y));
}

int CreditsAnimation::DrawContent(int &, int &, int &, int &) {
  if (!manager) return 0;
  int mx = 0, my = 0;
  manager->GetMousePos(&mx, &my);
  FollowMouse(manager->GetFrameTime(), my);
  const char *font1 = GetFont1Name();
  const char *font = font1;
  int y = scrollY;
  // Lines out of view are measured too, since Climb needs the true end.
  for (size_t i = 0; i < creditLines.size(); i++) {
    const std::string &line = creditLines[i];
    int w = 0, h = 0;
    manager->MeasureTextWithFont(font, line.c_str(), &w, &h, true);
    if (line == "<HEADER>" || line == "<HEADER2>") {
      font = line == "<HEADER>" ? GetFont2Name() : GetFont3Name();
    } else if (line == "<LOGO>") {
      // The pair moves on by the picture's height instead of the marker's.
      if (i + 1 < creditLines.size()) h = DrawLogo(creditLines[++i], y);
    } else {
      // Text is drawn only when it fits whole, while logos are cut at the edges.
      if (y < 600 && y >= top && y + h <= bottom) {
        manager->SetFont(font ? font : "");
        manager->DrawTextCentred(line.c_str(), y, y + h, left, right, true);
      }
      font = font1;
    }
    y += h;
  }
  Climb(y);
  return 0;
}

}  // namespace ktrn
