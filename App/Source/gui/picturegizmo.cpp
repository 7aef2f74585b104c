/*
 * Draws the content of three decorative gizmos and hands the rectangle used back through the four
 * edge references. A picture takes its size from its frame, a caption is measured afresh at each
 * draw, and a border is put together from menu lines around its two anchors. A negative result
 * means the drawing was given up, but 0 does not prove that something was drawn.
 */
#include "gui/picturegizmo.h"

#include "gui/attributeset.h"
#include "gui/guilayer.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"

namespace ktrn {

AnimFrame *PictureGizmo::GetPictureFrame() { return GetFrameForState(0); }

int PictureGizmo::Tick() {
  // Refreshed before the hook runs, so an override of OnPictureTick sees the current value.
  noPicture = GetPictureFrame() == nullptr;
  return OnPictureTick();
}

int PictureGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  AnimFrame *f = GetPictureFrame();
  if (f) {
    const int w = f->right - f->left, h = f->bottom - f->top;
    if (w > 0 && h > 0 && f->surface) {
      DrawImage(f->surface, left, top, w, h);
      // The size follows the frame before the edges are copied out, so the caller gets the edges
      // as they stand after SetSize.
      SetSize(w, h);
      top_ = top;
      bottom_ = bottom;
      left_ = left;
      right_ = right;
    }
    // A frame without a surface or with an empty rectangle draws nothing and leaves the four
    // outputs untouched.
    return 0;
  }
  if (right - left > 0 && bottom - top > 0) GuiRenderer::FillMenuRect(left, top, right - left, bottom - top, 0x010101);
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  return 0;
}

// ---------------------------------------------------------------------------------------------

void AnimationGizmo::SetState(int newState) {
  if (newState == state) return;
  state = 0;
  frameTime = 0.0f;
}

// The button's focus; SetState keeps this gizmo in state 0, so the request only restarts the
// frame time (and may still hold the focus sound back while state 0 has chained frames).
int AnimationGizmo::OnFocus() { return TakeButtonFocus(); }

int AnimationGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  if (captions[0].empty()) return -1;
  if (!attributeSet || !manager) return 0;
  const int font = (state == 0 || state == 2) ? (disabled ? 1 : 0) : 1;
  manager->SetFont(attributeSet->GetFont(font));
  int w = 0, h = 0;
  manager->MeasureText(captions[0].c_str(), &w, &h, true);
  const GuiRect *box = page ? static_cast<const GuiRect *>(page) : layer;
  if (!box) return -1;
  // An anchor left of the containing box counts as unset and centres the caption: edges 100 and
  // 300 with a width of 80 give 100 + (200 - 80) / 2 = 160. The vertical anchor works the same
  // way.
  const int x = AnchorX() < box->left ? left + (right - left - w) / 2 : AnchorX();
  const int y = AnchorY() < box->top ? top + (bottom - top - h) / 2 : AnchorY();
  manager->DrawText(captions[0].c_str(), y, y + h, x, true);
  top_ = y;
  bottom_ = y + h;
  left_ = x;
  right_ = x + w;
  return 0;
}

// ---------------------------------------------------------------------------------------------

int BorderGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  const int x0 = AnchorX(), y0 = AnchorY(), x1 = Anchor2X(), y1 = Anchor2Y();
  if (x0 == -1 || y0 == -1 || x1 == -1 || y1 == -1) return -1;
  if (right - left < 10 || bottom - top < 10) return -2;
  const int L = left, T = top, R = right, B = bottom;
  // Three nested outlines; the top and left of the outer and the bottom and right of the inner
  // share a colour, so the frame looks bevelled.
  for (int i = 0; i < 3; i++) {
    // The outermost ring (i = 0) has its top and right in innerColour and its left and bottom in
    // outerColour; the innermost ring swaps them.
    const uint32_t topRight = i == 0 ? innerColour : i == 1 ? middleColour : outerColour;
    const uint32_t bottomLeft = i == 0 ? outerColour : i == 1 ? middleColour : innerColour;
    const int top2 = T + i > y0 + i ? T + i : y0 + i;
    GuiRenderer::DrawMenuLine(x1, y1 + i, R - i, T + i, topRight);
    GuiRenderer::DrawMenuLine(R - i, T + i, R - i, B - i, topRight);
    GuiRenderer::DrawMenuLine(L + i, B - i, R - 1 - i, B - i, bottomLeft);
    GuiRenderer::DrawMenuLine(L + i, top2, L + i, B - i, bottomLeft);
    if (L + i < x0) GuiRenderer::DrawMenuLine(L + i, T + i, x0, y0 + i, bottomLeft);
  }
  return 0;
}

}  // namespace ktrn
