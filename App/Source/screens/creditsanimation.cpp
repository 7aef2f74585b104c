#include "screens/creditsanimation.h"

#include "gui/guimanager.h"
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

void CreditsAnimation::Climb(int endY) {
  if (scrollTimer > 2.0f) dragMoved = false;
  if (scrollTimer > 0.01f && !dragMoved) {
    scrollY -= 1;
    scrollTimer = 0.0f;
  }
  if (endY < top) scrollY = bottom;
}

int CreditsAnimation::DrawContent(int &, int &, int &, int &) {
  if (!manager) return 0;
  int mx = 0, my = 0;
  manager->GetMousePos(&mx, &my);
  FollowMouse(manager->GetFrameTime(), my);
  const char *font1 = GetFont1Name();
  const char *font = font1;
  int y = scrollY;
  for (size_t i = 0; i < creditLines.size(); i++) {
    const std::string &line = creditLines[i];
    int w = 0, h = 0;
    manager->MeasureTextWithFont(font, line.c_str(), &w, &h, true);
    if (line == "<HEADER>" || line == "<HEADER2>") {
      font = line == "<HEADER>" ? GetFont2Name() : GetFont3Name();
    } else if (line == "<LOGO>") {
      // The picture rows of the archive are not drawn yet: the name line is passed over.
      if (i + 1 < creditLines.size()) i++;
    } else {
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
