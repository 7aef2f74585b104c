// Which of the game database's special classes the player has ticked, kept as a bit mask in a
// profile setting ("Car Filter Index" in multiplayer and on the dedicated server, "Class Filter
// Index" otherwise), and the vehicle filter text that selection makes. Bit i stands for child i
// of "SpecialClasses": its name is the class word of the filters, its value the text shown.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ktrn {

class UIntSetting;

class ClassFilter {
public:
  int GetSpecialClassCount() const;  // 0 without "SpecialClasses"
  // The shown text of class index (an index not below the count has the count taken off
  // once); null when there is no such class.
  const char *GetSpecialClassName(int index) const;
  bool IsSelected(int index) const;  // bit (index mod 32) of the active mask
  // Ticks or clears a class. A mask that would become 0 is not stored (the last ticked class
  // stays) and 0 is returned; otherwise the mask is stored clamped to the setting's range and
  // returned as it was before the clamp.
  uint32_t SetSelected(int index, bool selected);
  // Stores the game database's "DefaultClassIndex" (clamped) when it is there and not 0; that
  // value, else 0.
  uint32_t ApplyDefaultClass();
  // The filter text of the ticked classes, " OR: <class>" for each; without "SpecialClasses"
  // the "Game Filter" text and false.
  bool BuildFilterText(char *buffer, size_t length) const;

  UIntSetting &ActiveSetting() const;  // the profile setting the mask lives in
};

extern ClassFilter classFilter;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
