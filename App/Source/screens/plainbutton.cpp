/*
 * Tick copies the third caption of the manager's tooltip gizmo and flags a refresh when the text
 * has changed.
 */
#include "screens/plainbutton.h"

#include "gui/guimanager.h"

namespace ktrn {

int ToolTipText::Tick() {
  const Gizmo *source = manager ? manager->GetTooltipGizmo() : nullptr;
  const std::string &text = source ? source->captions[2] : std::string();
  if (captions[0] != text) {
    captions[0] = text;
    refreshPending = true;
  }
  return 0;
}

}  // namespace ktrn
