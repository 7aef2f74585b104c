// The mark a list draws on the row under a dragged item it does not take: a fade over the row's
// first three quarters, so the player sees where the pointer is while the drop is refused.
#pragma once

namespace ktrn {

class SelectBoxGizmo;

// While the list's manager carries a drag and the pointer is over one of the list's visible rows:
// vertical lines 3 units apart from the row's left edge over three quarters of its width, fading
// from blue (0x0000FF) to white (0xFFFFFF), and a blue line where the fade ends. Menu units,
// scaled to the screen as every menu line is. Nothing otherwise.
void DrawDragHoverRow(SelectBoxGizmo *box);

}  // namespace ktrn
