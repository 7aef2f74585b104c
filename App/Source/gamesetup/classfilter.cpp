/*
 * Keeps the ticked special classes as a bit mask and turns them into filter text. The mask is read
 * and written through ActiveSetting, which picks one of two profile settings on every call, so a
 * tick made in multiplayer does not show in other modes. The class list is looked up in
 * gameDatabase each time it is needed, and the position of a class in it decides its bit.
 */
#include "gamesetup/classfilter.h"

#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/netcomm.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

UIntSetting &ClassFilter::ActiveSetting() const {
  if (playerFile.settingsType.value == GAMETYPE_MULTIPLAYER || netComm.IsDedicatedServer())
    return playerFile.carFilterIndex;
  return playerFile.gameClassFilterIndex;
}

int ClassFilter::GetSpecialClassCount() const {
  const DataTreeNode *classes = gameDatabase.Find("SpecialClasses");
  return classes ? classes->ChildCount() : 0;
}

// With 5 classes, index 6 gives the text of class 1.
const char *ClassFilter::GetSpecialClassName(int index) const {
  const DataTreeNode *classes = gameDatabase.Find("SpecialClasses");
  if (!classes || index < 0) return nullptr;
  const int n = classes->ChildCount();
  if (index >= n) index -= n;
  const DataTreeNode *child = classes->Child(index);
  return child ? child->GetValue() : nullptr;
}

bool ClassFilter::IsSelected(int index) const {
  // The modulo keeps the shift below 32, so class 32 shares its bit with class 0.
  return (ActiveSetting().value >> (unsigned(index) % 32u)) & 1u;
}

uint32_t ClassFilter::SetSelected(int index, bool selected) {
  UIntSetting &setting = ActiveSetting();
  const uint32_t bit = 1u << (unsigned(index) % 32u);
  const uint32_t mask = selected ? setting.value | bit : setting.value & ~bit;
  if (mask == 0) return 0;  // some class always stays ticked
  setting.Set(mask);
  return mask;
}

uint32_t ClassFilter::ApplyDefaultClass() {
  const DataTreeNode *node = gameDatabase.Find("DefaultClassIndex");
  // Text that does not start with a number parses as 0 and counts as no default.
  const uint32_t value = node ? uint32_t(strtoul(node->GetValue(), nullptr, 10)) : 0u;
  if (value == 0) return 0;
  ActiveSetting().Set(value);
  return value;
}

bool ClassFilter::BuildFilterText(char *buffer, size_t length) const {
  if (!buffer || length == 0) return false;
  buffer[0] = 0;
  const DataTreeNode *classes = gameDatabase.Find("SpecialClasses");
  if (!classes) {
    const char *fallback = gameDatabase.GetValue("Game Filter");
    SafeCopy(buffer, fallback ? fallback : "", length - 1);
    return false;
  }
  int i = 0;
  for (const DataTreeNode *c = classes->firstChild; c; c = c->nextSibling, ++i) {
    // A class that does not fit does not end the loop, so a shorter one after it can still be
    // added. The result is true even then.
    if (!IsSelected(i)) continue;
    // A word that does not fit is left out whole: a cut word would match other classes.
    if (!SafeAppend(buffer, length, " OR: ") || !SafeAppend(buffer, length, c->GetName())) {
      TRACE(1, "Class filter text too long for class %s", c->GetName());
      // Take back a dangling " OR: " so the text stays a list of whole words.
      const size_t n = strlen(buffer);
      if (n >= 5 && !strcmp(buffer + n - 5, " OR: ")) buffer[n - 5] = 0;
    }
  }
  return true;
}

}  // namespace ktrn
