#include "gui/messagelist.h"

namespace ktrn {

// The list is drawn by the HUD, which comes with its issue; until then a line has nowhere to go.
void MessageList::Add(const char *, int, uint32_t, float) {}

}  // namespace ktrn
