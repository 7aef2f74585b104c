// A trackside flag post as the race sees it: where it stands along the lap and the flag it
// shows. The steward decides the flags and keeps its posts in lap-distance order; whatever
// stands at a post (a marshal figure) only shows the flag it is given.
#pragma once

namespace ktrn {

enum MarshalFlag { MFLAG_NONE = 0, MFLAG_YELLOW = 2, MFLAG_RED = 3, MFLAG_BLUE = 5, MFLAG_CHEQUERED = 8 };

struct MarshalPost {
  float lapDistance;  // metres from the line
  int shownFlag;
  int pendingFlag;

  explicit MarshalPost(float distance = 0.0f) : lapDistance(distance), shownFlag(MFLAG_NONE), pendingFlag(MFLAG_NONE) {}

  void SetPending(int flag) { pendingFlag = flag; }
  int GetPending() const { return pendingFlag; }
  int GetShown() const { return shownFlag; }
  void SetShown(int flag) { shownFlag = flag; }
  // The pending flag becomes the shown one; true when that changed what is shown.
  bool TakePending() {
    if (pendingFlag == shownFlag) return false;
    shownFlag = pendingFlag;
    return true;
  }
};

}  // namespace ktrn
