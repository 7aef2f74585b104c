// A trackside flag marshal: where it stands along the lap and the flag it waves. The steward
// decides the flags; a marshal only shows what it is given.
#pragma once

namespace ktrn {

enum MarshalFlag { MFLAG_NONE = 0, MFLAG_YELLOW = 2, MFLAG_RED = 3, MFLAG_BLUE = 5, MFLAG_CHEQUERED = 8 };

class FlagMarshal {
public:
  float lapDistance;  // metres from the line
  int shownFlag;
  int pendingFlag;

  // A marshal joins the steward's list for as long as it exists; with join false it stays
  // out of it (a marshal of a scene that is being built).
  explicit FlagMarshal(float distance, bool join = true);
  ~FlagMarshal();
  FlagMarshal(const FlagMarshal &) = delete;
  FlagMarshal &operator=(const FlagMarshal &) = delete;

  void SetPending(int flag) { pendingFlag = flag; }
  int GetPending() const { return pendingFlag; }
  int GetShown() const { return shownFlag; }
  void SetShown(int flag) { shownFlag = flag; }
  // The pending flag becomes the shown one; true when that changed what is shown.
  bool TakePending();

private:
  bool joined;
};

}  // namespace ktrn
