// What the GUI manager draws over every screen: the tooltip of the hovered gizmo, up to four
// message lines, the drag icon, the frame-rate counter and the timed message.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/font.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/gizmo.h"
#include "gui/guifont.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"
#include "gui/screenlayout.h"
#include "gui/sprite.h"
#include "presentation/render.h"
#include "shell/config.h"

namespace ktrn {

namespace {

// Menu positions below are laid out in the MENU_WIDTH by MENU_HEIGHT space; dividing by these
// gives the screen fractions that the tooltip works in, and dividing the screen size by them gives
// the pixels per menu unit.
const float kMenuW = (float)MENU_WIDTH, kMenuH = (float)MENU_HEIGHT;

// A surface drawn once through a temporary sprite, in menu units.
void DrawSurfaceAt(GuiSurface *surface, int x, int y, int w, int h) {
  // A failed surface lookup may be passed straight in: null draws nothing.
  if (!surface) return;
  Sprite s;
  if (!s.Create(true)) return;
  s.SetSurfaceName(surface->name);
  s.SetPosition(x, y);
  s.Bind();
  s.SetSize(w, h);
  s.Draw();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Message lines

void GuiManager::AddMessageLine(const char *text) {
  if (!text) return;
  int active = 0;
  // Counting stops at the first line that has run out, so it relies on the active lines being
  // packed from slot 0. A text already counted, compared without regard to case, is dropped and
  // its remaining time is not renewed.
  for (int i = 0; i < GUI_MESSAGE_LINES && messageLines[i].timeLeft > 0.0f; i++) {
    if (messageLines[i].text && CompareNoCase(messageLines[i].text, text) == 0) return;
    active++;
  }
  int place = active;
  if (active >= GUI_MESSAGE_LINES - 1) {
    // The oldest goes and the others move up; the new line takes the last place.
    free(messageLines[0].text);
    // The texts change slots by pointer, not by copying. The last slot must then be reset, or two
    // slots would own the same text and the free below would release one still in use.
    for (int i = 1; i < GUI_MESSAGE_LINES; i++) messageLines[i - 1] = messageLines[i];
    messageLines[GUI_MESSAGE_LINES - 1] = GuiMessageLine();
    place = GUI_MESSAGE_LINES - 1;
  }
  free(messageLines[place].text);
  const size_t n = strlen(text);
  messageLines[place].text = static_cast<char *>(malloc(n + 1));
  // If the allocation fails the line still runs its time with a null text, which is why the
  // drawing code tests the text as well as the time.
  if (messageLines[place].text) memcpy(messageLines[place].text, text, n + 1);
  messageLines[place].timeLeft = messageLineLife;
}

// Takes one frame's time off the lines, then rebuilds the array through a temporary one: live
// entries are gathered first, expired texts freed next, and the array written back last. Each
// surviving text keeps exactly one owner.
void GuiManager::AgeMessageLines() {
  for (GuiMessageLine &l : messageLines) l.timeLeft -= frameTime;
  // Active lines move up over inactive ones, in their order.
  GuiMessageLine kept[GUI_MESSAGE_LINES];
  int n = 0;
  for (GuiMessageLine &l : messageLines)
    if (l.timeLeft > 0.0f) kept[n++] = l;
  for (GuiMessageLine &l : messageLines)
    if (!(l.timeLeft > 0.0f)) {
      free(l.text);
      l.text = nullptr;
    }
  // Slots past the survivors are reset, since they may still hold pointers that have just moved
  // further up.
  for (int i = 0; i < GUI_MESSAGE_LINES; i++) messageLines[i] = i < n ? kept[i] : GuiMessageLine();
}

// Works in two passes: the first measures every live line to size the box, the second writes the
// texts over it. With no live text nothing is drawn, not even the box.
void GuiManager::DrawMessageLines() {
  bool any = false;
  for (const GuiMessageLine &l : messageLines) any = any || (l.timeLeft > 0.0f && l.text);
  if (!any) return;
  int width = 0, height = 0, lineH = 0;
  const char *font = systemFont ? systemFont->name : nullptr;
  for (const GuiMessageLine &l : messageLines) {
    if (!(l.timeLeft > 0.0f) || !l.text) continue;
    int w = 0, h = 0;
    MeasureTextWithFont(font, l.text, &w, &h, false);
    if (w > width) width = w + 5;
    height += h + 1;
    if (!lineH) lineH = h;
  }
  int x = 2, y = 2;
  if (width + 8 > MENU_WIDTH) x = 794 - width;
  if (height + 8 > MENU_HEIGHT) y = 594 - height;
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  const float fx = (float)sw / kMenuW, fy = (float)sh / kMenuH;
  // The box is filled in screen pixels while the texts go through menu units, so the corners are
  // scaled here. The border t is 6 menu units in total, 3 on each side: on a screen 1600 wide, fx
  // is 2, t is 12 and the inner box starts 6 pixels in.
  const int px = (int)lroundf(x * fx), py = (int)lroundf(y * fy), pw = (int)lroundf(width * fx),
            ph = (int)lroundf(height * fy), t = (int)lroundf(6 * fx);
  Surface *screen = GuiRenderer::GetScreen();
  GuiRenderer::FillRect(screen, px, py, pw + t, ph + t, 0xAAFF4444);
  GuiRenderer::FillRect(screen, px + t / 2, py + t / 2, pw, ph, 0x222222);
  if (!font) return;
  int ly = y + 3;
  for (const GuiMessageLine &l : messageLines) {
    if (!(l.timeLeft > 0.0f) || !l.text) continue;
    DrawTextWithFont(font, l.text, x + 3, ly, 0, false);
    int w = 0, h = 0;
    MeasureTextWithFont(font, l.text, &w, &h, false);
    ly += h;
  }
}

// ---------------------------------------------------------------------------------------------
// Drag icon

void GuiManager::DrawDragIcon() {
  // The icon waits until the button has been held for more than 0.2 seconds, so a plain click does
  // not flash it.
  if (!(heldTime > 0.2f) || !dragIcon) return;
  Gizmo *under = FindHoveredGizmo();
  // The gizmo under the mouse is asked every time the icon is drawn. Over nothing, or over a gizmo
  // that refuses the item, the no-drop picture replaces the dragged one.
  GuiSurface *icon = under && under->CanAcceptDrop(dragName ? dragName : "") ? dragIcon : FindSurface("NoDropIcon0000.bmp");
  if (!icon) return;
  DrawSurfaceAt(icon, mouse.x - icon->width, mouse.y, icon->width, icon->height);
}

// ---------------------------------------------------------------------------------------------
// Tooltip

void GuiManager::DrawTooltip() {
  Gizmo *h = hovered;
  // Forgetting the gizmo here makes the next tooltip measure its texts and build its panel afresh,
  // even over the same gizmo.
  if (playerFile.messageCenterDetail.value == 0 || hoverTime < tooltipDelay || !h || !tooltipFont) {
    tooltipGizmo = nullptr;
    tooltipLines = 0;
    tooltipWidth = tooltipLineHeight = 0.0f;
    return;
  }
  const float keptX = tooltipFont->scaleX, keptY = tooltipFont->scaleY;
  // Measuring and building the panel happen only when the gizmo changes. The anchor x is also
  // taken only now, so the tooltip stays put while the mouse moves within the gizmo.
  if (h != tooltipGizmo) {
    tooltipGizmo = h;
    tooltipX = (float)mouse.x / kMenuW;
    int widest = 0, tallest = 0;
    tooltipLines = 0;
    for (int i = 0; i < 3; i++) {
      if (h->tooltips[i].empty()) continue;
      int w = 0, th = 0;
      ::ktrn::MeasureText(tooltipFont->name, h->tooltips[i].c_str(), &w, &th, h->tooltipScaleX, h->tooltipScaleY);
      if (w > widest) widest = w;
      if (th > tallest) tallest = th;
      // This is the last filled line's index plus one, not a count of filled lines: with only the
      // first and third texts set it is 3, and the empty second one keeps its row.
      tooltipLines = (uint8_t)(i + 1);
    }
    tooltipWidth = (float)widest / kMenuW;
    tooltipLineHeight = (float)tallest / kMenuH;
    char archive[512];
    SafeFormat(archive, sizeof archive, "%suiassets.zek", config.optionsDir.Get());
    const char *map = CompareNoCase(h->tooltipPicture.c_str(), "none") == 0 ? "" : h->tooltipPicture.c_str();
    tooltipPanel.CreateRelative(h->tooltipBackground, map, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0, archive);
  }
  if (tooltipLines == 0) return;
  const float since = hoverTime - tooltipDelay;
  // The panel and its text grow with the square of the elapsed share: with a fade of 0.25 seconds,
  // 0.125 seconds gives 0.25 of full size. A fade time of zero takes the first branch and is never
  // divided by.
  const float f = since >= tooltipFadeIn ? 1.0f : (since / tooltipFadeIn) * (since / tooltipFadeIn);
  const float pw = f * (tooltipWidth + tooltipLineHeight / 2.0f);
  const float ph = f * tooltipLineHeight * (float)tooltipLines;
  float ax = tooltipX;
  const float gl = (float)h->left / kMenuW, gr = (float)h->right / kMenuW;
  if (ax < gl) ax = gl;
  if (ax > gr) ax = gr;
  float x = ax - pw / 2.0f;
  float y = (float)(h->bottom + 3) / kMenuH;
  // The test uses the full height rather than the growing one, so the panel does not jump from
  // below to above while it opens. Two lines of 0.03 go above once the place below starts past
  // 0.94.
  if (1.0f - tooltipLineHeight * (float)tooltipLines < y) y = (float)(h->top - 3) / kMenuH - ph;
  if (x > 1.0f - pw) x = 1.0f - pw;
  // The lower bound comes last, so a panel wider than the screen keeps its left edge visible.
  if (x < 0.0f) x = 0.0f;
  if (y > 1.0f - ph) y = 1.0f - ph;
  if (y < 0.0f) y = 0.0f;
  tooltipPanel.SetPositionRelative(x, y, 0, 0);
  tooltipPanel.SetSizeRelative(pw, ph);
  tooltipPanel.Draw(nullptr);
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  const float sx = (float)sw * h->tooltipScaleX * f / kMenuW, sy = (float)sh * h->tooltipScaleY * f / kMenuH;
  const float inset = pw > 0.0f ? (f * tooltipLineHeight / 4.0f) / pw : 0.0f;
  for (int i = 0; i < tooltipLines; i++) {
    const float rx = x + inset * pw, ry = y + (float)i / (float)tooltipLines * ph;
    DrawTextAnchored(tooltipFont->name, h->tooltips[i].c_str(), rx, ry, h->tooltipColour, h->tooltipJustification, sx,
                     sy, nullptr);
  }
  // The font object is shared, so the scales saved on entry are put back after the texts are
  // drawn.
  tooltipFont->scaleX = keptX;
  tooltipFont->scaleY = keptY;
}

// ---------------------------------------------------------------------------------------------
// Frame rate

void GuiManager::UpdateFps() {
  for (int i = 0; i < keyCount; i++) {
    if (keys[i] != 0x1021) continue;
    // Each occurrence of the key toggles the counter, so two in one frame cancel out.
    fpsShown = fpsShown ? 0 : 1;
    if (fpsShown) {
      fpsValue = fpsFrames = 0;
      fpsTime = 0.0f;
    }
  }
  if (!fpsShown) return;
  fpsFrames++;
  fpsTime += frameTime;
  // The value is an average over slightly more than half a second: 31 frames in 0.51 seconds show
  // as 61. Until the first such span ends the counter shows 0.
  if (fpsTime > 0.5f) {
    fpsValue = (int)lroundf((float)fpsFrames / fpsTime);
    fpsFrames = 0;
    fpsTime = 0.0f;
  }
}

void GuiManager::DrawFps() {
  if (!fpsShown || fpsValue < 0 || !systemFont) return;
  char text[16];
  snprintf(text, sizeof text, "%d", fpsValue);
  DrawTextWithFont(systemFont->name, text, 0, 0, 0, false);
}

// ---------------------------------------------------------------------------------------------
// Timed message

void GuiManager::ShowTimedMessage(const char *text, float seconds) {
  // The old text is freed before the new one is copied, so the caller must not pass timedMessage
  // itself. A null text just clears the message.
  free(timedMessage);
  timedMessage = nullptr;
  if (text) {
    const size_t n = strlen(text);
    timedMessage = static_cast<char *>(malloc(n + 1));
    if (timedMessage) memcpy(timedMessage, text, n + 1);
  }
  timedMessageTime = seconds;
}

bool GuiManager::TimedMessageFont(char out[64]) const {
  // The message's own large face when a race has loaded it, else the faces the menus always
  // have: the tooltips', the system font, and last any font of the menu description.
  out[0] = 0;
  if (::FindFont("FTFU30WH")) {
    SafeCopy(out, "FTFU30WH", 64);
  } else if (tooltipFont) {
    SafeCopy(out, tooltipFont->name, 64);
  } else if (systemFont && systemFont->font) {
    systemFont->EngineName(out);
  } else {
    for (const GuiFont *f = fonts; f && !out[0]; f = f->next)
      if (f->font) f->EngineName(out);
  }
  return out[0] != 0;
}

uint8_t GuiManager::DrawTimedMessage(const char *text, bool guiAlreadyDrawn) {
  if (timedMessageBusy) return 0;
  if (!text || !*text) return 0;
  // The destructor clears the flag on every return below. While it is set, a nested call returns 0
  // at once.
  struct Busy {
    uint8_t &flag;
    explicit Busy(uint8_t &f) : flag(f) { flag = 1; }
    ~Busy() { flag = 0; }
  } busy(timedMessageBusy);
  if (!guiAlreadyDrawn) {
    const int r = Draw(false);
    // The -1 becomes 255 in the unsigned return type, so a caller sees a nonzero value.
    if (r == -1) return (uint8_t)r;
  }
  const char kPicture[] = "Savingreplay0000.tga";
  GuiSurface *picture = LoadSurface(kPicture, false, false, true, 0, 0, 0, 0);
  // When the picture is not found at first, the asset archive is opened just for a second try and
  // closed again.
  if (!picture) {
    char archive[512];
    if (SafeFormat(archive, sizeof archive, "%suiassets.zek", config.optionsDir.Get())) {
      MasFile *mas = nullptr;
      if (GuiRenderer::OpenArchive(archive, &mas) == 0 && mas) {
        picture = LoadSurface(kPicture, false, false, true, 0, 0, 0, 0);
        GuiRenderer::CloseArchive(mas);
      }
    }
  }
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  const float fx = (float)sw / kMenuW, fy = (float)sh / kMenuH;
  char fontName[64];
  const bool hasFont = TimedMessageFont(fontName);
  if (picture) {
    DrawSurfaceAt(picture, MENU_WIDTH / 2 - picture->width / 2, MENU_HEIGHT / 2 - picture->height / 2, picture->width,
                  picture->height);
    if (hasFont) {
      int tw = 0, th = 0;
      ::ktrn::MeasureText(fontName, text, &tw, &th, 1.0f, 1.0f);
      const float s = tw > 530 ? 0.5f : 1.0f;
      const std::string whole(text);
      size_t split = std::string::npos;
      // A text 961 or wider is broken at the first space from its middle on: in a 21-character
      // "Saving the replay now" the search starts at 10 and gives "Saving the" and "replay now".
      // Without such a space it stays on one line.
      if (tw >= 961) split = whole.find(' ', whole.size() / 2);
      if (tw < 961 || split == std::string::npos) {
        DrawTextAnchored(fontName, text, 0.52f, tw < 961 ? 0.5f : 0.485f, 0xFFFFFFFF, 8, s * fx, s * fy, nullptr);
      } else {
        DrawTextAnchored(fontName, whole.substr(0, split).c_str(), 0.52f, 0.485f, 0xFFFFFFFF, 8, s * fx, s * fy,
                         nullptr);
        DrawTextAnchored(fontName, whole.substr(split + 1).c_str(), 0.52f, 0.515f, 0xFFFFFFFF, 8, s * fx, s * fy,
                         nullptr);
      }
    }
    GuiRenderer::Present(false);
    if (!guiAlreadyDrawn) Render::FadeGamma(2, 2, 0.1f, true);
    return 1;
  }
  if (!hasFont) return 0;
  const char *engineName = fontName;
  int tw = 0, th = 0;
  ::ktrn::MeasureText(engineName, text, &tw, &th, 1.0f, 1.0f);
  Surface *screen = GuiRenderer::GetScreen();
  const auto start = std::chrono::steady_clock::now();
  // Without the picture, a box grows around the centre for 0.45 seconds, and the call blocks
  // meanwhile. It reads the clock itself because frameTime does not advance inside the loop. The
  // exit test follows the drawing, so the last box is always full size: for a text 200 wide, 108
  // halfway and 208 at the end.
  for (;;) {
    const float elapsed = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    float a = elapsed / 0.45f;
    if (a > 1.0f) a = 1.0f;
    if (a < 0.0f) a = 0.0f;
    const int bw = (int)((float)tw * a) + 8, bh = (int)((float)th * a) + 8;
    GuiRenderer::FillRect(screen, 400 - bw / 2, 300 - bh / 2, bw, bh, LerpColour(0xFFFFFF, 0x080808, a));
    GuiRenderer::Present(false);
    if (a >= 1.0f) break;
  }
  const uint32_t colour = systemFont && systemFont->font ? systemFont->colour : 0xFFFFFFFF;
  // The screen size is tested first because both positions are divided by it.
  const bool drawn = sw > 0 && sh > 0 &&
                     DrawTextAnchored(engineName, text, (float)(400 - tw / 2) / (float)sw,
                                      (float)(300 - th / 2) / (float)sh, colour, 0, 1.0f, 1.0f, nullptr);
  return drawn ? 1 : 0;
}

}  // namespace ktrn
