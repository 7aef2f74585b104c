/*
 * Marks the row under a drag, after a chain of tests that each end the call with nothing drawn.
 */
#include "screens/draghoverrow.h"

#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/screenlayout.h"
#include "gui/selectboxgizmo.h"

namespace ktrn {

namespace {

const uint32_t kFadeFrom = 0x0000FF, kFadeTo = 0xFFFFFF;
const int kLineGap = 3;

}  // namespace

void DrawDragHoverRow(SelectBoxGizmo *box) {
  GuiManager *m = box ? box->manager : nullptr;
  if (!m || !m->dragName || !*m->dragName) return;
  if (m->mouseX < box->left || m->mouseX > box->right) return;
  const int row = box->RowAtY(m->mouseY);
  if (row < 0 || row >= box->RowCount()) return;
  // Counted from firstVisibleRow, so the mark follows the row when the list is scrolled.
  const int y = box->top + box->rowsTop + (row - box->firstVisibleRow) * (box->rowHeight + box->rowSpacing);
  const int y2 = y + box->rowHeight;
  // A box from 100 to 500 gives a span of 300: fade lines at offsets 0 to 297, then the closing
  // line at 400.
  const int span = (box->right - box->left) * 3 / 4;
  if (span <= 0) return;
  for (int dx = 0; dx < span; dx += kLineGap) {
    const uint32_t colour = BlendColour(kFadeFrom, kFadeTo, (float)dx / (float)span);
    GuiRenderer::DrawMenuLine(box->left + dx, y, box->left + dx, y2, colour & 0xFFFFFF);
  }
  GuiRenderer::DrawMenuLine(box->left + span, y, box->left + span, y2, kFadeFrom);
}

}  // namespace ktrn
