// The application gizmos that add little or nothing to their toolkit class: the plain button,
// the label text and the tooltip text.
#pragma once
#include "gui/buttongizmo.h"
#include "gui/textgizmo.h"

namespace ktrn {

enum { TYPE_APP_BUTTON_PAGEFADE = 647 };

// Does what its actions say; only the page-fade type runs its RELEASE actions with the fade.
class PlainButton : public ButtonGizmo {
public:
  explicit PlainButton(int typeIndex) : ButtonGizmo(typeIndex == TYPE_APP_BUTTON_PAGEFADE ? 1 : 0) {}
};

// A left-aligned text that shows whatever other code sets into it.
class LabelText : public TextGizmo {
public:
  LabelText() : TextGizmo(1, 0) {}
};

// Shows the third caption of the gizmo whose tooltip the manager is handling.
class ToolTipText : public TextGizmo {
public:
  ToolTipText() : TextGizmo(1, 0) {}
  int Tick() override;
};

}  // namespace ktrn
