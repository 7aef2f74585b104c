#include "characters/flagmarshal.h"

#include "race/steward.h"

namespace ktrn {

FlagMarshal::FlagMarshal(float distance, bool join)
    : lapDistance(distance), shownFlag(MFLAG_NONE), pendingFlag(MFLAG_NONE), joined(join) {
  if (joined) steward.AddFlagMarshal(this);
}

FlagMarshal::~FlagMarshal() {
  if (joined) steward.RemoveFlagMarshal(this);
}

bool FlagMarshal::TakePending() {
  if (pendingFlag == shownFlag) return false;
  shownFlag = pendingFlag;
  return true;
}

}  // namespace ktrn
