// The order in which the cars line up behind the safety car or the formation leader: two
// lines, the main line B and line A (the second grid column, or the lapped cars). The
// simulation authority keeps it and broadcasts it; network clients rebuild it from the codes
// and ask the authority to change their own car's place.
#pragma once
#include <cstdint>

namespace ktrn {

class Slot;
struct PackedRecord;

enum {
  CAUTION_LINE_ROOM = 16,
  CAUTION_NO_CAR = -2,
  CAUTION_CODE_FOLLOWABLE = 0x40,
  CAUTION_CODE_LINE_A = 0x80,
  CAUTION_CODE_SLOT_MASK = 0x3F,
  CAUTION_RECORD = 33,
  CAUTION_JOIN_RECORD = 39,
  CAUTION_LEAVE_RECORD = 40,
  CAUTION_TO_END_RECORD = 41
};

class CautionQueue {
public:
  struct Entry {
    int slot;         // CAUTION_NO_CAR when empty
    float joinTime;   // -1 when empty
  };
  struct Line {
    Entry entries[CAUTION_LINE_ROOM];
    int count;

    void Clear();
    int Find(int slot) const;  // the place, or -1
    // The nearest car ahead of the slot that may be followed; CAUTION_NO_CAR when the slot is
    // not in the line or nobody ahead may be followed.
    int FindAhead(int slot, const CautionQueue &queue) const;
    bool Remove(int slot);
    void Append(int slot, float time);
    void Assign(const Line &other) { *this = other; }
  };

  bool splitLapped;  // a car joining over one lap down on the leader goes into line A
  Line lineA, lineB;
  float lastChange;  // session time of the last change of the broadcast queue
  uint8_t lastCodes[CAUTION_LINE_ROOM];
  int lastCount;
  // Whether each car may be followed: cleared while a car falls back or runs ahead of its place.
  uint8_t followable[CAUTION_LINE_ROOM];

  CautionQueue();

  void Clear();
  // The two grid columns: positions of one parity in line B, the others in line A.
  void InitFromGrid();
  void Add(Slot *car, float time);
  void Remove(Slot *car);
  void MoveToEnd(Slot *car);
  bool Contains(const Slot *car, int *place = nullptr) const;
  bool IsInMainLine(const Slot *car) const;
  bool IsLast(const Slot *car) const;
  int GetCarToFollow(const Slot *car) const;
  int GetSlotAt(int place) const;
  // True when the two lines hold at most 16 cars between them, each a slot of the field named
  // once, and the last broadcast fits its codes: a queue that can be taken over as it is.
  bool IsSound() const;
  // The queue codes: line B first, then line A, at most 16. Returns the count.
  int BuildCodes(uint8_t codes[CAUTION_LINE_ROOM]) const;
  void Broadcast(float now);
  // A client's copy from the authority's codes. A record with more than 16 codes, a slot of 16
  // or above, or a slot named twice is dropped whole.
  void Apply(const PackedRecord &record);
};

}  // namespace ktrn
